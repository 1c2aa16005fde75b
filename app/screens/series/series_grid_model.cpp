/*
 * Serves a list of series to the poster grid and works out the star roles from the rating text at
 * each read, so no derived value can go stale. set() compares the new list with the held one to
 * choose between inserting, resetting and doing nothing.
 */
#include "series_grid_model.h"

namespace series_grid {

double ratingValue(const QString& rating)
{
    bool ok = false;
    const double v = rating.toDouble(&ok);
    return ok ? v : 0.0;
}

bool showsStars(const QString& rating) { return !rating.isEmpty() && rating != QLatin1String("0"); }

int filledStars(const QString& rating)
{
    // Two rating points make a star and a started star counts as full: "7.5" gives 3.75, so k = 0
    // to 3 pass and 4 stars fill.
    const double half = ratingValue(rating) / 2.0;
    int n = 0;
    for (int k = 0; k < 5; ++k)
        n += k < half ? 1 : 0;
    return n;
}

} // namespace series_grid

int SeriesGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant SeriesGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SeriesInfo& s = items_.at(index.row());
    switch (role) {
    case SeriesIdRole: return s.seriesId;
    case NameRole:
    case Qt::DisplayRole: return s.name;
    case CoverRole: return s.cover;
    case RatingRole: return s.rating;
    case ShowsStarsRole: return series_grid::showsStars(s.rating);
    case FilledStarsRole: return series_grid::filledStars(s.rating);
    default: return {};
    }
}

QHash<int, QByteArray> SeriesGridModel::roleNames() const
{
    return {{SeriesIdRole, "seriesId"},     {NameRole, "name"},
            {CoverRole, "cover"},           {RatingRole, "rating"},
            {ShowsStarsRole, "showsStars"}, {FilledStarsRole, "filledStars"}};
}

void SeriesGridModel::set(const QList<SeriesInfo>& series)
{
    const qsizetype old = items_.size();
    // Growing from 3 to 5 rows with the first 3 equal announces rows 3 to 4. The size test comes
    // first because std::equal reads as many entries of series as items_ holds.
    if (series.size() > old && std::equal(items_.cbegin(), items_.cend(), series.cbegin())) {
        beginInsertRows({}, int(old), int(series.size() - 1));
        items_ = series;
        endInsertRows();
    } else if (series != items_) {
        beginResetModel();
        items_ = series;
        endResetModel();
    } else {
        return;
    }
    Q_EMIT countChanged();
}
