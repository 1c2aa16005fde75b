// The transfer engine against real servers: ranged resume, two parts at once, faults, a kill.
#include "download_fixture.h"

#include "base/pref_keys.h"
#include "services/downloads/download_service.h"
#include "services/downloads/download_store.h"

#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/preferences.h"

#include "loopback_server.h"
#include "media_server.h"
#include "nginx_server.h"
#include "test_home.h"
#include "wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace download_test;
namespace store = download_store;

namespace {

// Typed as qint64 so that products such as 24 * MiB match the qint64 columns; Qt Test requires the
// exact type in a data row.
constexpr qint64 MiB = 1048576;

// Waits until the job is accepted, not until the transfer ends. Callers go on to wait for an event
// or for settled(), and use the returned id to find the record.
QString start(const QString& url)
{
    return waitTask(DownloadService::startDownload(QString(), QStringLiteral("Film"), QStringLiteral("movie"), url));
}

// Reads the stored list afresh on each call, so a result is a snapshot. Call it again after a
// pause, a resume or a completion to see the new state.
std::optional<DownloadItem> find(const QString& id)
{
    for (const DownloadItem& d : waitTask(DownloadService::getDownloads()))
        if (d.id == id)
            return d;
    return std::nullopt;
}

// Used with QTRY macros before a test reads final records or files, because a job may still be
// writing after its event has been seen.
bool settled() { return DownloadService::activeCount() == 0; }

// Lower-case hex, the form in which it is compared with sha256() of a saved file.
QByteArray hashOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// One film served by MediaServer, with a home and a reachable probe around it.
struct Scene {
    // Declared before the server, so it is destroyed after it: the server reads its source file
    // from this home.
    TestHome home;
    ProbeTarget probe;
    MediaServer media;
    QByteArray bytes;
    QString path = QStringLiteral("/movie/u/p/1.mkv");

    // The served bytes also stay in memory, so a saved file can be compared with what was sent.
    // The log is cleared so that searches in it find lines of this scene only.
    explicit Scene(qint64 size)
    {
        Clock::setScale(1000);
        AppLog::clear();
        bytes = mediaBytes(size);
        writeFile(home.file(QStringLiteral("source.mkv")), bytes);
        media.serve(path, home.file(QStringLiteral("source.mkv")));
    }
    QString url() const { return media.url(path).toString(); }
    // Computed from the URL in the same way as the service does it, so it is known before the
    // transfer starts.
    QString id() const { return DownloadService::idFromUrl(url()); }
    // The suffix must agree with the one in path, since the service derives the name of the saved
    // file from the URL.
    QString localPath() const { return store::folder() + QLatin1Char('/') + id() + QStringLiteral(".mkv"); }
    // Checks the record first and the bytes afterwards. The && stops early, so a QTRY loop does
    // not hash the file until the record says complete. A leftover partial file or holes marker
    // also makes the result false.
    bool savedWhole() const
    {
        const auto d = find(id());
        return d && d->status == QLatin1String("complete") && d->sizeBytes == bytes.size() &&
               sha256(d->localPath) == hashOf(bytes) && !QFile::exists(store::partPath(d->localPath)) &&
               !QFile::exists(store::holesPath(d->localPath));
    }
    // A paused item whose partial file holds the first `kept` bytes.
    DownloadItem pausedWith(qint64 kept, bool holes = false)
    {
        // Sets up by hand what a pause would leave: a record in the list and a matching partial
        // file. The record and the file must agree on the size, since the resume goes on from the
        // end of the kept bytes.
        DownloadItem d;
        d.id = id();
        d.title = QStringLiteral("Film");
        d.localPath = localPath();
        d.type = QStringLiteral("movie");
        d.sourceUrl = url();
        d.sizeBytes = kept;
        d.downloadedAt = Clock::now();
        d.expiresAt = Clock::now().addSecs(3600);
        d.status = QStringLiteral("paused");
        storeList({d});
        writeFile(store::partPath(d.localPath), bytes.left(kept));
        // The marker is empty; its existence is the whole message.
        if (holes)
            writeFile(store::holesPath(d.localPath), {});
        return d;
    }
};

QString logText() { return AppLog::dump(); }

} // namespace

