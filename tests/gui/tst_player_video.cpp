// The player on a real X display: a demo channel plays through the render API and a frame shows.
#include "test_home.h"
#include "test_media.h"

#include "player/mpv_engine.h"
#include "player/mpv_video_item.h"
#include "screens/player/player_screen.h"

#include "gl_driver.h"
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

class TstPlayerVideo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to run before the first Quick window sets up its scene graph.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        keepGlDriverLoaded();
    }

    void demoChannelShowsVideo()
    {
        const QString ts = test_media::transportStream();
        QVERIFY(!ts.isEmpty());
        QTemporaryDir media;
        // Makes live0.ts to live3.ts as links to one stream, which avoids copying it.
        // QFile::link() fails if the name is taken, but the temporary folder starts empty.
        for (int i = 0; i < 4; ++i)
            QVERIFY(QFile::link(ts, media.filePath(QStringLiteral("live%1.ts").arg(i))));
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free port. The probe goes out of scope at the end of
            // this block and releases the port before the provider is told to use it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QProcess provider;
        provider.start(QStringLiteral(QUENDAL_BIN_DIR "/quendal-demo-provider"),
                       {QStringLiteral("--port"), QString::number(port), QStringLiteral("--media"), media.path()});
        QVERIFY(provider.waitForStarted());
        const QString url = QStringLiteral("http://127.0.0.1:%1/live/demo/demo/1.ts").arg(port);
        // waitForStarted() says that the process runs, not that it listens yet. The macro
        // evaluates the lambda afresh on each try, so every attempt uses a new socket and waits at
        // most 200 ms.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(200);
            }(),
            10000);

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties({{"title", QStringLiteral("Demo channel")}, {"url", url}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(640, 360);
        view.setSource(QUrl(QStringLiteral("qrc:/Quendal/screens/player/PlayerScreen.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(QString::number(view.errors().size())));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* video = view.rootObject()->findChild<MpvVideoItem*>(QStringLiteral("playerVideo"));
        QVERIFY(video);
        QTRY_VERIFY_WITH_TIMEOUT(video->attached(), 15000);
        auto* state = view.rootObject()->property("session").value<PlayerScreenState*>();
        QVERIFY(state);
        // A position beyond 500 ms shows that playback advances and has not merely opened the
        // stream.
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading() && state->positionMs() > 500, 20000);
        // Taken as a baseline so that a single still picture cannot pass: with 7 frames here, the
        // count must reach at least 18.
        const int frames = video->framesRendered();
        QTRY_VERIFY_WITH_TIMEOUT(video->framesRendered() > frames + 10, 10000);

        const QImage shot = view.grabWindow();
        QDir().mkpath(testArtifactDir());
        shot.save(testArtifactDir() + QStringLiteral("/player_video.png"));
        // The test picture is colourful: the middle of the view holds more than one colour.
        QSet<QRgb> colours;
        // Samples 22 columns (100 to 520) by 11 rows (80 to 280), 242 points, all inside the 640
        // by 360 view and away from its edges.
        for (int x = 100; x < 540; x += 20)
            for (int y = 80; y < 300; y += 20)
                colours.insert(shot.pixel(x, y));
        // At least five different colours are needed, so a blank or evenly filled picture fails.
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));

        // The count is compared with this starting value, so the check below asks for exactly one
        // core to go.
        const int cores = MpvEngine::liveCores();
        QVERIFY(cores >= 1);
        view.setSource(QUrl()); // the screen closes: dispose, then the handle goes off the UI thread
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), cores - 1, 20000);
        // Asks the process to quit and gives it up to five seconds, before its media folder is
        // removed at the end of the test.
        provider.terminate();
        provider.waitForFinished(5000);
    }

private:
    TestHome home_;
};

QTEST_MAIN(TstPlayerVideo)
#include "tst_player_video.moc"
