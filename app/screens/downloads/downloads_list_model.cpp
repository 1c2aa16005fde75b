/*
 * Holds the saved-content rows for QML and turns a reloaded list into either a reset or row-by-row
 * changes. set() compares ids in order to choose between them, and update() emits dataChanged for
 * its row alone.
 */
#include "downloads_list_model.h"

int DownloadsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant DownloadsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const DownloadRow& r = rows_.at(index.row());
    switch (role) {
    case IdRole: return r.item.id;
    case TitleRole: return r.item.title;
    case IconRole: return r.item.icon;
    case StateRole: return r.state;
    case LineRole: return r.line;
    case ToneRole: return r.tone;
    case FractionRole: return r.fraction;
    case IndeterminateRole: return r.indeterminate;
    case SizeTextRole: return r.item.sizeStr();
    // Worked out by the item at each read, so a view sees a new value only after the row's
    // dataChanged.
    case CountdownRole: return r.item.expiryCountdown();
    case ExpiredRole: return r.item.isExpired();
    default: return {};
    }
}

QHash<int, QByteArray> DownloadsListModel::roleNames() const
{
    return {{IdRole, "downloadId"},     {TitleRole, "title"},
            {IconRole, "icon"},         {StateRole, "rowState"},
            {LineRole, "line"},         {ToneRole, "tone"},
            {FractionRole, "fraction"}, {IndeterminateRole, "indeterminate"},
            {SizeTextRole, "sizeText"}, {CountdownRole, "countdown"},
            {ExpiredRole, "expired"}};
}

// With rows a, b held, a new a, b keeps the delegates and updates two rows; b, a resets the model,
// but countChanged stays silent because the size is still 2.
void DownloadsListModel::set(const QList<DownloadRow>& rows)
{
    bool sameTitles = rows.size() == rows_.size();
    for (qsizetype i = 0; sameTitles && i < rows.size(); ++i)
        sameTitles = rows.at(i).item.id == rows_.at(i).item.id;
    if (!sameTitles) {
        // Read before the assignment, after which both sizes are equal.
        const bool countChanges = rows.size() != rows_.size();
        beginResetModel();
        rows_ = rows;
        endResetModel();
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    for (int i = 0; i < int(rows.size()); ++i)
        update(i, rows.at(i));
}

void DownloadsListModel::update(int row, const DownloadRow& value)
{
    if (row < 0 || row >= rows_.size())
        return;
    rows_[row] = value;
    const QModelIndex at = index(row);
    // Without a role list the signal covers all roles.
    Q_EMIT dataChanged(at, at);
}

int DownloadsListModel::indexOf(const QString& id) const
{
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_.at(i).item.id == id)
            return i;
    return -1;
}
