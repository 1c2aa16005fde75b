// The player driven from a phone and mirrored to a cast device, on the real engine (vo and ao null),
// with recording stand-ins for the phone host and the cast transports.
#include "base/pref_keys.h"
#include "castv2_peer.h"
#include "fake_cast_receiver.h"
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"
#include "ui_scene.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/preferences.h"
#include "screens/player/cast_picker.h"
#include "screens/player/player_launch.h"
#include "screens/player/player_pip.h"
#include "screens/player/player_remote.h"
#include "screens/player/player_screen.h"
#include "services/cast/cast_sender.h"
#include "services/cast/cast_service.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_host.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// What both transports were asked, in order, one line per call.
struct Calls {
    QStringList log;
    QString failCast, failRecast; // thrown when set
    // Each discovery has its own switch, so a test can break one search and still see what the
    // other one finds.
    bool failCastDiscovery = false, failDlnaDiscovery = false;
};

// Called from coroutine bodies, so the exception is kept in the returned task and reaches whoever
// awaits it, not the caller at the moment of the call.
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Answers like a Cast device without a network. It holds only a reference to the test's Calls, so
// that object must outlive the transport; init() assigns a fresh value into the same object and
// the reference stays valid.
class RecordingCast : public CastTransport {
public:
    explicit RecordingCast(Calls& c) : c_(c) {}
    // Leaves no line in the log, so a search does not disturb a test that compares the calls made
    // to a device.
    QCoro::Task<QList<CastDevice>> discover() override
    {
        if (c_.failCastDiscovery)
            fail(QStringLiteral("mdns down"));
        co_return QList<CastDevice>{{QStringLiteral("Den"), QStringLiteral("c1")},
                                    {QStringLiteral("Kitchen"), QStringLiteral("c2")}};
    }
    QCoro::Task<CastSession> castUrl(CastDevice d, QString image, bool live, QString title, QString url,
                                     double start) override
    {
        c_.log
            << QStringLiteral("cast:castUrl %1|%2|%3|%4|%5|%6").arg(d.name, image).arg(live).arg(title, url).arg(start);
        if (!c_.failCast.isEmpty())
            fail(c_.failCast);
        co_return CastSession{QStringLiteral("s1")};
    }
    // Takes no device: it changes what the open session plays. An item without an icon leaves the
    // first field empty, as in "cast:recast |0|Second|url".
    QCoro::Task<> recast(QString image, bool live, QString title, QString url) override
    {
        c_.log << QStringLiteral("cast:recast %1|%2|%3|%4").arg(image).arg(live).arg(title, url);
        if (!c_.failRecast.isEmpty())
            fail(c_.failRecast);
        co_return;
    }
    QCoro::Task<> play() override
    {
        c_.log << QStringLiteral("cast:play");
        co_return;
    }
    QCoro::Task<> pause() override
    {
        c_.log << QStringLiteral("cast:pause");
        co_return;
    }
    QCoro::Task<> seek(qint64 ms) override
    {
        c_.log << QStringLiteral("cast:seek %1").arg(ms);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        c_.log << QStringLiteral("cast:stop");
        co_return;
    }

private:
    Calls& c_;
};

// The same recording for a DLNA renderer, in the same log, so a test sees the order of calls
// across both transports and notices when the wrong one was asked.
class RecordingDlna : public DlnaTransport {
public:
    explicit RecordingDlna(Calls& c) : c_(c) {}
    QCoro::Task<QList<DlnaDevice>> discover() override
    {
        if (c_.failDlnaDiscovery)
            fail(QStringLiteral("ssdp down"));
        co_return QList<DlnaDevice>{{QStringLiteral("Living room"), QStringLiteral("http://127.0.0.1:1/d.xml")}};
    }
    // Has neither image nor live flag, but carries the duration after the position, both in
    // seconds.
    QCoro::Task<> castUrl(DlnaDevice d, QString title, QString url, double position, double duration) override
    {
        c_.log << QStringLiteral("dlna:castUrl %1|%2|%3|%4|%5").arg(d.name, title, url).arg(position).arg(duration);
        if (!c_.failCast.isEmpty())
            fail(c_.failCast);
        co_return;
    }
    QCoro::Task<> recast(QString title, QString url) override
    {
        c_.log << QStringLiteral("dlna:recast %1|%2").arg(title, url);
        if (!c_.failRecast.isEmpty())
            fail(c_.failRecast);
        co_return;
    }
    QCoro::Task<> play() override
    {
        c_.log << QStringLiteral("dlna:play");
        co_return;
    }
    QCoro::Task<> pause() override
    {
        c_.log << QStringLiteral("dlna:pause");
        co_return;
    }
    QCoro::Task<> seek(qint64 ms) override
    {
        c_.log << QStringLiteral("dlna:seek %1").arg(ms);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        c_.log << QStringLiteral("dlna:stop");
        co_return;
    }

private:
    Calls& c_;
};

