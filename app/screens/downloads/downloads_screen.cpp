/*
 * Joins the stored download list with the live progress broadcast into rows for the saved-content
 * screen. _load() reads the list and replaces the rows, while onProgress() keeps the latest event,
 * waiting text, sample and speed by id and rebuilds single rows through refreshRow(). Both build
 * rows with rowFor(), so a reload keeps the live figures. User actions go to DownloadService, and
 * the rows follow by a reload or a later event. Coroutines that touch the screen after waiting
 * hold a QPointer and test it first, since the screen may be gone by then.
 */
#include "downloads_screen.h"

#include "l10n/app_strings.h"

#include "base/log_tags.h"
#include "downloads_text.h"

#include "screens/player/player_launch.h"
#include "services/downloads/download_service.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"

#include <QFileInfo>

namespace {

QString refusalText(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(QLatin1String("Exception: ")))
        text = text.mid(11);
    return text;
}

} // namespace

DownloadsScreenState::DownloadsScreenState(QObject* parent) : QObject(parent) {}

DownloadsScreenState::~DownloadsScreenState() { dispose(); }

XtreamService* DownloadsScreenState::service() const { return service_.data(); }

void DownloadsScreenState::setService(XtreamService* s)
{
    if (service_ == s)
        return;
    service_ = s;
    Q_EMIT serviceChanged();
}

QString DownloadsScreenState::storageText() const
{
    return downloads_text::formatBytes(used_) + QStringLiteral(" / ") + downloads_text::formatBytes(limit_) +
           QStringLiteral(" used");
}

double DownloadsScreenState::storageFraction() const
{
    // A limit below 1 byte gives 0 instead of a division by zero, and usage over the limit stays
    // at 1: 3 GB of 2 GB is 1.0, not 1.5.
    return limit_ < 1 ? 0.0 : qBound(0.0, double(used_) / double(limit_), 1.0);
}

QString DownloadsScreenState::speedText() const
{
    double sum = 0;
    for (double s : speed_)
        sum += s;
    return sum > 0 ? downloads_text::speed(sum) : QString();
}

void DownloadsScreenState::initState()
{
    // A valid handle means the screen already listens, so a second call only reloads. Connecting
    // before the load lets events that arrive during it be kept.
    if (!subscription_)
        subscription_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                                &DownloadsScreenState::onProgress);
    reload();
}

// Clearing the handle lets a later initState() connect again; loads already under way are not
// stopped.
void DownloadsScreenState::dispose()
{
    disconnect(subscription_);
    subscription_ = {};
}

void DownloadsScreenState::reload() { async::detached(_load()); }

// Overlapping loads are settled by number: with loads 1 and 2 running, 1 finds loadGeneration_ at
// 2 and drops its result, whichever finishes first.
QCoro::Task<void> DownloadsScreenState::_load()
{
    QPointer<DownloadsScreenState> self(this);
    const quint64 generation = ++loadGeneration_;
    QList<DownloadItem> items;
    qint64 used = 0;
    qint64 limit = 0;
    try {
        co_await DownloadService::cleanExpired();
        items = co_await DownloadService::getDownloads();
        used = co_await DownloadService::getStorageUsed();
        limit = co_await DownloadService::getStorageLimitBytes();
    } catch (const std::exception& e) {
        // A damaged list: rows already shown stay, and the stored value is left for a later version
        // to read. The first load ends on the empty state, which says so, never on the spinner.
        AppLog::d(log_tag::kDownload, QStringLiteral("saved content not loaded: ") + QString::fromUtf8(e.what()));
        if (self && generation == loadGeneration_) {
            self->loading_ = false;
            self->listError_ = app_strings::tr(QStringLiteral("downloads.listUnreadable"));
            Q_EMIT self->loadingChanged();
        }
        co_return;
    }
    // self is tested first, because loadGeneration_ is a member and must not be read once the
    // screen is destroyed.
    if (!self || generation != loadGeneration_)
        co_return;
    // Remembered before clearing: listError shares loadingChanged, so the signal is also due when
    // only the error line went away.
    const bool hadError = !listError_.isEmpty();
    listError_.clear();
    QList<DownloadRow> rows;
    rows.reserve(items.size());
    for (const DownloadItem& item : items)
        rows.append(rowFor(item));
    model_.set(rows);
    used_ = used;
    limit_ = limit;
    Q_EMIT storageChanged();
    if (loading_ || hadError) {
        loading_ = false;
        Q_EMIT loadingChanged();
    }
}

