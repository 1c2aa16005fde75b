// The player's keys, controls and volume on its state: the key map, held arrows, full screen,
// dialogs over the player, auto-hide, volume and the next-episode card. The items are addresses
// the player refuses to open, so nothing plays and every position is the one the test sets.
#include "base/pref_keys.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/clock.h"
#include "base/completion.h"
#include "base/preferences.h"
#include "method_channel.h"
#include "screens/player/player_controls.h"
#include "screens/player/player_keys.h"
#include "screens/player/player_menu.h"
#include "screens/player/player_screen.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/ui/window_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using player_keys::Action;
using player_keys::Phase;

// Drives a PlayerScreenState by keys, overlay calls and injected engine properties, then reads the
// outcome from its state, its signals and the commands it sent to the engine. Most tests start
// with open(), which builds the queue, waits for the refused item to fail and sets the position to
// 100 s; since the idle engine never moves it, seek targets can be worked out by hand. EngineLog
// collects what goes out and FakeShell answers for the window. Timers run on the manual Clock, so
// a test must advance it for anything to hide or expire. init() clears the shared preferences and
// services, and cleanup() must dispose the player before the next row.
Q_DECLARE_METATYPE(Action)

namespace {

// The shell's side of the window channel: full screen flips on every toggle.
struct FakeShell {
    // The handler below captures this object's address, so a FakeShell has to stay where it was
    // built for as long as the channel can call it.
    quendal::embedding::MethodChannel channel{WindowService::kChannel};
    bool fullscreen = false;
    FakeShell()
    {
        channel.setHandler([this](const QString& method, const QVariant&, quendal::embedding::MethodReply reply) {
            if (method == QLatin1String("toggleFullscreen"))
                fullscreen = !fullscreen;
            // Every method gets the present state as its reply, but only the toggle changes it.
            // That reply is how WindowService learns whether the window is full screen.
            reply(quendal::embedding::MethodResult::success(fullscreen));
        });
        WindowService::attach(&channel);
    }
    // WindowService was given a bare pointer to the channel, so it must let go of it before the
    // channel is destroyed.
    ~FakeShell() { WindowService::attach(nullptr); }
};

// What the state did with the engine: seeks (in whole seconds), pause toggles, volume sets.
struct EngineLog {
    QList<qint64> seeks;
    int pauseToggles = 0;
    QStringList volumes;
    // The engine is both sender and context, so the connections end with it. The lambdas write
    // into this log, which therefore has to outlive the engine's last signal; in the fixture
    // cleanup() drops the player while log_ still stands.
    void attach(MpvEngine* e)
    {
        QObject::connect(e, &MpvEngine::commandSent, e, [this](const QStringList& args) {
            // The second argument is the target position in seconds, not a step. It is rounded to
            // whole seconds, so 1862.5 is logged as 1863.
            if (args.value(0) == QLatin1String("seek"))
                seeks << qRound64(args.value(1).toDouble());
            if (args.value(0) == QLatin1String("cycle") && args.value(1) == QLatin1String("pause"))
                ++pauseToggles;
        });
        // Volumes stay as the text that was sent, in order, so a test can look at the last one or
        // demand that all of them be "0".
        QObject::connect(e, &MpvEngine::propertySetSent, e, [this](const QString& n, const QString& v) {
            if (n == QLatin1String("volume"))
                volumes << v;
        });
    }
};

// A catalogue service whose short guide is the two programmes around 20:00 on the test's day.
class GuideService : public XtreamService {
public:
    GuideService()
        : XtreamService(XtreamConfig{QStringLiteral("guide"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("u"),
                                     QStringLiteral("p")})
    {
    }
    // The answer is built on the spot and ignores both arguments. The times are local and tied to
    // the date init() sets on the clock: at 20:00 the first programme is half over, and at 20:30
    // the second takes over without a gap.
    QCoro::Task<QList<EpgProgram>> getShortEpg(qint64, int) override
    {
        const QDate day(2026, 3, 1);
        co_return QList<EpgProgram>{EpgProgram{QStringLiteral("1"), QStringLiteral("News"), QString(),
                                               QDateTime(day, QTime(19, 30)), QDateTime(day, QTime(20, 30))},
                                    EpgProgram{QStringLiteral("2"), QStringLiteral("Film"), QString(),
                                               QDateTime(day, QTime(20, 30)), QDateTime(day, QTime(21, 30))}};
    }
};

// The path is what makes an item live or on demand: open() passes no other sign of it, and a
// /live/ part turns the arrows from seeking into changing channel.
QString itemUrl(bool live, int n)
{
    // ftp is refused at once: the item shows its error and the engine stays idle.
    return live ? QStringLiteral("ftp://h/live/u/p/%1.ts").arg(n) : QStringLiteral("ftp://h/movie/u/p/%1.mkv").arg(n);
}

} // namespace

class TstPlayerKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerScreenState> state_;
    // Kept in the fixture and not in open(), since the engine's signals write to it until
    // cleanup() has dropped the player.
    EngineLog log_;

