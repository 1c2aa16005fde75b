// The player's menus and toggles against the real engine (idle: the items' ftp:// URLs are never
// opened) on a moved Clock, with the dialogs answered through the UI host as a user would.
#include "base/pref_keys.h"
#include "nginx_server.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/clock.h"
#include "base/preferences.h"
#include "method_channel.h"
#include "player/mpv_names.h"
#include "screens/player/player_item_state.h"
#include "screens/player/player_menu.h"
#include "screens/player/player_resume.h"
#include "screens/player/player_screen.h"
#include "services/downloads/download_service.h"
#include "services/ui/ui_host.h"
#include "services/ui/window_service.h"
#include "services/user/favorites_service.h"
#include "services/user/watch_history.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using quendal::embedding::MethodChannel;
using quendal::embedding::MethodResult;

namespace {

// Drives one PlayerScreenState and records what its engine is sent: property writes as
// "name=value" in sets, seeks as whole milliseconds in seeks. The recording lambdas capture this,
// so a Player has to stay where it was built.
struct Player {
    std::unique_ptr<PlayerScreenState> s = std::make_unique<PlayerScreenState>();
    QStringList sets;
    QList<qint64> seeks;

    // urls must hold at least one entry, since item 0 supplies the screen's own title and URL.
    // Those values, the live id and the playlist are all set before initState(). The recorders are
    // connected after it, so whatever the engine sends during initState() is not recorded.
    explicit Player(const QStringList& urls, std::optional<qint64> liveId = std::nullopt, qint64 seriesId = 0,
                    qint64 startMs = 0)
    {
        QList<PlayerItem> items;
        for (int i = 0; i < urls.size(); ++i)
            items.append(PlayerItem{QStringLiteral("Item %1").arg(i), urls.at(i),
                                    QStringLiteral("http://i/%1.png").arg(i), seriesId});
        s->setProperty("title", items.at(0).title);
        s->setProperty("url", urls.at(0));
        s->setProperty("startPositionMs", startMs);
        s->setLiveStreamId(liveId);
        s->setPlaylist(items);
        s->initState();
        QObject::connect(s->engine(), &MpvEngine::propertySetSent, s.get(),
                         [this](const QString& n, const QString& v) { sets << n + QLatin1Char('=') + v; });
        // mpv takes seek targets in seconds, so the argument "45" is stored as 45000. Rounding
        // keeps a fraction such as 1.001 from losing a millisecond. value() gives an empty string
        // for a missing argument, so short commands pass through harmlessly.
        QObject::connect(s->engine(), &MpvEngine::commandSent, s.get(), [this](const QStringList& args) {
            if (args.value(0) == QLatin1String(mpv_names::kSeek))
                seeks << qint64(std::llround(args.value(1).toDouble() * 1000));
        });
        settle();
        // Drops the property writes made while starting up, so that a test can compare the
        // complete list of writes its own actions cause. The seeks are kept.
        sets.clear();
    }
    // The error state is the sign that an item has finished its start in this setup, so tests wait
    // for it after construction and after each queue move. A timeout returns from settle() only;
    // the caller carries on with the test already marked as failed.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 10000); }
    // Stands in for playback: pause, duration and position reports are fed in by hand because no
    // media is playing.
    void prop(const char* name, const QVariant& v) { s->engine()->injectProperty(QString::fromUtf8(name), v); }
    PlayerMenu& menu() { return *s->menu(); }
    // Returns the values written to one property, oldest first. The "=" is part of the prefix, so
    // a property whose name merely starts the same way does not match. For "speed=1.25" the cut is
    // at 5 + 1 = 6, which leaves "1.25".
    QStringList setsOf(const char* name) const
    {
        QStringList out;
        for (const QString& x : sets)
            if (x.startsWith(QString::fromUtf8(name) + QLatin1Char('=')))
                out << x.mid(int(qstrlen(name)) + 1);
        return out;
    }
};

// The dialogs the UI host opens, to be answered by the test.
struct Dialogs {
    // The three lists grow together, one entry for each opened dialog. They are never shortened,
    // so ids.size() is the number opened so far, including those already closed.
    QList<int> ids;
    QList<QUrl> urls;
    QList<QVariantMap> props;
    QMetaObject::Connection c;
    // The connection's context is the UI host, not this object, so it would outlive a Dialogs that
    // did not disconnect it and the lambda would write into destroyed lists.
    Dialogs()
    {
        c = QObject::connect(UiHost::instance(), &UiHost::dialogOpened, UiHost::instance(),
                             [this](int id, const QUrl& url, const QVariantMap& p, bool) {
                                 ids << id;
                                 urls << url;
                                 props << p;
                             });
    }
    ~Dialogs() { QObject::disconnect(c); }
    // Finishes the newest dialog. ids must not be empty, so tests first wait for the expected
    // ids.size().
    bool answer(const QVariant& result) { return UiHost::instance()->finishDialog(ids.last(), result); }
};

// Plays the native side of the window channel and gives the same reply to every call, whatever its
// method or arguments. The reply is read when the call arrives, so a test may change answer after
// construction.
struct FakeShell {
    MethodChannel channel{WindowService::kChannel};
    MethodResult answer = MethodResult::success(QVariant());
    FakeShell()
    {
        channel.setHandler(
            [this](const QString&, const QVariant&, quendal::embedding::MethodReply reply) { reply(answer); });
        WindowService::attach(&channel);
    }
    // The destructor body runs before the members are destroyed, so the service lets go of the
    // channel while it still exists.
    ~FakeShell() { WindowService::attach(nullptr); }
};

QString movieUrl(int id) { return QStringLiteral("ftp://h/movie/u/p/%1.mkv").arg(id); }

} // namespace