// The stored status "downloading" or "queued" counts only while DownloadService reports the id as
// active. Otherwise the paused and failed tests decide, and an item matching neither is shown as
// saved.
DownloadRow DownloadsScreenState::rowFor(const DownloadItem& item) const
{
    DownloadRow row;
    row.item = item;
    const bool active = DownloadService::isActiveDownload(item.id);
    if (item.status == QLatin1String("downloading") && active) {
        row.state = QStringLiteral("transferring");
        const auto latest = latest_.constFind(item.id);
        // Points into latest_, which must not change while the row is built; null until the first
        // progress event.
        const DownloadProgress* event = latest == latest_.constEnd() ? nullptr : &*latest;
        row.indeterminate = !event || event->total <= 0;
        row.fraction = event ? event->fraction() : 0;
        row.line = downloads_text::downloadingLine(waiting_.value(item.id), event, speed_.value(item.id, 0));
        row.tone = waiting_.contains(item.id) ? QStringLiteral("orange") : QStringLiteral("accent");
    } else if (item.status == QLatin1String("queued") && active) {
        row.state = QStringLiteral("queued");
        row.line = QStringLiteral("Waiting… (queued)");
    } else if (item.isPaused()) {
        row.state = QStringLiteral("paused");
        row.line = QStringLiteral("Paused — ") + item.sizeStr() + QStringLiteral(" so far");
        row.tone = QStringLiteral("orange");
    } else if (item.isFailed()) {
        row.state = QStringLiteral("failed");
        row.line = QStringLiteral("Failed: ") + (item.error.isEmpty() ? QStringLiteral("Unknown error") : item.error);
        row.tone = QStringLiteral("red");
    } else {
        row.state = QStringLiteral("saved");
        row.line = item.sizeStr();
    }
    return row;
}

// Returns a copy, since a reload during a caller's wait can replace the rows.
std::optional<DownloadItem> DownloadsScreenState::itemOf(const QString& id) const
{
    const int at = model_.indexOf(id);
    if (at < 0)
        return std::nullopt;
    return model_.rows().at(at).item;
}

// Rebuilds one row from the item the model already holds, without reading the stored list; an id
// that has no row is ignored.
void DownloadsScreenState::refreshRow(const QString& id)
{
    const int at = model_.indexOf(id);
    if (at < 0)
        return;
    DownloadItem item = model_.rows().at(at).item;
    // A queued title whose events have begun has taken a slot since the last load.
    if (item.status == QLatin1String("queued") && DownloadService::isActiveDownload(id))
        item.status = QStringLiteral("downloading");
    model_.update(at, rowFor(item));
}

void DownloadsScreenState::forget(const QString& id)
{
    latest_.remove(id);
    waiting_.remove(id);
    samples_.remove(id);
    if (speed_.remove(id))
        Q_EMIT speedChanged();
}

void DownloadsScreenState::onProgress(const DownloadProgress& event)
{
    // An ended or paused transfer has no live figures any more, so they go before the reload
    // builds its row from the stored item.
    if (event.done || event.failed || event.paused) {
        forget(event.id);
        reload();
        return;
    }
    if (event.message) {
        waiting_.insert(event.id, *event.message);
        // Without the old sample, the time spent waiting does not lower the first speed measured
        // afterwards.
        samples_.remove(event.id);
        if (speed_.remove(event.id))
            Q_EMIT speedChanged();
        refreshRow(event.id);
        return;
    }
    waiting_.remove(event.id);
    latest_.insert(event.id, event);
    const qint64 now = Clock::nowMs();
    const auto sample = samples_.constFind(event.id);
    if (sample == samples_.constEnd()) {
        samples_.insert(event.id, {event.received, now});
    } else if (now - sample->atMs > 1000) {
        const double elapsed = double(now - sample->atMs);
        speed_.insert(event.id, double(event.received - sample->bytes) / elapsed * 1000.0);
        samples_.insert(event.id, {event.received, now});
        Q_EMIT speedChanged();
    }
    refreshRow(event.id);
}

