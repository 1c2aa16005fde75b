// The saved-content screen and the top bar's recording indicator, over the real manager.
#include "download_fixture.h"

#include "base/pref_keys.h"
#include "l10n/app_strings.h"
#include "screens/downloads/downloads_screen.h"
#include "screens/downloads/downloads_text.h"
#include "services/downloads/download_service.h"
#include "services/downloads/download_store.h"
#include "services/ui/ui_host.h"
#include "widgets/recording_indicator.h"

#include "base/clock.h"
#include "base/preferences.h"

#include "loopback_server.h"
#include "nginx_server.h"
#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace download_test;

namespace {

// The fixed time for tests that set the clock by hand; stored() also counts its dates from it.
const QDateTime kNow(QDate(2026, 3, 14), QTime(12, 0));
// 64 bits wide because the sums need it: 3 * GiB is 3221225472, more than a 32-bit int can hold.
constexpr qint64 GiB = 1073741824;

// Returns the new recording's id once the service has accepted it, not when the transfer is under
// way; callers wait for transferringCount() before relying on that.
QString start(const QUrl& url, const QString& title = QStringLiteral("Film"))
{
    return waitTask(DownloadService::startDownload(QString(), title, QStringLiteral("movie"), url.toString()));
}

// Builds the record only: storeList() saves it, and a test that needs a file writes one itself.
// The expiry lies 3 h and 30 s after kNow, so a countdown at kNow reads "3h 0m left", the seconds
// dropped.
DownloadItem stored(const QString& id, const QString& status, qint64 size = 0)
{
    DownloadItem d;
    d.id = id;
    d.title = QStringLiteral("Title ") + id;
    d.localPath = download_store::folder() + QLatin1Char('/') + id + QStringLiteral(".mkv");
    d.type = QStringLiteral("movie");
    d.sourceUrl = QStringLiteral("http://127.0.0.1:1/movie/u/p/") + id + QStringLiteral(".mkv");
    d.sizeBytes = size;
    d.downloadedAt = kNow;
    d.expiresAt = kNow.addSecs(3 * 3600 + 30);
    d.status = status;
    return d;
}

// Leaves the message empty, which makes it a plain progress event; tests add a message to turn it
// into a waiting one.
DownloadProgress progress(const QString& id, qint64 received, qint64 total)
{
    DownloadProgress p;
    p.id = id;
    p.received = received;
    p.total = total;
    return p;
}

// A held server: every recording started on it stays transferring until release().
struct Held {
    // Members are destroyed in reverse order, so the server goes first and the home last, after
    // the destructor body has wound the recordings down.
    TestHome home;
    ProbeTarget probe;
    LoopbackServer server;
    Held()
    {
        LoopbackServer::Reply r = LoopbackServer::Reply::text(mediaBytes(300000), "video/mp4");
        r.held = true;
        // The wildcard covers whatever url() returns, so several recordings can be held at once.
        server.route(QStringLiteral("/movie/u/p/*"), r);
    }
    ~Held()
    {
        // Recordings are deleted while still held, then the replies are let go so that open
        // requests can end. The wait keeps the servers and the home alive until the service is
        // idle; a destructor cannot fail the test, so a timeout is just a warning.
        waitTask(DownloadService::deleteAll());
        server.release();
        if (!QTest::qWaitFor([] { return DownloadService::activeCount() == 0; }, 20000))
            qWarning("recordings still running after the test");
    }
    QUrl url(int n) const { return server.url(QStringLiteral("/movie/u/p/%1.mp4").arg(n)); }
};

// Gives null for an unknown id, and otherwise a pointer into the model's own list. A reload or an
// update may invalidate it, so call this afresh for each check instead of keeping the result.
const DownloadRow* rowOf(DownloadsScreenState& s, const QString& id)
{
    const int at = s.items()->indexOf(id);
    return at < 0 ? nullptr : &s.items()->rows().at(at);
}

// The screen as the top bar pushes it, in a window of its own.
bool openScreen(UiScene& scene)
{
    // The RootNavigator around the screen is bound to the scene's navigator, so a player pushed by
    // the screen has somewhere to go. The result is false if the window is not exposed in time or
    // the QML does not load.
    scene.window()->resize(1280, 720);
    return QTest::qWaitForWindowExposed(scene.window()) &&
           scene.make("import QtQuick\nimport Quendal\n"
                      "RootNavigator { property var nav; navigator: nav; initialItem: DownloadsScreen {} }",
                      {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())}});
}

