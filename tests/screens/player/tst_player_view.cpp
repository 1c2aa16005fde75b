// The player page offscreen: a focused bottom tile takes Enter, while arrows still reach the
// player's key map and then move focus.
#include "media_server.h"
#include "qml_harness.h"
#include "test_home.h"
#include "test_media.h"

#include "player/mpv_engine.h"
#include "screens/player/player_screen.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

class TstPlayerView : public QObject {
    Q_OBJECT

    // The player page under the app's root, playing the test movie; null when it does not.
    PlayerScreenState* playing(QmlHarness& h)
    {
        const QByteArray qml = "import QtQuick\nimport Quendal\n"
                               "TVNavigationRoot { width: 1280; height: 720; focus: true\n"
                               "  PlayerScreen { objectName: 'player'; anchors.fill: parent; title: 'Movie'; url: '" +
                               media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString().toUtf8() + "' } }";
        QQuickItem* screen = h.load(qml) ? h.item("player") : nullptr;
        auto* state = screen ? screen->property("session").value<PlayerScreenState*>() : nullptr;
        if (!state || !QTest::qWaitFor([state] { return state->engine() && state->playing(); }, 20000))
            return nullptr;
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QUENDAL_TEST_AO", "null");
        movie_ = test_media::movie();
        QVERIFY(!movie_.isEmpty());
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie_);
    }

    void focusedTileTakesEnterRootSeesArrows()
    {
        QStringList commands; // outlives the view, whose engine sends commands until it is gone
        QmlHarness h;
        PlayerScreenState* state = playing(h);
        QVERIFY(state);
        QTRY_VERIFY(h.item("player")->hasActiveFocus());

        connect(state->engine(), &MpvEngine::commandSent, this,
                [&](const QStringList& args) { commands << args.join(QLatin1Char(' ')); });
        QSignalSpy menus(state, &PlayerScreenState::menuRequested);
        // Only the key routing is looked at here: the menu a tile asks for stays closed.
        disconnect(state, &PlayerScreenState::menuRequested, state, nullptr);

        h.press(Qt::Key_Down);
        h.release(Qt::Key_Down);
        QTRY_VERIFY(h.item("playerTile_record") && h.item("playerTile_record")->hasActiveFocus());

        // Enter runs the tile only: no play/pause toggle.
        h.press(Qt::Key_Return);
        h.release(Qt::Key_Return);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first().first().toString(), QStringLiteral("record"));
        QVERIFY(!commands.contains(QStringLiteral("cycle pause")));

        // Right seeks (the key map saw it) and moves focus along the row (the root saw it too).
        h.press(Qt::Key_Right);
        h.release(Qt::Key_Right);
        QTRY_VERIFY(std::any_of(commands.cbegin(), commands.cend(),
                                [](const QString& c) { return c.startsWith(QLatin1String("seek ")); }));
        QTRY_VERIFY(h.item("playerTile_tracks")->hasActiveFocus());

        // Escape is the player's alone: it goes through leave().
        QSignalSpy popped(state, &PlayerScreenState::popRequested);
        h.press(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(popped.size(), 1, 10000);
    }

    // The transport row's skip buttons seek by the skip setting from where playback is.
    void skipButtonsSeekBySkipSetting()
    {
        QStringList commands; // outlives the view, whose engine sends commands until it is gone
        QmlHarness h;
        PlayerScreenState* state = playing(h);
        QVERIFY(state);
        connect(state->engine(), &MpvEngine::commandSent, this,
                [&](const QStringList& args) { commands << args.join(QLatin1Char(' ')); });
        state->overlay()->showControls();
        QTRY_VERIFY(h.item("playerSkipForward"));
        const qint64 from = state->positionMs();
        QVERIFY(QMetaObject::invokeMethod(h.item("playerSkipForward"), "activated"));
        const auto seekTarget = [&]() -> double {
            for (const QString& c : std::as_const(commands))
                if (c.startsWith(QLatin1String("seek ")))
                    return c.section(QLatin1Char(' '), 1, 1).toDouble() * 1000;
            return -1;
        };
        QTRY_VERIFY(seekTarget() >= 0);
        QVERIFY2(seekTarget() >= double(from + 9000), qPrintable(QString::number(seekTarget())));
    }

    // A click on a control runs it and leaves the controls up: the picture behind, whose tap
    // toggles them, does not get the same click.
    void clickingAControlKeepsTheControls()
    {
        QStringList commands;
        QmlHarness h;
        PlayerScreenState* state = playing(h);
        QVERIFY(state);
        connect(state->engine(), &MpvEngine::commandSent, this,
                [&](const QStringList& args) { commands << args.join(QLatin1Char(' ')); });
        state->overlay()->showControls();
        QTRY_VERIFY(h.item("playerSkipForward"));
        QTRY_VERIFY(h.item("playerSkipForward")->isVisible());
        h.click(h.item("playerSkipForward"));
        QTRY_VERIFY(std::any_of(commands.cbegin(), commands.cend(),
                                [](const QString& c) { return c.startsWith(QLatin1String("seek ")); }));
        QVERIFY(state->overlay()->controlsVisible());
    }

    // The subtitle line stands above the controls' bottom strip while they show, and goes back to
    // 24 pixels from the bottom edge when they hide.
    void subtitlesClearTheControls()
    {
        QmlHarness h;
        PlayerScreenState* state = playing(h);
        QVERIFY(state);
        QQuickItem* screen = h.item("player");
        QQuickItem* subtitle = h.item("playerSubtitle");
        QVERIFY(subtitle);
        const auto subtitleBottom = [&] { return subtitle->mapToScene(QPointF(0, subtitle->height())).y(); };

        state->overlay()->showControls();
        QTRY_VERIFY(h.item("playerBottomStrip"));
        QQuickItem* strip = h.item("playerBottomStrip");
        QTRY_VERIFY(strip->height() > 0);
        QTRY_VERIFY(subtitleBottom() <= strip->mapToScene(QPointF(0, 0)).y());

        state->overlay()->toggleControls();
        QTRY_VERIFY(!state->overlay()->controlsVisible());
        QTRY_COMPARE(subtitleBottom(), screen->height() - 24);
        state->overlay()->toggleControls();
        QTRY_VERIFY(h.item("playerBottomStrip"));
        QTRY_VERIFY(subtitleBottom() <= h.item("playerBottomStrip")->mapToScene(QPointF(0, 0)).y());
    }

private:
    TestHome home_;
    MediaServer media_;
    QString movie_;
};

QTEST_MAIN(TstPlayerView)
#include "tst_player_view.moc"