// The reload follows success and failure alike, so the rows match the stored state after a refused
// call too. A refusal that is not to be shown, or comes after the screen closed, is logged.
QCoro::Task<void> DownloadsScreenState::thenLoad(QCoro::Task<void> call, bool showRefusal)
{
    QPointer<DownloadsScreenState> self(this);
    try {
        co_await std::move(call);
    } catch (const std::exception& e) {
        if (self && showRefusal)
            UiHost::showSnackBar(refusalText(e));
        else
            AppLog::d(log_tag::kDownload, QString::fromUtf8(e.what()));
    }
    if (self)
        co_await _load();
}

void DownloadsScreenState::pause(const QString& id)
{
    // The row changes when the paused event arrives.
    async::detached(DownloadService::pauseDownload(id));
}

void DownloadsScreenState::cancel(const QString& id)
{
    DownloadService::cancelDownload(id);
    latest_.remove(id);
    reload();
}

void DownloadsScreenState::resume(const QString& id)
{
    if (const auto item = itemOf(id))
        async::detached(thenLoad(DownloadService::resumeDownload(*item), false));
}

// Takes the id by value: the coroutine can outlive the caller's string once detached.
QCoro::Task<void> DownloadsScreenState::retryDownload(QString id)
{
    const auto item = itemOf(id);
    if (!item)
        co_return;
    // The lambda's parameter is a copy kept in its coroutine frame, so the item stays alive for
    // the whole call.
    co_await thenLoad([](DownloadItem d) -> QCoro::Task<void> { co_await DownloadService::retryDownload(d); }(*item),
                      true);
}

QCoro::Task<void> DownloadsScreenState::restartDownload(QString id)
{
    const auto item = itemOf(id);
    if (!item)
        co_return;
    // A refused restart says why, as a refused retry does; the item is left as it was.
    co_await thenLoad([](DownloadItem d) -> QCoro::Task<void> { co_await DownloadService::restartDownload(d); }(*item),
                      true);
}

void DownloadsScreenState::restart(const QString& id) { async::detached(restartDownload(id)); }

void DownloadsScreenState::retry(const QString& id) { async::detached(retryDownload(id)); }

QCoro::Task<void> DownloadsScreenState::deleteDownload(QString id)
{
    QPointer<DownloadsScreenState> self(this);
    co_await DownloadService::deleteDownload(id);
    if (!self)
        co_return;
    forget(id);
    co_await _load();
}

void DownloadsScreenState::remove(const QString& id) { async::detached(deleteDownload(id)); }

QCoro::Task<void> DownloadsScreenState::deleteAllDownloads()
{
    QPointer<DownloadsScreenState> self(this);
    const int answer =
        co_await UiHost::ask(QStringLiteral("Clear All Saved Content"),
                             QStringLiteral("This will permanently remove all saved content from your device."),
                             {QStringLiteral("Cancel"), QStringLiteral("Clear All")});
    // 1 is the position of "Clear All" among the buttons; another answer leaves everything in
    // place.
    if (answer != 1 || !self)
        co_return;
    co_await DownloadService::deleteAll();
    if (!self)
        co_return;
    latest_.clear();
    co_await _load();
}

void DownloadsScreenState::clearAll() { async::detached(deleteAllDownloads()); }

QCoro::Task<void> DownloadsScreenState::playDownload(QString id)
{
    const auto item = itemOf(id);
    if (!item)
        co_return;
    // The stored entry can outlast its file, so the path is checked at play time and a miss
    // reloads the list.
    if (!QFileInfo(item->localPath).isFile()) {
        UiHost::showSnackBar(QStringLiteral("File not found. It may have been removed."), std::chrono::seconds(4));
        co_await _load();
        co_return;
    }
    PlayerRequest request;
    request.title = item->title;
    request.url = item->localPath;
    request.icon = item->icon;
    request.service = service_;
    co_await player_launch::open(request);
}

void DownloadsScreenState::play(const QString& id) { async::detached(playDownload(id)); }
