// The mini player on a real X display: the player's engine and its video view move into the card
// and keep playing without a reload, with the subtitles and the wake lock; expand reopens at the
// card's place; close writes the history.
#include "fake_screen_saver.h"
#include "gl_driver.h"
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"
#include "ui_scene.h"

#include "base/detached.h"
#include "platform/wake_lock.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "player/mpv_video_item.h"
#include "screens/player/player_launch.h"
#include "screens/player/player_screen.h"
#include "services/ui/pip_service.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Turns the asynchronous read into a plain call by running the event loop until the coroutine sets
// done, for at most 5 s. The pointers are passed as parameters, not captured: the lambda object is
// gone after this statement, while parameters are copied into the coroutine's frame.
QList<WatchItem> history()
{
    QList<WatchItem> out;
    bool done = false;
    async::detached([](QList<WatchItem>* out, bool* done) -> QCoro::Task<void> {
        *out = co_await WatchHistory::getHistory();
        *done = true;
    }(&out, &done));
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        qWarning("the history was not read in time");
    return out;
}

// The click is given in window coordinates, so the item's centre is mapped first: a 20 by 20 item
// at (100, 50) is clicked at (110, 60).
void clickItem(QQuickWindow* window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

// The tests share a pattern: openPlaying starts a film in the player, enterCard hands it to the
// card, and PipService is then asked for the engine and view that moved. holdAt replaces real
// playback time by a chosen position where a test needs an exact number. The card and the count of
// engine cores belong to the process, not to a scene, so init and cleanup keep one test's player
// from reaching the next.
class TstMiniPlayer : public QObject {
    Q_OBJECT

    // Opens the player through the one opening path and waits until it plays.
    PlayerScreenState* openPlaying(UiScene& scene, const QString& path, qint64 startMs = 0, QString title = {})
    {
        PlayerRequest r;
        // The path in the default title makes two films tell apart, so the wait below cannot be
        // satisfied by another film's title.
        r.title = title.isEmpty() ? QStringLiteral("Film ") + path : title;
        r.url = media_.url(path).toString();
        r.icon = QStringLiteral("http://i/p.png");
        r.startPositionMs = startMs;
        async::detached(player_launch::open(r));
        PlayerScreenState* state = nullptr;
        // The QTRY macros leave the enclosing function with a bare return, which a function
        // returning a pointer does not allow; the void lambda gives them a place to return from.
        // If the first waits fail, the caller gets null.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(scene.navigator().depth() == 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(scene.navigator().currentScreen()->property("session").value<PlayerScreenState*>(),
                                     10000);
            state = scene.navigator().currentScreen()->property("session").value<PlayerScreenState*>();
            // A position beyond 300 ms shows that playback really advances, which the playing flag
            // alone would not.
            QTRY_VERIFY_WITH_TIMEOUT(state->currentTitle() == r.title && state->playing() && state->positionMs() > 300,
                                     20000);
        }();
        return state;
    }

    // Has to be called before enterCard: the view is looked up below the current screen, and it
    // leaves that screen for the card.
    MpvVideoItem* videoOf(UiScene& scene)
    {
        return scene.navigator().currentScreen()->findChild<MpvVideoItem*>(QStringLiteral("playerVideo"));
    }

    // Pauses the engine (no more position events) and makes it report `sec` of a 60 s film.
    static void holdAt(MpvEngine* engine, double sec)
    {
        async::detached(engine->setProperty(QStringLiteral("pause"), QStringLiteral("yes")));
        QTRY_VERIFY_WITH_TIMEOUT(engine->paused(), 5000);
        // Gives position events sent before the pause time to arrive, so that they do not
        // overwrite the injected values.
        QTest::qWait(100);
        // Both values are in seconds, as the engine reports them, while the history holds
        // milliseconds: 60.0 is read back as 60000, and a position of 12.5 as 12500.
        engine->injectProperty(QStringLiteral("duration"), 60.0);
        engine->injectProperty(QStringLiteral("time-pos"), sec);
    }

    void enterCard(UiScene& scene, PlayerScreenState* state)
    {
        // The guarded pointer turns null when the screen is destroyed, which is waited for below.
        // The state passed in dies with that screen, so callers must not use it after this call
        // and go through PipService instead.
        QPointer<QQuickItem> screen = scene.navigator().currentScreen();
        state->enterMiniPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(PipService::active(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(screen.isNull(), 10000); // the screen and its state are gone
        QVERIFY(scene.find(QStringLiteral("miniPlayer")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first Quick window is created.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        keepGlDriverLoaded();
        // Set here, ahead of the tests, so that it is in the environment before an engine starts.
        qputenv("QUENDAL_TEST_AO", "null");
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        // One film is served under three addresses. Two of them let a test tell a second film from
        // the first, and the live path checks that the history treats channels differently.
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie);
        media_.serve(QStringLiteral("/movie/u/p/2.mkv"), movie);
        media_.serve(QStringLiteral("/live/u/p/7.mkv"), movie);
    }

    void init()
    {
        QVERIFY(saver_.isRunning());
        // An engine shuts down some time after its owner lets go of it. Waiting for zero here is
        // what lets the tests compare the core count with exact numbers.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
        QVERIFY(!PipService::active());
        // The removals run detached, so the list is read again until it is empty. Rows left by an
        // earlier test would break the size checks.
        for (const auto& item : history())
            async::detached(WatchHistory::remove(item.url));
        QTRY_VERIFY_WITH_TIMEOUT(history().isEmpty(), 5000);
    }

    // Runs after a failed test too, so a card left open by an early return does not stay for the
    // next one.
    void cleanup() { PipService::close(); }

    void handOffKeepsPlaying()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        QPointer<MpvVideoItem> video = videoOf(scene);
        QVERIFY(video);
        // The view must already be drawing before the hand-over, or the later frame checks would
        // say nothing about continuity.
        QTRY_VERIFY_WITH_TIMEOUT(video->attached() && video->framesRendered() > 5, 15000);
        QPointer<MpvEngine> engine = state->engine();
        // Connected after the first load, so the count starts at 0 and a reload during the
        // hand-over would raise it to 1. The comparison adds 0 or 1 for each command.
        int loads = 0;
        connect(engine, &MpvEngine::commandSent, this,
                [&](const QStringList& args) { loads += args.value(0) == QLatin1String("loadfile"); });
        const int cores = MpvEngine::liveCores();

        enterCard(scene, state);

        // The same engine and the same view, now inside the card, still drawing.
        QCOMPARE(PipService::player(), engine.data());
        // enterCard has already seen the old screen destroyed, so a pointer that is still set
        // proves the view was moved out of it and not rebuilt.
        QVERIFY(video);
        QCOMPARE(PipService::controller(), video.data());
        QCOMPARE(video->parentItem(), scene.find(QStringLiteral("miniPlayerVideo")));
        QVERIFY(video->attached());
        // Starting values for the two waits below. New frames show that the picture is not frozen
        // on its last image, and the moving position shows that the engine is still playing.
        const int frames = video->framesRendered();
        const qint64 position = engine->positionMs();
        QTRY_VERIFY_WITH_TIMEOUT(video->framesRendered() > frames + 10, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->positionMs() > position + 300, 10000);
        QCOMPARE(loads, 0);
        QCOMPARE(MpvEngine::liveCores(), cores);

        // The card sits bottom right and shows the picture.
        QQuickItem* card = scene.find(QStringLiteral("miniPlayer"));
        // The card is 280 by 170, with 12 free on its right and 100 below it. In a window of 1280
        // by 720 that puts it at x = 988 and y = 450.
        QCOMPARE(card->x(), scene.window()->width() - 280.0 - 12);
        QCOMPARE(card->y(), scene.window()->height() - 170.0 - 100);
        // The inset is the card's height plus the gap beneath it: 170 + 100 = 270.
        QCOMPARE(UiHost::instance()->pageInsetBottom(), 270.0); // the screens under it make room
        const QImage shot = scene.window()->grabWindow();
        QDir().mkpath(testArtifactDir());
        shot.save(testArtifactDir() + QStringLiteral("/mini_player.png"));
        // Samples 20 by 8 points on a 10 pixel grid, 40 in from the sides and 45 from the top and
        // bottom. A flat fill would give one colour, so more than four means a picture is there.
        QSet<QRgb> colours;
        for (int x = int(card->x()) + 40; x < int(card->x()) + 240; x += 10)
            for (int y = int(card->y()) + 45; y < int(card->y()) + 125; y += 10)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));

        // Closing ends playback: the engine and its handle go.
        clickItem(scene.window(), scene.find(QStringLiteral("miniPlayerClose")));
        // The card counts as closed as soon as the click is handled, while the engine and the QML
        // item go later; hence plain checks first and waits after them.
        QVERIFY(!PipService::active());
        QCOMPARE(UiHost::instance()->pageInsetBottom(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), cores - 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("miniPlayer")), 5000);
    }

    // The film rows lie on either side of the 10 s limit below which nothing is written. The live
    // row is well past it at 30 s, so there it is the kind of stream that prevents the entry.
    void closeWritesTheHistory_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("positionSec");
        QTest::addColumn<bool>("written");
        QTest::newRow("film at 12.5 s") << "/movie/u/p/1.mkv" << 12.5 << true;
        QTest::newRow("film at 9 s") << "/movie/u/p/1.mkv" << 9.0 << false;
        QTest::newRow("live") << "/live/u/p/7.mkv" << 30.0 << false;
    }
    void closeWritesTheHistory()
    {
        QFETCH(QString, path);
        QFETCH(double, positionSec);
        QFETCH(bool, written);
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, path);
        enterCard(scene, state);
        QVERIFY(history().isEmpty()); // below 10 s neither the hand-over nor the screen's close writes
        // Applied after the hand-over, so the position can reach the history only through the
        // card's close.
        holdAt(PipService::player(), positionSec);
        PipService::close();
        // A fixed wait, since two of the rows expect no entry and an absence cannot be polled for.
        QTest::qWait(300);
        const auto items = history();
        QCOMPARE(items.size(), written ? 1 : 0);
        if (written) {
            QCOMPARE(items.constFirst().url, media_.url(path).toString());
            QCOMPARE(items.constFirst().positionMs, qint64(positionSec * 1000));
            QCOMPARE(items.constFirst().durationMs, qint64(60000));
            QCOMPARE(items.constFirst().icon, QStringLiteral("http://i/p.png"));
        }
    }

    // The screen goes without its exit: no second history write, no resume reminder for a title
    // the card still plays.
    void enteringTheCardSkipsThePlayersExit()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        // 30 s is past the 10 s limit, so the hand-over itself writes an entry, in contrast to the
        // close test above.
        holdAt(state->engine(), 30.0);
        // The screen's state follows the engine through events. Entering the card before it has
        // caught up could hand over the old position.
        QTRY_COMPARE_WITH_TIMEOUT(state->positionMs(), qint64(30000), 5000);
        int pops = 0;
        connect(state, &PlayerScreenState::popRequested, this, [&] { ++pops; });
        enterCard(scene, state);
        QTest::qWait(500); // an exit would emit its own pop request after its 100 ms
        // The one request is the hand-over's own, which takes the screen off the navigator.
        QCOMPARE(pops, 1);
        QTRY_COMPARE_WITH_TIMEOUT(history().size(), 1, 5000);
        QCOMPARE(history().constFirst().positionMs, qint64(30000));
    }

    void expandReopensAtTheCardsPosition()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        enterCard(scene, state);
        // Guarded, because expanding ends this engine and starts another; the wait below needs to
        // see it go.
        QPointer<MpvEngine> old = PipService::player();
        holdAt(old, 4.0); // ahead of where it plays: the reopened player must come from the card
        clickItem(scene.window(), scene.find(QStringLiteral("miniPlayerExpand")));

        QVERIFY(!PipService::active());
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(scene.navigator().currentScreen()->property("session").value<PlayerScreenState*>(),
                                 10000);
        auto* reopened = scene.navigator().currentScreen()->property("session").value<PlayerScreenState*>();
        // 4.0 s on the card becomes a start position of 4000 ms in the new screen.
        QCOMPARE(reopened->property("startPositionMs").toLongLong(), qint64(4000));
        QCOMPARE(reopened->property("url").toString(), media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 10000);
        // The single core left belongs to the reopened player.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 1, 20000);
        // resumeDone is part of the condition so that the position is judged after the jump to the
        // start point. The bound is 3800 and not 4000 because a seek may land slightly early.
        QTRY_VERIFY_WITH_TIMEOUT(reopened->resumeDone() && reopened->positionMs() >= 3800, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("miniPlayer")), 5000);
        UiHost::pop();
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 0, 10000);
    }

    void openingAPlayerClosesTheCard()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        enterCard(scene, state);
        QPointer<MpvEngine> old = PipService::player();
        // 20 s is past the limit for the history, so the card leaves an entry when the second
        // player closes it.
        holdAt(old, 20.0);

        // Returns once the second film is playing, so the checks below see the state after the
        // card has been replaced.
        PlayerScreenState* second = openPlaying(scene, QStringLiteral("/movie/u/p/2.mkv"));
        QVERIFY(second);
        QVERIFY(!PipService::active());
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 1, 20000); // never two engines playing
        // The entry must carry the first film's address and the held 20 s as 20000 ms, which shows
        // that the card was closed properly and not just dropped.
        const auto items = history();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.constFirst().url, media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString());
        QCOMPARE(items.constFirst().positionMs, qint64(20000));
        UiHost::pop();
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 0, 10000);
    }

    // The provider's episode titles often repeat the series name the series page puts before them:
    // the card shows the title once, as the player did.
    void cardShowsTheTitleOnce()
    {
        UiScene scene;
        PlayerScreenState* state =
            openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"), 0, QStringLiteral("Le Bureau - Le Bureau - S01E01"));
        // The repeated series name is removed for display only; the requested title stays as it
        // was and is what the card's item holds below.
        QCOMPARE(state->displayTitle(), QStringLiteral("Le Bureau - S01E01"));
        enterCard(scene, state);
        QCOMPARE(scene.find(QStringLiteral("miniPlayer"))->property("title").toString(),
                 QStringLiteral("Le Bureau - S01E01"));
        QCOMPARE(PipService::item().title, QStringLiteral("Le Bureau - Le Bureau - S01E01")); // the history's
    }

    // The engine's subtitle line shows over the card's video, inside the card, and goes with the cue.
    void cardDrawsTheSubtitles()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        enterCard(scene, state);
        MpvEngine* engine = PipService::player();
        // Paused before the seek, so the position stays at 1500 ms, inside the cue, however long
        // the checks take.
        async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kPause), QStringLiteral("yes")));
        async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kSid), QStringLiteral("1")));
        async::detached(engine->seek(1500)); // the cue runs from 0.5 s to 3.5 s
        QQuickItem* card = scene.find(QStringLiteral("miniPlayer"));
        QQuickItem* subtitle = scene.find(QStringLiteral("miniPlayerSubtitle"));
        QVERIFY(subtitle);
        QTRY_VERIFY_WITH_TIMEOUT(subtitle->isVisible(), 10000);
        // Without a name, findChild returns the first item it meets below the subtitle, which is
        // taken to be its text line.
        auto* line = subtitle->findChild<QQuickItem*>();
        QVERIFY(line);
        QCOMPARE(line->property("text").toString(), QStringLiteral("Hello there"));
        // Both rectangles are mapped to scene coordinates so that they can be compared; box is
        // used again to find the text in the screenshot.
        const QRectF box = subtitle->mapRectToScene(QRectF(0, 0, subtitle->width(), subtitle->height()));
        const QRectF inCard = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(
            inCard.contains(box),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY(line->property("font").value<QFont>().pixelSize() <= 14); // the card's size, not the player's

        // Under the shown controls the dimming layer covers the line too.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("miniPlayerControls"))->isVisible(), 10000);
        // Leaves time for frames without the controls to be drawn before the grab.
        QTest::qWait(200);
        const QImage shot = scene.window()->grabWindow();
        QDir().mkpath(testArtifactDir());
        shot.save(testArtifactDir() + QStringLiteral("/mini_player_subtitles.png"));
        // Counts bright pixels inside the subtitle's box, since the text property alone does not
        // prove that the line was painted.
        int white = 0;
        for (int x = int(box.left()); x < int(box.right()); ++x)
            for (int y = int(box.top()); y < int(box.bottom()); ++y)
                white += qGray(shot.pixel(x, y)) > 200;
        QVERIFY2(white > 20, qPrintable(QString::number(white)));

        // 4500 ms lies behind the cue's end at 3500. The engine is still paused, so it is the seek
        // that takes the line away.
        async::detached(engine->seek(4500));
        QTRY_VERIFY_WITH_TIMEOUT(!subtitle->isVisible(), 10000);
    }

    // One lock for the whole process: held while the player plays, kept through the hand-over,
    // let go when the card pauses or closes.
    void wakeLockFollowsPlaybackIntoTheCard()
    {
        UiScene scene;
        PlayerScreenState* state = openPlaying(scene, QStringLiteral("/movie/u/p/1.mkv"));
        QTRY_COMPARE_WITH_TIMEOUT(saver_.held(), 1, 5000);
        // The whole call log is kept, because the held count would read 1 again after a release
        // and a new request.
        const QStringList before = saver_.calls;
        enterCard(scene, state);
        MpvEngine* engine = PipService::player();
        QVERIFY(engine->producingFrames());
        // Gives a late release from the closed screen time to show up before the log is compared.
        QTest::qWait(300);
        QCOMPARE(saver_.held(), 1);
        QCOMPARE(saver_.calls, before); // not let go and taken again on the way
        QCOMPARE(WakeLock::holders(), 1);

        // This goes to the engine and not through a button, so the lock has to follow the engine's
        // own state.
        async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kPause), QStringLiteral("yes")));
        QTRY_COMPARE_WITH_TIMEOUT(saver_.held(), 0, 5000);
        async::detached(engine->seek(0));
        async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kPause), QStringLiteral("no")));
        QTRY_COMPARE_WITH_TIMEOUT(saver_.held(), 1, 5000);

        // Playback was running again and the lock held, so its release here comes from closing and
        // not from an earlier pause.
        PipService::close();
        QTRY_COMPARE_WITH_TIMEOUT(saver_.held(), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WakeLock::holders(), 0, 5000);
    }

private:
    FakeScreenSaver saver_; // first: the session bus is its own before anything uses one
    TestHome home_;
    // Members are destroyed in reverse order, so the media server goes first and the fake screen
    // saver last.
    MediaServer media_;
};

// The macro supplies main, and the moc output is included after it because the Q_OBJECT class is
// defined in a source file, not in a header.
QTEST_MAIN(TstMiniPlayer)
#include "tst_mini_player.moc"
