/*
 * Serves the visible channels to the view, joining three sources at read time: the rows
 * themselves, a set of favourite ids, and a callback for the programme title. Row edits change the
 * list, while favourite and title changes leave it alone and send dataChanged for the role
 * concerned. The ids are kept apart from the rows, so they outlast setRows and may be set before
 * the channels arrive.
 */
#include "live_channel_model.h"

LiveChannelModel::LiveChannelModel(QObject* parent) : QAbstractListModel(parent) {}

int LiveChannelModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

const LiveStream* LiveChannelModel::at(int row) const
{
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

QVariant LiveChannelModel::data(const QModelIndex& index, int role) const
{
    const LiveStream* s = index.isValid() ? at(index.row()) : nullptr;
    if (!s)
        return {};
    switch (role) {
    case StreamIdRole: return s->streamId;
    case Qt::DisplayRole:
    case NameRole: return s->displayName();
    case IconRole: return s->streamIcon;
    case FavoriteRole: return favorites_.contains(s->streamId);
    case NowTitleRole: return nowTitle_ ? nowTitle_(s->streamId) : QString();
    default: return {};
    }
}

QHash<int, QByteArray> LiveChannelModel::roleNames() const
{
    return {{StreamIdRole, "streamId"},
            {NameRole, "name"},
            {IconRole, "icon"},
            {FavoriteRole, "favorite"},
            {NowTitleRole, "nowTitle"}};
}

void LiveChannelModel::setRows(QList<LiveStream> rows)
{
    // Remembered because a reset may bring a list of the same length, and then the count has not
    // changed.
    const int before = count();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void LiveChannelModel::insertAt(int row, QList<LiveStream> channels)
{
    if (channels.isEmpty())
        return;
    // A row past the end means append: with 10 rows, 15 becomes 10.
    row = std::clamp(row, 0, count());
    beginInsertRows({}, row, row + int(channels.size()) - 1);
    if (row == count())
        rows_.append(std::move(channels));
    else
        for (qsizetype i = 0; i < channels.size(); ++i)
            rows_.insert(row + i, channels.at(i));
    endInsertRows();
    Q_EMIT countChanged();
}

void LiveChannelModel::removeAt(int row, int n)
{
    // A range that does not fit whole is refused, not shortened: 3 rows from row 8 of 10 removes
    // nothing.
    if (row < 0 || n <= 0 || row + n > count())
        return;
    beginRemoveRows({}, row, row + n - 1);
    rows_.remove(row, n);
    endRemoveRows();
    Q_EMIT countChanged();
}

void LiveChannelModel::setFavorites(QSet<qint64> ids)
{
    favorites_ = std::move(ids);
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {FavoriteRole});
}

void LiveChannelModel::setFavorite(qint64 streamId, bool on)
{
    if (on)
        favorites_.insert(streamId);
    else
        favorites_.remove(streamId);
    rowsOf(streamId, FavoriteRole);
}

void LiveChannelModel::nowTitleChanged(qint64 streamId) { rowsOf(streamId, NowTitleRole); }

void LiveChannelModel::rowsOf(qint64 streamId, int role)
{
    // The loop goes on after a match, as the list may hold the same id more than once.
    for (int i = 0; i < count(); ++i)
        if (rows_.at(i).streamId == streamId)
            Q_EMIT dataChanged(index(i), index(i), {role});
}
