/*
 * Serves episode rows to QML and decides, when a new list arrives, whether it holds the same
 * episodes with fresh state or other ones. The same episodes keep their rows and signal just those
 * that differ, which suits frequent progress updates; other episodes reset the model.
 */
#include "episode_list_model.h"

int EpisodeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant EpisodeListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EpisodeRow& r = rows_.at(index.row());
    switch (role) {
    case NumberRole: return r.number;
    case TitleRole:
    case Qt::DisplayRole: return r.title;
    case DurationRole: return r.duration;
    case UrlRole: return r.url;
    case WatchedRole: return r.watched;
    case DownloadedRole: return r.downloaded;
    case DownloadingRole: return r.downloading;
    case ProgressRole: return r.progress;
    case ProgressLabelRole: return r.progressLabel;
    default: return {};
    }
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const
{
    return {{NumberRole, "number"},
            {TitleRole, "title"},
            {DurationRole, "duration"},
            {UrlRole, "url"},
            {WatchedRole, "watched"},
            {DownloadedRole, "downloaded"},
            {DownloadingRole, "downloading"},
            {ProgressRole, "progress"},
            {ProgressLabelRole, "progressLabel"}};
}

void EpisodeListModel::set(const QList<EpisodeRow>& rows)
{
    // Episodes are the same when url and number agree in the same order; a new title or progress
    // does not count. The size is compared first because this form of std::equal reads rows_ as
    // far as rows goes.
    const bool sameEpisodes =
        rows.size() == rows_.size() &&
        std::equal(rows.cbegin(), rows.cend(), rows_.cbegin(),
                   [](const EpisodeRow& a, const EpisodeRow& b) { return a.url == b.url && a.number == b.number; });
    if (!sameEpisodes) {
        const bool countChanges = rows.size() != rows_.size();
        beginResetModel();
        rows_ = rows;
        endResetModel();
        // Sent after the reset, so a handler already reads the new size. Ten episodes replaced by
        // ten others reset the model without it.
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == rows_.at(i))
            continue;
        rows_[i] = rows.at(i);
        // No role list is given, which tells views that any role of the row may have changed. If
        // only row 3 moved from 0.40 to 0.45, this runs once.
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}
