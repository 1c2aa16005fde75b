/*
 * Runs the download queue: it checks a start, stores its item, gives it one of two slots and
 * repeats attempts until the job ends. A start goes through the checks, enter() and queue(), which
 * marks the job ready once its item is written; pump() then hands ready jobs to run(), and run()
 * calls pump() again when it ends. Pause and cancel settle a waiting job themselves, but for a job
 * in transfer or not yet stored they only set a flag and close its connections, leaving the ending
 * to the coroutine that holds it. Several steps rely on having no co_await between a look at the
 * job table and the change to it.
 */
#include "download_service.h"

#include "base/pref_keys.h"
#include "download_jobs.h"
#include "download_store.h"

#include "services/user/stored_url.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/preferences.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <stdexcept>

using namespace download_jobs;
namespace store = download_store;

namespace {

// Builds the "Exception: " prefix that callers of a refused start receive.
[[noreturn]] void refuse(const QString& message)
{
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

const QString kLiveRefusal = QStringLiteral("This stream is a live playlist and cannot be saved for offline viewing.");
const QString kStorageRefusal =
    QStringLiteral("Storage limit reached. Free up space or increase the limit in Settings.");
const QString kOfflineRefusal =
    QStringLiteral("No internet connection. Connect to Wi-Fi or mobile data and try again.");
const QString kInterrupted = QStringLiteral("Recording was interrupted. Tap retry.");

QCoro::Task<bool> hasInternet()
{
    const auto [host, port] = DownloadService::probeAddress();
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // A completed TCP connection within five seconds counts as being online; no data is exchanged.
    const bool ok = co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(5000));
    socket.abort();
    co_return ok;
}

void pump();

void leave(const JobPtr& job)
{
    // The job is erased before the signal goes out, because restartDownload() wakes on jobLeft and
    // looks the id up again.
    auto& jobs = state().jobs;
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    Q_EMIT DownloadService::progressStream()->jobLeft(job->id);
}

QCoro::Task<void> run(JobPtr job)
{
    try {
        co_await updateStatus(job->id, QStringLiteral("downloading"), QString());
        // Pause and cancel are not examined in this loop: after a shortened wait attempt() is
        // called again with the flag still set, and any outcome but retry ends the loop.
        for (;;) {
            const Outcome outcome = co_await attempt(job);
            if (outcome != Outcome::retry)
                break;
            // Chosen anew after each attempt, so a job that stops being connection limited falls
            // back to the limit of 3 with the attempts it has already counted.
            const int limit = job->connectionLimited ? 20 : 3;
            if (job->attempts >= limit) {
                co_await finishFail(job, job->lastError.isEmpty() ? QStringLiteral("Download failed after 4 attempts.")
                                                                  : job->lastError);
                break;
            }
            const int n = ++job->attempts;
            // Counting from zero attempts, the waits are 4, 8 and 16 seconds (1 << 2, 1 << 3, 1 <<
            // 4); the fourth failed attempt then finds attempts at 3 and ends the job. A
            // connection-limited job waits 30 seconds each time.
            const qint64 wait = job->connectionLimited ? 30 : (qint64(1) << (n + 1));
            log(QStringLiteral("id=%1 retry %2/%3 in %4s").arg(job->id).arg(n).arg(limit).arg(wait) +
                (job->lastError.isEmpty() ? QString() : QStringLiteral(" (") + job->lastError + QLatin1Char(')')));
            DownloadProgress waiting;
            waiting.id = job->id;
            waiting.message =
                job->connectionLimited
                    ? QStringLiteral("Waiting for a free connection… (stop other streams to speed this up)")
                    : QStringLiteral("Connection lost — retrying…");
            emitEvent(waiting);
            co_await waitUnlessStopped(job, wait);
        }
    } catch (const std::exception& e) {
        // The list itself could not be read or written: the job cannot report, so it stops.
        log(QStringLiteral("id=%1 stopped: %2").arg(job->id, QString::fromUtf8(e.what())));
    }
    // The slot is freed before jobLeft is emitted and before pump() looks for the next job;
    // otherwise the ended job would still count against the two.
    state().transferring.remove(job->id);
    leave(job);
    pump();
}

void pump()
{
    State& s = state();
    while (s.transferring.size() < 2) {
        JobPtr next;
        // The table is in queue order, so the oldest ready job goes first. Jobs whose item is not
        // stored yet are passed over without blocking those behind them.
        for (const JobPtr& job : s.jobs)
            if (job->ready && !s.transferring.contains(job->id)) {
                next = job;
                break;
            }
        if (!next)
            return;
        // Marked before run() starts, so that this loop, or a pump() called from within, cannot
        // pick the same job twice or exceed two slots.
        s.transferring.insert(next->id);
        async::detached(run(next));
    }
}

// The refusals of a start before the probe, in order; `replacing` is an item whose bytes the new
// job takes over.
void checkCheap(const QString& url, const QString& replacing)
{
    if (store::extensionOf(url) == QLatin1String("m3u8") || url.contains(QLatin1String("/live/")))
        refuse(kLiveRefusal);
    if (stored_url::isUnresolved(url))
        refuse(stored_url::unresolvedMessage());
    const QList<DownloadItem> items = store::read();
    // Reaching the limit exactly already refuses. The size of the new title is unknown here, so
    // only what is listed counts; an empty `replacing` leaves nothing out.
    if (othersBytes(items, replacing) >= store::storageLimitBytes())
        refuse(kStorageRefusal);
}

QCoro::Task<void> checkOnline()
{
    if (!co_await hasInternet())
        refuse(kOfflineRefusal);
}

QCoro::Task<void> checkStart(QString url, QString replacing)
{
    // The checks that need no network come first, so a refused URL does not wait for the probe.
    checkCheap(url, replacing);
    co_await checkOnline();
}

JobPtr newJob(const QString& id, const QString& url, const QString& localPath, const QString& title)
{
    auto job = std::make_shared<Job>();
    job->id = id;
    job->url = url;
    job->localPath = localPath;
    job->title = title;
    return job;
}

// A job of a start in the table before its item is stored: from the first moment the screens see
// it as recording, and a pause or cancel asked meanwhile is held until the start stores the item.
JobPtr enter(const QString& url, const QString& title)
{
    const QString id = DownloadService::idFromUrl(url);
    // folder() can throw; it runs before the job is pushed, so a failure leaves no job behind.
    const QString localPath = store::folder() + QLatin1Char('/') + id + QLatin1Char('.') + store::extensionOf(url);
    JobPtr job = newJob(id, url, localPath, title);
    state().jobs.push_back(job);
    // Requests left over from an earlier job with the same id must not stop this one.
    state().cancelled.remove(id);
    state().paused.remove(id);
    return job;
}

// A start that will not store anything takes its job out again.
void withdraw(const JobPtr& job)
{
    // Compares the job itself and not just its id: if another job now stands under that id, its
    // flags and place are left alone. A second call for the same job does nothing.
    if (state().find(job->id) != job)
        return;
    state().cancelled.remove(job->id);
    state().paused.remove(job->id);
    leave(job);
}

// Start without the refusals: steps two to six of a start, for a job entered but not yet stored.
QCoro::Task<QString> queue(JobPtr job, QString icon, QString type)
{
    const QString id = job->id;
    try {
        // A complete, unexpired copy makes the start a success with nothing to do.
        if (co_await DownloadService::isDownloaded(job->url)) {
            withdraw(job);
            co_return id;
        }
        // Taken before the list is loaded and held through the write, so changes made under the
        // same lock cannot slip in between.
        auto turn = co_await store::lock().turn();
        store::List list = co_await store::load();
        // Nothing is awaited from here to the write: what was asked until now settles the item.
        if (state().cancelled.contains(id)) {
            // As a cancel of a queued job: the title and its files go.
            withdraw(job);
            for (const DownloadItem& d : list.items)
                if (d.id == id)
                    store::removeFiles(store::rebased(d.localPath));
            store::removeFiles(job->localPath);
            list.items.removeIf([&](const DownloadItem& d) { return d.id == id; });
            store::write(list.items);
            co_return id;
        }
        // The job is not ready yet, so pauseDownload() could only leave its flag; it is answered
        // here by storing the item as paused.
        const bool paused = state().paused.contains(id);
        DownloadItem item;
        item.id = id;
        item.title = job->title;
        item.localPath = job->localPath;
        item.icon = icon;
        item.type = type;
        // The list holds the URL in its stored form, while the job keeps the usable one for its
        // requests.
        item.sourceUrl = list.stored(job->url);
        item.downloadedAt = Clock::now();
        item.expiresAt = item.downloadedAt.addSecs(qint64(store::expiryHours()) * 3600);
        item.status = paused ? QStringLiteral("paused") : QStringLiteral("queued");
        // A partial file counts only without a holes file beside it: 5,000,000 bytes in the part
        // give 5,000,000, but 0 when a holes file exists.
        item.sizeBytes = paused && !QFile::exists(job->holesPath()) ? store::fileSize(job->partPath()) : 0;
        // Removing the old entry before the prepend keeps one item per id and puts the newest
        // first.
        list.items.removeIf([&](const DownloadItem& d) { return d.id == id; });
        list.items.prepend(item);
        store::write(list.items);
        if (paused) {
            // A paused item needs no job in the table; resumeDownload() makes a new one.
            withdraw(job);
            log(QStringLiteral("PAUSED id=%1 before it was queued").arg(id));
            DownloadProgress event;
            event.id = id;
            event.received = item.sizeBytes;
            event.paused = true;
            emitEvent(event);
            co_return id;
        }
    } catch (...) {
        // Without this a failed start would stay in the table, count as active and make later
        // starts of the same URL return early.
        withdraw(job);
        throw;
    }
    // Set only after the write, so run() finds the item in the list when it updates the status.
    job->ready = true;
    log(QStringLiteral("queued id=%1 \"%2\" url=%3").arg(id, job->title, AppLog::maskUrl(job->url)));
    pump();
    co_return id;
}

} // namespace

