/*
 * Feeds the guide grid with one row per channel and the channel's programmes as drawable blocks.
 * setChannels() replaces the rows and drops the guides; setGuide() then fills them in by stream
 * id, and redraw() tells the view which rows changed. Positions come from epg_timeline and
 * window_, while the on-air and bell states are worked out from the clock at each read.
 */
#include "epg_rows_model.h"

#include "base/clock.h"
#include "services/ui/notification_service.h"

EpgRowsModel::EpgRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int EpgRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(channels_.size()); }

QHash<int, QByteArray> EpgRowsModel::roleNames() const
{
    return {{StreamIdRole, "streamId"},
            {NameRole, "name"},
            {IconRole, "icon"},
            {LoadedRole, "loaded"},
            {ProgramsRole, "programs"}};
}

QVariant EpgRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LiveStream& c = channels_.at(index.row());
    switch (role) {
    case StreamIdRole: return c.streamId;
    case NameRole: return c.displayName();
    case IconRole: return c.streamIcon;
    // True as soon as a guide has arrived, even an empty one, so a channel without programmes
    // differs from one still waiting.
    case LoadedRole: return epg_.contains(c.streamId);
    case ProgramsRole: return programBlocks(index.row());
    default: return {};
    }
}

void EpgRowsModel::setChannels(QList<LiveStream> channels)
{
    beginResetModel(); // once per tab: the list arrives whole
    channels_ = std::move(channels);
    rowsOf_.clear();
    epg_.clear();
    // Each id keeps a list of rows, because the same stream can occur more than once and each of
    // its rows needs the redraw.
    for (int row = 0; row < channels_.size(); ++row)
        rowsOf_[channels_.at(row).streamId].append(row);
    endResetModel();
}

// Keeps only programmes that overlap window_. Blocks and program() index this filtered list, not
// the one passed in.
void EpgRowsModel::setGuide(qint64 streamId, const QList<EpgProgram>& programmes)
{
    QList<EpgProgram> kept;
    for (const EpgProgram& p : programmes)
        if (epg_timeline::overlaps(window_, p))
            kept << p;
    epg_.insert(streamId, kept);
    redraw(streamId);
}

// The pointer leads into epg_, so it must not be kept across setGuide() or setChannels().
const QList<EpgProgram>* EpgRowsModel::guide(qint64 streamId) const
{
    const auto it = epg_.constFind(streamId);
    return it == epg_.constEnd() ? nullptr : &*it;
}

const EpgProgram* EpgRowsModel::program(int row, int index) const
{
    if (row < 0 || row >= channels_.size())
        return nullptr;
    const auto* list = guide(channels_.at(row).streamId);
    return list && index >= 0 && index < list->size() ? &list->at(index) : nullptr;
}

// The local set answers first for reminders marked through markReminder(); others are looked up in
// the notification service.
bool EpgRowsModel::reminderSet(qint64 streamId, const EpgProgram& p) const
{
    const QString key = epg_timeline::reminderKey(streamId, p);
    return reminders_.contains(key) ||
           NotificationService::isScheduled(ReminderKind::programme, epg_timeline::reminderId(p, key));
}

void EpgRowsModel::markReminder(int row, const QString& key)
{
    reminders_.insert(key);
    redraw(channels_.at(row).streamId);
}

QVariantList EpgRowsModel::programBlocks(int row) const
{
    const qint64 id = channels_.at(row).streamId;
    const auto* list = guide(id);
    if (!list)
        return {};
    const QDateTime now = Clock::now();
    QVariantList out;
    out.reserve(list->size());
    for (const EpgProgram& p : *list) {
        const bool onAir = p.isNow(now);
        // Only a titled programme that has not started can carry a bell.
        const bool bell = p.start > now && !p.title.isEmpty();
        // One unit off the width leaves a gap between adjacent blocks.
        out.append(QVariantMap{
            {QStringLiteral("left"), epg_timeline::programLeft(window_, p)},
            {QStringLiteral("width"), epg_timeline::programWidth(window_, p) - 1},
            {QStringLiteral("title"), p.title.isEmpty() ? QStringLiteral("No Title") : p.title},
            {QStringLiteral("timeRange"), p.timeRange()},
            {QStringLiteral("onAir"), onAir},
            {QStringLiteral("progress"), onAir ? p.progress(now) : 0.0},
            {QStringLiteral("bell"), bell},
            {QStringLiteral("bellSet"), bell && reminderSet(id, p)},
        });
    }
    return out;
}

void EpgRowsModel::redraw(qint64 streamId)
{
    for (const int row : rowsOf_.value(streamId)) {
        const QModelIndex i = index(row);
        Q_EMIT dataChanged(i, i, {LoadedRole, ProgramsRole});
    }
}