// An already finished task, for a handler that must return one but has nothing to wait for.
QCoro::Task<void> nothing() { co_return; }

} // namespace

// Each case starts a real player, waits until it plays, clears the recordings, acts once and then
// reads what reached the engine, the cast transports, the phone or the snack bar. init() and
// cleanup() swap the process-wide hooks in and out around it, so cases must not keep a player
// beyond their own scope.
class TstPlayerRemote : public QObject {
    Q_OBJECT

    // The root navigator, without a view, and the phone's router on it.
    std::unique_ptr<Navigator> navigator_;
    // Replaced by init() for every case along with the navigator it is built on; a pointer kept
    // from an earlier case must not be used.
    RemoteCommandRouter* router_ = nullptr;

    // Sends a command as the phone would and does not wait for its task, so the effects of a
    // command that go through the engine have to be polled for.
    void send(const QString& type) { async::detached(router_->dispatch(RemoteMessage{type})); }

    // Builds a player on a queue of two: the given path, and a second film without an icon for the
    // moves to the next item. The title has the form "channel - programme", and the cast tests
    // expect only "News HD" to reach a device. The caller owns the state and should dispose it or
    // let it go before the case ends.
    std::unique_ptr<PlayerScreenState> start(const QString& path = QStringLiteral("/movie/u/p/1.mkv"))
    {
        auto s = std::make_unique<PlayerScreenState>();
        s->setProperty("title", QStringLiteral("News - News HD"));
        s->setProperty("url", media_.url(path).toString());
        s->setPlaylist(
            {PlayerItem{QStringLiteral("News - News HD"), media_.url(path).toString(), QStringLiteral("http://i/1.png"),
                        0},
             PlayerItem{QStringLiteral("Second"), media_.url(QStringLiteral("/movie/u/p/2.mkv")).toString(), {}, 0}});
        // Connected before initState(), so an engine made there is recorded from its start, and an
        // engine that replaces it is hooked up as well. The lambda takes the raw pointer because
        // the unique_ptr itself moves out to the caller.
        connect(s.get(), &PlayerScreenState::engineChanged, this, [this, raw = s.get()] {
            if (auto* e = raw->engine()) {
                connect(e, &MpvEngine::propertySetSent, this,
                        [this](const QString& n, const QString& v) { sets_ << n + QLatin1Char('=') + v; });
                connect(e, &MpvEngine::commandSent, this,
                        [this](const QStringList& args) { commands_ << args.join(QLatin1Char(' ')); });
            }
        });
        s->initState();
        return s;
    }

    // A position above 200 ms shows that the clock really runs; the playing flag alone could be
    // set before the first frames. The null check has to come first, since the later terms use the
    // engine.
    static bool playingAndMoving(PlayerScreenState& s)
    {
        return s.engine() && s.playing() && !s.engine()->paused() && s.positionMs() > 200;
    }

