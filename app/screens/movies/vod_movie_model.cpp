/*
 * Feeds the movies grid from one list that is either swapped whole or grown at the end, announcing
 * each change as row removals and inserts so attached views follow. The star count is computed
 * from the rating text whenever a view asks for it.
 */
#include "vod_movie_model.h"

#include <cmath>

int VodMovieModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(movies_.size()); }

QVariant VodMovieModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const VodStream& m = movies_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return m.name;
    case StreamIdRole: return m.streamId;
    case StreamIconRole: return m.streamIcon;
    case RatingRole: return m.rating;
    case StarsRole: return starsFor(m.rating);
    default: return {};
    }
}

QHash<int, QByteArray> VodMovieModel::roleNames() const
{
    return {{StreamIdRole, "streamId"},
            {NameRole, "name"},
            {StreamIconRole, "streamIcon"},
            {RatingRole, "rating"},
            {StarsRole, "stars"}};
}

void VodMovieModel::replace(QList<VodStream> movies)
{
    // Each half is skipped when it has no rows: an empty list would give the range 0 to -1, which
    // is not a valid row range.
    if (!movies_.isEmpty()) {
        beginRemoveRows({}, 0, int(movies_.size()) - 1);
        movies_.clear();
        endRemoveRows();
    }
    if (!movies.isEmpty()) {
        beginInsertRows({}, 0, int(movies.size()) - 1);
        movies_ = std::move(movies);
        endInsertRows();
    }
    Q_EMIT countChanged();
}

void VodMovieModel::append(const QList<VodStream>& more)
{
    if (more.isEmpty())
        return;
    // The last row is inclusive: 40 movies added to 300 are announced as rows 300 to 339.
    beginInsertRows({}, int(movies_.size()), int(movies_.size() + more.size()) - 1);
    movies_.append(more);
    endInsertRows();
    Q_EMIT countChanged();
}

int VodMovieModel::starsFor(const QString& rating)
{
    if (rating.isEmpty() || rating == QLatin1String("0"))
        return -1;
    bool ok = false;
    const double value = rating.toDouble(&ok);
    // "7" gives 3.5, and i = 0 to 3 lie below it, so four stars fill. Text that is no finite
    // number gives 0 filled stars, not the -1 that hides them.
    const double half = ok && std::isfinite(value) ? value / 2 : 0;
    int filled = 0;
    for (int i = 0; i < 5; ++i)
        if (i < half)
            ++filled;
    return filled;
}
