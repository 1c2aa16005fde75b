// The queue: refusals, two slots, retries and their waits, pause, resume, cancel, delete, restart.
#include "download_fixture.h"

#include "services/downloads/download_service.h"
#include "services/downloads/download_store.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"

#include "loopback_server.h"
#include "nginx_server.h"
#include "test_home.h"
#include "wait_task.h"

#include <QFile>
#include <QtTest>

using namespace download_test;

namespace {

// Runs DownloadService against a loopback server and checks each job from several sides: the
// stored list, the active and transferring counts, the recorded events, the server's request count
// and the log. A test sets up its home and probe target first, then routes a reply and starts
// titles. Held replies keep transfers open until release(), which makes the slot and queue states
// stable enough to check. The service's jobs are shared by all tests in the process, so cleanup()
// waits for them to end before the next test. The bytes here are the body of each film() reply, so
// sizes and hashes are compared with them.
const QByteArray kFilm = mediaBytes(300000);

// With held set, the transfer stays open until the test calls server.release().
LoopbackServer::Reply film(bool held = false)
{
    LoopbackServer::Reply r = LoopbackServer::Reply::text(kFilm, "video/mp4");
    r.held = held;
    return r;
}

// Returns once the start itself is settled, which may be long before the transfer ends; tests poll
// for the rest.
QString start(const QUrl& url, const QString& title = QStringLiteral("Film"))
{
    return waitTask(DownloadService::startDownload(QString(), title, QStringLiteral("movie"), url.toString()));
}

// Reads the list anew on each call, so a result kept by a test is a snapshot that later changes do
// not touch.
std::optional<DownloadItem> find(const QString& id)
{
    for (const DownloadItem& d : waitTask(DownloadService::getDownloads()))
        if (d.id == id)
            return d;
    return std::nullopt;
}

// The "(none)" text lets one string comparison cover both a stored status and an item that is
// gone.
QString statusOf(const QString& id)
{
    const auto d = find(id);
    return d ? d->status : QStringLiteral("(none)");
}

// The active count includes queued jobs as well as transferring ones, so zero means that nothing
// is left to run.
bool settled() { return DownloadService::activeCount() == 0; }

} // namespace

class TestDownloadQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, so a log line found by a test was written during that row.
    void init() { AppLog::clear(); }
    // Runs after each test or data row. The clock is shared as well, so a scaled or frozen one
    // would carry over into the next test without the reset.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        Clock::reset();
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("message");
        // The cast comes before the multiplication because 10737418240 does not fit in 32 bits.
        const qint64 limit = qint64(10) * 1073741824;
        const QString live = QStringLiteral("This stream is a live playlist and cannot be saved for offline viewing.");
        // This row breaks all three rules at once, and the live message shows that the URL is
        // judged before storage and the connection.
        QTest::newRow("live, full and offline") << "http://h/live/u/p/1.ts" << limit << false << live;
        // The query after the extension must not hide the playlist.
        QTest::newRow("hls") << "http://h/movie/u/p/1.m3u8?x=1" << qint64(0) << true << live;
        QTest::newRow("storage at the limit")
            << "http://h/movie/u/p/1.mkv" << limit << true
            << "Storage limit reached. Free up space or increase the limit in Settings.";
        // At 10737418239 bytes the storage check passes, so the refusal comes from the probe. With
        // the row above, this fixes the limit as reached at equality.
        QTest::newRow("one byte under, offline")
            << "http://h/movie/u/p/1.mkv" << limit - 1 << false
            << "No internet connection. Connect to Wi-Fi or mobile data and try again.";
    }
    void refusals()
    {
        QFETCH(QString, url);
        QFETCH(qint64, used);
        QFETCH(bool, online);
        TestHome home;
        ProbeTarget probe;
        if (!online)
            probe.down();
        // A stored item that merely states its size stands in for used space, so no file of 10 GiB
        // is needed.
        DownloadItem kept;
        kept.id = QStringLiteral("kept");
        kept.status = QStringLiteral("paused");
        kept.sizeBytes = used;
        storeList({kept});
        const QString error =
            taskError(DownloadService::startDownload(QString(), QStringLiteral("T"), QStringLiteral("movie"), url));
        QFETCH(QString, message);
        QCOMPARE(error, QStringLiteral("Exception: ") + message);
        // Only the item put there by the test remains: a refused start adds nothing to the list
        // and leaves no job.
        QCOMPARE(storedList().size(), 1);
        QVERIFY(settled());
    }

    // Two transfer at once, the third waits; a title already saved or queued is not queued again.
    void twoSlots()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        // Held replies keep the first two titles in their slots, so the third has to stay queued
        // while the checks run.
        server.route(QStringLiteral("/movie/u/p/*"), film(true));
        QStringList ids;
        for (int i = 1; i <= 3; ++i)
            ids << start(server.url(QStringLiteral("/movie/u/p/%1.mp4").arg(i)));
        QTRY_COMPARE(DownloadService::transferringCount(), 2);
        QCOMPARE(DownloadService::activeCount(), 3);
        // The same URL leads to the same id, and the count stays at 3 because no second job is
        // made.
        QCOMPARE(start(server.url(QStringLiteral("/movie/u/p/3.mp4"))), ids.at(2));
        QCOMPARE(DownloadService::activeCount(), 3);
        QTRY_COMPARE(statusOf(ids.at(0)), QStringLiteral("downloading"));
        QCOMPARE(statusOf(ids.at(2)), QStringLiteral("queued"));
        QCOMPARE(waitTask(DownloadService::getDownloads()).first().id, ids.at(2)); // newest first

        // Once the replies are released the first two jobs end and free their slots, and the third
        // runs too before the queue settles.
        server.release();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        for (const QString& id : ids) {
            const auto d = find(id);
            QCOMPARE(d->status, QStringLiteral("complete"));
            QCOMPARE(d->sizeBytes, qint64(kFilm.size()));
            QCOMPARE(sha256(d->localPath), QCryptographicHash::hash(kFilm, QCryptographicHash::Sha256).toHex());
        }
        // Taken after all three are complete, so any growth would mean that starting a saved title
        // fetched it again.
        const int requests = server.requests().size();
        QCOMPARE(start(server.url(QStringLiteral("/movie/u/p/1.mp4"))), ids.at(0));
        QVERIFY(settled());
        QCOMPARE(server.requests().size(), requests);
    }

    // Retryable answers cost a retry and a wait each; the last one's text becomes the error.
    void retriesUsedUp_data()
    {
        QTest::addColumn<int>("status");
        // Counts the first request as well as the retries: 3 retries make 4 requests, and 20 make
        // 21.
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastLog");
        QTest::newRow("503") << 503 << 4 << "Connection lost — retrying…"
                             << "Server error (HTTP 503)"
                             << "retry 3/3 in 16s (Server error (HTTP 503))";
        QTest::newRow("connection limit")
            << 456 << 21 << "Waiting for a free connection… (stop other streams to speed this up)"
            << "Provider connection limit reached (HTTP 456). Stop other streams (or pause playback) and it will "
               "retry automatically."
            << "retry 20/20 in 30s";
    }
    void retriesUsedUp()
    {
        QFETCH(int, status);
        TestHome home;
        ProbeTarget probe;
        // The last waits are logged as 16 s and 30 s, so at normal speed the retries could not
        // finish within the 20 s timeout below.
        Clock::setScale(1000);
        LoopbackServer server;
        server.route(QStringLiteral("/movie/u/p/*"), LoopbackServer::Reply::withStatus(status));
        Events events;
        const QString id = start(server.url(QStringLiteral("/movie/u/p/7.mkv")));
        QTRY_VERIFY_WITH_TIMEOUT(events.has(id, &DownloadProgress::failed), 20000);
        QTEST(int(server.requests().size()), "attempts");
        QFETCH(QString, waiting);
        // Each wait sends one message and the final attempt is followed by none, so 4 requests
        // give 3 messages.
        QCOMPARE(events.messages(id).size(), server.requests().size() - 1);
        QCOMPARE(events.messages(id).first(), waiting);
        // The final event and the stored item must carry the same text, since a screen may learn
        // of the failure from either.
        QTEST(*events.of(id).last().error, "error");
        QTEST(find(id)->error, "error");
        QCOMPARE(find(id)->status, QStringLiteral("failed"));
        QFETCH(QString, lastLog);
        QVERIFY2(AppLog::dump().contains(lastLog), qPrintable(AppLog::dump()));
    }

    // A pause or cancel during a wait ends the wait at once: the clock stays frozen throughout.
    void stopDuringWait_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("pause") << true;
        QTest::newRow("cancel") << false;
    }
    void stopDuringWait()
    {
        QFETCH(bool, pause);
        TestHome home;
        ProbeTarget probe;
        // With time frozen a retry wait cannot run out by itself, so the job can only end through
        // the pause or cancel.
        Clock::setManual(QDateTime::currentDateTime());
        LoopbackServer server;
        server.route(QStringLiteral("/movie/u/p/*"), LoopbackServer::Reply::withStatus(500));
        Events events;
        const QString id = start(server.url(QStringLiteral("/movie/u/p/8.mkv")));
        // The first message shows that the failed attempt is over and its wait has begun; stopping
        // earlier would test the transfer instead.
        QTRY_COMPARE(events.messages(id).size(), 1);
        if (pause)
            waitTask(DownloadService::pauseDownload(id));
        else
            DownloadService::cancelDownload(id);
        QTRY_VERIFY(settled());
        QTRY_VERIFY(events.has(id, pause ? &DownloadProgress::paused : &DownloadProgress::failed));
        // A cancellation arrives as a failed event without an error text, which is how it differs
        // from a real failure.
        QVERIFY(!events.of(id).last().error);
        QCOMPARE(statusOf(id), pause ? QStringLiteral("paused") : QStringLiteral("(none)"));
        // Still the first request alone: the stopped job did not try again.
        QCOMPARE(server.requests().size(), 1);
    }

    // From the call on, while the reachability probe runs and before anything is stored, the
    // start's job is there: screens opened meanwhile see it, a pause or cancel asked then is
    // kept, a start asked again after a cancel wins, and a refused start leaves nothing.
    void requestsBeforeTheItemIsStored_data()
    {
        // The text is matched by its start and end, so "cancel, start" goes through both the
        // cancel and the start branch below.
        QTest::addColumn<QString>("request"); // "", "pause", "cancel", "cancel, start", "offline"
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("none") << ""
                              << "complete" << 1;
        QTest::newRow("pause") << "pause"
                               << "paused" << 0;
        QTest::newRow("cancel") << "cancel"
                                << "(none)" << 0;
        QTest::newRow("cancel, then started again") << "cancel, start"
                                                    << "complete" << 1;
        QTest::newRow("refused by the probe") << "offline"
                                              << "(none)" << 0;
    }
    void requestsBeforeTheItemIsStored()
    {
        QFETCH(QString, request);
        QFETCH(QString, status);
        QFETCH(int, requests);
        TestHome home;
        ProbeTarget probe;
        if (request == QLatin1String("offline"))
            probe.down();
        LoopbackServer server;
        server.route(QStringLiteral("/movie/u/p/*"), film());
        const QString url = server.url(QStringLiteral("/movie/u/p/4.mp4")).toString();
        // The id is derived from the URL, so the job can be addressed before the start has
        // returned it.
        const QString id = DownloadService::idFromUrl(url);
        Events events;
        // The task is kept rather than waited for, which leaves the start unfinished while the
        // requests below are made.
        auto starting = DownloadService::startDownload(QString(), QStringLiteral("Film"), QStringLiteral("movie"), url);
        QVERIFY(DownloadService::isActiveDownload(id));
        // The job counts as active but takes no transfer slot while it is still at the probe.
        QCOMPARE(DownloadService::transferringCount(), 0);
        // Nothing here spins the event loop before the request: the start is still at its probe.
        if (request.startsWith(QLatin1String("pause")))
            waitTask(DownloadService::pauseDownload(id));
        if (request.startsWith(QLatin1String("cancel")))
            DownloadService::cancelDownload(id);
        QVERIFY(DownloadService::isActiveDownload(id)); // held until the start settles it
        if (request.endsWith(QLatin1String("start")))
            QCOMPARE(start(QUrl(url)), id);
        // The first start is finished only here. Being paused or cancelled meanwhile is no error
        // for it; only the offline refusal gives a text.
        const QString error = taskError(std::move(starting));
        QCOMPARE(error.isEmpty(), request != QLatin1String("offline"));
        QTRY_VERIFY(settled());
        QCOMPARE(statusOf(id), status);
        // For "cancel, start" two starts were asked for but one request is expected, so they must
        // not end in two transfers.
        QCOMPARE(server.requests().size(), requests);
        QTRY_COMPARE(events.has(id, &DownloadProgress::paused), status == QLatin1String("paused"));
        if (status == QLatin1String("paused"))
            QCOMPARE(find(id)->sizeBytes, qint64(0));
        // A job cancelled or refused before its item was stored ends without any event, unlike a
        // cancel during a transfer.
        if (status == QLatin1String("(none)"))
            QVERIFY(events.of(id).isEmpty());
    }

    // A queued job: pausing keeps its partial file's size at once; cancelling drops it silently.
    void queuedPauseAndCancel()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        // The first two titles hold both slots, so the third stays queued through its pause,
        // resume and cancel.
        server.route(QStringLiteral("/movie/u/p/*"), film(true));
        start(server.url(QStringLiteral("/movie/u/p/1.mp4")));
        start(server.url(QStringLiteral("/movie/u/p/2.mp4")));
        const QString third = start(server.url(QStringLiteral("/movie/u/p/3.mp4")));
        QTRY_COMPARE(DownloadService::transferringCount(), 2);
        // The queued item already has its local path, so the test can place a partial file of 1000
        // bytes where the job would look for one.
        const QString part = download_store::partPath(find(third)->localPath);
        QVERIFY(writeFile(part, mediaBytes(1000)));

        // Created after the three starts, so the event counts below cover just what follows.
        Events events;
        waitTask(DownloadService::pauseDownload(third));
        QVERIFY(!DownloadService::isActiveDownload(third));
        QCOMPARE(find(third)->status, QStringLiteral("paused"));
        QCOMPARE(find(third)->sizeBytes, qint64(1000));
        QTRY_COMPARE(events.of(third).size(), 1);
        QVERIFY(events.of(third).first().paused);
        QCOMPARE(events.of(third).first().received, qint64(1000));

        // Both slots are still held, so the resumed job goes back to the queue and can be
        // cancelled there.
        waitTask(DownloadService::resumeDownload(*find(third)));
        QCOMPARE(statusOf(third), QStringLiteral("queued"));
        DownloadService::cancelDownload(third);
        QVERIFY(!DownloadService::isActiveDownload(third));
        QVERIFY(!QFile::exists(part));
        QTRY_VERIFY(!find(third));
        // The single event is still the one from the pause; the cancel added none.
        QCOMPARE(events.of(third).size(), 1);

        DownloadService::cancelDownload(QStringLiteral("0000000000000000")); // no job: only logged
        QVERIFY(AppLog::dump().contains(QStringLiteral("cancel requested id=0000000000000000")));
        // The first two jobs are still held, and the queue cannot settle until they are let go.
        server.release();
        QTRY_VERIFY(settled());
    }

    // Delete all empties the list at once; the running jobs end later with cancelled events.
    void deleteAllWhileTransferring()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        server.route(QStringLiteral("/movie/u/p/*"), film(true));
        const QString a = start(server.url(QStringLiteral("/movie/u/p/1.mp4")));
        const QString b = start(server.url(QStringLiteral("/movie/u/p/2.mp4")));
        // Both jobs must be in a slot first, or the delete would meet a queued job, which is
        // cancelled without an event.
        QTRY_COMPARE(DownloadService::transferringCount(), 2);
        Events events;
        waitTask(DownloadService::deleteAll());
        QVERIFY(waitTask(DownloadService::getDownloads()).isEmpty());
        QTRY_VERIFY(settled());
        for (const QString& id : {a, b}) {
            QTRY_VERIFY(events.has(id, &DownloadProgress::failed));
            QVERIFY(!events.of(id).last().error);
        }
        // Checked again after the jobs have ended, because a job finishing late must not put its
        // item back in the list.
        QVERIFY(waitTask(DownloadService::getDownloads()).isEmpty());
    }

    // A restart or retry checks the refusals before it deletes anything.
    void refusedRestartKeepsTheItem()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        // Unlike 503, this answer fails the job without a series of retries, so the test needs no
        // faster clock.
        server.route(QStringLiteral("/movie/u/p/*"), LoopbackServer::Reply::withStatus(404));
        Events events;
        const QString id = start(server.url(QStringLiteral("/movie/u/p/5.mkv")));
        QTRY_VERIFY(events.has(id, &DownloadProgress::failed));
        QCOMPARE(*events.of(id).last().error, QStringLiteral("Server error (HTTP 404)"));
        QTRY_VERIFY(settled());
        // A copy of the failed item, as a screen would hold it, is what restart and retry are
        // given.
        const DownloadItem failed = *find(id);

        probe.down();
        const QString offline =
            QStringLiteral("Exception: No internet connection. Connect to Wi-Fi or mobile data and try again.");
        QCOMPARE(taskError(DownloadService::restartDownload(failed)), offline);
        QCOMPARE(taskError(DownloadService::retryDownload(failed)), offline);
        // Both refusals must leave the stored item as it was, still failed and still in the list.
        QCOMPARE(find(id)->status, QStringLiteral("failed"));

        // The item's own bytes do not count against the limit of its restart.
        probe.up();
        server.route(QStringLiteral("/movie/u/p/*"), film());
        DownloadItem big = failed;
        // This is exactly the size that refuses a new title. The retry passes because the item's
        // own bytes are left out, which makes the used space 0.
        big.sizeBytes = qint64(10) * 1073741824;
        storeList({big});
        QCOMPARE(waitTask(DownloadService::retryDownload(big)), id);
        QTRY_COMPARE(statusOf(id), QStringLiteral("complete"));
    }

    // A restart of a running title waits for the old job to go, then starts from 0.
    void restartWhileRunning()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        server.route(QStringLiteral("/movie/u/p/*"), film(true));
        const QString id = start(server.url(QStringLiteral("/movie/u/p/6.mp4")));
        QTRY_COMPARE(DownloadService::transferringCount(), 1);
        // Waits until the server has seen the first request, so the count of 2 at the end means
        // one for each job.
        QTRY_COMPARE(server.requests().size(), 1);
        const DownloadItem running = *find(id);
        Events events;
        QCOMPARE(waitTask(DownloadService::restartDownload(running)), id);
        // Checked without polling: the restart returns only after the old job has reported its
        // end. Both jobs share one id, so a later cancellation could be taken for the new job's.
        QVERIFY(events.has(id, &DownloadProgress::failed)); // the old job's cancellation came first
        QVERIFY(DownloadService::isActiveDownload(id));
        // The new job meets a held reply too, so it stays active until this call.
        server.release();
        QTRY_COMPARE(statusOf(id), QStringLiteral("complete"));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(AppLog::dump().contains(QStringLiteral("restart from scratch id=") + id));
    }
};

QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_download_queue.moc"