// The tests drive DownloadService through its static calls, so its jobs and limits are shared by
// all of them. Most tests follow one pattern: start a server, subscribe with Events, start the
// job, wait until it settles, then check the record, the bytes on disk and the ranges the server
// saw.
class TestDownloadTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every row and undoes the short limit that brokenBody sets.
    void init() { DownloadService::setTimeLimits(std::chrono::seconds(25), std::chrono::seconds(25)); }
    // A job still running would go on writing while the next test sets up its own home and server,
    // so the end of each test waits for it.
    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000); }

    // Large new files come in two ranges at once when the job is alone; small ones in one stream.
    void partsBySize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<QByteArray>>("ranges");
        // 24 MiB are 25165824 bytes and the halves meet at 12582912. The open range at the front
        // is the first request, which comes before the job splits.
        QTest::newRow("24 MiB alone") << 24 * MiB
                                      << QList<QByteArray>{"bytes=0-", "bytes=0-12582911", "bytes=12582912-25165823"};
        // Below the size that is split, the first request simply carries the whole file.
        QTest::newRow("15 MB") << qint64(15000000) << QList<QByteArray>{"bytes=0-"};
    }
    void partsBySize()
    {
        QFETCH(qint64, size);
        Scene s(size);
        Events events;
        start(s.url());
        QTRY_VERIFY_WITH_TIMEOUT(events.has(s.id(), &DownloadProgress::done), 30000);
        QVERIFY(s.savedWhole());
        QList<QByteArray> ranges = s.media.ranges();
        // The two parts may reach the server in either order, so they are sorted; the opening
        // request stays in front.
        std::sort(ranges.begin() + 1, ranges.end());
        QTEST(ranges, "ranges");
        // Progress only grows, and the completion closes the stream of events.
        const auto mine = events.of(s.id());
        // At least one progress event must come before the completion.
        QVERIFY(mine.size() >= 2);
        // Compares neighbours but leaves out the final event, which is checked separately below.
        for (qsizetype i = 1; i + 1 < mine.size(); ++i)
            QVERIFY(mine.at(i).received >= mine.at(i - 1).received);
        QVERIFY(mine.last().done);
        QCOMPARE(mine.last().received, size);
        QCOMPARE(mine.last().total, size);
    }

    // Beside another transfer a large file gets one part: one retry wait, then one stream.
    void besideAnotherJob()
    {
        Scene s(24 * MiB);
        LoopbackServer other;
        LoopbackServer::Reply held = LoopbackServer::Reply::text(mediaBytes(300000), "video/mp4");
        // The server keeps this answer back, so the first job stays in transfer until release() is
        // called.
        held.held = true;
        other.route(QStringLiteral("/movie/u/p/*"), held);
        start(other.url(QStringLiteral("/movie/u/p/9.mp4")).toString());
        // The second job decides on its parts by the number of running transfers. Started too
        // early, it would find itself alone and split the file.
        QTRY_COMPARE(DownloadService::transferringCount(), 1);
        Events events;
        start(s.url());
        QTRY_VERIFY_WITH_TIMEOUT(s.savedWhole(), 30000);
        // The second request is the retry after the wait, again for the whole file and with no
        // bounded parts.
        QCOMPARE(s.media.ranges(), (QList<QByteArray>{"bytes=0-", "bytes=0-"}));
        // Exactly one message: a second retry would add another.
        QCOMPARE(events.messages(s.id()), QStringList{QStringLiteral("Connection lost — retrying…")});
        QVERIFY(logText().contains(QStringLiteral("segmented transfer (206), 1 part(s), 2 job(s) running")));
        // Without the release the first job would never finish and cleanup would run into its time
        // limit.
        other.release();
        QTRY_VERIFY(settled());
    }

    // A pause keeps the bytes; the resume asks for the rest. A server that ignores the range, or
    // answers it with other bytes, gets the file again from the start: the result is whole.
    void pauseAndResume_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("lastRange");
        QTest::addColumn<QString>("logLine");
        // 3 MiB are 3145728 bytes, and the range starts at the first byte that is missing.
        QTest::newRow("ranges") << "ranges" << QByteArray("bytes=3145728-") << "resuming at 3MB";
        // The full answer to the ranged request is used as the new start, so no further request
        // follows and the last range is still that of the resume.
        QTest::newRow("ignores Range") << "ignore" << QByteArray("bytes=3145728-")
                                       << "server ignored Range, restarting from 0";
        // Bytes from an unexpected position cannot be appended, so the job asks once more, this
        // time without a range.
        QTest::newRow("wrong Content-Range") << "wrong" << QByteArray() << "wrong Content-Range";
    }
    void pauseAndResume()
    {
        QFETCH(QString, server);
        Scene s(15 * MiB);
        // 15 MiB stays below the size that is split, so the partial file is one unbroken run from
        // the start and its length tells where to resume.
        s.media.stallNext(3 * MiB);
        Events events;
        start(s.url());
        // Pausing only once exactly 3 MiB are on disk makes the size and the range expected below
        // certain.
        QTRY_COMPARE_WITH_TIMEOUT(store::fileSize(store::partPath(s.localPath())), 3 * MiB, 20000);
        waitTask(DownloadService::pauseDownload(s.id()));
        QTRY_VERIFY(events.has(s.id(), &DownloadProgress::paused));
        // The paused event alone is not enough; the record is read after the job has ended.
        QTRY_VERIFY(settled());
        const DownloadItem paused = *find(s.id());
        QCOMPARE(paused.status, QStringLiteral("paused"));
        QCOMPARE(paused.sizeBytes, 3 * MiB);

        // Switched on after the pause, so the first transfer is served properly and only the
        // resume meets the fault.
        s.media.ignoreRanges(server == QLatin1String("ignore"));
        s.media.wrongContentRange(server == QLatin1String("wrong"));
        waitTask(DownloadService::resumeDownload(paused));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY2(s.savedWhole(), qPrintable(logText()));
        // Entry 0 belongs to the first start and entry 1 to the resume. All three servers are
        // first asked for the rest of the file; what happens next differs.
        QCOMPARE(s.media.ranges().value(1), QByteArray("bytes=3145728-"));
        QTEST(s.media.ranges().last(), "lastRange");
        QFETCH(QString, logLine);
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
    }

    // A body cut off or gone silent is retried from where the partial file ends.
    void brokenBody_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("dropped") << false << "(retryable)";
        QTest::newRow("silent") << true << "stalled (no data for 25s)";
    }
    void brokenBody()
    {
        QFETCH(bool, stall);
        Scene s(15 * MiB);
        // The silent row would otherwise have to sit through 25 seconds without data.
        DownloadService::setTimeLimits(std::chrono::seconds(25), std::chrono::milliseconds(500));
        if (stall) {
            s.media.stallNext(5 * MiB);
        } else {
            s.media.dropAfter(5 * MiB);
            // The handler lifts the cut when the second request arrives, so the retry receives the
            // rest. The server is also the context object, so the connection ends with it.
            connect(&s.media, &MediaServer::requested, &s.media, [&s] {
                if (s.media.requestCount() > 1)
                    s.media.dropAfter(-1);
            });
        }
        Events events;
        start(s.url());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY2(s.savedWhole(), qPrintable(logText()));
        // The retry begins at 5 * 1048576 = 5242880, so the bytes received before the break are
        // not fetched again.
        QCOMPARE(s.media.ranges(), (QList<QByteArray>{"bytes=0-", "bytes=5242880-"}));
        QCOMPARE(events.messages(s.id()), QStringList{QStringLiteral("Connection lost — retrying…")});
        QFETCH(QString, logLine);
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
    }

    // Answers that are no film fail at once and leave no file.
    void refusedBodies_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("length");
        QTest::addColumn<QString>("error");
        // The capitals and the charset suffix show that the type is recognised regardless of case
        // and parameters.
        QTest::newRow("web page")
            << QByteArray("Text/HTML; charset=UTF-8") << QByteArray("<html>busy</html>") << true
            << "Provider returned a web page, not a video (this movie may need a free connection, "
               "or the account can't download it). Try again after stopping other streams.";
        // The bytes themselves look like media and no length is given, so the job can only judge
        // by how little arrived.
        QTest::newRow("100 KB of unknown size")
            << QByteArray("video/mp4") << mediaBytes(100 * 1024) << false
            << "This movie could not be downloaded (the provider returned only 100 KB). It may require a free "
               "connection or not allow downloads.";
        // Type, length and size are all acceptable. Only the first bytes show that this is no
        // film, so the check has to look into the saved data.
        QTest::newRow("a playlist") << QByteArray("video/mp4") << QByteArray("#EXTM3U\n") + mediaBytes(300000) << true
                                    << "Downloaded file is not a playable video (the provider likely returned an error "
                                       "page). Nothing was saved.";
    }
    void refusedBodies()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, length);
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        LoopbackServer::Reply r = LoopbackServer::Reply::text(body, type);
        r.sendContentLength = length;
        server.route(QStringLiteral("/movie/u/p/*"), r);
        Events events;
        const QString id = start(server.url(QStringLiteral("/movie/u/p/3.mp4")).toString());
        QTRY_VERIFY(events.has(id, &DownloadProgress::failed));
        QTEST(*events.of(id).last().error, "error");
        QTRY_VERIFY(settled());
        // One request means that the job did not retry: the same answer would come again.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(find(id)->status, QStringLiteral("failed"));
        QCOMPARE(find(id)->sizeBytes, qint64(0));
        // Covers the final file, the partial file and the marker together, as all of them lie in
        // this folder.
        QCOMPARE(QDir(store::folder()).entryList(QDir::Files), QStringList());
    }

    // An answer that names no length is complete only when its end is known: the chunked end, a
    // 416 to the bytes after it, or a HEAD that names its length. Else it is retried, and fails.
    void unknownLengthEnds_data()
    {
        // The server text works as a set of switches for the handler below: chunked at the start,
        // cut anywhere, 416 or HEAD at the end. A new row must keep to these positions.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("complete");
        QTest::newRow("closes at 60 %, nothing confirms") << "cut" << false;
        // All bytes arrived, yet without a length or a confirmation this looks the same as a cut
        // transfer, so it must not be called complete.
        QTest::newRow("whole, nothing confirms") << "whole" << false;
        QTest::newRow("whole, the bytes after it refused") << "whole, 416" << true;
        QTest::newRow("whole, a HEAD names its length") << "whole, HEAD" << true;
        // The length from HEAD is 3145728 but only 1887436 bytes arrive each time, so the two
        // never agree.
        QTest::newRow("closes at 60 %, a HEAD names the length") << "cut, HEAD" << false;
        QTest::newRow("chunked, whole") << "chunked" << true;
        // The connection closes before the closing zero chunk, which is the only sign that a
        // chunked body is whole.
        QTest::newRow("chunked, closes at 60 %") << "chunked cut" << false;
    }
    void unknownLengthEnds()
    {
        QFETCH(QString, server);
        QFETCH(bool, complete);
        TestHome home;
        ProbeTarget probe;
        Clock::setScale(1000);
        const QByteArray bytes = mediaBytes(3 * MiB);
        QByteArray chunkedBody;
        // 3 MiB in pieces of 64 KiB make 48 chunks, each led by its size in hex, here 10000.
        for (qint64 at = 0; at < bytes.size(); at += 64 * 1024) {
            const QByteArray piece = bytes.mid(at, 64 * 1024);
            chunkedBody += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        // The zero chunk marks the end of the body; the cut row closes before it is sent.
        chunkedBody += "0\r\n\r\n";
        LoopbackServer http;
        // Captures by reference; the body, the chunked form and the row's values are declared
        // before the server and so outlive it.
        http.route(QStringLiteral("/movie/u/p/*"), [&](const LoopbackServer::Request& req) {
            if (req.method == "HEAD") {
                LoopbackServer::Reply r = LoopbackServer::Reply::text({}, "video/mp4");
                // Keeps the server from adding a length by itself. Only the HEAD rows name one,
                // and it is the length of the film, not of this empty answer.
                r.sendContentLength = false;
                if (server.endsWith(QLatin1String("HEAD")))
                    r.header("Content-Length", QByteArray::number(bytes.size()));
                return r;
            }
            // The opening request for bytes=0- must still get the film, so only a range that
            // starts later is refused. The total in the header confirms the size already received.
            if (!req.header("range").isEmpty() && req.header("range") != "bytes=0-" &&
                server.endsWith(QLatin1String("416")))
                return LoopbackServer::Reply::withStatus(416).header("Content-Range",
                                                                     "bytes */" + QByteArray::number(bytes.size()));
            const bool isChunked = server.startsWith(QLatin1String("chunked"));
            LoopbackServer::Reply r = LoopbackServer::Reply::text(isChunked ? chunkedBody : bytes, "video/mp4");
            // Other ranges are not honoured: a retry gets the same answer from the first byte, so
            // the cut rows keep failing until the job gives up.
            r.sendContentLength = false;
            if (isChunked)
                r.header("Transfer-Encoding", "chunked");
            // Counted on the body as sent, so for chunked rows it includes the chunk headers.
            if (server.contains(QLatin1String("cut")))
                r.closeAfterBytes = r.body.size() * 6 / 10;
            return r;
        });
        Events events;
        const QString id = start(http.url(QStringLiteral("/movie/u/p/5.mkv")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        const auto d = find(id);
        QVERIFY(d);
        if (complete) {
            QCOMPARE(d->status, QStringLiteral("complete"));
            QCOMPARE(sha256(d->localPath), hashOf(bytes));
        } else {
            QVERIFY2(d->status == QLatin1String("failed"), qPrintable(d->status + QLatin1Char('\n') + logText()));
            // The event can arrive after the job has left the active count, so this waits before
            // the folder is checked.
            QTRY_VERIFY(events.has(id, &DownloadProgress::failed));
            QCOMPARE(QDir(store::folder()).entryList(QDir::Files), QStringList());
        }
    }

    // The storage limit holds for a known size before the body and for an unknown one during it.
    void storageLimit_data()
    {
        QTest::addColumn<bool>("length");
        QTest::addColumn<QString>("error");
        // 3 MiB are about 0.003 GB, which prints as 0.0 with one decimal.
        QTest::newRow("known") << true << "Not enough space: file needs 0.0 GB. Increase the limit in Settings.";
        QTest::newRow("unknown") << false << "Storage limit exceeded during download. Increase the limit in Settings.";
    }
    void storageLimit()
    {
        QFETCH(bool, length);
        TestHome home;
        ProbeTarget probe;
        // 0.001 * 1073741824 gives about 1073741 bytes, so the 3 MiB body is over the limit in
        // both rows.
        Preferences::setDouble(pref::kDownloadStorageLimit, 0.001); // about 1 MiB
        LoopbackServer server;
        LoopbackServer::Reply r = LoopbackServer::Reply::text(mediaBytes(3 * MiB), "video/mp4");
        // With a length the job can refuse before it takes the body; without one it has to notice
        // the limit while bytes arrive.
        r.sendContentLength = length;
        server.route(QStringLiteral("/movie/u/p/*"), r);
        Events events;
        const QString id = start(server.url(QStringLiteral("/movie/u/p/4.mp4")).toString());
        QTRY_VERIFY(events.has(id, &DownloadProgress::failed));
        QTEST(*events.of(id).last().error, "error");
        QTRY_VERIFY(settled());
        QCOMPARE(QDir(store::folder()).entryList(QDir::Files), QStringList());
    }

    // A segmented transfer keeps nothing across a pause; the resume starts again from 0.
    void pauseSegmented()
    {
        Scene s(24 * MiB);
        // Each answer stops after 2 MiB, so both halves are open and unfinished when the pause
        // comes.
        s.media.stallAfter(2 * MiB);
        Events events;
        start(s.url());
        // Two held connections prove that the job has split the file; pausing earlier could meet
        // it while it is still a single stream.
        QTRY_COMPARE_WITH_TIMEOUT(s.media.heldConnections(), 2, 20000);
        // The marker is there while the parts are being written, so a quit at this point would not
        // leave a file that passes for a good partial one.
        QVERIFY(QFile::exists(store::holesPath(s.localPath())));
        waitTask(DownloadService::pauseDownload(s.id()));
        QTRY_VERIFY(events.has(s.id(), &DownloadProgress::paused));
        QTRY_VERIFY(settled());
        // Although about 4 MiB were received, the event and the record say 0, because two separate
        // pieces cannot be continued by a single offset.
        QCOMPARE(events.of(s.id()).last().received, qint64(0));
        const DownloadItem paused = *find(s.id());
        QCOMPARE(paused.sizeBytes, qint64(0));
        QVERIFY(!QFile::exists(store::partPath(s.localPath())));
        QVERIFY(!QFile::exists(store::holesPath(s.localPath())));
        // Lets the server send again; otherwise the resumed job would be held like the first one.
        s.media.resume();
        // The count taken here makes at(before) the first request of the resume, however many the
        // first run made.
        const qsizetype before = s.media.ranges().size();
        waitTask(DownloadService::resumeDownload(paused));
        QTRY_VERIFY_WITH_TIMEOUT(s.savedWhole(), 30000);
        QCOMPARE(s.media.ranges().at(before), QByteArray("bytes=0-"));
    }

    // A part answered with 200 sends the job to one stream; a part that keeps breaking leaves a
    // gap that plain ranged requests fill.
    void partFaults_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("part answered 200") << true << "multi-part aborted id=%1: HTTP 200 for part";
        // Part 1 is the second half, 12 MiB long. Four tries bring 1 MiB each, so 12 - 4 = 8 MiB
        // are left as the gap.
        QTest::newRow("part keeps breaking") << false << "filling gap in part 1 (8MB left)";
    }
    void partFaults()
    {
        QFETCH(bool, whole);
        TestHome home;
        ProbeTarget probe;
        Clock::setScale(1000);
        AppLog::clear();
        const QByteArray bytes = mediaBytes(24 * MiB);
        LoopbackServer server;
        // Shared with the handler by reference, so the count goes on across requests.
        int part1Tries = 0;
        server.route(QStringLiteral("/movie/u/p/*"), [&](const LoopbackServer::Request& req) {
            static const QRegularExpression re(QStringLiteral(R"(bytes=(\d+)-(\d*))"));
            const auto m = re.match(QString::fromLatin1(req.header("range")));
            const qint64 first = m.captured(1).toLongLong();
            // An open range such as bytes=0- runs to the last byte, 25165823. An empty second
            // group also tells an opening request from a bounded part.
            const qint64 last = m.captured(2).isEmpty() ? bytes.size() - 1 : m.captured(2).toLongLong();
            // A bounded part gets the whole film with status 200. Its bytes do not start at the
            // part's offset, so the job must not write them there.
            if (whole && !m.captured(2).isEmpty())
                return LoopbackServer::Reply::text(bytes, "video/mp4");
            LoopbackServer::Reply r = LoopbackServer::Reply::text(bytes.mid(first, last - first + 1), "video/mp4");
            r.status = 206;
            r.header("Content-Range", QByteArray("bytes %1-%2/%3")
                                          .replace("%1", QByteArray::number(first))
                                          .replace("%2", QByteArray::number(last))
                                          .replace("%3", QByteArray::number(bytes.size())));
            // The counter stands last in the condition, so it moves only for bounded requests into
            // the second half. After four cut answers later requests are served in full, which
            // lets the gap be filled.
            if (!whole && first >= 12 * MiB && !m.captured(2).isEmpty() && part1Tries++ < 4)
                r.closeAfterBytes = MiB;
            return r;
        });
        const QString url = server.url(QStringLiteral("/movie/u/p/5.mkv")).toString();
        const QString id = start(url);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        const auto d = find(id);
        QCOMPARE(d->status, QStringLiteral("complete"));
        // The hash covers the whole file, so a gap filled at the wrong offset would be found even
        // though the size is right.
        QCOMPARE(sha256(d->localPath), hashOf(bytes));
        QFETCH(QString, logLine);
        QVERIFY2(logText().contains(logLine.arg(id)), qPrintable(logText()));
    }

    // A partial file already whole answers 416 to its resume and is finished as it is, unless it
    // is marked as having holes: then it is fetched again from 0.
    void alreadyWhole_data()
    {
        QTest::addColumn<bool>("holes");
        QTest::addColumn<QByteArray>("range");
        // 15 MiB are 15728640 bytes, numbered up to 15728639, so the resume asks for the byte just
        // past the end and is refused with 416.
        QTest::newRow("whole") << false << QByteArray("bytes=15728640-");
        QTest::newRow("holes") << true << QByteArray("bytes=0-");
    }
    void alreadyWhole()
    {
        QFETCH(bool, holes);
        Scene s(15 * MiB);
        const DownloadItem paused = s.pausedWith(15 * MiB, holes);
        if (holes) {
            // Only the holes marker says it is not whole: the bytes look complete.
            QFile part(store::partPath(paused.localPath));
            part.open(QIODevice::ReadWrite);
            part.seek(8 * MiB);
            // Overwrites 1 MiB in the middle, so the length stays 15 MiB. If the marker were
            // ignored, the file would be finished with this damage and the hash check would fail.
            // The file closes at the end of the block, before the resume reads it.
            part.write(QByteArray(MiB, '\0'));
        }
        waitTask(DownloadService::resumeDownload(paused));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY2(s.savedWhole(), qPrintable(logText()));
        QTEST(s.media.ranges().first(), "range");
    }

    // Completion sets the expiry from the moment it completes.
    void expiryFromCompletion()
    {
        // Above the 262144 bytes that a complete item needs, yet small enough for a single stream.
        Scene s(300000);
        const QDateTime t0(QDate(2026, 5, 1), QTime(9, 0));
        // Set after the Scene, whose constructor changes the clock as well. From here time moves
        // only when the test advances it.
        Clock::setManual(t0);
        start(s.url());
        QTRY_VERIFY_WITH_TIMEOUT(s.savedWhole(), 20000);
        QCOMPARE(find(s.id())->expiresAt, t0.addSecs(48 * 3600));
        // 47:59 of the 48 hours are used, which leaves the one minute expected below.
        Clock::advance(std::chrono::hours(47) + std::chrono::minutes(59));
        QCOMPARE(find(s.id())->expiryCountdown(), QStringLiteral("1m left"));
        QVERIFY(waitTask(DownloadService::isDownloaded(s.url())));
        // Now 48:01 after completion, one minute past the expiry.
        Clock::advance(std::chrono::minutes(2));
        QVERIFY(!waitTask(DownloadService::isDownloaded(s.url())));
        QCOMPARE(waitTask(DownloadService::cleanExpired()), 1);
        QVERIFY(!QFile::exists(s.localPath()));
        QVERIFY(waitTask(DownloadService::getDownloads()).isEmpty());
    }

    // A stock web server: two ranges at once, and a resume from the middle.
    void nginx()
    {
        // Skipped and not failed, so the other tests still count on a machine without nginx.
        if (!NginxServer::available())
            QSKIP("nginx is not installed (scripts/setup installs nginx-light)");
        TestHome home;
        ProbeTarget probe;
        Clock::setScale(1000);
        AppLog::clear();
        const QString www = home.file(QStringLiteral("www"));
        QDir().mkpath(www + QStringLiteral("/movie/u/p"));
        const QByteArray big = mediaBytes(24 * MiB, 11);
        const QByteArray small = mediaBytes(15 * MiB, 12);
        writeFile(www + QStringLiteral("/movie/u/p/1.mkv"), big);
        writeFile(www + QStringLiteral("/movie/u/p/2.mkv"), small);
        NginxServer nginx(www);
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));

        const QString bigId = start(nginx.url(QStringLiteral("/movie/u/p/1.mkv")).toString());
        // The first job must be over before the second begins, and its end lets the log line about
        // two parts be checked.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QCOMPARE(sha256(find(bigId)->localPath), hashOf(big));
        QVERIFY(logText().contains(QStringLiteral("multi-part ×2 id=") + bigId));

        const QString smallUrl = nginx.url(QStringLiteral("/movie/u/p/2.mkv")).toString();
        // The paused record is built by hand because Scene is tied to MediaServer. The id and path
        // follow the same rules as the service's own, so the resume finds the partial file.
        DownloadItem d;
        d.id = DownloadService::idFromUrl(smallUrl);
        d.title = QStringLiteral("Small");
        d.localPath = store::folder() + QLatin1Char('/') + d.id + QStringLiteral(".mkv");
        d.sourceUrl = smallUrl;
        d.sizeBytes = 5 * MiB;
        d.status = QStringLiteral("paused");
        d.expiresAt = Clock::now().addSecs(60);
        // Reads the current list and adds to it, so the record of the first film is not lost when
        // the list is stored.
        QList<DownloadItem> items = waitTask(DownloadService::getDownloads());
        items.prepend(d);
        storeList(items);
        writeFile(store::partPath(d.localPath), small.left(5 * MiB));
        waitTask(DownloadService::resumeDownload(d));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QCOMPARE(find(d.id)->status, QStringLiteral("complete"));
        QCOMPARE(sha256(d.localPath), hashOf(small));
        // Proves that the server answered with the rest of the file: starting again from 0 would
        // also give the right hash.
        QVERIFY(logText().contains(QStringLiteral("id=%1 HTTP 206, total=15MB, resuming at 5MB").arg(d.id)));
    }

    // A transfer killed outright: the next start finds the partial file, pauses the item, and
    // the resume ends with the very same bytes.
    void killedMidway()
    {
        Scene s(8 * MiB);
        // The body stops at 3 MiB, so the child is sure to be in mid-transfer when it is killed.
        s.media.stallNext(3 * MiB);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The home and the URL are all the child needs. main() sees the first variable and runs
        // the child instead of the tests.
        env.insert(QStringLiteral("QUENDAL_DOWNLOAD_CHILD_HOME"), s.home.path());
        env.insert(QStringLiteral("QUENDAL_DOWNLOAD_CHILD_URL"), s.url());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same test program again, without arguments.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // The parent watches the file from outside, so the kill waits for bytes that have really
        // reached the file, not for an event inside the child.
        QTRY_COMPARE_WITH_TIMEOUT(store::fileSize(store::partPath(s.localPath())), 3 * MiB, 30000);
        ::kill(pid_t(child.processId()), SIGKILL);
        // Makes sure that the child is gone before the parent works on the same home.
        QVERIFY(child.waitForFinished(5000));
        s.media.resume();

        // SIGKILL leaves no chance to tidy up, so the record still claims a running transfer.
        QCOMPARE(find(s.id())->status, QStringLiteral("downloading"));
        // Plays the part of the next start, which turns the stale record into a paused one with
        // the size of the partial file.
        waitTask(DownloadService::cleanExpired());
        const DownloadItem paused = *find(s.id());
        QCOMPARE(paused.status, QStringLiteral("paused"));
        QCOMPARE(paused.sizeBytes, 3 * MiB);
        waitTask(DownloadService::resumeDownload(paused));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY2(s.savedWhole(), qPrintable(logText()));
        QCOMPARE(s.media.ranges().last(), QByteArray("bytes=3145728-"));
    }
};

