/*
 * Loads the programme guide and sets its reminders. initState() fixes the clock and the window,
 * then _loadChannels() fills the rows and sizes the fetch queue, and pump() starts guide requests
 * from that queue. A finished request puts its programmes in the rows and calls pump() again, so
 * loading carries itself on until the queue is empty. The coroutines run detached and can outlive
 * the screen, so they hold a QPointer to it and test it after waiting, before they touch a member.
 */
#include "epg_screen.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "l10n/app_strings.h"
#include "services/db/db_service.h"
#include "services/provider/guide_cache.h"
#include "services/ui/notification_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/lock_filter.h"

#include <QPointer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// Takes the map by value because the coroutine runs detached: a reference would dangle once the
// caller's temporary is gone.
QCoro::Task<> showDetails(QVariantMap properties)
{
    co_await UiHost::showDialog(QUrl(screen_url::kEpgProgramDialog), properties);
}

} // namespace

EpgScreenState::EpgScreenState(QObject* parent) : QObject(parent), rows_(new EpgRowsModel(this)) {}

void EpgScreenState::setService(XtreamService* service)
{
    // The raw pointer from QML becomes shared ownership, so the service stays alive while the
    // guide holds it.
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT serviceChanged();
    // While the channels load the queue has no rows to give, and _loadChannels() pumps when it is
    // done. After that, a service that arrives late has to start the requests here.
    if (!loading_)
        pump();
}

void EpgScreenState::initState()
{
    if (started_)
        return;
    // Set before anything else runs, so a second call cannot move the window under guides already
    // placed in it.
    started_ = true;
    now_ = Clock::now();
    // The window must be in place before the first guide arrives, because setGuide() keeps just
    // the programmes inside it.
    rows_->setWindow(epg_timeline::window(now_));
    Q_EMIT changed();
    async::detached(_loadChannels());
}

QStringList EpgScreenState::timeSlots() const
{
    QStringList out;
    for (const QDateTime& slot : epg_timeline::timeSlots(window()))
        out << epg_timeline::slotLabel(slot);
    return out;
}

int EpgScreenState::scrollTarget(int screenWidth) const
{
    return epg_timeline::scrollTarget(nowOffset(), screenWidth, epg_timeline::channelColumnWidth(screenWidth));
}

QCoro::Task<> EpgScreenState::_loadChannels()
{
    QPointer<EpgScreenState> alive(this);
    QList<LiveStream> channels;
    try {
        channels = co_await DbService::getAllLive();
        if (!alive)
            co_return;
        if (channels.isEmpty() && service_) {
            // The local copy keeps this service alive during the request, even if setService()
            // swaps it meanwhile.
            auto service = service_;
            channels = co_await service->getLiveStreams(std::nullopt);
            channels = lock_filter::visibleNow(channels); // the database's list is filtered already
        }
    } catch (const std::exception& e) {
        if (alive)
            AppLog::d(log_tag::kEpg, QString::fromLatin1("channels not loaded: ") + QString::fromUtf8(e.what()));
        // A failure goes on with an empty list, so loading still ends and the signals below are
        // still sent.
        channels.clear();
    }
    if (!alive)
        co_return;
    // The rows go first, since the queue takes its size from them and pump() uses its row numbers
    // as indexes into the channels.
    rows_->setChannels(std::move(channels));
    queue_.reset(rows_->rowCount());
    loading_ = false;
    Q_EMIT changed();
    Q_EMIT channelsLoaded();
    pump();
}

void EpgScreenState::setViewport(int firstRow, int lastRow)
{
    // Requests in flight are not cancelled. With five running, the new viewport takes effect when
    // the next one finishes and pump() picks a row.
    queue_.setViewport(firstRow, lastRow);
    pump();
}