// Each test declares its TestHome before any Player, so the players are destroyed first and the
// home last. The screens work on process-wide services, which init() and cleanup() bring back to a
// known state around each test.
class TstPlayerMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the variable is in place before any engine is created.
    void initTestCase() { qputenv("QUENDAL_TEST_AO", "null"); }
    void init()
    {
        // Stored settings would otherwise leak between tests; autoplayToggle, for one, writes a
        // preference and counts on starting without it.
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
        UiHost::resetForTests();
        WindowService::resetForTests();
        // From here timers on Clock move only when a test calls advance(). The QTRY macros and
        // qWait() still run on real time, so four hours of countdown cost next to nothing.
        Clock::setManual(QDateTime::currentDateTime());
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so a manual clock never reaches the
        // next one.
        Clock::reset();
        UiHost::resetForTests();
    }

    // Four hours count down minute by minute and then leave the player.
    void sleepTimerRunsOut()
    {
        TestHome home;
        Player p({movieUrl(1)});
        QSignalSpy left(p.s.get(), &PlayerScreenState::popRequested);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep"));
        p.menu().setSleepTimer(240);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep 240m"));
        Clock::advance(60s);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep 239m"));
        // The loop makes 238 steps, minutes 2 to 239. With the single step before it, 239 of the
        // 240 minutes have passed and one is left.
        for (int minute = 2; minute < 240; ++minute)
            Clock::advance(60s);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep 1m"));
        // The last minute has begun but not ended, so the player must still be open.
        QCOMPARE(left.count(), 0);
        Clock::advance(60s);
        Clock::advance(200ms); // the leave step's own short wait
        QTRY_COMPARE(left.count(), 1);
    }

    // Choosing a time again must replace the running countdown, and choosing 0 must end it.
    void sleepTimerOffAndRestart()
    {
        TestHome home;
        Player p({movieUrl(1)});
        QSignalSpy left(p.s.get(), &PlayerScreenState::popRequested);
        p.menu().setSleepTimer(15);
        Clock::advance(10min);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep 5m"));
        p.menu().setSleepTimer(15); // chosen again: the full time again
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep 15m"));
        // Twenty minutes have now passed since the first 15 minute choice but only ten since the
        // second. Had the first countdown survived the restart, the player would have been left by
        // now.
        Clock::advance(10min);
        QCOMPARE(left.count(), 0);
        p.menu().setSleepTimer(0);
        QCOMPARE(p.menu().sleepLabel(), QStringLiteral("Sleep"));
        // Longer than the longest choice of 240 minutes, so any countdown still running would have
        // to expire here.
        Clock::advance(300min);
        // Lets queued events run first, so that a late pop request would be counted.
        QTest::qWait(20);
        QCOMPARE(left.count(), 0);
        QCOMPARE(p.menu().sleepRemainingSec(), 0);
    }

    // The dialog marks the running choice, keeps the keys idle while open, and a dismissal changes nothing.
    void sleepDialog()
    {
        TestHome home;
        Player p({movieUrl(1)});
        Dialogs d;
        p.menu().setSleepTimer(45);
        p.menu().showSleepTimerDialog();
        QTRY_COMPARE(d.ids.size(), 1);
        // The player keeps its own flag for this dialog, unlike the display mode dialog, where
        // modalOpen() stays false.
        QVERIFY(p.menu().modalOpen());
        QCOMPARE(d.props.last().value("title").toString(), QStringLiteral("Sleep Timer"));
        QCOMPARE(
            d.props.last().value("options").toStringList(),
            (QStringList{"Off", "15 min", "30 min", "45 min", "60 min", "90 min", "2 hours", "3 hours", "4 hours"}));
        // An index into the options, not minutes: Off is 0, 15 min is 1, 30 min is 2 and 45 min is
        // 3.
        QCOMPARE(d.props.last().value("current").toInt(), 3);
        QVERIFY(UiHost::instance()->dismissDialog(d.ids.last()));
        QTRY_VERIFY(!p.menu().modalOpen());
        QCOMPARE(p.menu().sleepMinutes(), 45);

        p.menu().showSleepTimerDialog();
        QTRY_COMPARE(d.ids.size(), 2);
        // Index 8 is "4 hours", which has to arrive as 240 minutes.
        QVERIFY(d.answer(8));
        QTRY_COMPARE(p.menu().sleepMinutes(), 240);
        QVERIFY(!p.menu().modalOpen());
    }

    // Six presses go once round all speeds and end at normal speed, whose label is empty.
    void speedCycle()
    {
        TestHome home;
        Player p({movieUrl(1), movieUrl(2)});
        QStringList labels;
        for (int i = 0; i < 6; ++i) {
            p.menu().cycleSpeed();
            labels << p.menu().speedLabel();
        }
        QCOMPARE(labels, (QStringList{"1.25x", "1.5x", "2.0x", "0.5x", "0.75x", ""}));
        // The engine gets plain numbers, so "2.0x" is sent as "2" and the empty label as "1".
        // Comparing the whole list also proves that each press writes the speed exactly once.
        QTRY_COMPARE(p.setsOf(mpv_names::kSpeed), (QStringList{"1.25", "1.5", "2", "0.5", "0.75", "1"}));
        // The speed index stays across a queue move.
        p.menu().cycleSpeed();
        p.s->playNext();
        p.settle();
        // One more press after the full round selects 1.25x, which is index 3; the slower 0.5 and
        // 0.75 and normal speed come before it.
        QCOMPARE(p.menu().speedIndex(), 3);
    }

    // Each row gives a mode and the three engine properties it must leave behind. An aspect of -1
    // means that no ratio is forced.
    void displayMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("keepaspect");
        QTest::addColumn<double>("panscan");
        QTest::addColumn<double>("aspect");
        QTest::newRow("Normal") << 0 << true << 0.0 << -1.0;
        // Full is the one mode that gives up the picture's proportions, so it stretches to the
        // window.
        QTest::newRow("Full") << 1 << false << 0.0 << -1.0;
        // Zoom keeps the proportions and fills the window by cropping, hence the full panscan.
        QTest::newRow("Zoom") << 2 << true << 1.0 << -1.0;
        QTest::newRow("4:3") << 3 << true << 0.0 << 4.0 / 3.0;
        QTest::newRow("16:9") << 4 << true << 0.0 << 16.0 / 9.0;
        QTest::newRow("2.35:1") << 5 << true << 0.0 << 2.35;
    }
    // Starting from a different mode matters because a property left over from it, such as the
    // forced 2.35 ratio before Normal, has to be undone by the new choice.
    void displayMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, keepaspect);
        QFETCH(double, panscan);
        QFETCH(double, aspect);
        TestHome home;
        Player p({movieUrl(1)});
        Dialogs d;
        p.menu().setDisplayMode(mode == 0 ? 5 : 0); // start from another mode
        p.menu().cycleAspect();
        QTRY_COMPARE(d.ids.size(), 1);
        QCOMPARE(d.props.last().value("title").toString(), QStringLiteral("Display Mode"));
        QVERIFY(!p.menu().modalOpen()); // the dialog's own route keeps the keys idle
        QVERIFY(d.answer(mode));
        QTRY_COMPARE(p.menu().displayMode(), mode);
        // What the engine holds afterwards, read back from it.
        QTRY_VERIFY(p.setsOf(mpv_names::kVideoAspectOverride).size() == 2);
        // Reading starts only after two ratio writes were seen, one from the starting mode and one
        // from the dialog's answer. An earlier read could return the starting mode's values.
        const auto keep = waitTask(p.s->engine()->getProperty(QString::fromUtf8(mpv_names::kKeepaspect)));
        const auto pan = waitTask(p.s->engine()->getProperty(QString::fromUtf8(mpv_names::kPanscan)));
        const auto ratio = waitTask(p.s->engine()->getProperty(QString::fromUtf8(mpv_names::kVideoAspectOverride)));
        QVERIFY2(keep.ok() && pan.ok() && ratio.ok(), qPrintable(keep.message + pan.message + ratio.message));
        QCOMPARE(keep.value.toBool(), keepaspect);
        QCOMPARE(pan.value.toDouble(), panscan);
        // The ratio passes through the engine, so 16/9 is compared with a tolerance instead of
        // exactly.
        QVERIFY2(qAbs(ratio.value.toDouble() - aspect) < 0.001, qPrintable(ratio.value.toString()));
        // Only modes 3 to 5 force a ratio; for the others aspectRatio() is not positive.
        QCOMPARE(p.menu().aspectRatio() > 0, mode >= 3);
    }

    // Choosing from the list follows the queue-move rules: the item left is written at its own
    // position, no resume or keep-guard is carried over, and the old write lands on nothing.
    void episodeList()
    {
        TestHome home;
        // The last argument asks for a start at 45 seconds.
        Player p({movieUrl(1), movieUrl(2), movieUrl(3)}, std::nullopt, 0, 45000);
        Dialogs d;
        p.prop(mpv_names::kPause, false);
        p.prop(mpv_names::kDuration, 2400.0);
        // The start position is applied as a seek once playback and a duration have been reported.
        // This also shows that the resume is used up before the queue moves.
        QTRY_COMPARE(p.seeks, QList<qint64>{45000});
        // Moves the first item on to 60 s, so the saved position can be told apart from the 45 s
        // start.
        p.prop(mpv_names::kTimePos, 60.0);
        p.menu().showPlaylist();
        QTRY_COMPARE(d.ids.size(), 1);
        QCOMPARE(d.props.last().value("titles").toStringList(), (QStringList{"Item 0", "Item 1", "Item 2"}));
        QCOMPARE(d.props.last().value("current").toInt(), 0);
        QVERIFY(d.answer(2));
        QTRY_COMPARE(p.s->index(), 2);
        p.settle();
        // Gives a late write for the old item time to land before the history is read.
        QTest::qWait(50);
        const auto history = waitTask(WatchHistory::getHistory());
        // A single entry, for the item that was left: neither the skipped Item 1 nor the newly
        // chosen Item 2 may have been written.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.at(0).url, movieUrl(1));
        QCOMPARE(history.at(0).positionMs, 60000);
        // The save bookkeeping starts again from 0 for the new item, not from the old item's
        // 60000.
        QCOMPARE(p.s->resume().lastSavedPosition(), 0);
        // The new item restarting near 0 is not pushed back to the old place.
        p.prop(mpv_names::kDuration, 1800.0);
        p.prop(mpv_names::kTimePos, 1.0);
        QTest::qWait(20);
        // Still only the first item's seek. A guard carried over would have answered the position
        // of 1 s with a second one.
        QCOMPARE(p.seeks, QList<qint64>{45000});
        // Choosing the playing entry opens it again; a dismissal moves nothing.
        p.menu().showPlaylist();
        QTRY_COMPARE(d.ids.size(), 2);
        QCOMPARE(d.props.last().value("current").toInt(), 2);
        QVERIFY(UiHost::instance()->dismissDialog(d.ids.last()));
        QTest::qWait(20);
        QCOMPARE(p.s->index(), 2);
    }

    // A pending resume does not follow the user to the chosen entry.
    void episodeListDropsPendingResume()
    {
        TestHome home;
        Player p({movieUrl(1), movieUrl(2)}, std::nullopt, 0, 45000);
        // The move happens before any duration is reported, so the 45 s start has not been used
        // yet.
        p.menu().playFromList(1);
        p.settle();
        // The same two reports that set off the resume seek in episodeList; here they must cause
        // none.
        p.prop(mpv_names::kPause, false);
        p.prop(mpv_names::kDuration, 2400.0);
        QTest::qWait(20);
        QVERIFY(p.seeks.isEmpty());
    }

    // Favourites carry the catalogue's ids, which in a merged catalogue differ from the URL's.
    void favoriteIds_data()
    {
        // An id of 0 in the last but one column means that no favourite can be made, and kind is
        // then empty. moveTo says whether the queue moves on before the press.
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<qint64>("liveId");
        QTest::addColumn<qint64>("seriesId");
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("kind");
        // The URL holds 7, but the favourite must be stored under 50000007.
        QTest::newRow("live, second playlist")
            << QStringList{"ftp://h/live/u/p/7.ts"} << 50000007LL << 0LL << 0 << 50000007LL << "live";
        // The series is the favourite, not the episode, so the 1234 in the URL must not be used.
        QTest::newRow("episode: its series")
            << QStringList{"ftp://h/series/u/p/1234.mkv"} << 0LL << 100000042LL << 0 << 100000042LL << "series";
        QTest::newRow("movie: the number in its URL")
            << QStringList{movieUrl(99)} << 0LL << 0LL << 0 << 99LL << "movie";
        QTest::newRow("local recording") << QStringList{"/tmp/0123456789abcdef.mkv"} << 0LL << 0LL << 0 << 0LL << "";
        // The live id belongs to the first URL only. After moving to channel 8 no catalogue id is
        // known, so nothing is offered rather than channel 7 being saved by mistake.
        QTest::newRow("live queue, another channel")
            << QStringList{"ftp://h/live/u/p/7.ts", "ftp://h/live/u/p/8.ts"} << 50000007LL << 0LL << 1 << 0LL << "";
    }
    void favoriteIds()
    {
        QFETCH(QStringList, urls);
        QFETCH(qint64, liveId);
        QFETCH(qint64, seriesId);
        QFETCH(int, moveTo);
        QFETCH(qint64, id);
        QFETCH(QString, kind);
        TestHome home;
        // A liveId of 0 in the table stands for no live id at all.
        Player p(urls, liveId ? std::optional(liveId) : std::nullopt, seriesId);
        if (moveTo) {
            p.s->playNext();
            p.settle();
        }
        QCOMPARE(p.menu().favoriteAvailable(), id != 0);
        // Pressed even when no favourite is available, to show that the toggle itself refuses and
        // not just the menu.
        p.menu().togglePlayerFavorite();
        if (id == 0) {
            // There is no signal for something that does not happen, so a wrong write is given
            // time to reach the store.
            QTest::qWait(50);
            QVERIFY(waitTask(FavoritesService::getAll()).isEmpty());
            QVERIFY(!p.s->itemState()->isFavorite());
            return;
        }
        QTRY_VERIFY(p.s->itemState()->isFavorite());
        const auto all = waitTask(FavoritesService::getAll());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).id, id);
        QCOMPARE(all.at(0).type, kind);
        QCOMPARE(all.at(0).name, QStringLiteral("Item 0"));
        QCOMPARE(all.at(0).icon.value_or(QString()), QStringLiteral("http://i/0.png"));
        // The next screen reads the same id back; the raw URL id is not what it looks for.
        Player again(urls, liveId ? std::optional(liveId) : std::nullopt, seriesId);
        QTRY_VERIFY(again.s->itemState()->isFavorite());
        again.menu().togglePlayerFavorite();
        QTRY_VERIFY(!again.s->itemState()->isFavorite());
        QTRY_VERIFY(waitTask(FavoritesService::getAll()).isEmpty());
    }

    void autoplayToggle()
    {
        TestHome home;
        Player p({movieUrl(1), movieUrl(2)});
        // The preference was removed in init(), so this is the default, on.
        QTRY_VERIFY(p.s->autoplayNext());
        p.menu().toggleAutoplay();
        QVERIFY(!p.s->autoplayNext());
        // Each toggle is written through at once, so the stored value is checked without waiting.
        QCOMPARE(Preferences::getBool(pref::kAutoplayNextEpisode), std::optional<bool>(false));
        p.menu().toggleAutoplay();
        QCOMPARE(Preferences::getBool(pref::kAutoplayNextEpisode), std::optional<bool>(true));
    }

    // Record: the notice until accepted once, then start, pause and resume of the transfer.
    void record()
    {
        TestHome home;
        ProbeTarget probe;
        Player p({movieUrl(5)});
        Dialogs d;
        p.menu().saveForLater();
        QTRY_COMPARE(d.ids.size(), 1);
        QCOMPARE(d.props.last().value("title").toString(), QStringLiteral("Local Recording"));
        QCOMPARE(d.props.last().value("buttons").toStringList(), (QStringList{"Cancel", "Accept"}));
        // The answer is the button's index: 0 is Cancel, 1 is Accept.
        QVERIFY(d.answer(0));
        QTest::qWait(20);
        QVERIFY(!p.s->itemState()->downloadActive());
        // Cancelling must not count as having seen the notice, or the next press would start a
        // transfer without consent.
        QVERIFY(!waitTask(DownloadService::hasShownDisclaimer()));

        p.menu().saveForLater();
        QTRY_COMPARE(d.ids.size(), 2); // shown again after a cancel
        QVERIFY(d.answer(1));
        QTRY_VERIFY(p.s->itemState()->downloadActive());
        QVERIFY(waitTask(DownloadService::hasShownDisclaimer()));
        // Accepting goes straight on to the transfer; no further press is needed to get the saved
        // entry.
        const auto saved = waitTask(DownloadService::getDownloads());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).type, QStringLiteral("movie"));
        QCOMPARE(saved.at(0).title, QStringLiteral("Item 0"));

        p.menu().saveForLater(); // running: pause
        QTRY_VERIFY(p.s->itemState()->downloadPaused());
        QVERIFY(!p.s->itemState()->downloadActive());
        p.menu().saveForLater(); // paused: resume
        QTRY_VERIFY(p.s->itemState()->downloadActive());
        QVERIFY(!p.s->itemState()->downloadPaused());
        // Still the two dialogs from before: once accepted, the notice does not come back for
        // pause or resume.
        QCOMPARE(d.ids.size(), 2);
        // The service outlives the test, so the running transfer is removed and waited for here
        // instead of carrying on into the next test.
        waitTask(DownloadService::deleteAll());
        QTRY_COMPARE(DownloadService::activeCount(), 0);
    }

    // A paused transfer whose saved entry has gone: the press does nothing.
    void recordPausedEntryGone()
    {
        TestHome home;
        Player p({movieUrl(6)});
        // Publishes a paused state without saving any entry. The id is derived from the URL being
        // played, which is how the screen recognises the progress as its own.
        DownloadProgress paused;
        paused.id = DownloadService::idFromUrl(movieUrl(6));
        paused.paused = true;
        DownloadService::progressStream()->publish(paused);
        QTRY_VERIFY(p.s->itemState()->downloadPaused());
        p.menu().saveForLater();
        QTest::qWait(50);
        // Still paused and not active: without a saved entry there is nothing to resume, and the
        // press must not start a new transfer either.
        QVERIFY(p.s->itemState()->downloadPaused());
        QVERIFY(!p.s->itemState()->downloadActive());
    }

    void recordRefusedAndLive()
    {
        TestHome home;
        // With the notice already accepted, a press goes directly to the decision whether the
        // stream can be saved.
        waitTask(DownloadService::markDisclaimerShown());
        const auto before = waitTask(DownloadService::getDownloads()).size(); // the list is the process's
        Player live({QStringLiteral("ftp://h/live/u/p/9.ts")});
        live.menu().saveForLater();
        QTest::qWait(50);
        QVERIFY(!live.s->itemState()->downloadActive());
        QCOMPARE(waitTask(DownloadService::getDownloads()).size(), before);

        // The path is that of a movie, so it is the playlist extension that leads to the refusal.
        Player hls({QStringLiteral("ftp://h/movie/u/p/9.m3u8")});
        // Created just before the press, so that only a message from this press ends the wait.
        QSignalSpy shown(UiHost::instance(), &UiHost::snackChanged);
        hls.menu().saveForLater();
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(UiHost::instance()->snackText(),
                 QStringLiteral("This stream is a live playlist and cannot be saved for offline viewing."));
        QVERIFY(!hls.s->itemState()->downloadActive());
    }

    // The shell's reply decides the message. "none" and a failed call share one text, so the user
    // sees no difference between them.
    void externalDisplay_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("snack");
        QTest::newRow("moved") << QVariant("moved") << false
                               << QString::fromUtf8("Moved to the TV \u2014 press F for fullscreen.");
        QTest::newRow("mirrored") << QVariant("mirrored") << false
                                  << QString::fromUtf8(
                                         "Your screen is mirrored \u2014 the TV already shows the video.");
        QTest::newRow("none") << QVariant("none") << false << "No external display (TV) detected. Connect one first.";
        QTest::newRow("failure") << QVariant() << true << "No external display (TV) detected. Connect one first.";
    }
    void externalDisplay()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, fails);
        QFETCH(QString, snack);
        TestHome home;
        // Declared before the Player, so the channel is still attached while the player is being
        // destroyed.
        FakeShell shell;
        // In the failure row the answer column goes unused; the shell replies with an error in
        // place of a value.
        shell.answer =
            fails ? MethodResult::error(QStringLiteral("boom"), QStringLiteral("no")) : MethodResult::success(answer);
        Player p({movieUrl(1)});
        QSignalSpy shown(UiHost::instance(), &UiHost::snackChanged);
        p.menu().playOnExternalDisplay();
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(UiHost::instance()->snackText(), snack);
    }
};

// Runs each test, or each row of its data table, between its own init() and cleanup(). The class
// with Q_OBJECT is declared in a .cpp file, so moc's output has to be included after it.
QTEST_MAIN(TstPlayerMenu)
#include "tst_player_menu.moc"