// The child of killedMidway: start the transfer in the given home and run until killed.
static int runChild(int argc, char** argv)
{
    // The event loop has to exist before the transfer is started.
    QCoreApplication app(argc, argv);
    const QString home = qEnvironmentVariable("QUENDAL_DOWNLOAD_CHILD_HOME");
    // Comes before any call to the service, so that the child writes into the parent's home. The
    // preferences path must be the one the parent reads, or the parent would not find the record.
    AppPaths::setRoot(home);
    Preferences::setFilePath(home + QStringLiteral("/support/preferences.json"));
    // startDownload needs a running event loop, so the task is started detached and goes on inside
    // exec(). The lambda captures nothing, so the coroutine may outlive it.
    async::detached([]() -> QCoro::Task<void> {
        co_await DownloadService::startDownload(QString(), QStringLiteral("Film"), QStringLiteral("movie"),
                                                qEnvironmentVariable("QUENDAL_DOWNLOAD_CHILD_URL"));
    }());
    // Nothing calls quit; the parent's signal ends this process.
    return app.exec();
}

// Written out instead of using the Qt Test macro, because the check for the child must come first.
// Otherwise the child would run the whole test class and start children of its own.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QUENDAL_DOWNLOAD_CHILD_HOME"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDownloadTransfer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_download_transfer.moc"
