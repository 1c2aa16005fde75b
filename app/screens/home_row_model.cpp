/*
 * Holds home-row tiles as flat text rows, built by the from* functions out of five record types,
 * and serves them to the view by role. New content goes through replace(), which tells the view
 * about it as row removals and inserts. Catalogue rows carry an id and a kind with an empty url,
 * watch rows a url with an empty id, and favourites fill both.
 */
#include "home_row_model.h"

#include "models/catalogue_records.h"
#include "models/favorite_item.h"
#include "models/watch_item.h"

int HomeRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant HomeRowModel::data(const QModelIndex& index, int role) const
{
    // Rows out of range, child indexes and indexes of another model end here, so at() below stays
    // inside the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& r = rows_.at(index.row());
    switch (role) {
    case ItemIdRole:
        return r.itemId;
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case ImageRole:
        return r.image;
    case UrlRole:
        return r.url;
    case KindRole:
        return r.kind;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeRowModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {TitleRole, "title"}, {ImageRole, "image"}, {UrlRole, "url"}, {KindRole, "kind"}};
}

void HomeRowModel::replace(QList<Row> rows)
{
    if (rows == rows_)
        return;
    // Row bounds are inclusive: five old rows leave as 0 to 4, while an empty list would give 0 to
    // -1, hence the guards.
    if (!rows_.isEmpty()) {
        beginRemoveRows({}, 0, int(rows_.size()) - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (!rows.isEmpty()) {
        beginInsertRows({}, 0, int(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    }
    // Sent after the swap, even when five rows gave way to five others.
    emit countChanged();
}

HomeRowModel::Row HomeRowModel::fromLive(const LiveStream& s)
{
    return {QString::number(s.streamId), s.name.isEmpty() ? s.rawName : s.name, s.streamIcon, {}, QStringLiteral("live")};
}

HomeRowModel::Row HomeRowModel::fromMovie(const VodStream& s)
{
    return {QString::number(s.streamId), s.name, s.streamIcon, {}, QStringLiteral("movie")};
}

HomeRowModel::Row HomeRowModel::fromSeries(const SeriesInfo& s)
{
    return {QString::number(s.seriesId), s.name, s.cover, {}, QStringLiteral("series")};
}

HomeRowModel::Row HomeRowModel::fromWatch(const WatchItem& w)
{
    return {{}, w.title, w.icon.value_or(QString()), w.url, w.type.value_or(QString())};
}

HomeRowModel::Row HomeRowModel::fromFavorite(const FavoriteItem& f)
{
    return {QString::number(f.id), f.name, f.icon.value_or(QString()), f.url, f.type};
}
