/*
 * Keeps the shared table of download jobs and brings each job to its end as failed, paused,
 * cancelled or complete. Every ending changes the stored list before it publishes its event, so a
 * listener that reads the list on the event finds the new state. The paused and cancelled sets
 * hold requests: finishPause and finishCancel take the job's id out again. Closing a job's
 * connection owners makes such a request felt at once, also by a job sitting in waitUnlessStopped.
 */
#include "download_jobs.h"

#include "base/log_tags.h"
#include "download_service.h"
#include "download_store.h"

#include "services/ui/notification_service.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"

#include <QCoroSignal>
#include <QTimer>

namespace download_jobs {

namespace {
namespace store = download_store;

struct Limits {
    std::chrono::milliseconds head{25000};
    std::chrono::milliseconds idle{25000};
};

Limits& limits()
{
    static auto* l = new Limits;
    return *l;
}

// Wraps a task that runs detached, where nobody awaits the result: an exception ends as a log line
// and the title stays complete.
QCoro::Task<void> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("expiry reminder not scheduled: ") + QString::fromUtf8(e.what()));
    }
}
} // namespace

QString Job::partPath() const { return store::partPath(localPath); }

QString Job::holesPath() const { return store::holesPath(localPath); }

// The job keeps a QPointer and has no destructor that deletes, so the owner lives until
// closeConnection() or closeConnections() ends it.
QObject* Job::openConnection()
{
    auto* c = new QObject;
    connections_.append(c);
    return c;
}

void Job::closeConnection(QObject* connection)
{
    // Entries whose owner was deleted elsewhere are swept out on the way.
    connections_.removeIf([&](const QPointer<QObject>& p) { return p.isNull() || p.data() == connection; });
    delete connection;
}

void Job::closeConnections()
{
    // Deleting an owner aborts its request at once (the request sees its owner go).
    const auto open = std::exchange(connections_, {});
    // The member list was emptied first, so code that reacts to a deletion can open or close
    // connections of this job without disturbing the loop.
    for (const QPointer<QObject>& c : open)
        delete c.data();
}

JobPtr State::find(const QString& id) const
{
    for (const JobPtr& job : jobs)
        if (job->id == id)
            return job;
    return nullptr;
}

State& state()
{
    static auto* s = new State;
    return *s;
}

void log(const QString& message) { AppLog::d(log_tag::kDownload, message); }

qint64 megabytes(qint64 bytes) { return bytes / 1'048'576; }

void emitEvent(const DownloadProgress& event) { DownloadService::progressStream()->publish(event); }

void emitProgress(const QString& id, qint64 received, qint64 total)
{
    DownloadProgress p;
    p.id = id;
    p.received = received;
    p.total = total;
    emitEvent(p);
}

std::chrono::milliseconds headLimit() { return limits().head; }
std::chrono::milliseconds idleLimit() { return limits().idle; }

QCoro::Task<void> waitUnlessStopped(JobPtr job, qint64 seconds, const bool* failed)
{
    const qint64 deadline = Clock::nowMs() + seconds * 1000;
    // A pause or cancel closes the job's connections; closing this one ends the wait at once,
    // not at the next step (a frozen test clock has no next step).
    QPointer<QObject> wake = job->openConnection();
    ClockTimer step;
    step.setSingleShot(true);
    QObject::connect(wake.data(), &QObject::destroyed, &step, [&step] {
        step.stop();
        // The stopped timer would not fire again and the co_await below would hang, so timeout is
        // emitted by hand. It waits for the next event loop turn, so the coroutine does not resume
        // inside the delete.
        QTimer::singleShot(0, &step, [&step] { Q_EMIT step.timeout(); });
    });
    while (wake && Clock::nowMs() < deadline && !state().stopAsked(job->id) && !(failed && *failed)) {
        // A 1000 ms wait runs as 400, 400 and 200 ms; `*failed` is looked at between these steps,
        // so it must outlive the wait.
        step.start(std::chrono::milliseconds(qMin<qint64>(400, deadline - Clock::nowMs())));
        co_await qCoro(&step, &ClockTimer::timeout);
    }
    // Null when a pause or cancel has already closed it.
    if (wake)
        job->closeConnection(wake.data());
}

