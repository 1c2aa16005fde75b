// The saved-content screen with a title in every state, and the top bar's pill, on a real display.
#include "download_fixture.h"

#include "screens/downloads/downloads_screen.h"
#include "services/downloads/download_service.h"
#include "services/downloads/download_store.h"

#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"

#include "gl_driver.h"
#include "loopback_server.h"
#include "nginx_server.h"
#include "shot_pixels.h"
#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QQuickItem>
#include <QtTest>

using namespace download_test;
using namespace shot_pixels;

namespace {

// Builds a list entry only; no file is written at localPath. It expires in 18420 seconds, that is
// 5 hours and 7 minutes, and the folder is asked for at the time of the call, so the TestHome must
// exist before it.
DownloadItem stored(const QString& id, const QString& title, const QString& status, qint64 size)
{
    DownloadItem d;
    d.id = id;
    d.title = title;
    d.localPath = download_store::folder() + QLatin1Char('/') + id + QStringLiteral(".mkv");
    d.type = QStringLiteral("movie");
    d.sourceUrl = QStringLiteral("http://127.0.0.1:1/movie/u/p/") + id + QStringLiteral(".mkv");
    d.sizeBytes = size;
    d.downloadedAt = Clock::now();
    d.expiresAt = Clock::now().addSecs(5 * 3600 + 7 * 60);
    d.status = status;
    return d;
}

} // namespace

// The first test mixes stored titles with live downloads to get every state on one screen; the
// second gives the screen a list it can't read.
class TestDownloadsScreenshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void everyState()
    {
        TestHome home;
        ProbeTarget probe;
        LoopbackServer server;
        LoopbackServer::Reply held = LoopbackServer::Reply::text(mediaBytes(300000), "video/mp4");
        // A held reply is not completed until server.release(), so the transfers can't finish and
        // change state while the screen is being checked.
        held.held = true;
        server.route(QStringLiteral("/movie/u/p/*"), held);

        DownloadItem saved =
            stored(QStringLiteral("saved"), QStringLiteral("Saved Film"), QStringLiteral("complete"), 734003200);
        // Only the complete title gets a file. Its 300000 bytes are far below the 734003200 (700
        // MiB) stored as its size, which saves writing a real film.
        writeFile(saved.localPath, mediaBytes(300000));
        DownloadItem paused =
            stored(QStringLiteral("paused"), QStringLiteral("Paused Film"), QStringLiteral("paused"), 157286400);
        DownloadItem failed =
            stored(QStringLiteral("failed"), QStringLiteral("Failed Film"), QStringLiteral("failed"), 0);
        failed.error = QStringLiteral("Server error (HTTP 404)");
        storeList({saved, paused, failed});

        const QString running =
            waitTask(DownloadService::startDownload(QString(), QStringLiteral("Running Film"), QStringLiteral("movie"),
                                                    server.url("/movie/u/p/1.mp4").toString()));
        const QString waiting =
            waitTask(DownloadService::startDownload(QString(), QStringLiteral("Retrying Film"), QStringLiteral("movie"),
                                                    server.url("/movie/u/p/2.mp4").toString()));
        const QString queued =
            waitTask(DownloadService::startDownload(QString(), QStringLiteral("Queued Film"), QStringLiteral("movie"),
                                                    server.url("/movie/u/p/3.mp4").toString()));
        // Two of the three downloads transfer and the third has to wait its turn. Reaching 2 means
        // the states have settled, and the held replies keep them there.
        QTRY_COMPARE(DownloadService::transferringCount(), 2);

        UiScene scene;
        scene.window()->resize(1280, 900);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem* root =
            scene.make("import QtQuick\nimport Quendal\n"
                       "RootNavigator { property var nav; navigator: nav; initialItem: DownloadsScreen {} }",
                       {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())}});
        QVERIFY(root);
        QTRY_VERIFY(scene.find(QStringLiteral("downloadRow_failed")));
        // The held server gives no progress, so it is published by hand, and only once the rows
        // exist. 41943040 of 104857600 bytes is 40 of 100 MiB, so 40 percent.
        auto* stream = DownloadService::progressStream();
        DownloadProgress p;
        p.id = running;
        p.received = 41943040;
        p.total = 104857600;
        stream->publish(p);
        // This one carries a message and no byte counts, as for a transfer between two attempts.
        // Its row is expected to show orange below.
        DownloadProgress w;
        w.id = waiting;
        w.message = QStringLiteral("Connection lost — retrying…");
        stream->publish(w);
        QTest::qWait(600);
        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        shot.save(testArtifactDir() + QStringLiteral("/downloads_screen.png"));
        const qreal dpr = shot.devicePixelRatio();
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("downloadRow_failed")), dpr), isRed) > 200);
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("downloadRow_paused")), dpr), isOrange) > 20);
        QVERIFY(count(shot, areaOf(scene.find(QStringLiteral("downloadRow_") + waiting), dpr), isOrange) > 20);
        // The queued title has no colour to look for, so it is enough that its row exists.
        QVERIFY(scene.find(QStringLiteral("downloadRow_") + queued));

        // The downloads are deleted while their replies are still held; releasing first would let
        // them complete. The wait for 0 lets the work end before the server and the home folder go
        // out of scope.
        waitTask(DownloadService::deleteAll());
        server.release();
        QTRY_COMPARE(DownloadService::activeCount(), 0);
    }

    // A saved list that does not read: the empty state with its red line, no spinner.
    void unreadableList()
    {
        TestHome home;
        // The text is cut-off JSON, so the entry can't be parsed. It has to be stored before the
        // screen is made, which then finds it on opening.
        QVERIFY(Preferences::setStringList(pref::kDownloads, {QStringLiteral("{damaged")}));
        UiScene scene;
        scene.window()->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.make("import QtQuick\nimport Quendal\n"
                           "RootNavigator { property var nav; navigator: nav; initialItem: DownloadsScreen {} }",
                           {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())}}));
        // The line is part of the screen even while hidden, so it is found first and its
        // visibility waited for separately.
        QQuickItem* line = scene.find(QStringLiteral("listError"));
        QVERIFY(line);
        QTRY_VERIFY(line->isVisible());
        QTest::qWait(300);
        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        shot.save(testArtifactDir() + QStringLiteral("/downloads_unreadable.png"));
        // The theme's error colour, a muted red.
        const auto errorRed = [](QColor c) {
            // Works with distances between channels, not fixed limits: (200, 120, 130) passes with
            // gaps of 80 and 70, while a pale (220, 170, 170) fails with 50.
            return c.red() > 170 && c.red() - c.green() > 60 && c.red() - c.blue() > 50;
        };
        // Only the line's own area is counted, so red elsewhere on the screen can't make this
        // pass.
        QVERIFY(count(shot, areaOf(line, shot.devicePixelRatio()), errorRed) > 50);
    }
};

QTEST_MAIN(TestDownloadsScreenshot)
#include "tst_downloads_screenshot.moc"