    // An opened player on a queue of `count` items, the second one current, at 100 s.
    PlayerScreenState& open(bool live, int count = 3, int index = 1)
    {
        // The playlist and the properties have to be set before initState(), which opens the item.
        // Title and address are those of the first item, while startIndex decides which one is
        // current; with the defaults that is item 1 of 0 to 2, so there is a neighbour on both
        // sides.
        state_ = std::make_unique<PlayerScreenState>();
        QList<PlayerItem> items;
        for (int i = 0; i < count; ++i)
            items << PlayerItem{QStringLiteral("Item %1").arg(i), itemUrl(live, i), QString(), 0};
        state_->setPlaylist(items);
        state_->setProperty("title", items.first().title);
        state_->setProperty("url", items.first().url);
        state_->setProperty("startIndex", index);
        // The log is emptied before the start and attached after it, so what initState() sends
        // while it runs is not recorded. A test sees what follows, such as the effect of its own
        // key.
        log_ = {};
        state_->initState();
        log_.attach(state_->engine());
        // This wait runs on real time, as the refusal comes from the engine and not from the
        // manual clock. Once the error is in, the test's own values can be injected without the
        // open still being under way.
        if (!QTest::qWaitFor([this] { return state_->hasError(); }, 10000)) // the refused open has ended
            qWarning("the refused open did not end");
        Clock::advance(std::chrono::milliseconds(1));
        setPosition(100'000);
        return *state_;
    }
    // Injects the value as if the engine had reported it, in seconds: 100'000 ms becomes 100.0. No
    // seek is sent, so the log stays untouched.
    void setPosition(qint64 ms) { state_->engine()->injectProperty(QStringLiteral("time-pos"), double(ms) / 1000); }
    void setDuration(qint64 ms) { state_->engine()->injectProperty(QStringLiteral("duration"), double(ms) / 1000); }
    // The engine reports pause, the opposite of playing, hence the negation.
    void setPlaying(bool playing) { state_->engine()->injectProperty(QStringLiteral("pause"), !playing); }
    // The second argument of handleKey() tells a release from a press; the third marks the
    // automatic repeats of a held key.
    void press(int key, bool repeat = false) { state_->handleKey(key, false, repeat); }
    void release(int key, bool repeat = false) { state_->handleKey(key, true, repeat); }

private Q_SLOTS:
    // An environment variable lasts for the whole process, so setting it once before the first
    // player is built covers every row.
    void initTestCase() { qputenv("QUENDAL_TEST_AO", "null"); }
    void init()
    {
        // A volume saved by one row would be the opening volume of the next, so every known
        // preference is removed, not just the ones this test writes.
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
        UiHost::resetForTests();
        WindowService::resetForTests();
        // 20:00 on this date falls in the middle of GuideService's first programme; the expected
        // progress values depend on it.
        Clock::setManual(QDateTime(QDate(2026, 3, 1), QTime(20, 0)));
    }
    void cleanup()
    {
        // dispose() has to come before the state is destroyed. The rows that build a player of
        // their own on the stack leave state_ empty, hence the check.
        if (state_)
            state_->dispose();
        state_.reset();
        Clock::reset();
        // The player's engine core may end later than the player itself. The next row starts only
        // when the count is back to zero, so no earlier core runs beside the new one.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
    }

    // The key map as data.
    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<Action>("action");
        // One row holds the expected action for both kinds of item and becomes two test rows
        // below, which keeps the two columns of the key map side by side.
        struct Row {
            const char* name;
            int key;
            Action vod, live;
        };
        // On a live item left and up both go to the previous one, while on demand left seeks and
        // up toggles the controls. Keys with no meaning of their own, here space and X, toggle the
        // controls in both.
        const Row down[] = {
            {"select", Qt::Key_Select, Action::SelectOrToggle, Action::SelectOrToggle},
            {"return", Qt::Key_Return, Action::SelectOrToggle, Action::SelectOrToggle},
            {"enter", Qt::Key_Enter, Action::SelectOrToggle, Action::SelectOrToggle},
            {"left", Qt::Key_Left, Action::SeekBack, Action::PreviousItem},
            {"right", Qt::Key_Right, Action::SeekForward, Action::NextItem},
            {"up", Qt::Key_Up, Action::ToggleControls, Action::PreviousItem},
            {"down", Qt::Key_Down, Action::FocusBottomRow, Action::FocusBottomRow},
            {"f", Qt::Key_F, Action::ToggleFullscreen, Action::ToggleFullscreen},
            {"m", Qt::Key_M, Action::ToggleMute, Action::ToggleMute},
            {"equal", Qt::Key_Equal, Action::VolumeUp, Action::VolumeUp},
            {"plus", Qt::Key_Plus, Action::VolumeUp, Action::VolumeUp},
            {"minus", Qt::Key_Minus, Action::VolumeDown, Action::VolumeDown},
            {"escape", Qt::Key_Escape, Action::Back, Action::Back},
            {"back", Qt::Key_Back, Action::Back, Action::Back},
            {"space", Qt::Key_Space, Action::ToggleControls, Action::ToggleControls},
            {"letter", Qt::Key_X, Action::ToggleControls, Action::ToggleControls},
        };
        for (const auto& r : down) {
            QTest::addRow("down %s vod", r.name) << r.key << false << false << r.vod;
            QTest::addRow("down %s live", r.name) << r.key << true << false << r.live;
        }
        // Of the repeats tried here only left and right on demand do anything. A held arrow on a
        // live item must not run through the channels, and a held Enter, plus or Escape must not
        // fire over and over.
        const Row repeat[] = {
            {"right", Qt::Key_Right, Action::SeekForwardFast, Action::Ignored},
            {"left", Qt::Key_Left, Action::SeekBackFast, Action::Ignored},
            {"up", Qt::Key_Up, Action::Ignored, Action::Ignored},
            {"enter", Qt::Key_Return, Action::Ignored, Action::Ignored},
            {"plus", Qt::Key_Plus, Action::Ignored, Action::Ignored},
            {"escape", Qt::Key_Escape, Action::Ignored, Action::Ignored},
        };
        for (const auto& r : repeat) {
            QTest::addRow("repeat %s vod", r.name) << r.key << false << true << r.vod;
            QTest::addRow("repeat %s live", r.name) << r.key << true << true << r.live;
        }
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(bool, live);
        QFETCH(bool, repeat);
        QFETCH(Action, action);
        // Asks the map alone, with no player behind it. Releases are not part of this table; they
        // matter only to the repeat count and to consuming the back keys.
        QCOMPARE(player_keys::actionFor(key, live, repeat ? Phase::Repeat : Phase::Down), action);
    }