// Answers the next dialog with the button at `index`.
void answerNextDialog(int index)
{
    // Call this before the action that opens the dialog, since waitTask() then blocks until the
    // answer comes. The connection lives on the heap so that the handler can cut it and free it on
    // first use, which limits it to one dialog.
    auto* c = new QMetaObject::Connection;
    *c = QObject::connect(UiHost::instance(), &UiHost::dialogOpened, UiHost::instance(),
                          [c, index](int id, const QUrl&, const QVariantMap&, bool) {
                              QObject::disconnect(*c);
                              delete c;
                              // Queued, so the answer is given from the event loop, after the code
                              // that opened the dialog has come back from its signal.
                              QMetaObject::invokeMethod(
                                  UiHost::instance(), [id, index] { UiHost::instance()->finishDialog(id, index); },
                                  Qt::QueuedConnection);
                          });
}

} // namespace

// Tests the texts, the list state, the QML screen and the pill against the real service and store.
// Apart from the pure text test, each test makes its own home, directly or through Held, fills it
// with storeList() or start(), and then lets the state load. Loading is asynchronous, so rows are
// read after a QTRY check. Progress is scripted by publishing on the service's own stream, the way
// real recordings report it.
class TestDownloadsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // UiHost is shared by the whole process; without the reset a snack text from one test could
    // satisfy a check in the next.
    void cleanup() { UiHost::resetForTests(); }

    void texts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("line");
        QTest::newRow("no speed yet") << qint64(1048576) << qint64(10485760) << 0.0 << "Recording… 10% of 10.0 MB";
        // 15000 B/s rounds to 0.0 MB/s, and the 200 s that remain are left out at so low a speed.
        QTest::newRow("slow: no time left")
            << qint64(0) << qint64(3000000) << 15000.0 << "Recording… 0% of 2.9 MB · 0.0 MB/s";
        // 3000000 bytes remain at 30000 B/s, which is 100 s; minutes are rounded up, so it reads
        // 2m.
        QTest::newRow("100 s shows as 2m")
            << qint64(1000000) << qint64(4000000) << 30000.0 << "Recording… 25% of 3.8 MB · 0.0 MB/s · ~2m left";
        // A total of 0 means the size is not known: the line gives the bytes received and no
        // percentage.
        QTest::newRow("unknown size") << qint64(2097152) << qint64(0) << 0.0 << "Recording… 2.0 MB (size unknown)";
    }
    void texts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, speed);
        const DownloadProgress p = progress(QStringLiteral("x"), received, total);
        QTEST(downloads_text::downloadingLine(QString(), &p, speed), "line");
        // A message replaces the whole line, even when figures and a speed are at hand.
        QCOMPARE(downloads_text::downloadingLine(QStringLiteral("Connection lost — retrying…"), &p, speed),
                 QStringLiteral("Connection lost — retrying…"));
        QCOMPARE(downloads_text::downloadingLine(QString(), nullptr, 0), QStringLiteral("Starting recording…"));
        // Hours are whole and the rest is rounded up to minutes on its own: 7170 s is 1 h and 3570
        // s, or 59.5 minutes, shown as 60m. 3660 s leaves exactly 60 s, shown as 1m.
        QCOMPARE(downloads_text::formatEta(7170), QStringLiteral("1h 60m"));
        QCOMPARE(downloads_text::formatEta(3660), QStringLiteral("1h 1m"));
        QCOMPARE(downloads_text::formatEta(59), QStringLiteral("59s"));
        // Sizes under one KB are shown as a fraction of it: 512 / 1024 is 0.5.
        QCOMPARE(downloads_text::formatBytes(512), QStringLiteral("0.5 KB"));
        QCOMPARE(downloads_text::formatBytes(3 * GiB / 2), QStringLiteral("1.50 GB"));
    }

    // A scripted stream of events moves one row: percentage, speed from samples over 1 s apart,
    // time left, the waiting text, and a reload at the pause.
    void rowFollowsEvents()
    {
        Held h;
        // With the clock stopped, the time between two samples is exactly what the test advances
        // it by.
        Clock::setManual(kNow);
        const QString id = start(h.url(1));
        QTRY_COMPARE(DownloadService::transferringCount(), 1);
        DownloadsScreenState s;
        // Watches the model for the rest of the test and fails it if a change breaks the item
        // model's contract.
        QAbstractItemModelTester tester(s.items());
        s.initState();
        QTRY_VERIFY(!s.loading());
        QTRY_COMPARE(rowOf(s, id)->state, QStringLiteral("transferring"));
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Starting recording…"));
        QVERIFY(rowOf(s, id)->indeterminate);

        // Both spies start after the first load, so they count just what the events below cause.
        // The held server sends no data, which leaves the scripted events as the source of
        // changes.
        QSignalSpy resets(s.items(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(s.items(), &QAbstractItemModel::dataChanged);
        auto* stream = DownloadService::progressStream();
        stream->publish(progress(id, 1000000, 10000000));
        // Waiting for the row to change before moving the clock makes sure the sample is taken at
        // the intended time.
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Recording… 10% of 9.5 MB"));
        QCOMPARE(rowOf(s, id)->fraction, 0.1);
        Clock::advance(std::chrono::milliseconds(600));
        stream->publish(progress(id, 1500000, 10000000));
        QTRY_COMPARE(changes.size(), 2);
        // 600 ms after the first sample is too soon for a speed, and the first sample stays the
        // one to measure from.
        QCOMPARE(s.speedOf(id), 0.0);
        Clock::advance(std::chrono::milliseconds(600));
        stream->publish(progress(id, 2700000, 10000000));
        QTRY_COMPARE(changes.size(), 3);
        // Measured from the first event, not the second: 2700000 - 1000000 bytes over 1200 ms is
        // about 1416667 B/s, or 1.4 MB/s. The 7300000 bytes left then take about 5 s.
        QCOMPARE(s.speedOf(id), 1700000.0 / 1200.0 * 1000.0);
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Recording… 27% of 9.5 MB · 1.4 MB/s · ~5s left"));
        QCOMPARE(s.speedText(), QStringLiteral("1.4 MB/s"));
        QCOMPARE(rowOf(s, id)->tone, QStringLiteral("accent"));

        // A waiting event carries no figures. It turns the row orange and drops the speed and its
        // sample, so the next progress event starts measuring again although 1.5 s have passed.
        DownloadProgress waiting = progress(id, 0, 0);
        waiting.message = QStringLiteral("Connection lost — retrying…");
        stream->publish(waiting);
        QTRY_COMPARE(changes.size(), 4);
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Connection lost — retrying…"));
        QCOMPARE(rowOf(s, id)->tone, QStringLiteral("orange"));
        QCOMPARE(s.speedText(), QString());
        Clock::advance(std::chrono::milliseconds(1500));
        stream->publish(progress(id, 3000000, 10000000));
        QTRY_COMPARE(changes.size(), 5);
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Recording… 30% of 9.5 MB")); // a new sample, no speed yet
        // Progress changes rows in place; a model reset would make the view rebuild its delegates
        // with each event.
        QCOMPARE(resets.size(), 0);

        waitTask(DownloadService::pauseDownload(id));
        QTRY_COMPARE(rowOf(s, id)->state, QStringLiteral("paused"));
        // The scripted figures reached the row alone. The held server delivered nothing to disk,
        // so the reload after the pause finds 0 bytes.
        QCOMPARE(rowOf(s, id)->line, QStringLiteral("Paused — 0 B so far"));
        s.dispose();
    }

    // Each state's line, the storage card's colour, and the list newest first.
    void rowStates()
    {
        TestHome home;
        Clock::setManual(kNow);
        DownloadItem saved = stored(QStringLiteral("saved"), QStringLiteral("complete"), 300000);
        // A complete item needs its file on disk, since a reload drops one whose file is missing.
        writeFile(saved.localPath, mediaBytes(300000));
        DownloadItem failed = stored(QStringLiteral("failed"), QStringLiteral("failed"));
        // Sized so that it adds up with the saved item's 300000 bytes to exactly 9.5 GiB, 95% of
        // the 10 GB limit. The total comes from the stored sizes, as no such file exists.
        DownloadItem paused = stored(QStringLiteral("paused"), QStringLiteral("paused"), qint64(9.5 * GiB) - 300000);
        storeList({saved, failed, paused});
        DownloadsScreenState s;
        s.initState();
        QTRY_VERIFY(!s.loading());
        QCOMPARE(s.items()->rowCount(), 3);
        QCOMPARE(rowOf(s, QStringLiteral("saved"))->state, QStringLiteral("saved"));
        QCOMPARE(rowOf(s, QStringLiteral("saved"))->item.expiryCountdown(), QStringLiteral("3h 0m left"));
        QCOMPARE(rowOf(s, QStringLiteral("failed"))->line, QStringLiteral("Failed: Unknown error"));
        QCOMPARE(rowOf(s, QStringLiteral("failed"))->tone, QStringLiteral("red"));
        // Compares the first nine characters, the word and its dash, and leaves the size after
        // them open.
        QCOMPARE(rowOf(s, QStringLiteral("paused"))->line.left(9), QStringLiteral("Paused — "));
        QCOMPARE(s.storageText(), QStringLiteral("9.50 GB / 10.00 GB used"));
        QVERIFY(s.storageNearlyFull());

        // 9.5 / 0.89 is a limit of about 10.67 GB, which puts the same items at 89% and below the
        // warning level. The reload is needed for the state to pick the new limit up.
        Preferences::setDouble(pref::kDownloadStorageLimit, 9.5 / 0.89);
        s.reload();
        QTRY_VERIFY(!s.storageNearlyFull());
        s.dispose();
    }

    // A saved file removed outside the app: the snack bar, then the reload drops it.
    void playMissingFile()
    {
        TestHome home;
        DownloadItem saved = stored(QStringLiteral("gone"), QStringLiteral("complete"), 300000);
        writeFile(saved.localPath, mediaBytes(300000));
        // Counted from Clock::now() instead of kNow, so the item is still an hour from expiry
        // whichever clock is in force.
        saved.expiresAt = Clock::now().addSecs(3600);
        storeList({saved});
        DownloadsScreenState s;
        s.initState();
        QTRY_COMPARE(s.items()->rowCount(), 1);
        // Removed after the load, so the row is still listed and playing it is what discovers the
        // loss.
        QFile::remove(saved.localPath);
        waitTask(s.playDownload(QStringLiteral("gone")));
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("File not found. It may have been removed."));
        // Checked without waiting: the task that playDownload() returns must include the reload.
        QCOMPARE(s.items()->rowCount(), 0);
        s.dispose();
    }

    // A saved title plays from disk in the player: its path as the URL.
    void playsFromDisk()
    {
        TestHome home;
        DownloadItem saved = stored(QStringLiteral("film"), QStringLiteral("complete"), 300000);
        writeFile(saved.localPath, mediaBytes(300000));
        saved.expiresAt = Clock::now().addSecs(3600);
        storeList({saved});
        UiScene scene;
        QVERIFY(openScreen(scene));
        QTRY_VERIFY(scene.find(QStringLiteral("downloadRow_film")));
        auto* state =
            scene.find(QStringLiteral("downloadsScreen"))->property("downloads").value<DownloadsScreenState*>();
        state->play(QStringLiteral("film"));
        QTRY_COMPARE(scene.navigator().depth(), 1); // the pushed player; the first screen is not counted
        QQuickItem* player = scene.navigator().currentScreen();
        QCOMPARE(player->property("title").toString(), QStringLiteral("Title film"));
        // The player gets the plain local path, with no file scheme in front.
        QCOMPARE(player->property("url").toString(), saved.localPath);
        scene.navigator().pop();
        QTRY_COMPARE(scene.navigator().depth(), 0);
    }

    // A stored list that does not read: the screen ends on its empty state with one line saying
    // so, never on the spinner, and the stored value is left for whatever can read it.
    void anUnreadableListShowsTheEmptyState_data()
    {
        // The three kinds fail at different depths: a string where a list belongs, a list entry
        // that does not parse, and an entry that parses but has a number as its id.
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a list") << "text";
        QTest::newRow("an entry that is not JSON") << "entry";
        QTest::newRow("a field of the wrong type") << "field";
    }
    void anUnreadableListShowsTheEmptyState()
    {
        QFETCH(QString, kind);
        TestHome home;
        if (kind == QLatin1String("text"))
            QVERIFY(Preferences::setString(pref::kDownloads, QStringLiteral("{oops")));
        else
            QVERIFY(Preferences::setStringList(
                pref::kDownloads,
                {kind == QLatin1String("entry") ? QStringLiteral("{oops") : QStringLiteral("{\"id\": 7}")}));
        QFile prefs(Preferences::filePath());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        // The raw bytes of the preferences file are kept and compared after the load, so rewriting
        // or dropping the bad value would be noticed.
        const QByteArray stored = prefs.readAll();
        prefs.close();

        UiScene scene;
        QVERIFY(openScreen(scene));
        auto* state =
            scene.find(QStringLiteral("downloadsScreen"))->property("downloads").value<DownloadsScreenState*>();
        QVERIFY(state);
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->listError(), app_strings::tr(QStringLiteral("downloads.listUnreadable")));
        QTRY_VERIFY(scene.find(QStringLiteral("emptyState"))->isVisible());
        QQuickItem* line = scene.find(QStringLiteral("listError"));
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->property("text").toString(), state->listError());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QCOMPARE(prefs.readAll(), stored);
        prefs.close();

        // Once it reads again the line goes.
        QVERIFY(Preferences::remove(pref::kDownloads));
        state->reload();
        QTRY_COMPARE(state->listError(), QString());
        QVERIFY(!line->isVisible());
    }

    // "Clear All" asks first: Cancel keeps everything, the confirmation removes it all.
    void clearAll()
    {
        TestHome home;
        DownloadItem paused = stored(QStringLiteral("p"), QStringLiteral("paused"), 1000);
        // A paused recording keeps its bytes in a part file; it is created here so that the end of
        // the test can prove it is deleted too.
        writeFile(download_store::partPath(paused.localPath), mediaBytes(1000));
        storeList({paused, stored(QStringLiteral("f"), QStringLiteral("failed"))});
        DownloadsScreenState s;
        s.initState();
        QTRY_COMPARE(s.items()->rowCount(), 2);
        // Button 0 is Cancel and button 1 the confirmation. Each answer serves one dialog, so it
        // is set up again before the second call.
        answerNextDialog(0);
        waitTask(s.deleteAllDownloads());
        QCOMPARE(storedList().size(), 2);
        answerNextDialog(1);
        waitTask(s.deleteAllDownloads());
        QCOMPARE(storedList().size(), 0);
        QCOMPARE(s.items()->rowCount(), 0);
        QVERIFY(!QFile::exists(download_store::partPath(paused.localPath)));
        s.dispose();
    }

    // A refused restart or retry says why, and the item stays as it was.
    void refusedRestart()
    {
        TestHome home;
        ProbeTarget probe;
        // Takes the probe target down, so the service finds no internet and refuses before it
        // touches the item.
        probe.down();
        storeList({stored(QStringLiteral("f"), QStringLiteral("failed"))});
        DownloadsScreenState s;
        s.initState();
        QTRY_COMPARE(s.items()->rowCount(), 1);
        const QString offline =
            QStringLiteral("No internet connection. Connect to Wi-Fi or mobile data and try again.");
        waitTask(s.restartDownload(QStringLiteral("f")));
        QCOMPARE(UiHost::instance()->snackText(), offline);
        QCOMPARE(s.items()->rowCount(), 1);
        // The snack text would be the same as for the restart, so the retry is judged by the row,
        // which must still be there and failed.
        waitTask(s.retryDownload(QStringLiteral("f")));
        QCOMPARE(s.items()->rowCount(), 1);
        QCOMPARE(rowOf(s, QStringLiteral("f"))->state, QStringLiteral("failed"));
        s.dispose();
    }

    // The pill: its labels and ring by the counts, the waiting text as tooltip, the 5 s refresh.
    void indicator()
    {
        Held h;
        Clock::setManual(kNow);
        RecordingIndicatorState pill;
        pill.start();
        QCOMPARE(pill.label(), QString());
        start(h.url(1));
        QTRY_COMPARE(DownloadService::transferringCount(), 1);
        QCOMPARE(pill.label(), QString()); // a start sends no event
        // The pill's refresh runs on the app's clock, so moving it on by 5 s triggers the refresh
        // without a real wait.
        Clock::advance(std::chrono::seconds(5));
        QTRY_COMPARE(pill.label(), QStringLiteral("Recording"));
        QVERIFY(pill.spinning());
        QCOMPARE(pill.tooltip(), QStringLiteral("Tap to manage recordings"));
        start(h.url(2));
        const QString third = start(h.url(3));
        Clock::advance(std::chrono::seconds(5));
        // Two of the three recordings transfer at once and the third queues; the label counts all
        // three and names the one waiting.
        QTRY_COMPARE(pill.label(), QStringLiteral("3 recordings · 1 waiting"));

        DownloadProgress waiting = progress(third, 0, 0);
        waiting.message = QStringLiteral("Connection lost — retrying…");
        DownloadService::progressStream()->publish(waiting);
        QTRY_COMPARE(pill.tooltip(), QStringLiteral("Connection lost — retrying…"));

        waitTask(DownloadService::deleteAll());
        // The clock stands still here, so the label has to clear through the deletion's own event
        // and not through the 5 s refresh.
        QTRY_COMPARE(pill.label(), QString());
        QCOMPARE(pill.activeCount(), 0);
        QCOMPARE(pill.tooltip(), QStringLiteral("Tap to manage recordings"));
        pill.stop();
    }
};

QTEST_MAIN(TestDownloadsScreen)
#include "tst_downloads_screen.moc"