void EpgScreenState::pump()
{
    // Leaves before a row is taken from the queue, so none is used up while there is no service.
    if (!service_)
        return;
    while (inFlight_ < kMaxInFlight) {
        const auto row = queue_.next();
        if (!row)
            return;
        const qint64 id = rows_->channels().at(*row).streamId;
        if (rows_->hasGuide(id) || requested_.contains(id))
            continue; // a channel listed twice is asked for once
        // Marked and counted before the coroutine starts, because a QCoro task runs at once up to
        // its first suspension. An answer that is ready immediately can finish the whole request,
        // and pump again, inside this call.
        requested_.insert(id);
        ++inFlight_;
        Q_EMIT inFlightChanged();
        async::detached(_loadEpgForChannel(id));
    }
}

QCoro::Task<> EpgScreenState::_loadEpgForChannel(qint64 streamId)
{
    QPointer<EpgScreenState> alive(this);
    // Held for the length of the request, independent of service_.
    auto service = service_;
    QList<EpgProgram> programmes;
    try {
        // The callback tells the cache whether the screen still exists, without keeping the screen
        // alive.
        programmes =
            co_await GuideCache::programmes(service, streamId, kGuideLimit, [alive] { return !alive.isNull(); });
    } catch (const std::exception&) {
        programmes.clear(); // an empty row; the others go on
    }
    if (!alive)
        co_return; // the tab is gone: nothing more is asked for
    rows_->setGuide(streamId, programmes);
    // The slot has to be free before pump() runs: with five in flight it would otherwise find no
    // room and start nothing.
    --inFlight_;
    Q_EMIT inFlightChanged();
    Q_EMIT guideLoaded(streamId);
    pump();
}

void EpgScreenState::showProgramDetails(int row, int index)
{
    const EpgProgram* p = rows_->program(row, index);
    if (!p)
        return;
    // Read afresh instead of using now_, which stays at the moment the tab opened and would give a
    // stale on-air state and progress.
    const QDateTime now = Clock::now();
    async::detached(
        showDetails({{QString::fromLatin1("title"), p->title.isEmpty() ? QString::fromLatin1("No Title") : p->title},
                     {QString::fromLatin1("timeRange"), p->timeRange()},
                     {QString::fromLatin1("onAir"), p->isNow(now)},
                     {QString::fromLatin1("progress"), p->progress(now)},
                     {QString::fromLatin1("description"), p->description}}));
}

void EpgScreenState::scheduleReminder(int row, int index)
{
    const EpgProgram* found = rows_->program(row, index);
    if (!found)
        return;
    const EpgProgram p = *found;
    const LiveStream& channel = rows_->channels().at(row);
    if (rows_->reminderSet(channel.streamId, p))
        return;
    const QString key = epg_timeline::reminderKey(channel.streamId, p);
    // Covers a second tap between the request and its answer, when reminderSet() does not yet
    // report this reminder.
    if (remindersInFlight_.contains(key))
        return;
    remindersInFlight_.insert(key);
    async::detached(remind(row, key, channel.displayName(), p));
}

// The bell lights only once the desktop has taken the reminder; a refusal is said, not hidden.
QCoro::Task<> EpgScreenState::remind(int row, QString key, QString channel, EpgProgram p)
{
    QPointer<EpgScreenState> self(this);
    const QString title = p.title.isEmpty() ? QStringLiteral("Upcoming Show") : p.title;
    bool set = true;
    try {
        co_await NotificationService::scheduleEpgReminder(channel, epg_timeline::reminderId(p, key), title, p.start);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kEpg, QString::fromLatin1("reminder not scheduled: ") + QString::fromUtf8(e.what()));
        set = false;
    }
    if (self) {
        // Removed after a refusal too, so the same reminder can be tried again.
        self->remindersInFlight_.remove(key);
        if (set)
            self->rows_->markReminder(row, key);
    }
    // A refusal is shown even if the tab has closed meanwhile; the confirmation appears just while
    // the tab is there.
    if (!set)
        UiHost::showSnackBar(app_strings::tr(QStringLiteral("guide.reminderFailed")), 4s);
    else if (self)
        UiHost::showSnackBar(QStringLiteral("Reminder set for \"") + title + QStringLiteral("\" at ") + p.timeRange(),
                             2s);
}