    // The same keys on an opened player: what each one does to it, live and on demand.
    void keyEffects_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("effect");
        // From 100 s a single step is 10 s, which gives 90 and 110.
        QTest::newRow("vod left seeks back") << int(Qt::Key_Left) << false << false << "seek 90";
        QTest::newRow("vod right seeks on") << int(Qt::Key_Right) << false << false << "seek 110";
        // The first repeat still steps by 10 s; longer steps come only later in a hold.
        QTest::newRow("vod right held") << int(Qt::Key_Right) << false << true << "seek 110";
        QTest::newRow("vod up hides") << int(Qt::Key_Up) << false << false << "controls hidden";
        QTest::newRow("vod enter toggles pause") << int(Qt::Key_Return) << false << false << "pause toggled";
        QTest::newRow("live left zaps back") << int(Qt::Key_Left) << true << false << "index 0";
        QTest::newRow("live right zaps on") << int(Qt::Key_Right) << true << false << "index 2";
        QTest::newRow("live up zaps back") << int(Qt::Key_Up) << true << false << "index 0";
        QTest::newRow("live right held does nothing") << int(Qt::Key_Right) << true << true << "nothing";
        QTest::newRow("down focuses the bottom row") << int(Qt::Key_Down) << false << false << "bottom focus";
        QTest::newRow("m mutes") << int(Qt::Key_M) << true << false << "volume 0";
        QTest::newRow("minus lowers") << int(Qt::Key_Minus) << false << false << "volume 95";
        QTest::newRow("other key hides") << int(Qt::Key_X) << true << false << "controls hidden";
    }
    void keyEffects()
    {
        QFETCH(int, key);
        QFETCH(bool, live);
        QFETCH(bool, repeat);
        QFETCH(QString, effect);
        auto& s = open(live);
        QSignalSpy bottom(s.overlay(), &PlayerOverlay::bottomFocusRequested);
        // A repeat cannot come first in real use, so the key goes down once before it. The seek
        // that press causes is left out of the result by counting from seeksBefore.
        if (repeat)
            press(key);
        const auto seeksBefore = log_.seeks.size();
        press(key, repeat);
        // Lets effects that are queued rather than direct arrive before the state is read.
        QCoreApplication::processEvents();
        // Each visible change adds its own text, and the joined list has to equal the expected
        // effect. A key that seeks and also hides the controls would fail, as it would give two
        // entries. The order of the checks below therefore sets the order in the text.
        QStringList seen;
        for (qsizetype i = seeksBefore; i < log_.seeks.size(); ++i)
            seen << QStringLiteral("seek %1").arg(log_.seeks.at(i));
        if (!s.overlay()->controlsVisible())
            seen << QStringLiteral("controls hidden");
        if (log_.pauseToggles)
            seen << QStringLiteral("pause toggled");
        if (s.index() != 1)
            seen << QStringLiteral("index %1").arg(s.index());
        if (!bottom.isEmpty())
            seen << QStringLiteral("bottom focus");
        // Nothing is stored at the start, so the volume opens at 100 and any other value is the
        // key's doing: 0 after muting, 95 after one step down.
        if (s.overlay()->volume() != 100)
            seen << QStringLiteral("volume %1").arg(s.overlay()->volume());
        if (repeat && live)
            seen.removeAll(QStringLiteral("index 2")); // the key-down before the repeat zapped
        QCOMPARE(seen.isEmpty() ? QStringLiteral("nothing") : seen.join(QStringLiteral(", ")), effect);
    }

    // X11 sends a held key as release/press pairs, both flagged as repeats.
    void holdingRightAccelerates()
    {
        auto& s = open(false);
        press(Qt::Key_Right);
        for (int i = 0; i < 15; ++i) {
            // This release carries the repeat flag and must not end the hold. If it did, the count
            // would fall back to 0 on each round and the steps would stay at 10 s.
            release(Qt::Key_Right, true);
            press(Qt::Key_Right, true);
        }
        QList<qint64> steps;
        // The position stays at 100 s, so taking 100 off each target leaves the length of the
        // step.
        for (qint64 target : std::as_const(log_.seeks))
            steps << target - 100;
        // The key-down and repeats 1 to 5 give six steps of 10 s, repeats 6 to 12 seven of 30 s,
        // and repeats 13 to 15 three of 60 s: 16 seeks in all.
        const QList<qint64> expected{10, 10, 10, 10, 10, 10, 30, 30, 30, 30, 30, 30, 30, 60, 60, 60};
        QCOMPARE(steps, expected);
        QCOMPARE(s.keyRepeatCount(), 15);

        // A real release starts over; so does any key-down.
        release(Qt::Key_Right);
        QCOMPARE(s.keyRepeatCount(), 0);
        log_.seeks.clear();
        press(Qt::Key_Left);
        for (int i = 0; i < 7; ++i)
            press(Qt::Key_Left, true);
        // The hold to the left has the same thresholds: the key-down and five repeats go to 100 -
        // 10 = 90, then repeats 6 and 7 go to 100 - 30 = 70.
        QCOMPARE(log_.seeks, (QList<qint64>{90, 90, 90, 90, 90, 90, 70, 70}));
    }

    void seekBackClampsAtZero()
    {
        open(false);
        setPosition(4000);
        press(Qt::Key_Left);
        // 4 s less 10 s would be -6 s; the target sent is 0.
        QCOMPARE(log_.seeks, QList<qint64>{0});
    }

    void escapeLeavesFullscreenThenThePlayer()
    {
        // The shell has to be attached before the key is pressed, as the toggle goes through its
        // channel and the result comes back in the reply.
        FakeShell shell;
        auto& s = open(false);
        QSignalSpy popped(&s, &PlayerScreenState::popRequested);
        press(Qt::Key_F);
        QTRY_VERIFY(WindowService::fullscreen());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!WindowService::fullscreen());
        // A pop that was merely delayed would show up within this second, so the count of 0 after
        // it means that the first Escape did nothing but leave full screen.
        Clock::advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
        QCOMPARE(popped.size(), 0);
        press(Qt::Key_Escape);
        // Leaving the player may need both the manual clock and real event handling, so each round
        // gives a little of both. It stops at the first pop, or after 100 rounds, which is 5 s on
        // the clock and about 1 s of real time.
        for (int i = 0; i < 100 && popped.isEmpty(); ++i) {
            Clock::advance(std::chrono::milliseconds(50));
            QTest::qWait(10);
        }
        QCOMPARE(popped.size(), 1);
        QVERIFY(!shell.fullscreen);
    }

    // The key listener consumes only the player's own back keys.
    void onlyBackKeysAreConsumed()
    {
        auto& s = open(false);
        // The return value says whether the key is kept from others, not whether it did something:
        // right has sought by now and still returns false.
        QVERIFY(!s.handleKey(Qt::Key_Right, false, false));
        QVERIFY(!s.handleKey(Qt::Key_Down, false, false));
        QVERIFY(!s.handleKey(Qt::Key_Return, false, false));
        // The map ignores a repeated Escape, yet it is consumed here, and so is the release of
        // Back. Otherwise the rest of a back press could reach whatever is listening behind the
        // player.
        QVERIFY(s.handleKey(Qt::Key_Escape, false, true));
        QVERIFY(s.handleKey(Qt::Key_Back, true, false));
    }

    void keysIgnoredUnderAnyDialog_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::newRow("sheet run through runModal") << "modal";
        QTest::newRow("dialog of the host") << "dialog";
    }
    void keysIgnoredUnderAnyDialog()
    {
        QFETCH(QString, cover);
        auto& s = open(false);
        // The sheet's lambda holds a copy of this completion and waits on it. Completing the one
        // kept here wakes that wait, so the test decides when the sheet closes.
        async::Completion<bool> closeSheet;
        // Only one of the two is filled, by the row's cover. Both are declared out here so that
        // the task stays held beyond the branch that starts it, until the test closes the cover.
        std::optional<QCoro::Task<void>> running;
        std::optional<QCoro::Task<QVariant>> dialog;
        if (cover == QLatin1String("modal"))
            running.emplace(s.overlay()->runModal([closeSheet]() -> QCoro::Task<void> { co_await closeSheet; }));
        else
            dialog.emplace(UiHost::showDialog(QUrl(QStringLiteral("qrc:/Quendal/widgets/MessageDialog.qml"))));
        QVERIFY(s.keysBlocked());
        // Each key goes in as a press and as a repeat, since both paths must be blocked. The
        // checks after the loop cover what these keys would change: position, pause, item,
        // controls and volume.
        for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Return, Qt::Key_M, Qt::Key_Escape}) {
            press(key);
            press(key, true);
        }
        QVERIFY(log_.seeks.isEmpty());
        QCOMPARE(log_.pauseToggles, 0);
        QCOMPARE(s.index(), 1);
        QVERIFY(s.overlay()->controlsVisible());
        QCOMPARE(s.overlay()->volume(), 100.0);

        if (running)
            closeSheet.complete(true);
        else
            UiHost::instance()->dismissDialog(UiHost::openDialogs().first());
        QCoreApplication::processEvents();
        QVERIFY(!s.keysBlocked());
        // The position was not moved while the keys were blocked, so the first accepted press
        // leads to 100 + 10 = 110.
        press(Qt::Key_Right);
        QCOMPARE(log_.seeks, QList<qint64>{110});
    }

    void failingModalReleasesTheKeys()
    {
        auto& s = open(false);
        bool threw = false;
        try {
            waitTask(s.overlay()->runModal([]() -> QCoro::Task<void> {
                // The co_await makes this lambda a coroutine, so the exception travels inside its
                // task and reaches whoever awaits it, instead of leaving the plain call.
                co_await Clock::sleep(std::chrono::milliseconds(0));
                throw std::runtime_error("sheet failed");
            }));
        } catch (const std::runtime_error&) {
            threw = true;
        }
        // The error has to reach the caller as well as release the keys: swallowing it would fail
        // here, and skipping the clean-up would fail in the two checks that follow.
        QVERIFY(threw);
        QVERIFY(!s.overlay()->modalOpen());
        QVERIFY(!s.keysBlocked());
    }

    // Each row shares one timeline: controls shown at 0 s, the event at 3 s, then looks at 5.1 s
    // and 8.1 s. The first look falls just after the untouched 5 s are over, the second just after
    // 5 s counted from the event.
    void autoHide_data()
    {
        QTest::addColumn<QString>("during");   // what happens 3 s in
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("hiddenAt5s");
        QTest::addColumn<bool>("hiddenAt8s");
        QTest::newRow("playing, untouched") << "" << true << true << true;
        QTest::newRow("paused stays up") << "" << false << false << false;
        QTest::newRow("pointer moves do not postpone") << "hover" << true << true << true;
        // The seek at 3 s moves the end to 8 s: still shown at 5.1 s, gone at 8.1 s. The pointer
        // row has the same event time but keeps the old end of 5 s.
        QTest::newRow("a key seek restarts the 5 s") << "seek" << true << false << true;
        // The slider is taken and not let go, so the controls stay for as long as the test looks.
        // The volume slider behaves alike, but a volume drag over the picture does not hold them.
        QTest::newRow("held seek slider keeps them") << "scrub" << true << false << false;
        QTest::newRow("held volume slider keeps them") << "volumeSlider" << true << false << false;
        QTest::newRow("volume drag does not restart") << "drag" << true << true << true;
    }
    void autoHide()
    {
        QFETCH(QString, during);
        QFETCH(bool, playing);
        QFETCH(bool, hiddenAt5s);
        QFETCH(bool, hiddenAt8s);
        auto& s = open(false);
        setDuration(600'000);
        setPlaying(playing);
        // Comes after the playing state is set, so that the count starts from here and not from an
        // earlier change.
        s.overlay()->showControls(); // the 5 s start now
        Clock::advance(std::chrono::seconds(3));
        if (during == QLatin1String("hover"))
            s.overlay()->pointerHover();
        else if (during == QLatin1String("seek"))
            press(Qt::Key_Right);
        else if (during == QLatin1String("scrub"))
            s.overlay()->scrubStart(0.5);
        else if (during == QLatin1String("volumeSlider"))
            s.overlay()->volumeSliderStart();
        else if (during == QLatin1String("drag")) {
            s.overlay()->volumeDragStart();
            s.overlay()->volumeDragUpdate(-10, 720);
        }
        // 3 s + 2.1 s = 5.1 s; the extra 0.1 s keeps the look off the exact moment of hiding.
        Clock::advance(std::chrono::milliseconds(2100));
        QCOMPARE(!s.overlay()->controlsVisible(), hiddenAt5s);
        Clock::advance(std::chrono::seconds(3));
        QCOMPARE(!s.overlay()->controlsVisible(), hiddenAt8s);
    }

    void hiddenControlsComeBackOnPointerAndToggle()
    {
        auto& s = open(false);
        setPlaying(true);
        // 6 s is beyond the 5 s limit, so the controls are gone whatever part of it had passed
        // before.
        Clock::advance(std::chrono::seconds(6));
        QVERIFY(!s.overlay()->controlsVisible());
        s.overlay()->pointerHover();
        QVERIFY(s.overlay()->controlsVisible());
        Clock::advance(std::chrono::seconds(6));
        QVERIFY(!s.overlay()->controlsVisible());
        press(Qt::Key_Return); // hidden: Enter shows them instead of pausing
        QVERIFY(s.overlay()->controlsVisible());
        QCOMPARE(log_.pauseToggles, 0);
        // The same key now finds the controls shown and toggles pause, so its meaning rests on
        // what is visible at the time of the press.
        press(Qt::Key_Return);
        QCOMPARE(log_.pauseToggles, 1);
    }

    void volume_data()
    {
        QTest::addColumn<double>("stored");   // "player_volume" at open; < 0: absent
        // A small script: steps parted by commas, each a verb with an optional number after a
        // space.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("label");
        QTest::newRow("above the top") << -1.0 << "set 150" << 100.0 << "100%";
        QTest::newRow("below zero") << -1.0 << "set -3" << 0.0 << "Muted";
        QTest::newRow("mute then unmute") << -1.0 << "set 42,mute,unmute" << 42.0 << "42%";
        // A drag of 400 on a height of 720 is worth 400 / 360 * 100 = 111, so 60 ends at 0. No
        // mute key has stored a value yet, so unmuting falls back to the 60 the player opened
        // with.
        QTest::newRow("unmute after a drag to 0 takes the open value") << 60.0 << "drag 400,unmute" << 60.0 << "60%";
        QTest::newRow("opened at 0 unmutes to 100") << 0.0 << "unmute" << 100.0 << "100%";
        // The mute stores 30. Setting 80 and then 0 does not replace it, so the next press of M
        // finds silence and brings back 30, not 80.
        QTest::newRow("the last mute wins") << -1.0 << "set 30,mute,set 80,set 0,unmute" << 30.0 << "30%";
        QTest::newRow("plus stops at 100") << 98.0 << "plus" << 100.0 << "100%";
        // Only a negative delta raises the volume. Zero falls on the other side and lowers it by
        // the usual 5.
        QTest::newRow("wheel without vertical delta lowers") << -1.0 << "wheel 0" << 95.0 << "95%";
        QTest::newRow("wheel up raises") << 50.0 << "wheel -120" << 55.0 << "55%";
        // Half the height is the full range: 360 of 720 upwards adds 100. Up is negative, as in
        // screen coordinates.
        QTest::newRow("drag up half the screen covers the range") << 0.0 << "drag -360" << 100.0 << "100%";
        // Only the label is rounded; the volume, the stored value and the one sent to the engine
        // stay at 33.6.
        QTest::newRow("rounded label") << -1.0 << "set 33.6" << 33.6 << "34%";
    }
    void volume()
    {
        QFETCH(double, stored);
        QFETCH(QString, steps);
        QFETCH(double, volume);
        QFETCH(QString, label);
        // Has to be written before open(), as the player takes up the stored volume while it
        // starts.
        if (stored >= 0)
            Preferences::setDouble(pref::kPlayerVolume, stored);
        auto& s = open(false);
        // Waits for the opening volume, since a step taken before the stored value is in could be
        // overwritten by it.
        QTRY_COMPARE(s.overlay()->volume(), stored >= 0 ? stored : 100.0);
        for (const QString& step : steps.split(QLatin1Char(','))) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const double arg = step.section(QLatin1Char(' '), 1).toDouble();
            if (verb == QLatin1String("set"))
                s.overlay()->setVolume(arg);
            else if (verb == QLatin1String("mute") || verb == QLatin1String("unmute"))
                press(Qt::Key_M);
            else if (verb == QLatin1String("plus"))
                press(Qt::Key_Plus);
            else if (verb == QLatin1String("wheel"))
                s.overlay()->wheelVolume(arg);
            else if (verb == QLatin1String("drag")) {
                s.overlay()->volumeDragStart();
                s.overlay()->volumeDragUpdate(arg, 720);
                s.overlay()->volumeDragEnd();
            }
        }
        QCOMPARE(s.overlay()->volume(), volume);
        QCOMPARE(s.overlay()->volumeLabel(), label);
        // Four places have to agree after the last step: the overlay, its label, the preference
        // and the engine. The fallback of -1 is a volume no row expects, so a value that was never
        // saved fails.
        QCOMPARE(Preferences::getDouble(pref::kPlayerVolume).value_or(-1), volume);
        QCOMPARE(log_.volumes.last().toDouble(), volume);
    }

    void volumeOverlayHides900msAfterTheDrag()
    {
        auto& s = open(false);
        s.overlay()->volumeDragStart();
        QVERIFY(s.overlay()->volumeOverlayVisible());
        // 36 of the 360 that make the full range is a tenth, and down lowers: 100 - 10 = 90.
        s.overlay()->volumeDragUpdate(36, 720);
        QCOMPARE(s.overlay()->volume(), 90.0);
        // The 900 ms count from the end of the drag. The looks at 899 ms and 901 ms stand on
        // either side of the limit.
        s.overlay()->volumeDragEnd();
        Clock::advance(std::chrono::milliseconds(899));
        QVERIFY(s.overlay()->volumeOverlayVisible());
        Clock::advance(std::chrono::milliseconds(2));
        QVERIFY(!s.overlay()->volumeOverlayVisible());
    }

    // Casting: the volume still moves and is kept, but the engine stays silent.
    void castingKeepsTheEngineSilent()
    {
        auto& s = open(false);
        s.overlay()->setCasting(true);
        // Silence is sent as soon as casting starts, without waiting for the next volume change.
        QCOMPARE(log_.volumes.last(), QStringLiteral("0"));
        press(Qt::Key_Minus);
        s.overlay()->setVolume(70);
        press(Qt::Key_M);
        press(Qt::Key_M);
        // The steps so far give 95, then 70, then 0, then 70 again on unmuting. A drag of 36
        // upwards adds 10, which makes 80. Muting therefore remembers the volume the user sees,
        // not the 0 the engine was sent.
        s.overlay()->volumeDragUpdate(-36, 720);
        QCOMPARE(s.overlay()->volume(), 80.0);
        QCOMPARE(s.overlay()->volumeLabel(), QStringLiteral("80%"));
        QCOMPARE(Preferences::getDouble(pref::kPlayerVolume).value_or(-1), 80.0);
        // Every change above may send a volume to the engine, but each one sent has to be 0.
        for (const QString& v : std::as_const(log_.volumes))
            QCOMPARE(v, QStringLiteral("0"));
        s.overlay()->setCasting(false);
        // The kept volume goes out at once when casting ends; no further change is needed for the
        // sound to return.
        QCOMPARE(log_.volumes.last(), QStringLiteral("80"));
    }

    // Every property of the view that an action changes announces it through its own group's
    // signal: a value read again after the action differs only where its signal was raised.
    void changedPropertiesAreNotified_data()
    {
        QTest::addColumn<QString>("action");
        for (const char* action :
             {"volume", "mute", "hide controls", "scrub", "next item", "previous item", "position near the end",
              "dismiss card", "autoplay", "speed", "sleep", "casting", "display mode"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }
    void changedPropertiesAreNotified()
    {
        QFETCH(QString, action);
        // The middle item of three, so that both the next and the previous action have somewhere
        // to go.
        auto& s = open(false, 3, 1);
        setDuration(1'000'000);
        // The keys have to match the row names exactly. A name missing here would give an empty
        // function, and calling that throws.
        const QMap<QString, std::function<void()>> actions{
            {"volume", [&] { s.overlay()->setVolume(30); }},
            {"mute", [&] { s.overlay()->toggleMute(); }},
            {"hide controls", [&] { s.overlay()->toggleControls(); }},
            {"scrub", [&] { s.overlay()->scrubStart(0.5); }},
            {"next item", [&] { s.playNext(); }},
            {"previous item", [&] { s.playPrev(); }},
            {"position near the end", [&] { setPosition(960'000); }},
            {"dismiss card",
             [&] {
                 // 1000 - 960 = 40 s left puts the card up first, as there is nothing to dismiss
                 // before that.
                 setPosition(960'000);
                 s.overlay()->dismissNextCard();
             }},
            {"autoplay", [&] { s.menu()->toggleAutoplay(); }},
            {"speed", [&] { s.overlay()->setSpeed(1.5); }},
            {"sleep", [&] { s.overlay()->setSleepMinutesLeft(15); }},
            {"casting", [&] { s.overlay()->setCasting(true); }},
            {"display mode", [&] { s.overlay()->setDisplayMode(player_controls::Aspect16x9); }},
        };
        // The screen's properties and the overlay's, each against its own three signals.
        struct Watched {
            QObject* object;
            QMap<QByteArray, QVariant> before;
            // Signal spies can be neither copied nor moved. Held by pointer, they leave the struct
            // movable, which storing it in the vector needs.
            std::unique_ptr<QSignalSpy> playback, item, controls;
        };
        std::vector<Watched> watched;
        for (QObject* o : {static_cast<QObject*>(&s), static_cast<QObject*>(s.overlay())}) {
            Watched w{o,
                      {},
                      std::make_unique<QSignalSpy>(o, SIGNAL(playbackChanged())),
                      std::make_unique<QSignalSpy>(o, SIGNAL(itemChanged())),
                      std::make_unique<QSignalSpy>(o, SIGNAL(controlsChanged()))};
            // Counting from propertyOffset() takes in only the properties the class itself
            // declares, not those inherited from its base. The values are stored by name and read
            // before the action runs.
            const QMetaObject* meta = o->metaObject();
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
                w.before.insert(meta->property(i).name(), meta->property(i).read(o));
            watched.push_back(std::move(w));
        }
        // Runs only after both objects have been read and their spies are listening. An earlier
        // start would lose signals or take changed values for the old ones.
        actions.value(action)();
        int changed = 0;
        for (const Watched& w : watched) {
            const QMap<QByteArray, QSignalSpy*> spies{{"playbackChanged", w.playback.get()},
                                                      {"itemChanged", w.item.get()},
                                                      {"controlsChanged", w.controls.get()}};
            const QMetaObject* meta = w.object->metaObject();
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
                const QMetaProperty p = meta->property(i);
                // The property names its own signal, which picks the spy to ask. A property
                // without a signal, or with one outside the three groups, finds no spy and is
                // passed over.
                QSignalSpy* spy = spies.value(p.notifySignal().name());
                if (!spy || p.read(w.object) == w.before.value(p.name()))
                    continue;
                // Counts real differences, so a row whose action does nothing cannot pass merely
                // because there was nothing to compare.
                ++changed;
                QVERIFY2(!spy->isEmpty(), qPrintable(QStringLiteral("%1 changed without %2")
                                                         .arg(QString::fromLatin1(p.name()),
                                                              QString::fromLatin1(p.notifySignal().name()))));
            }
        }
        QVERIFY(changed > 0); // the row's action did change what the view shows
    }

    // The card follows position events, shown controls or not.
    void nextCardWithControlsHidden()
    {
        // Two items with the first one current: the card needs a following item to announce.
        auto& s = open(false, 2, 0);
        setDuration(1'000'000);
        s.overlay()->toggleControls();
        QVERIFY(!s.overlay()->controlsVisible());
        QSignalSpy changed(&s, &PlayerScreenState::playbackChanged);
        // 1000 - 950 = 50 s left is still too early for the card.
        setPosition(950'000);
        QVERIFY(!s.overlay()->showNextEpisodeCard());
        changed.clear();
        setPosition(960'000); // exactly 40 s left
        QVERIFY(s.overlay()->showNextEpisodeCard());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(s.overlay()->nextCardHeading(), QStringLiteral("Next episode in 40s"));
        changed.clear();
        // The signal has to come although the card was up already, since its heading counts down.
        // The seconds are cut, not rounded: 30.7 reads 30s.
        setPosition(969'300); // 30.7 s left
        QVERIFY(!changed.isEmpty());
        QCOMPARE(s.overlay()->nextCardHeading(), QStringLiteral("Next episode in 30s"));
        QCOMPARE(s.overlay()->nextEpisodeTitle(), QStringLiteral("Item 1"));

        s.overlay()->dismissNextCard();
        QVERIFY(!s.overlay()->showNextEpisodeCard());
        // 35 s left is well within the card's range, so only the dismissal keeps it away. Further
        // position events must not bring it back.
        setPosition(965'000);
        QVERIFY(!s.overlay()->showNextEpisodeCard());
        // Going away and back opens the item afresh, which ends the dismissal. The 990 - 960 = 30
        // s left then show the card again.
        s.playNext();
        s.playPrev();
        QCOMPARE(s.index(), 0);
        QTRY_VERIFY(s.hasError()); // the item opened again (and was refused again)
        setDuration(990'000);
        setPosition(960'000);
        QVERIFY(s.overlay()->showNextEpisodeCard());
    }

    void nextCard_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("shown");
        // The range is more than 0 and at most 40'000 ms: one millisecond above is too early, and
        // at the very end the card is gone again.
        QTest::newRow("40.001 s left") << false << 2 << 0 << qint64(40'001) << false;
        QTest::newRow("40 s left") << false << 2 << 0 << qint64(40'000) << true;
        QTest::newRow("at the end") << false << 2 << 0 << qint64(0) << false;
        QTest::newRow("last item") << false << 2 << 1 << qint64(10'000) << false;
        QTest::newRow("one item") << false << 1 << 0 << qint64(10'000) << false;
        // Has time left and a next item, so it is being live alone that rules the card out.
        QTest::newRow("live queue") << true << 3 << 0 << qint64(10'000) << false;
    }
    void nextCard()
    {
        QFETCH(bool, live);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(qint64, left);
        QFETCH(bool, shown);
        auto& s = open(live, count, index);
        setDuration(600'000);
        // Turns the row's time left into a position: 40'001 ms left of 600'000 is 559'999.
        setPosition(600'000 - left);
        QCOMPARE(s.overlay()->showNextEpisodeCard(), shown);
    }

    void formatDuration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("65 s") << qint64(65'000) << "01:05";
        QTest::newRow("59:59") << qint64(3'599'999) << "59:59";
        QTest::newRow("an hour") << qint64(3'725'000) << "1:02:05";
        // A time below zero is shown as zero, without a minus sign.
        QTest::newRow("negative") << qint64(-5) << "00:00";
    }
    void formatDuration()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(player_controls::formatDuration(ms), text);
    }

    void labels()
    {
        using namespace player_controls;
        // While the first flag is set, the label shows work under way: a plain text, or a
        // percentage once the second flag is set too, with 0.424 cut or rounded to 42%. With the
        // first flag off, the third gives Saved or Resume depending on the second, and with no
        // flag set the label invites a recording.
        QCOMPARE(recordLabel({true, false, false, 0}), QStringLiteral("Saving…"));
        QCOMPARE(recordLabel({true, true, false, 0.424}), QStringLiteral("42%"));
        QCOMPARE(recordLabel({false, true, true, 0}), QStringLiteral("Saved"));
        QCOMPARE(recordLabel({false, false, true, 0}), QStringLiteral("Resume"));
        QCOMPARE(recordLabel({}), QStringLiteral("Record"));
        // Normal speed has no label. Others keep at least one decimal and no needless zero after
        // it: 2.0x, 0.5x, 0.75x.
        QCOMPARE(speedLabel(1.0), QString());
        QCOMPARE(speedLabel(2.0), QStringLiteral("2.0x"));
        QCOMPARE(speedLabel(0.75), QStringLiteral("0.75x"));
        QCOMPARE(speedLabel(0.5), QStringLiteral("0.5x"));
        QCOMPARE(sleepLabel(-1), QStringLiteral("Sleep"));
        QCOMPARE(sleepLabel(45), QStringLiteral("Sleep 45m"));
        QCOMPARE(volumeIcon(0), QStringLiteral("muted"));
        // The steps begin at 34 and 67, and 33.9 is still low, so the value is not rounded to a
        // whole number first.
        QCOMPARE(volumeIcon(33.9), QStringLiteral("low"));
        QCOMPARE(volumeIcon(34), QStringLiteral("mid"));
        QCOMPARE(volumeIcon(67), QStringLiteral("high"));
        // A width without a height is no size, so nothing is shown; the language is added only as
        // a second part after the size.
        QCOMPARE(streamInfo(1920, std::nullopt, QString()), QString());
        QCOMPARE(streamInfo(1920, 1080, QString()), QStringLiteral("1920x1080"));
        QCOMPARE(streamInfo(1920, 1080, QStringLiteral("English")), QStringLiteral("1920x1080 • English"));
    }

    // Which tiles and transport buttons stand, and where Arrow Down lands.
    void bottomRow_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("focus");
        // Tiles are compared in order as well as by name. Recording needs a remote item on demand,
        // episodes and autoplay need more than one item, and next needs one after the current.
        // Focus lands on record where it stands and on tracks otherwise.
        QTest::newRow("movie") << "ftp://h/movie/u/p/1.mkv" << 1 << 0
                               << QStringList{"volume", "record", "tracks", "speed", "fit", "sleep"} << "record";
        QTest::newRow("episodes, first") << "ftp://h/series/u/p/1.mkv" << 3 << 0
                                         << QStringList{"volume", "episodes", "record",   "tracks", "speed",
                                                        "fit",    "sleep",    "autoplay", "next"}
                                         << "record";
        QTest::newRow("episodes, last") << "ftp://h/series/u/p/1.mkv" << 3 << 2
                                        << QStringList{"volume", "episodes", "record", "tracks",
                                                       "speed",  "fit",      "sleep",  "autoplay"}
                                        << "record";
        QTest::newRow("live queue") << "ftp://h/live/u/p/1.ts" << 2 << 0
                                    << QStringList{"volume", "episodes", "tracks",   "speed",
                                                   "fit",    "sleep",    "autoplay", "next"}
                                    << "tracks";
        QTest::newRow("local file") << "/tmp/none.mkv" << 1 << 0
                                    << QStringList{"volume", "tracks", "speed", "fit", "sleep"} << "tracks";
    }
    void bottomRow()
    {
        QFETCH(QString, url);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QStringList, tiles);
        QFETCH(QString, focus);
        // Builds its own player because the rows need other addresses than open() makes. All items
        // share the row's address, since the tiles depend on its kind, the count and the index.
        PlayerScreenState s;
        QList<PlayerItem> items;
        for (int i = 0; i < count; ++i)
            items << PlayerItem{QStringLiteral("E%1").arg(i), url, QString(), 0};
        s.setPlaylist(items);
        s.setProperty("startIndex", index);
        s.setProperty("url", url);
        s.initState();
        QStringList ids;
        // The tiles come as a list of maps; only their ids matter here.
        for (const QVariant& t : s.overlay()->bottomTiles())
            ids << t.toMap().value(QStringLiteral("id")).toString();
        QCOMPARE(ids, tiles);
        QCOMPARE(s.overlay()->bottomFocusTile(), focus);
        const bool live = url.contains(QLatin1String("/live/"));
        // The two kinds of queue shut each other out: several live items give channel buttons,
        // several on demand an episode queue, and a single item neither. Previous and next depend
        // on the index alone, with no wrapping at the ends.
        QCOMPARE(s.channelButtons(), live && count > 1);
        QCOMPARE(s.hasEpisodeQueue(), !live && count >= 2);
        QCOMPARE(s.prevEnabled(), index > 0);
        QCOMPARE(s.nextEnabled(), index < count - 1);
        // This player is not held in state_, so cleanup() would not dispose it; it has to happen
        // before s goes out of scope.
        s.dispose();
    }

    // The box has no position events to lean on while paused: it is worked out again as time passes.
    void programmeBoxFollowsTheClock()
    {
        auto service = std::make_shared<GuideService>();
        // Set up by hand because open() gives neither a service nor a stream id, and without them
        // there is no guide to show. Both go in before initState().
        state_ = std::make_unique<PlayerScreenState>();
        state_->setProperty("title", QStringLiteral("News channel"));
        state_->setProperty("url", itemUrl(true, 5));
        state_->setLiveStreamId(5);
        state_->setService(service.get());
        state_->initState();
        auto& s = *state_;
        // The guide is fetched by a coroutine, so the box may fill only after events have run.
        QTRY_VERIFY(!s.programmeBox().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(s.hasError(), 10000);
        setPlaying(true); // the panel goes, the overlay shows
        // Paused again, so the updates checked below can come only from the clock.
        setPlaying(false);
        QVERIFY(s.overlay()->controlsShown());
        QVariantMap box = s.programmeBox();
        QCOMPARE(box.value("nowTitle").toString(), QStringLiteral("News"));
        QCOMPARE(box.value("nowRange").toString(), QStringLiteral("19:30 - 20:30"));
        // 20:00 is 30 of the 60 minutes after 19:30.
        QCOMPARE(box.value("nowProgress").toDouble(), 0.5);
        QCOMPARE(box.value("nextTitle").toString(), QStringLiteral("Film"));
        QCOMPARE(box.value("nextAt").toString(), QStringLiteral("at 20:30"));

        QSignalSpy changed(&s, &PlayerScreenState::itemChanged);
        // At 20:45 the first programme is over and the second is 15 of its 60 minutes in, hence
        // 0.25. It is the last in the guide, so the box has no next entry at all rather than an
        // empty one.
        Clock::advance(std::chrono::minutes(45));
        // The signal matters as much as the values: a view reads the box again only when
        // itemChanged is raised.
        QVERIFY(!changed.isEmpty());
        box = s.programmeBox();
        QCOMPARE(box.value("nowTitle").toString(), QStringLiteral("Film"));
        QCOMPARE(box.value("nowProgress").toDouble(), 0.25);
        QVERIFY(!box.contains("nextTitle"));

        Clock::advance(std::chrono::hours(2)); // both in the past: no box, the live row keeps its title
        QVERIFY(s.programmeBox().isEmpty());
        QCOMPARE(s.liveTitle(), QStringLiteral("News"));
    }

    void seekRow()
    {
        auto& s = open(false);
        // With a duration of 0 there is nothing to divide by, and the slider has to rest at 0.
        setDuration(0);
        setPosition(0);
        QCOMPARE(s.overlay()->sliderValue(), 0.0);
        QCOMPARE(s.overlay()->timeText(), QStringLiteral("00:00 / 00:00"));
        setDuration(3'725'000);
        setPosition(65'000);
        QCOMPARE(s.overlay()->timeText(), QStringLiteral("01:05 / 1:02:05"));
        // While the slider is held, the text shows the place it points to and not the 65 s being
        // played: half of 3725 s is 1862.5 s, cut to 31:02.
        s.overlay()->scrubStart(0.5);
        QCOMPARE(s.overlay()->timeText(), QStringLiteral("31:02 / 1:02:05"));
        QCOMPARE(s.overlay()->sliderValue(), 0.5);
        // Letting go is what sends the seek. The text cuts the half second while the log rounds it
        // up, which is why 31:02, or 1862 s, stands beside 1863.
        s.overlay()->scrubEnd();
        QCOMPARE(log_.seeks.last(), qint64(1863)); // 1862.5 s
        QVERIFY(!s.overlay()->scrubbing());
    }

private:
    TestHome home_;
};

QTEST_MAIN(TstPlayerKeys) // the player listens to the GUI application's state
#include "tst_player_keys.moc"