    // Opens sessions directly at the services, past the player, so the player's own reactions to a
    // cast (the mute, the snack) do not come from here. The text is searched, not compared:
    // "cast+dlna" opens Cast first and then DLNA, and an empty text opens nothing.
    void castWith(const QString& sessions)
    {
        if (sessions.contains(QLatin1String("cast"))) {
            auto opening = CastService::castUrl({QStringLiteral("Den"), QStringLiteral("c1")}, {}, false, {}, {}, 0);
            async::detached(std::move(opening));
        }
        if (sessions.contains(QLatin1String("dlna"))) {
            auto opening = DlnaService::castUrl({QStringLiteral("Living room"), {}}, {}, {}, 0, 0);
            async::detached(std::move(opening));
        }
        // The recording transports do not suspend, so the opening calls are already logged and are
        // dropped here; what is left afterwards was caused by the test's own step.
        calls_.log.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first player exists, so that no engine of this run opens a real audio
        // output.
        qputenv("QUENDAL_TEST_AO", "null");
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie);
        media_.serve(QStringLiteral("/movie/u/p/2.mkv"), movie);
        // The same film under a live path: the tests need a stream that the player takes for live
        // by its URL alone, yet with a known picture and length.
        media_.serve(QStringLiteral("/live/u/p/5.mkv"), movie);
    }

    // Brings the process-wide state back to a known start. It has to run before start(), because a
    // player puts its command handler into the router made here.
    void init()
    {
        // Engines of the case before may still be shutting down; they are waited out so that two
        // cases do not play at once.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
        // A volume stored by one row would carry over into the next, and the rows that store none
        // count on there being none.
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
        // Clears the failure switches along with the log, in place, because the transports refer
        // to this very object.
        calls_ = {};
        CastService::setTransport(std::make_unique<RecordingCast>(calls_));
        DlnaService::setTransport(std::make_unique<RecordingDlna>(calls_));
        pushes_.clear();
        // The sink is a process-wide slot returned by reference. The lambda captures the test
        // object, so cleanup() empties the slot again.
        RemoteHost::stateSink() = [this](const QVariantMap& m) { pushes_ << m; };
        sets_.clear();
        commands_.clear();
        // A snack or log line left over from an earlier case could satisfy a later wait on the
        // same text, such as "Casting to Den".
        UiHost::resetForTests();
        AppLog::clear();
        navigator_ = std::make_unique<Navigator>();
        navigator_->attach(nullptr);
        router_ = new RemoteCommandRouter(navigator_.get());
    }

    // Runs after the case's local player is gone. It removes the hooks that point into this
    // object: the state sink and the two transports that write to calls_.
    void cleanup()
    {
        navigator_.reset();
        RemoteHost::stateSink() = nullptr;
        CastService::setTransport(nullptr);
        DlnaService::setTransport(nullptr);
    }

    void commandsDriveThePlayer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("volumeSetting"); // < 0: none stored
        QTest::addColumn<QString>("expectedSet");  // a property set the command makes, "" for none
        QTest::addColumn<double>("seekMin");       // seconds; < 0: no seek expected
        QTest::addColumn<double>("seekMax");
        QTest::addColumn<bool>("pauses");
        QTest::addColumn<int>("index");            // the queue index afterwards
        QTest::addColumn<bool>("pops");
        QTest::addColumn<QString>("routed");       // what reached the command router

        // The phone has two buttons for the same action, so both rows expect the same property set
        // and the same pause.
        QTest::newRow("play_pause") << "play_pause" << -1.0 << "pause=yes" << -1.0 << -1.0 << true << 0 << false << "";
        QTest::newRow("ok") << "ok" << -1.0 << "pause=yes" << -1.0 << -1.0 << true << 0 << false << "";
        // The movie is 6 s long: back from any point lands on 0; forward goes past the end.
        QTest::newRow("seek_backward near the start")
            << "seek_backward" << -1.0 << "" << 0.0 << 0.0 << false << 0 << false << "";
        // The target is not cut to the film's length. Playback is somewhere between 0.2 s and the
        // end at 6 s, so a step of 30 s gives 30.2 to 36, inside the range with a little room.
        QTest::newRow("seek_forward past the end")
            << "seek_forward" << -1.0 << "" << 30.0 << 37.0 << false << 0 << false << "";
        // The step is 5 from the stored setting: 50 becomes 55 here and 45 in the next row.
        QTest::newRow("volume_up") << "volume_up" << 50.0 << "volume=55" << -1.0 << -1.0 << false << 0 << false << "";
        QTest::newRow("volume_down") << "volume_down" << 50.0 << "volume=45" << -1.0 << -1.0 << false << 0 << false
                                     << "";
        // 100 plus 5 is held at 100, and the row still expects the property to be sent, not
        // skipped as unchanged.
        QTest::newRow("volume_up at the top")
            << "volume_up" << 100.0 << "volume=100" << -1.0 << -1.0 << false << 0 << false << "";
        QTest::newRow("mute") << "mute" << 70.0 << "volume=0" << -1.0 << -1.0 << false << 0 << false << "";
        // The queue of start() has two items, so the move from index 0 ends at 1.
        QTest::newRow("next") << "next" << -1.0 << "" << -1.0 << -1.0 << false << 1 << false << "";
        QTest::newRow("stop") << "stop" << -1.0 << "" << -1.0 << -1.0 << false << 0 << true << "";
        QTest::newRow("home goes to the router")
            << "home" << -1.0 << "" << -1.0 << -1.0 << false << 0 << false << "home";
        QTest::newRow("text goes to the router")
            << "text" << -1.0 << "" << -1.0 << -1.0 << false << 0 << false << "text";
    }
    // Each column is checked only where the row gives it a meaning: an empty set, a negative seek
    // or a false flag skips its check. The queue index and the routed types are compared for every
    // row.
    void commandsDriveThePlayer()
    {
        QFETCH(QString, command);
        QFETCH(double, volumeSetting);
        QFETCH(QString, expectedSet);
        QFETCH(double, seekMin);
        QFETCH(double, seekMax);
        QFETCH(bool, pauses);
        QFETCH(int, index);
        QFETCH(bool, pops);
        QFETCH(QString, routed);
        if (volumeSetting >= 0)
            Preferences::setDouble(pref::kPlayerVolume, volumeSetting);
        auto s = start();
        QStringList routedTypes;
        // Takes the place of the router's own handling for commands the player does not know, so
        // "home" is only noted down and does not navigate.
        s->remote().others = [&](RemoteMessage m) {
            routedTypes << m.type;
            return nothing();
        };
        QSignalSpy popped(s.get(), &PlayerScreenState::popRequested);
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        // Opening the item sets properties of its own; without the clear, one of those could pass
        // for the command's effect.
        sets_.clear();
        commands_.clear();

        send(command);

        if (!expectedSet.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(sets_.contains(expectedSet), qPrintable(sets_.join(',')), 5000);
        if (seekMin >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!commands_.filter(QStringLiteral("seek ")).isEmpty(), 5000);
            // The second word of the command is the target in seconds: a line starting "seek 33.4"
            // gives 33.4.
            const double target = commands_.filter(QStringLiteral("seek ")).constFirst().section(' ', 1, 1).toDouble();
            QVERIFY2(target >= seekMin && target <= seekMax, qPrintable(QString::number(target)));
        }
        if (pauses) {
            // Only the engine's side is waited for. Once it reports the pause, the player's own
            // flag must already agree.
            QTRY_VERIFY_WITH_TIMEOUT(s->engine()->paused(), 5000);
            QVERIFY(!s->playing());
        }
        // Rows that stay at index 0 pass here without waiting, so for "home" and "text" the
        // command must have reached the handler above before send() returned.
        QTRY_COMPARE_WITH_TIMEOUT(s->index(), index, 5000);
        if (pops)
            QTRY_COMPARE_WITH_TIMEOUT(popped.size(), 1, 5000);
        QCOMPARE(routedTypes.join(','), routed);
        QVERIFY(calls_.log.isEmpty()); // nothing is cast
    }

    // A handler can be copied and outlive its player. The copy is called twice: once when the
    // player is disposed but still exists, and once when the object is deleted, where it must not
    // touch it any more.
    void closedPlayerTakesNoCommands()
    {
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        auto handler = router_->activeHandler(); // the player's, kept past the close
        QVERIFY(handler);
        s->dispose();
        QVERIFY(!router_->activeHandler()); // the router has them again
        sets_.clear();
        async::detached(handler(RemoteMessage{QStringLiteral("volume_up")}));
        s.reset();
        async::detached(handler(RemoteMessage{QStringLiteral("play_pause")}));
        // Gives detached work time to run, so that a late property set would be seen by the check
        // below.
        QTest::qWait(200);
        QVERIFY(sets_.isEmpty());

        // A player that goes without its close step keeps nothing either.
        auto other = start();
        QVERIFY(router_->activeHandler());
        other.reset();
        QVERIFY(!router_->activeHandler());
    }

    void statePushes()
    {
        // Not a whole number on purpose: the phone is told 65, while cutting off the decimals
        // would give 64.
        Preferences::setDouble(pref::kPlayerVolume, 64.6);
        auto s = start(QStringLiteral("/live/u/p/5.mkv"));
        // After the first frame: all six keys.
        QTRY_VERIFY_WITH_TIMEOUT(!pushes_.isEmpty(), 5000);
        // A QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever order
        // they were put in.
        QCOMPARE(QStringList(pushes_.constFirst().keys()),
                 (QStringList{"duration", "live", "playing", "position", "title", "volume"}));
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        // Every playing change pushes.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(pushes_.cbegin(), pushes_.cend(),
                                             [](const QVariantMap& m) { return m.value("playing").toBool(); }),
                                 5000);
        // The wait above has found such a push and no events run in between, so the search cannot
        // end at cend() and the result may be dereferenced.
        const QVariantMap playing = *std::find_if(pushes_.cbegin(), pushes_.cend(),
                                                  [](const QVariantMap& m) { return m.value("playing").toBool(); });
        QCOMPARE(playing.value("title").toString(), QStringLiteral("News - News HD"));
        QCOMPARE(playing.value("live").toBool(), true);
        QCOMPARE(playing.value("volume").toInt(), 65);
        // The type matters as well as the value: toInt() above would also accept a double or a
        // text.
        QCOMPARE(playing.value("volume").typeId(), QMetaType::Int);
        pushes_.clear();
        send(QStringLiteral("play_pause"));
        // Looks at the last push, because an earlier one may still say playing. The test for an
        // empty list has to come first: constLast() needs an element.
        QTRY_VERIFY_WITH_TIMEOUT(!pushes_.isEmpty() && !pushes_.constLast().value("playing").toBool(), 5000);
        QVERIFY(pushes_.constLast().value("position").toInt() >= 0);
        pushes_.clear();
        s->dispose();
        // Checked without a wait, so dispose() itself must push, and exactly once. This last state
        // has two keys instead of six; the empty title tells the phone that nothing plays.
        QCOMPARE(pushes_.size(), 1);
        QCOMPARE(pushes_.constFirst(), (QVariantMap{{"playing", false}, {"title", QString()}}));
    }

    void castMirror_data()
    {
        QTest::addColumn<QString>("sessions");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("expected");
        // Built at run time, because the media server's address is not fixed.
        const QString second = media_.url(QStringLiteral("/movie/u/p/2.mkv")).toString();
        QTest::newRow("pause, Cast") << "cast"
                                     << "play_pause" << QStringList{"cast:pause"};
        QTest::newRow("pause, DLNA") << "dlna"
                                     << "play_pause" << QStringList{"dlna:pause"};
        // With both sessions open only the renderer follows; a command sent to both would give two
        // lines and fail the comparison.
        QTest::newRow("pause, both: DLNA only") << "cast+dlna"
                                                << "play_pause" << QStringList{"dlna:pause"};
        // The mirrored seek is in milliseconds, unlike the start of castUrl, which is in seconds.
        // Going back from within the first seconds gives 0.
        QTest::newRow("seek, Cast") << "cast"
                                    << "seek_backward" << QStringList{"cast:seek 0"};
        QTest::newRow("seek, both: DLNA only") << "cast+dlna"
                                               << "seek_backward" << QStringList{"dlna:seek 0"};
        QTest::newRow("next item, Cast") << "cast"
                                         << "next" << QStringList{"cast:recast |0|Second|" + second};
        QTest::newRow("next item, DLNA") << "dlna"
                                         << "next" << QStringList{"dlna:recast Second|" + second};
        QTest::newRow("not casting") << ""
                                     << "play_pause" << QStringList{};
    }
    void castMirror()
    {
        QFETCH(QString, sessions);
        QFETCH(QString, command);
        QFETCH(QStringList, expected);
        auto s = start();
        // The player must be playing first, otherwise play_pause would be mirrored as a play and
        // not as the pause the rows expect.
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        castWith(sessions);
        QCOMPARE(PlayerRemote::castingActive(), !sessions.isEmpty());
        sets_.clear();
        send(command);
        if (!expected.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(calls_.log, expected, 5000);
        // The same list is compared again after a pause, which catches a second call that comes
        // late. For the row without a cast this is the only wait, and the log must still be empty
        // after it.
        QTest::qWait(300);
        QCOMPARE(calls_.log, expected);
        if (command == QLatin1String("next")) {
            // Only the cast device plays the new item; the user is told.
            QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=0")), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(UiHost::instance()->snackText(), QStringLiteral("Casting: Second"), 5000);
        }
    }

    void castToDevice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("dlna");
        QTest::addColumn<QString>("device");
        QTest::newRow("Cast, film") << "/movie/u/p/1.mkv" << false << "Den";
        QTest::newRow("Cast, live starts at 0") << "/live/u/p/5.mkv" << false << "Den";
        QTest::newRow("DLNA, film") << "/movie/u/p/1.mkv" << true << "Living room";
        QTest::newRow("DLNA, live starts at 0") << "/live/u/p/5.mkv" << true << "Living room";
    }
    void castToDevice()
    {
        QFETCH(QString, path);
        QFETCH(bool, dlna);
        QFETCH(QString, device);
        auto s = start(path);
        // Past 1.1 s the position in whole seconds is at least 1, so a film that wrongly started
        // at 0 on the device would be told apart from the live rows, where 0 is right.
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s) && s->positionMs() > 1100 && s->durationMs() > 0, 20000);
        const bool live = path.contains(QLatin1String("/live/"));
        CastTarget target;
        if (dlna)
            target.dlna = DlnaDevice{device, {}};
        else
            target.cast = CastDevice{device, QStringLiteral("c1")};
        const QString url = media_.url(path).toString();
        // Cut to whole seconds: 1150 ms gives "1". Keep this close to castTo(): a wait in between
        // would let the position run into the next second.
        const QString position = live ? QStringLiteral("0") : QString::number(s->positionMs() / 1000);
        // The argument order differs by transport: Cast has icon, live flag, title, URL and start;
        // DLNA has title, URL, start and duration. The renderer is given the duration for a live
        // path too.
        const QString expected =
            dlna ? QStringLiteral("dlna:castUrl Living room|News HD|%1|%2|%3")
                       .arg(url, position)
                       .arg(s->durationMs() / 1000)
                 : QStringLiteral("cast:castUrl Den|http://i/1.png|%1|News HD|%2|%3").arg(int(live)).arg(url, position);
        sets_.clear();
        async::detached(s->remote().castTo(target));
        // Compared without a wait: castTo() must reach the transport before it first suspends.
        QCOMPARE(calls_.log, QStringList{expected});
        QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=0")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(UiHost::instance()->snackText(), "Casting to " + device, 5000);
        QVERIFY(PlayerRemote::castingActive());
        // Only the chosen service is asked, since the other has no session to give a device from.
        QCOMPARE(dlna ? DlnaService::device()->name : CastService::device()->name, device);
    }

    void castErrorsAreMasked_data()
    {
        QTest::addColumn<bool>("recast");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("logged");
        QTest::newRow("cast") << false << "Cast failed: "
                              << "cast failed: ";
        QTest::newRow("recast") << true << "Could not switch cast: "
                                << "recast failed: ";
    }
    void castErrorsAreMasked()
    {
        QFETCH(bool, recast);
        QFETCH(QString, snack);
        QFETCH(QString, logged);
        const QString error = QStringLiteral("no answer for http://h:80/live/user1/secret9/5.ts");
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        sets_.clear();
        // The two ways to a failing transport: a move in the queue while a session is open, or a
        // first cast. The recast error is set only once the session is there.
        if (recast) {
            castWith(QStringLiteral("cast"));
            calls_.failRecast = error;
            s->playNext();
        } else {
            calls_.failCast = error;
            async::detached(s->remote().castTo(CastTarget{std::nullopt, CastDevice{QStringLiteral("Den"), {}}}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(UiHost::instance()->snackText().startsWith(snack), 5000);
        const QString shown = UiHost::instance()->snackText();
        // The stars must be present too: they show that the address was kept in the message with
        // its account parts hidden, and not that the whole text was dropped.
        QVERIFY2(!shown.contains(QLatin1String("secret9")) && shown.contains(QLatin1String("***")), qPrintable(shown));
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(logged) && !log.contains(QLatin1String("secret9")), qPrintable(log));
        // A first cast that fails leaves no session, so muting the engine would leave the user
        // with no sound anywhere. In the recast row a session was already open, so these checks do
        // not apply.
        if (!recast) {
            QVERIFY(!PlayerRemote::castingActive());
            QVERIFY(!sets_.contains(QStringLiteral("volume=0"))); // the engine keeps its sound
        }
    }

    void stopCastingPlaysAtTheUsersVolume()
    {
        Preferences::setDouble(pref::kPlayerVolume, 40);
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        // Opened past the player, so this call does not mute it; the volume expected below has to
        // be set by stopCasting().
        castWith(QStringLiteral("cast+dlna"));
        sets_.clear();
        auto stopping = s->remote().stopCasting();
        async::detached(std::move(stopping));
        QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=40")), 5000);
        // The DLNA cast already ended the Cast session: only the renderer is left to stop.
        QCOMPARE(calls_.log, (QStringList{"dlna:stop"}));
        QVERIFY(!PlayerRemote::castingActive());
        QCOMPARE(s->overlay()->volume(), 40.0);
    }

    // Whenever nothing casts any more the engine plays at the user's volume again: a new cast that
    // fails after the device before it was stopped, or a receiver that ends the session itself.
    void nothingCastsAnyMore_data()
    {
        // Here "cast" and "dlna" use the recording transports, while "receiver" runs the real
        // sender against a fake receiver. The second column is either the kind of the failing new
        // cast or the way the receiver ends the session.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("Cast, then a failing Cast") << "cast"
                                                   << "cast";
        QTest::newRow("Cast, then a failing DLNA") << "cast"
                                                   << "dlna";
        QTest::newRow("DLNA, then a failing Cast") << "dlna"
                                                   << "cast";
        QTest::newRow("the receiver closes the session") << "receiver"
                                                         << "CLOSE";
        QTest::newRow("the receiver drops the connection") << "receiver"
                                                           << "drop";
    }
    void nothingCastsAnyMore()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        Preferences::setDouble(pref::kPlayerVolume, 40);
        FakeCastReceiver receiver;
        if (first == QLatin1String("receiver"))
            CastService::setTransport(std::make_unique<CastSender>());
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        // A "receiver" target carries the address and port of the fake receiver, so the real
        // sender can connect; the recorded kinds need only a name.
        auto target = [&](const QString& kind) {
            CastTarget t;
            if (kind == QLatin1String("dlna"))
                t.dlna = DlnaDevice{QStringLiteral("Living room"), {}};
            else if (kind == QLatin1String("cast"))
                t.cast = CastDevice{QStringLiteral("Den"), QStringLiteral("c1")};
            else
                t.cast = CastDevice{QStringLiteral("Den"), QStringLiteral("c1"), QStringLiteral("127.0.0.1"),
                                    receiver.port(), QStringLiteral("Den-1")};
            return t;
        };
        sets_.clear();
        async::detached(s->remote().castTo(target(first)));
        // The mute shows that the first cast succeeded. The recordings are cleared after it, so
        // the volume found later comes from the end of the session.
        QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=0")), 10000);
        QVERIFY(PlayerRemote::castingActive());
        sets_.clear();
        if (then == QLatin1String("CLOSE")) {
            // The receiver ends the session only after it was asked to launch the application, so
            // the sender is in the middle of a session and not still connecting.
            QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LAUNCH")).size(), 1);
            receiver.send(QStringLiteral("receiver-0"), QStringLiteral("urn:x-cast:com.google.cast.tp.connection"),
                          R"({"type":"CLOSE"})");
        } else if (then == QLatin1String("drop")) {
            QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LAUNCH")).size(), 1);
            receiver.dropClient();
        } else {
            // Set after the first cast has succeeded, so that only the second one throws.
            calls_.failCast = QStringLiteral("the TV said no");
            async::detached(s->remote().castTo(target(then)));
            QTRY_VERIFY_WITH_TIMEOUT(UiHost::instance()->snackText().startsWith(QLatin1String("Cast failed: ")), 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=40")), 5000);
        QVERIFY(!PlayerRemote::castingActive());
        // The overlay has its own view of casting, and it must change along with the services, or
        // the controls would still show a cast.
        QVERIFY(!s->overlay()->castingActive());
        QCOMPARE(s->overlay()->volume(), 40.0);
        s->dispose();
    }

    // "Stop casting" against a receiver that holds the sender to the protocol: the application it
    // launched ends, and the engine plays aloud.
    void stopCastingEndsTheReceiversApplication()
    {
        Preferences::setDouble(pref::kPlayerVolume, 40);
        CastV2Peer peer;
        QVERIFY(peer.start());
        // The real sender, because the recorded one would accept a stop in any form.
        CastService::setTransport(std::make_unique<CastSender>());
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        async::detached(s->remote().castTo(CastTarget{
            std::nullopt,
            CastDevice{QStringLiteral("Den"), {}, QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("Den-1")}}));
        // Waits for the media to be loaded, not just for the launch: only then is there a playing
        // application that the stop can end.
        QTRY_COMPARE_WITH_TIMEOUT(peer.of(QStringLiteral("LOAD")).size(), 1, 10000);
        QVERIFY(peer.playing());
        sets_.clear();

        // The sheet's button, without the sheet: its discovery would search the real network.
        CastPicker picker;
        // Through the player the stop also brings back its volume; the picker has no engine of its
        // own.
        picker.setPlayer(s.get());
        QVERIFY(picker.castingActive());
        QSignalSpy closed(&picker, &CastPicker::closeRequested);
        picker.stopCasting();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
        // The stop reaches the peer over a socket, so the sheet may ask to close before the peer
        // has noted it.
        QTRY_VERIFY_WITH_TIMEOUT(peer.events.contains(QStringLiteral("stopped")), 5000);
        QVERIFY(!peer.playing());
        // The peer collects the messages it did not accept. Even if the application ended, an
        // entry here means that the sender broke the protocol on the way.
        QVERIFY2(peer.refusals.isEmpty(), qPrintable(peer.refusals.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(sets_.contains(QStringLiteral("volume=40")), 5000);
        QVERIFY(!PlayerRemote::castingActive());
        s->dispose();
    }

    // The list is built from what each search returned: a failing one only leaves out its own
    // devices, and two failing ones give an empty list. Each entry is written as "name|line", with
    // the kind of device in the second part.
    void pickerLists_data()
    {
        QTest::addColumn<bool>("castFails");
        QTest::addColumn<bool>("dlnaFails");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("both: DLNA first")
            << false << false << QStringList{"Living room|Smart TV (DLNA)", "Den|Chromecast", "Kitchen|Chromecast"};
        QTest::newRow("Cast discovery fails") << true << false << QStringList{"Living room|Smart TV (DLNA)"};
        QTest::newRow("DLNA discovery fails") << false << true << QStringList{"Den|Chromecast", "Kitchen|Chromecast"};
        QTest::newRow("both fail") << true << true << QStringList{};
    }
    void pickerLists()
    {
        QFETCH(bool, castFails);
        QFETCH(bool, dlnaFails);
        QFETCH(QStringList, names);
        calls_.failCastDiscovery = castFails;
        calls_.failDlnaDiscovery = dlnaFails;
        CastPicker picker;
        picker.discover();
        // The search has to end in the failing rows too. The wait also relies on discover() having
        // marked the search as running, or finished it, before it returned.
        QTRY_VERIFY_WITH_TIMEOUT(!picker.searching(), 5000);
        QStringList shown;
        for (const auto& d : picker.devices())
            shown << d.toMap().value("name").toString() + '|' + d.toMap().value("line").toString();
        QCOMPARE(shown, names);
    }

    void pickerCastingRow()
    {
        CastPicker picker;
        // Also fails if a session of an earlier case is still open after init().
        QCOMPARE(picker.castingActive(), false);
        castWith(QStringLiteral("dlna"));
        QCOMPARE(picker.castingText(), QStringLiteral("Casting to Living room"));
        castWith(QStringLiteral("cast"));
        QCOMPARE(picker.castingText(), QStringLiteral("Casting to Den")); // the Cast device's name first
    }

    // The sheet in a real scene, through two openings: the first picks a device, the second shows
    // the running cast and ends it.
    void castPickerSheet()
    {
        // Made before the player asks for the sheet, which needs a scene to appear in, and
        // destroyed after the player.
        UiScene scene;
        auto s = start();
        QTRY_VERIFY_WITH_TIMEOUT(playingAndMoving(*s), 20000);
        s->showCastPicker();
        QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("castPickerSheet")), 5000);
        // Three rows: the one renderer and the two Cast devices of the recording transports.
        QTRY_COMPARE_WITH_TIMEOUT(scene.find(QStringLiteral("castDevices"))->property("count").toInt(), 3, 5000);
        QVERIFY(!scene.find(QStringLiteral("castingRow"))->isVisible());
        auto* picker = scene.find(QStringLiteral("castPickerSheet"))->findChild<CastPicker*>();
        QVERIFY(picker);
        // The position counts in the order shown: 0 is Living room, 1 is Den and 2 is Kitchen.
        picker->choose(1); // the first Cast device, after the renderer
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("castPickerSheet")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(UiHost::instance()->snackText(), QStringLiteral("Casting to Den"), 5000);
        QVERIFY(calls_.log.constFirst().startsWith(QLatin1String("cast:castUrl Den|")));

        s->showCastPicker();
        QTRY_VERIFY_WITH_TIMEOUT(
            scene.find(QStringLiteral("castingRow")) && scene.find(QStringLiteral("castingRow"))->isVisible(), 5000);
        // Looked up again, because the first sheet is gone and the earlier pointer went with it.
        scene.find(QStringLiteral("castPickerSheet"))->findChild<CastPicker*>()->stopCasting();
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("castPickerSheet")), 5000);
        // Checked as soon as the sheet is gone: the device must be stopped before the sheet
        // closes.
        QVERIFY(calls_.log.contains(QStringLiteral("cast:stop")));
        QVERIFY(!PlayerRemote::castingActive());
        s->dispose();
    }

    void reopenAfterTheCard_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("expected");
        // 83 s lies beyond the 6 s film and still comes back unchanged, so the position is passed
        // on as given and not cut to the length.
        QTest::newRow("film at the card's position") << "/movie/u/p/1.mkv" << qint64(83000);
        QTest::newRow("live at the live edge") << "/live/u/p/5.mkv" << qint64(0);
    }
    // Does not wait for playback: the request is made from the player's queue and URL and the
    // position handed in, so closing the card early loses nothing.
    void reopenAfterTheCard()
    {
        QFETCH(QString, path);
        QFETCH(qint64, expected);
        auto s = start(path);
        const PlayerRequest r = PlayerPip::reopenRequest(*s, 83000);
        QCOMPARE(r.startPositionMs, expected);
        QCOMPARE(r.url, media_.url(path).toString());
        // Only the queue's item has an icon, as start() sets just the title and the URL on the
        // player itself. The request must therefore take it from the current item.
        QCOMPARE(r.icon, QStringLiteral("http://i/1.png"));
        QCOMPARE(r.playlist.size(), 2);
        QCOMPARE(r.startIndex, 0);
        s->dispose();
    }

private:
    TestHome home_;
    MediaServer media_;
    // Both transports hold a reference to this, so it is emptied by assignment and must stay at
    // its address.
    Calls calls_;
    QList<QVariantMap> pushes_;
    // Filled by every engine that start() hooks up, as "name=value" and as the arguments joined
    // with spaces. Clear them right before the step under test.
    QStringList sets_, commands_;
};

QTEST_MAIN(TstPlayerRemote)
#include "tst_player_remote.moc"
