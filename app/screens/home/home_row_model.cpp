/*
 * Presents the tiles of a home row to QML as a list of plain Row values. The from... functions
 * turn catalogue, history and favourite records into that one shape, replace() swaps the whole
 * list, and data() hands out the fields by role. A row can hold more items than it shows: the
 * count given to views is shown(), so changes must be announced for the shown part, not for the
 * full list.
 */
#include "home_row_model.h"

#include "home_rows.h"
#include "models/catalogue_records.h"
#include "models/favorite_item.h"
#include "models/watch_item.h"
#include "services/provider/runtime_config.h"

#include <algorithm>

int HomeRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown(); }

QVariant HomeRowModel::data(const QModelIndex& index, int role) const
{
    // Refuses an invalid or out-of-range index, and one with a parent, since the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case ItemIdRole: return r.itemId;
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case ImageRole: return r.image;
    case UrlRole: return r.url;
    case KindRole: return r.kind;
    case NameRole: return r.name;
    case BadgeRole: return r.badge;
    case HasBadgeRole: return r.hasBadge;
    case CaptionRole: return r.caption;
    case ProgressRole: return r.progress;
    default: return {};
    }
}

QHash<int, QByteArray> HomeRowModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},   {TitleRole, "title"},      {ImageRole, "image"}, {UrlRole, "url"},
            {KindRole, "kind"},       {NameRole, "name"},        {BadgeRole, "badge"}, {HasBadgeRole, "hasBadge"},
            {CaptionRole, "caption"}, {ProgressRole, "progress"}};
}

void HomeRowModel::replace(QList<Row> rows)
{
    // An identical list sends no signals, so views keep their delegates and position when a reload
    // brings nothing new.
    if (rows == rows_)
        return;
    if (shown() > 0) {
        // The old rows are announced as removed before the new ones are inserted, and the range
        // covers just what views were told about.
        beginRemoveRows({}, 0, shown() - 1);
        rows_.clear();
        endRemoveRows();
    }
    rows_.clear();
    // A negative limit means no limit. With a limit of 5 and 8 rows, 0 to 4 are announced while
    // the 8 stay stored.
    const int count = limit_ < 0 ? int(rows.size()) : std::min(int(rows.size()), limit_);
    // Skipped for an empty result, where the last index would be -1 and the range invalid.
    if (count > 0)
        beginInsertRows({}, 0, count - 1);
    rows_ = std::move(rows);
    if (count > 0)
        endInsertRows();
    // Sent whenever the content changed, even if the number of rows is the same.
    Q_EMIT countChanged();
}

namespace {
// A catalogue tile: its id, the name as received and cleaned, and its picture.
HomeRowModel::Row catalogueRow(qint64 id, const QString& title, const QString& image, const char* kind)
{
    HomeRowModel::Row r;
    r.itemId = QString::number(id);
    r.title = title;
    r.image = image;
    r.kind = QString::fromLatin1(kind);
    r.name = RuntimeConfig::cleanName(title);
    return r;
}
} // namespace

HomeRowModel::Row HomeRowModel::fromLive(const LiveStream& s)
{
    return catalogueRow(s.streamId, s.displayName(), s.streamIcon, "live");
}

HomeRowModel::Row HomeRowModel::fromMovie(const VodStream& s)
{
    return catalogueRow(s.streamId, s.name, s.streamIcon, "movie");
}

HomeRowModel::Row HomeRowModel::fromSeries(const SeriesInfo& s)
{
    Row r = catalogueRow(s.seriesId, s.name, s.cover, "series");
    const std::optional<QString> badge = home_rows::ratingBadge(s.rating);
    // A separate flag, so that QML can tell a missing rating badge without judging the text.
    r.hasBadge = badge.has_value();
    r.badge = badge.value_or(QString());
    return r;
}

HomeRowModel::Row HomeRowModel::fromWatch(const WatchItem& w)
{
    Row r;
    r.title = w.title;
    r.image = w.icon.value_or(QString());
    r.url = w.url;
    r.kind = w.type.value_or(QString());
    // The history title carries both series and episode, so it is split into the name and a tag
    // for the badge. itemId is not set; the URL identifies the entry.
    r.name = home_rows::extractSeriesName(w.title);
    r.badge = home_rows::extractEpisodeTag(w.title);
    r.hasBadge = !r.badge.isEmpty();
    r.caption = w.timeLeft();
    // Guards the division: without a known duration, progress keeps its default. A position of
    // 1,800,000 ms in 7,200,000 gives 0.25, and one past the end is held at 1.0.
    if (w.durationMs >= 1)
        r.progress = std::clamp(double(w.positionMs) / double(w.durationMs), 0.0, 1.0);
    return r;
}

HomeRowModel::Row HomeRowModel::fromFavorite(const FavoriteItem& f)
{
    // The kind is passed empty because the favourite's own type replaces it below.
    Row r = catalogueRow(f.id, f.name, f.icon.value_or(QString()), "");
    r.url = f.url;
    r.kind = f.type;
    return r;
}