qint64 othersBytes(const QList<DownloadItem>& items, const QString& id)
{
    // With sizes 10, 20 and 30, the id of the second gives 40; an empty id gives 60.
    qint64 sum = 0;
    for (const DownloadItem& d : items)
        if (id.isEmpty() || d.id != id)
            sum += d.sizeBytes;
    return sum;
}

QCoro::Task<void> updateStatus(QString id, QString status, std::optional<QString> error, std::optional<qint64> size)
{
    // The lock spans read and write, so no other locked change is lost between them. An id not in
    // the list writes nothing, so a deleted item does not come back.
    auto turn = co_await store::lock().turn();
    QList<DownloadItem> items = store::read();
    for (DownloadItem& d : items) {
        if (d.id != id)
            continue;
        d = d.copyWith({.sizeBytes = size, .status = status, .error = error});
        store::write(items);
        co_return;
    }
}

QCoro::Task<void> finishFail(JobPtr job, QString message)
{
    store::removeFiles(job->localPath);
    co_await updateStatus(job->id, QStringLiteral("failed"), message, 0);
    log(QStringLiteral("FAILED id=%1: %2").arg(job->id, message));
    DownloadProgress failed;
    failed.id = job->id;
    failed.failed = true;
    failed.error = message;
    emitEvent(failed);
}

QCoro::Task<Outcome> finishPause(JobPtr job, qint64 kept, qint64 total)
{
    // Cleared before the first await; left in place, it would stop the job again after a resume.
    // The partial file stays.
    state().paused.remove(job->id);
    co_await updateStatus(job->id, QStringLiteral("paused"), std::nullopt, kept);
    log(QStringLiteral("PAUSED id=%1 at %2MB").arg(job->id).arg(megabytes(kept)));
    DownloadProgress paused;
    paused.id = job->id;
    paused.received = kept;
    paused.total = total;
    paused.paused = true;
    emitEvent(paused);
    co_return Outcome::done;
}

QCoro::Task<Outcome> finishCancel(JobPtr job)
{
    state().cancelled.remove(job->id);
    store::removeFiles(job->localPath);
    co_await store::drop(job->id);
    log(QStringLiteral("CANCELLED id=%1").arg(job->id));
    DownloadProgress cancelled;
    cancelled.id = job->id;
    // A cancel goes out as failed without an error text, unlike finishFail, which sends its
    // message.
    cancelled.failed = true;
    emitEvent(cancelled);
    co_return Outcome::done;
}

QCoro::Task<void> markComplete(JobPtr job, qint64 size)
{
    // Expiry counts from completion and replaces the date set when the item was queued.
    const QDateTime expires = Clock::now().addSecs(qint64(store::expiryHours()) * 3600);
    co_await store::change([&](QList<DownloadItem>& items) {
        for (DownloadItem& d : items) {
            if (d.id == job->id) {
                d = d.copyWith({.sizeBytes = size,
                                .expiresAt = expires,
                                .status = QStringLiteral("complete"),
                                .error = QString()});
                break;
            }
        }
    });
    async::detached(quietly(NotificationService::scheduleExpiryReminder(expires, job->title)));
    log(QStringLiteral("COMPLETE id=%1 size=%2MB path=%3").arg(job->id).arg(megabytes(size)).arg(job->localPath));
    DownloadProgress done;
    done.id = job->id;
    done.received = size;
    done.total = size;
    done.done = true;
    emitEvent(done);
}

} // namespace download_jobs

void DownloadService::setTimeLimits(std::chrono::milliseconds head, std::chrono::milliseconds idle)
{
    download_jobs::limits().head = head;
    download_jobs::limits().idle = idle;
}