void DownloadProgressStream::publish(const DownloadProgress& event)
{
    // The event is captured by value, since callers publish a local that is gone by the time the
    // queued call runs.
    QMetaObject::invokeMethod(
        this, [this, event] { Q_EMIT published(event); }, Qt::QueuedConnection);
}

std::pair<QString, quint16> DownloadService::probeAddress()
{
    const QString text =
        Preferences::getString(pref::kDownloadProbeAddress).value_or(pref::kDownloadProbeAddressDefault).trimmed();
    // The last colon separates the port, so the colons inside a bracketed IPv6 host stay with the
    // host.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon < 0 ? 443u : text.mid(colon + 1).toUInt(&ok);
    QString host = colon < 0 ? text : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // A missing, unreadable or too large port falls back to 443: "host:70000" gives host and 443.
    return {host, quint16(colon < 0 || !ok || port > 65535 ? 443 : port)};
}

QString DownloadService::idFromUrl(const QString& url)
{
    // Hashing the whole URL gives the same id for the same URL, which is how a repeated start
    // finds its running job; a different query makes a different id.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

DownloadProgressStream* DownloadService::progressStream()
{
    static auto* s = new DownloadProgressStream;
    return s;
}

QCoro::Task<QList<DownloadItem>> DownloadService::getDownloads()
{
    const store::List list = co_await store::load();
    // Paths and URLs are turned into usable form on a copy; nothing is written back.
    QList<DownloadItem> out = list.items;
    for (DownloadItem& item : out) {
        item.localPath = store::rebased(item.localPath);
        item.sourceUrl = list.restored(item.url());
    }
    co_return out;
}

QCoro::Task<std::optional<DownloadItem>> DownloadService::getDownloadByUrl(QString url)
{
    const store::List list = co_await store::load();
    // Both sides are compared in stored form, as load() has put the list's URLs into it too.
    const QString stored = list.stored(url);
    for (const DownloadItem& item : list.items) {
        if (item.url() == stored && item.isComplete() && !item.isExpired()) {
            DownloadItem found = item;
            found.localPath = store::rebased(found.localPath);
            found.sourceUrl = list.restored(found.url());
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DownloadService::isDownloaded(QString sourceUrl)
{
    const auto found = co_await getDownloadByUrl(sourceUrl);
    co_return found.has_value();
}

bool DownloadService::isActiveDownload(const QString& id) { return bool(state().find(id)); }

int DownloadService::activeCount() { return int(state().jobs.size()); }

int DownloadService::transferringCount() { return int(state().transferring.size()); }

QCoro::Task<qint64> DownloadService::getStorageUsed() { co_return othersBytes(store::read(), QString()); }

QCoro::Task<double> DownloadService::getStorageLimitGb() { co_return store::storageLimitGb(); }

QCoro::Task<qint64> DownloadService::getStorageLimitBytes() { co_return store::storageLimitBytes(); }

QCoro::Task<int> DownloadService::getExpiryHours() { co_return store::expiryHours(); }

QCoro::Task<bool> DownloadService::hasShownDisclaimer()
{
    co_return Preferences::getBool(pref::kDownloadDisclaimerShown).value_or(pref::kDownloadDisclaimerShownDefault);
}

QCoro::Task<void> DownloadService::markDisclaimerShown()
{
    Preferences::setBool(pref::kDownloadDisclaimerShown, true);
    co_return;
}

QCoro::Task<int> DownloadService::cleanExpired()
{
    auto turn = co_await store::lock().turn();
    store::List list = co_await store::load();
    QList<DownloadItem>& items = list.items;
    // Done first because the file checks below need today's folder. The final write stores these
    // rebased paths as well.
    for (DownloadItem& item : items)
        item.localPath = store::rebased(item.localPath);

    const qsizetype before = items.size();
    items.removeIf([](const DownloadItem& d) {
        if (!d.isExpired())
            return false;
        store::removeFiles(d.localPath);
        return true;
    });
    // Taken before the next pass, so unplayable items are logged but not part of the answer.
    const int expired = int(before - items.size());

    int unplayable = 0;
    items.removeIf([&](const DownloadItem& d) {
        if (!d.isComplete())
            return false;
        const QFileInfo file(d.localPath);
        // A complete item stays if its file has at least 262,144 bytes (256 KiB) and does not
        // begin like a text answer.
        if (file.isFile() && file.size() >= 262'144 && store::looksLikeMedia(d.localPath))
            return false;
        if (file.exists())
            store::removeFiles(d.localPath);
        ++unplayable;
        return true;
    });
    if (unplayable > 0)
        log(QStringLiteral("removed %1 unplayable saved item(s)").arg(unplayable));

    for (DownloadItem& item : items) {
        // Status says in progress but no job exists, so an earlier run left it. Items with a live
        // job are skipped, since their files are in use.
        if ((item.status != QLatin1String("downloading") && item.status != QLatin1String("queued")) ||
            isActiveDownload(item.id))
            continue;
        const QString part = store::partPath(item.localPath);
        qint64 bytes = 0;
        if (QFile::exists(store::holesPath(item.localPath))) {
            // Parts of a segmented transfer with holes between them: nothing in it can be kept.
            store::removePartial(item.localPath);
        } else if (QFileInfo(part).isFile()) {
            bytes = QFileInfo(part).size();
        } else if (const qint64 size = store::fileSize(item.localPath); size > 0) {
            // No partial file, but data under the final name: it is renamed to the partial name,
            // so that the paused item has its bytes where a partial is looked for. A failed rename
            // counts as 0.
            bytes = QFile::rename(item.localPath, part) ? size : 0;
        }
        // Zero usable bytes make the item failed with a hint to retry; 3,000,000 bytes make it
        // paused at that size.
        item = bytes == 0 ? item.copyWith({.status = QStringLiteral("failed"), .error = kInterrupted})
                          : item.copyWith({.sizeBytes = bytes, .status = QStringLiteral("paused")});
    }
    store::write(items);
    co_return expired;
}

QCoro::Task<QString> DownloadService::startDownload(QString icon, QString title, QString type, QString url)
{
    const QString id = idFromUrl(url);
    if (JobPtr running = state().find(id)) {
        // Started again before the first start stored its item: this start's wish wins.
        if (!running->ready) {
            state().cancelled.remove(id);
            state().paused.remove(id);
        }
        // The checks run even though a job exists, so the caller still hears of a refusal; the
        // running job is not touched by it.
        co_await checkStart(url, QString());
        co_return id;
    }
    // There is no co_await from the lookup above to enter(), so a second start of the same URL
    // finds this job instead of adding another.
    checkCheap(url, QString());
    JobPtr job = enter(url, title);
    try {
        co_await checkOnline();
    } catch (...) {
        withdraw(job);
        throw;
    }
    co_return co_await queue(job, icon, type);
}

QCoro::Task<void> DownloadService::pauseDownload(QString id)
{
    JobPtr job = state().find(id);
    if (!job)
        co_return;
    log(QStringLiteral("pause requested id=%1").arg(id));
    // Another coroutine holds the job: run() while transferring, or the start that has yet to
    // store it. The flag tells it what to do and closing the connections wakes it.
    if (state().transferring.contains(id) || !job->ready) {
        state().paused.insert(id);
        job->closeConnections();
        co_return;
    }
    // A waiting job has no coroutine, so it is settled here. It leaves the table before the await,
    // or pump() could start it meanwhile.
    leave(job);
    const qint64 size = QFile::exists(job->holesPath()) ? 0 : store::fileSize(job->partPath());
    co_await updateStatus(id, QStringLiteral("paused"), std::nullopt, size);
    DownloadProgress paused;
    paused.id = id;
    paused.received = size;
    paused.paused = true;
    emitEvent(paused);
}

QCoro::Task<void> DownloadService::resumeDownload(DownloadItem item)
{
    if (state().find(item.id))
        co_return;
    if (stored_url::isUnresolved(item.url())) {
        // Its playlist is gone: there is no password to fetch it with.
        const QString message = stored_url::unresolvedMessage();
        co_await updateStatus(item.id, QStringLiteral("failed"), message);
        DownloadProgress failed;
        failed.id = item.id;
        failed.failed = true;
        failed.error = message;
        emitEvent(failed);
        co_return;
    }
    co_await updateStatus(item.id, QStringLiteral("queued"), QString());
    // Looked up again because another call may have added a job for this id during the await.
    if (state().find(item.id))
        co_return;
    // Id and path come from the item and are not derived again, so the job keeps using the files
    // already on disk.
    JobPtr job = newJob(item.id, item.url(), item.localPath, item.title);
    job->ready = true;
    state().jobs.push_back(job);
    state().cancelled.remove(item.id);
    state().paused.remove(item.id);
    log(QStringLiteral("resume queued id=%1").arg(item.id));
    pump();
}

void DownloadService::cancelDownload(const QString& id)
{
    if (JobPtr job = state().find(id)) {
        state().cancelled.insert(id);
        job->closeConnections();
        // Only a stored job without a slot is ended here; the others find the cancelled flag
        // themselves.
        if (job->ready && !state().transferring.contains(id)) {
            leave(job);
            // No coroutine will take this request up, so the flag is removed at once.
            state().cancelled.remove(id);
            store::removeFiles(job->localPath);
            async::detached(store::drop(id));
        }
    }
    log(QStringLiteral("cancel requested id=%1").arg(id));
}

QCoro::Task<void> DownloadService::deleteDownload(QString id)
{
    if (state().find(id))
        cancelDownload(id);
    // Runs with or without a job, so paused, failed and complete items go too. A cancelled
    // transfer may drop the id again later, which then matches nothing.
    co_await store::change([&](QList<DownloadItem>& items) {
        for (const DownloadItem& d : items)
            if (d.id == id) {
                store::removeFiles(store::rebased(d.localPath));
                break;
            }
        items.removeIf([&](const DownloadItem& d) { return d.id == id; });
    });
}

QCoro::Task<void> DownloadService::deleteAll()
{
    // Ids are copied first, because cancelDownload() can erase from the jobs vector and would
    // break a loop over it.
    QStringList ids;
    for (const JobPtr& job : state().jobs)
        ids.append(job->id);
    for (const QString& id : ids)
        cancelDownload(id);
    co_await store::change([](QList<DownloadItem>& items) {
        for (const DownloadItem& d : items)
            store::removeFiles(store::rebased(d.localPath));
        items.clear();
    });
}

QCoro::Task<QString> DownloadService::retryDownload(DownloadItem item)
{
    co_await checkStart(item.url(), item.id);
    // Drops only the list entry; the files stay on disk, unlike in restartDownload().
    co_await store::drop(item.id);
    // Checked after the last await and directly before enter(), so two jobs for one id cannot
    // arise here.
    if (state().find(item.id))
        co_return item.id;
    co_return co_await queue(enter(item.url(), item.title), item.icon, item.type);
}

QCoro::Task<QString> DownloadService::restartDownload(DownloadItem item)
{
    log(QStringLiteral("restart from scratch id=%1").arg(item.id));
    co_await checkStart(item.url(), item.id);
    co_await deleteDownload(item.id);
    // The old job answers its cancellation at its next chunk or wait step; the new one may only
    // start once it has gone, or the start would find it and queue nothing.
    while (state().find(item.id))
        co_await qCoro(progressStream(), &DownloadProgressStream::jobLeft);
    co_return co_await queue(enter(item.url(), item.title), item.icon, item.type);
}
