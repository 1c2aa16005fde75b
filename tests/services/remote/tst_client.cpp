/*
 * Runs the phone's side of the remote control, RemoteClient, against a RemoteHost in the same
 * process, over loopback sockets. A test normally opens a pairing window, hands its ticket to the
 * client and then compares what the two ends hold, send and have stored; the later tests drive the
 * two screen states on top of them instead of the bare calls. Client, host, preferences, log and
 * clock are shared by the whole process, so init() and cleanup() bring them back to a known state
 * around each test. Tests that count on stored pairings skip themselves when the keyring does not
 * answer.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "platform/barcode_scanner.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/qr_code.h"
#include "remote_host_setup.h"
#include "screens/remote/remote_control_screen.h"
#include "screens/remote/remote_pair_screen.h"
#include "services/remote/remote_client.h"
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_host.h"
#include "services/remote/remote_protocol.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/pref_keys.h"
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QtTest>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// QTest data columns need a type known to the meta-object system; this lets failures_data() have a
// RemoteFailure column and QFETCH read it back.
Q_DECLARE_METATYPE(RemoteFailure)

namespace {

// A screen that answers the hello as told: never, or with a "paired" whose proof is wrong.
class RogueScreen : public QObject {
public:
    // With false the client hears nothing after its hello and has to run into its own time limit;
    // with true it gets a full answer whose proof it has to refuse. The failures() rows "silent"
    // and "impostor" rely on these two cases.
    explicit RogueScreen(bool answer) : answer_(answer)
    {
        // No port is given, so the system picks a free one; port() reads it afterwards for the
        // ticket.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket* s = server_.nextPendingConnection();
            s->setParent(this);
            // The socket is also the context object, so the handler goes when the socket does.
            connect(s, &QWebSocket::textMessageReceived, s, [this, s](const QString&) {
                if (!answer_)
                    return;
                // Sent in reply to whatever text arrives, without reading it. Both messages are
                // built by remote_protocol like real ones; the 32 random bytes stand where a proof
                // made from the ticket's secret belongs, and they are what the client must notice.
                s->sendTextMessage(
                    remote_protocol::dump(remote_protocol::challenge(remote_crypto::randomBytes(16), true)));
                s->sendTextMessage(remote_protocol::dump(
                    remote_protocol::paired(remote_crypto::randomBytes(32), std::nullopt, std::nullopt, "x")));
            });
        });
    }
    int port() const { return server_.serverPort(); }

private:
    QWebSocketServer server_{QStringLiteral("rogue"), QWebSocketServer::NonSecureMode};
    bool answer_;
};

} // namespace

// Drives the process-wide client and host through static calls, so tests cannot run side by side
// within one process, and whatever a test changes in them has to be undone in cleanup().
class TestRemoteClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    // prepareRemoteHost() is given its address and the received commands turn up here, so it has
    // to outlive the collecting, which cleanup() stops.
    QList<RemoteMessage> commands;

    // Opens a window on the host under the name the tests later expect to see on the phone. If the
    // host could not open one, the ticket comes back default-constructed instead of an empty
    // optional being read. Calling it again replaces the secret, which makes the earlier ticket
    // useless; failures() depends on that.
    PairingTicket openWindow()
    {
        const auto t = waitTask(RemoteHost::beginPairing(QStringLiteral("Living room")));
        return t.value_or(PairingTicket{});
    }

private Q_SLOTS:
    void init()
    {
        // Made before everything else and dropped last in cleanup(), so that it spans all that the
        // host and the client do while they start and shut down.
        home = std::make_unique<TestHome>();
        AppLog::clear();
        // The number lies between 20000 and 39999, so the cast to quint16 loses nothing: process
        // id 12345 gives 20000 + 12352 = 32352. Test processes running at the same time get
        // different numbers unless their ids are a multiple of 20000 apart.
        prepareRemoteHost(quint16(20000 + (QCoreApplication::applicationPid() + 7) % 20000), &commands);
        RemoteClient::resetForTests();
        QVERIFY(waitTask(RemoteHost::start()));
    }
    void cleanup()
    {
        // A failed check returns from a test at once, possibly with this switch still on, so it is
        // turned off here and not left to the test that set it.
        CredentialStore::setReadsFailForTests(false);
        // Waited for before the resets, so that the client has finished with its session when the
        // state beneath it is cleared.
        QCoro::waitFor(RemoteClient::disconnect());
        RemoteClient::resetForTests();
        RemoteHost::resetForTests();
        stopCollectingCommands();
        // Undoes both the manual time and the scale; failures() leaves its factor of 100 in place
        // and relies on this line.
        Clock::reset();
        home.reset();
    }

    // Follows one pairing through its whole life: pair, store, send commands, receive state,
    // disconnect, reconnect, pair again and finally be forgotten by the host. The steps build on
    // each other, so their order matters.
    void pairsSavesAndControls()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const PairingTicket ticket = openWindow();
        QCOMPARE(ticket.host, QStringLiteral("127.0.0.1"));
        QVERIFY(waitTask(RemoteClient::pair(ticket)));
        QVERIFY(RemoteClient::isConnected());
        QCOMPARE(RemoteClient::screenName().value_or(QString()), QStringLiteral("Living room"));
        QCOMPARE(RemoteHost::devices().value(0).name, QStringLiteral("PC"));

        const QList<SavedScreen> saved = waitTask(RemoteClient::savedScreens());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].host, ticket.host);
        QCOMPARE(saved[0].port, ticket.port);
        QCOMPARE(saved[0].name, ticket.name);
        // Both ends must have kept the same token, since reconnect() has nothing else to show the
        // host once the ticket is used up.
        QCOMPARE(saved[0].token, RemoteHost::devices().value(0).token);
        // The preferences hold the record without its token. Here the field name is searched for,
        // which also catches a token in some other encoding; the log check below looks for the
        // value itself.
        QVERIFY(!Preferences::getStringList(pref::kRemoteSavedScreens)
                     .value()
                     .join(QString())
                     .contains(QLatin1String("token")));
        QVERIFY(!AppLog::dump().contains(remote_crypto::b64(saved[0].token)));

        // Three sends in a row without waiting: the checks by index also prove that they arrive in
        // the order they were sent. The spaces around abc must come through untouched.
        RemoteClient::send(QStringLiteral("right"));
        RemoteClient::sendText(QStringLiteral(" abc "));
        RemoteClient::sendPlaylist(QStringLiteral("http://a/l.m3u"), std::nullopt, QStringLiteral("pw"));
        QTRY_COMPARE(commands.size(), 3);
        QCOMPARE(commands[0].type, QStringLiteral("right"));
        QCOMPARE(commands[1].textPayload(), QStringLiteral(" abc "));
        // The absent user name leaves its key out altogether instead of sending an empty one.
        // Comparing text works because ordered_json keeps the keys in the order they were
        // inserted.
        QCOMPARE(remote_protocol::dump(commands[2].data),
                 QStringLiteral("{\"url\":\"http://a/l.m3u\",\"password\":\"pw\"}"));

        RemoteHost::pushState({{"playing", true}, {"title", QStringLiteral("Film")}});
        QTRY_VERIFY(RemoteClient::isScreenPlaying());
        QCOMPARE(RemoteClient::nowPlaying(), QStringLiteral("Film"));
        // An empty title has to clear the old one; otherwise the phone would go on showing "Film"
        // after it ended.
        RemoteHost::pushState({{"playing", false}, {"title", QString()}});
        QTRY_VERIFY(!RemoteClient::isScreenPlaying());
        QCOMPARE(RemoteClient::nowPlaying(), QString());

        // Back later from the saved screen: nothing new is saved.
        QCoro::waitFor(RemoteClient::disconnect());
        QVERIFY(!RemoteClient::isConnected());
        // Uses the stored record, not a ticket, so this goes through the saved token.
        QVERIFY(waitTask(RemoteClient::reconnect(saved[0])));
        QCOMPARE(RemoteClient::screenName().value_or(QString()), QStringLiteral("Living room"));
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 1);

        // Pairing again with the same screen keeps one entry.
        QVERIFY(waitTask(RemoteClient::pair(openWindow())));
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 1);

        // The screen forgets this phone: the next reconnection is refused as not pairing.
        const SavedScreen latest = waitTask(RemoteClient::savedScreens()).value(0);
        for (const PairedDevice& d : RemoteHost::devices())
            QCoro::waitFor(RemoteHost::forget(d.id));
        QTRY_COMPARE(RemoteClient::state(), RemoteConnectionState::idle); // its session ended
        // The phone still has its record, but the host does not know it any more. The failure is
        // the same one a closed pairing window gives in failures().
        QVERIFY(!waitTask(RemoteClient::reconnect(latest)));
        QCOMPARE(RemoteClient::failure(), RemoteFailure::screenNotPairing);
    }

    // A keyring not yet unlocked at start: what was stored stays stored on both ends, each says
    // so in its log and on its screen, and the next pairing after the unlock keeps it all.
    void lockedKeyringKeepsThePairings()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const auto devicesKey = pref::kRemoteDevices;
        const auto screensKey = pref::kRemoteSavedScreens;
        QVERIFY(waitTask(RemoteClient::pair(openWindow())));
        // The id of the phone stored while the keyring still worked; it must survive everything
        // that follows.
        const QString first = RemoteHost::devices().value(0).id;
        const QStringList storedScreens = Preferences::getStringList(screensKey).value();
        QCOMPARE(storedScreens.size(), 1);

        QCoro::waitFor(RemoteClient::disconnect());
        // Reset and start together act as a restart: the host loses its devices from memory and
        // has to read them from the keyring. The read failure is switched on in between, because
        // start() is what does the reading.
        RemoteHost::resetForTests();
        CredentialStore::setReadsFailForTests(true);
        QVERIFY(waitTask(RemoteHost::start()));
        // The list in memory is empty although one phone is stored. Saving this list as it stands
        // would wipe that phone, which is the loss this test is about.
        QVERIFY(RemoteHost::devices().isEmpty());
        QVERIFY(AppLog::dump().contains(QLatin1String("could not read the paired phones from the keyring")));

        // Another phone pairs while nothing can be read: both ends refuse to save over the old.
        Preferences::setString(pref::kRemoteClientId, QStringLiteral("second-phone-0001"));
        {
            // The block limits the life of the pairing screen: its end closes the window, before
            // openWindow() is called again further down.
            RemotePairScreenState screen;
            screen.initState();
            QTRY_VERIFY(!screen.ticketText().isEmpty());
            // pair() reports success although nothing could be stored: its result speaks of the
            // session, and lastPairingSaved() and pairingSaved() speak of the storage.
            QVERIFY(waitTask(RemoteClient::pair(*PairingTicket::tryParse(screen.ticketText()))));
            QTRY_VERIFY(!screen.pairedName().isEmpty());
            QVERIFY2(screen.pairedMessage().contains(QLatin1String("could not save it")),
                     qPrintable(screen.pairedMessage()));
            QVERIFY(!RemoteHost::lastPairingSaved());
        }
        QTRY_VERIFY(!RemoteClient::pairingSaved());
        // Used without initState(), since savedNotice() follows RemoteClient by itself. The same
        // object is asked again after the unlock, when the notice must be gone.
        RemoteControlScreenState phone;
        QVERIFY(phone.savedNotice().contains(QLatin1String("could not save the pairing")));
        // One stored phone, and it is the first: the second pairing neither replaced the list nor
        // was added to it.
        QCOMPARE(Preferences::getStringList(devicesKey).value().size(), 1);
        QVERIFY(Preferences::getStringList(devicesKey).value().join(QString()).contains(first));
        QCOMPARE(Preferences::getStringList(screensKey).value(), storedScreens);
        QVERIFY(AppLog::dump().contains(QLatin1String("paired phones not saved")));
        QVERIFY(AppLog::dump().contains(QLatin1String("the paired screen was not saved")));
        // Unsaved, it still works for now.
        RemoteClient::send(QStringLiteral("up"));
        QTRY_COMPARE(commands.size(), 1);

        // Unlocked: the next pairing keeps the phones stored before and the one paired meanwhile.
        CredentialStore::setReadsFailForTests(false);
        // A third identity, so that the count at the end tells the three cases apart: stored
        // before, paired while locked, and paired after the unlock.
        Preferences::setString(pref::kRemoteClientId, QStringLiteral("third-phone-00001"));
        QVERIFY(waitTask(RemoteClient::pair(openWindow())));
        QVERIFY(RemoteHost::lastPairingSaved());
        QVERIFY(RemoteClient::pairingSaved());
        QVERIFY(phone.savedNotice().isEmpty());
        QCoro::waitFor(RemoteClient::disconnect());
        // Another restart, so the three devices counted below come from storage and not from the
        // host's memory.
        RemoteHost::resetForTests();
        QVERIFY(waitTask(RemoteHost::start()));
        QCOMPARE(RemoteHost::devices().size(), 3);
        QCOMPARE(RemoteHost::devices().value(0).id, first);
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 1); // the same screen, paired again
    }

    // The phone's 8 s answer limit ends at the screen's good proof: its own save may take longer.
    void slowSaveIsNoTimeout()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // Time now moves only through advance(), so the 8 s limit cannot run out on a slow
        // machine, and it is passed exactly where the test wants.
        Clock::setManual(QDateTime::currentDateTime());
        bool moved = false;
        QObject watching; // the connection ends with this function, also when a check fails
        // The state turns to connected before pair() returns, and the save lies between the two.
        // Advancing inside the signal handler puts 9 s into that gap, one more than the limit. The
        // flag keeps a further change of state from advancing again.
        connect(RemoteClient::instance(), &RemoteClient::stateChanged, &watching, [&] {
            if (!moved && RemoteClient::state() == RemoteConnectionState::connected) {
                moved = true;
                Clock::advance(9s); // the save is still to come
            }
        });
        const bool paired = waitTask(RemoteClient::pair(openWindow()));
        // Without this check the test would also pass if the state had never been seen as
        // connected and no time had been added.
        QVERIFY(moved);
        QVERIFY(paired);
        QCOMPARE(RemoteClient::failure(), RemoteFailure::none);
        QVERIFY(RemoteClient::isConnected());
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 1);
    }

    // Past the 4,096 nonces one session may carry, the phone moves to a new session with a new
    // key on its own, and the remote pane never leaves.
    void longSessionRenewsItself_data()
    {
        // Both directions are tried, because the nonces can be used up by the phone's commands as
        // well as by the host's pushes.
        QTest::addColumn<bool>("phoneSends");
        QTest::newRow("commands") << true;
        QTest::newRow("state pushes") << false;
    }
    void longSessionRenewsItself()
    {
        QFETCH(bool, phoneSends);
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        QVERIFY(waitTask(RemoteClient::pair(openWindow())));
        QList<RemoteConnectionState> states;
        QObject watching; // the connection ends with this function, also when a check fails
        connect(RemoteClient::instance(), &RemoteClient::stateChanged, &watching,
                [&] { states << RemoteClient::state(); });
        // 300 messages past the limit: with 4,096 nonces that makes 4,396 sends, enough to cross
        // the limit and go on for a while in the new session.
        const int total = RemoteClient::kMaxSeenNonces + 300;
        for (int i = 0; i < total; ++i) {
            // The pushed titles count upwards, so the last one, "4395", shows on the phone only
            // when the final push has arrived.
            if (phoneSends)
                RemoteClient::send(QStringLiteral("down"));
            else
                RemoteHost::pushState({{"playing", true}, {"title", QString::number(i)}});
            // Sending alone would never return to the event loop. A short wait on every 16th
            // message lets the sockets work, and with them the change of session, while the
            // sending goes on.
            if (i % 16 == 0)
                QTest::qWait(1);
            // Checked after each message, so even a brief gap between the two sessions would be
            // noticed.
            QVERIFY(RemoteClient::isConnected());
        }
        // The count has to be exact: a command lost in the change of session, or one delivered
        // twice, fails here.
        if (phoneSends)
            QTRY_COMPARE_WITH_TIMEOUT(commands.size(), total, 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(RemoteClient::nowPlaying(), QString::number(total - 1), 30000);
        QVERIFY(!states.isEmpty()); // the new session took over
        // A passing "connecting" or "idle" would make the remote pane leave, so connected is the
        // one state that may be reported.
        for (RemoteConnectionState state : states)
            QCOMPARE(state, RemoteConnectionState::connected);
        QTRY_COMPARE(RemoteHost::sessionCount(), 1); // the spent one is closed
        RemoteClient::send(QStringLiteral("ok"));
        // value() gives an empty message for an index outside the list, so this can poll safely in
        // the "state pushes" row, where the list is still empty at first.
        QTRY_COMPARE(commands.value(commands.size() - 1).type, QStringLiteral("ok"));
    }

    void failures_data()
    {
        // The word in the first column selects what failures() breaks; the second is the reason
        // the client must report for it.
        QTest::addColumn<QString>("which");
        QTest::addColumn<RemoteFailure>("failure");
        QTest::newRow("window closed") << QStringLiteral("closed") << RemoteFailure::screenNotPairing;
        QTest::newRow("nothing listening") << QStringLiteral("nobody") << RemoteFailure::unreachable;
        QTest::newRow("silent screen") << QStringLiteral("silent") << RemoteFailure::timeout;
        QTest::newRow("wrong screen proof") << QStringLiteral("impostor") << RemoteFailure::impostor;
        QTest::newRow("old ticket") << QStringLiteral("old") << RemoteFailure::rejected;
    }
    void failures()
    {
        QFETCH(QString, which);
        QFETCH(RemoteFailure, failure);
        // Every row starts from a good ticket and an open window and then spoils one thing, so the
        // reported failure can be put down to that.
        PairingTicket ticket = openWindow();
        std::unique_ptr<RogueScreen> rogue;
        if (which == QLatin1String("closed")) {
            RemoteHost::endPairing();
        } else if (which == QLatin1String("nobody")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            ticket.port = probe.serverPort(); // free again once probe goes
        } else if (which == QLatin1String("old")) {
            openWindow(); // a new secret: the old ticket's proof fails
        } else {
            // Left for "silent" and "impostor": the ticket keeps its secret but points to the
            // rogue server's port.
            rogue = std::make_unique<RogueScreen>(which == QLatin1String("impostor"));
            ticket.port = rogue->port();
            Clock::setScale(100); // the 8 s limit in 80 ms
        }
        QVERIFY(!waitTask(RemoteClient::pair(ticket)));
        QCOMPARE(RemoteClient::failure(), failure);
        QCOMPARE(RemoteClient::state(), RemoteConnectionState::failed);
        QVERIFY(!RemoteClient::isConnected());
        // Whatever went wrong, a failed pairing must not leave a screen behind to reconnect to.
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 0);
    }

    void sendWhileIdleDoesNothing()
    {
        RemoteClient::send(QStringLiteral("up"));
        // There is no signal for something that does not happen, so the test gives a stray command
        // 100 ms to turn up.
        QTest::qWait(100);
        QVERIFY(commands.isEmpty());
        QVERIFY(AppLog::lines().filter(QStringLiteral("send failed")).isEmpty());
    }

    void clientId()
    {
        // Eleven characters are too short: the client makes a new id of 16 and returns it from
        // then on, which the second call checks. The host knows a phone by its id, so one that
        // changed between calls would lose the pairing.
        Preferences::setString(pref::kRemoteClientId, QStringLiteral("12345678901"));
        const QString id = RemoteClient::clientId();
        QCOMPARE(id.size(), 16);
        QCOMPARE(RemoteClient::clientId(), id);
    }

    // Records that still carry their token in the preferences are taken over into the keyring when
    // they are first read, and the plain token disappears from the preferences.
    void savedScreenRecords()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const QString token = remote_crypto::b64(remote_crypto::randomBytes(32));
        // Of the three records only the first is complete. The second has text for a port and the
        // third has no token; both are dropped without spoiling the good one.
        Preferences::setStringList(
            pref::kRemoteSavedScreens,
            {QStringLiteral("{\"host\":\"127.0.0.1\",\"port\":47000,\"name\":\"TV\",\"id\":\"i\",\"token\":\"%1\"}")
                 .arg(token),
             QStringLiteral("{\"host\":\"127.0.0.2\",\"port\":\"x\",\"token\":\"%1\"}").arg(token),
             QStringLiteral("{\"host\":\"127.0.0.3\",\"name\":\"NoToken\"}")});
        const QList<SavedScreen> screens = waitTask(RemoteClient::savedScreens());
        QCOMPARE(screens.size(), 1);
        QCOMPARE(screens[0].name, QStringLiteral("TV"));
        // Polled, because the rewritten list may reach the preferences only after savedScreens()
        // has given its result.
        QTRY_VERIFY(!Preferences::getStringList(pref::kRemoteSavedScreens)
                         .value()
                         .join(QString())
                         .contains(QLatin1String("token")));
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 1); // now from the keyring
        QCoro::waitFor(RemoteClient::forgetScreen(screens[0]));
        QCOMPARE(waitTask(RemoteClient::savedScreens()).size(), 0);
    }

    // ---- the remote-control screen ----

    void pastedCodes_data()
    {
        // Three kinds of unusable text, each with its own advice: a foreign address, a version
        // above 1, and version 1 with fields lacking.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        QTest::newRow("another app") << QStringLiteral("https://example.com")
                                     << QStringLiteral("That is not a Quendal pairing code.");
        QTest::newRow("newer") << QStringLiteral("quendal://pair?v=2")
                               << QStringLiteral("That screen is running a newer Quendal. Update this phone first.");
        QTest::newRow("damaged") << QStringLiteral("quendal://pair?v=1&h=a")
                                 << QStringLiteral("That code is damaged. Show a new one.");
    }
    void pastedCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, status);
        RemoteControlScreenState s;
        // The code has to be set before initState(), which acts on it.
        s.setPairingCode(code);
        s.initState();
        QTRY_COMPARE(s.status(), status);
        QVERIFY(!s.busy());
    }

    void screenPairsFromTheCode()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        RemoteControlScreenState s;
        // The messages are recorded as they change, since "Pairing with…" may be gone again before
        // a polling check looks.
        QStringList statuses;
        connect(&s, &RemoteControlScreenState::statusChanged, this, [&] { statuses << s.status(); });
        s.setPairingCode(openWindow().toString());
        s.initState();
        QTRY_VERIFY(s.connected());
        // The connection can be up before the message is cleared, so an empty last status is
        // waited for separately; the plain checks after it depend on that.
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last().isEmpty());
        QCOMPARE(statuses.first(), QStringLiteral("Pairing with Living room…"));
        QVERIFY(!s.busy());
        QVERIFY(s.status().isEmpty());
        QTRY_COMPARE(s.saved().size(), 1);
        QCOMPARE(s.title(), QStringLiteral("Living room"));
        QCOMPARE(s.nowPlaying(), QStringLiteral("Nothing playing"));

        // Opening it again while connected shows the remote at once.
        RemoteControlScreenState again;
        // No code is given this time, and connected() is checked without polling: the state is
        // taken from the running client, not from a new attempt.
        again.initState();
        QVERIFY(again.connected());
        QTest::qWait(100);
        QVERIFY(!again.busy());
    }

    void reconnectionFailureNamesTheScreen()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        QVERIFY(waitTask(RemoteClient::pair(openWindow())));
        QCoro::waitFor(RemoteClient::disconnect());
        RemoteHost::resetForTests(); // the screen is gone
        RemoteControlScreenState s;
        QStringList statuses;
        connect(&s, &RemoteControlScreenState::statusChanged, this, [&] { statuses << s.status(); });
        // Without a code the screen turns to the saved one by itself, which is the path tested
        // here.
        s.initState();
        QTRY_COMPARE(statuses.value(0), QStringLiteral("Reconnecting to Living room…"));
        // Polling normally gives up after 5 s, less than the client's 8 s answer limit, which runs
        // in real time here.
        QTRY_COMPARE_WITH_TIMEOUT(
            s.status(), QStringLiteral("Could not reach Living room. Is it awake and on the same Wi-Fi?"), 15000);
        QVERIFY(!s.busy());
    }

    // ---- the pairing screen ----

    void pairScreenCountdownAndPairing()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // With the clock held still, the countdown stays at 3:00 until the test moves it.
        Clock::setManual(QDateTime::currentDateTime());
        RemotePairScreenState s;
        s.setName(QStringLiteral("Quendal"));
        s.initState();
        QTRY_VERIFY(!s.ticketText().isEmpty());
        QCOMPARE(s.countdown(), QStringLiteral("Code expires in 3:00"));
        Clock::advance(1s);
        // Compared at once, without polling: advance() has to run the timers that fall due before
        // it returns.
        QCOMPARE(s.countdown(), QStringLiteral("Code expires in 2:59"));
        QVERIFY(RemoteHost::pairingOpen());

        // The code shown decodes back to the ticket.
        const QStringList read = BarcodeScanner::decode(qr_code::render(s.ticketText(), 240));
        QCOMPARE(read, QStringList{s.ticketText()});
        const auto ticket = PairingTicket::tryParse(read.value(0));
        QVERIFY(ticket);
        QCOMPARE(ticket->name, QStringLiteral("Quendal"));

        QVERIFY(waitTask(RemoteClient::pair(*ticket)));
        QTRY_COMPARE(s.pairedName(), QStringLiteral("PC"));
        QCOMPARE(s.devices().size(), 1);
        // Checks just the start of the date, the century, so the test does not depend on the day
        // it runs.
        QVERIFY(s.devices()[0].toMap()[QStringLiteral("paired")].toString().startsWith(QLatin1String("Paired 20")));

        const QString first = s.ticketText();
        s.pairAgain(); // "Pair another phone"
        QTRY_VERIFY(!s.ticketText().isEmpty());
        QVERIFY(s.ticketText() != first);
        QVERIFY(s.pairedName().isEmpty());
        QCOMPARE(s.countdown(), QStringLiteral("Code expires in 3:00"));

        s.remove(RemoteHost::devices().value(0).id);
        QTRY_COMPARE(s.devices().size(), 0);
    }

    void pairScreenExpiresAndClosesEarly()
    {
        Clock::setManual(QDateTime::currentDateTime());
        {
            RemotePairScreenState s;
            s.initState();
            QTRY_VERIFY(!s.ticketText().isEmpty());
            // Moves in steps of one second, like the countdown itself, until the whole lifetime of
            // the code has passed.
            for (int i = 0; i < RemotePairScreenState::kSeconds; ++i)
                Clock::advance(1s);
            QVERIFY(s.expired());
            QVERIFY(!RemoteHost::pairingOpen());
        }
        RemotePairScreenState s;
        s.initState();
        QTRY_VERIFY(!s.ticketText().isEmpty());
        // Five wrong pairing proofs: the host closes the window, and the screen says so.
        Q_EMIT RemoteHost::instance()->pairingWindowEnded(true);
        QVERIFY(s.closedEarly());
    }

    // "Copy code" puts the ticket on the clipboard, never in the log; the end of the window
    // takes it off again, unless the user has copied something else since.
    void pairScreenCopiesTheCode_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("userCopied");
        QTest::newRow("screen closed") << QStringLiteral("close") << false;
        QTest::newRow("code expired") << QStringLiteral("expire") << false;
        QTest::newRow("new code") << QStringLiteral("again") << false;
        QTest::newRow("phone paired") << QStringLiteral("paired") << false;
        QTest::newRow("user copied since") << QStringLiteral("close") << true;
    }
    void pairScreenCopiesTheCode()
    {
        QFETCH(QString, end);
        QFETCH(bool, userCopied);
        // The "paired" row alone completes a pairing; the others need no keyring and run
        // everywhere.
        if (end == QLatin1String("paired") && !remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Clock::setManual(QDateTime::currentDateTime());
        // A known text from before: at the end the clipboard must be empty, so this also shows
        // that the old content is not put back.
        clipboard::setText(QStringLiteral("before"));
        // Held by pointer so that the "close" rows can destroy the screen in the middle of the
        // test; the last check asks for copied() only if it still exists.
        auto s = std::make_unique<RemotePairScreenState>();
        s->initState();
        QTRY_VERIFY(!s->ticketText().isEmpty());
        const QString ticket = s->ticketText();
        s->copyCode();
        QCOMPARE(clipboard::text(), ticket);
        QVERIFY(s->copied());
        QVERIFY(!AppLog::dump().contains(ticket));
        // The secret is looked for on its own as well, since it could be logged without the rest
        // of the ticket.
        QVERIFY(!AppLog::dump().contains(remote_crypto::b64(PairingTicket::tryParse(ticket)->secret)));
        if (userCopied)
            clipboard::setText(QStringLiteral("mine"));
        if (end == QLatin1String("close")) {
            s.reset();
        } else if (end == QLatin1String("expire")) {
            for (int i = 0; i < RemotePairScreenState::kSeconds; ++i)
                Clock::advance(1s);
            QVERIFY(s->expired());
        } else if (end == QLatin1String("again")) {
            s->pairAgain();
            // The old text may still be there for a moment, so being non-empty is not enough; it
            // must also differ from the copied ticket.
            QTRY_VERIFY(!s->ticketText().isEmpty() && s->ticketText() != ticket);
        } else {
            QVERIFY(waitTask(RemoteClient::pair(*PairingTicket::tryParse(ticket))));
            QTRY_VERIFY(!s->pairedName().isEmpty());
        }
        QCOMPARE(clipboard::text(), userCopied ? QStringLiteral("mine") : QString());
        if (s)
            QVERIFY(!s->copied());
    }

    void pairScreenClosingEndsTheWindow()
    {
        {
            RemotePairScreenState s;
            s.initState();
            QTRY_VERIFY(RemoteHost::pairingOpen());
        }
        // Checked without polling: the window must be closed by the time the screen's destructor
        // has returned.
        QVERIFY(!RemoteHost::pairingOpen());
    }

    void pairScreenWithoutNetwork()
    {
        // With no fixed address the screen has to look for one among the interfaces, and loopback,
        // the one interface offered below, is no use to a phone.
        Preferences::remove(pref::kRemoteBindAddress); // the host already runs on loopback
        RemoteHost::setInterfaceList([] {
            return QList<LanInterface>{{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}}};
        });
        RemotePairScreenState s;
        s.initState();
        QTRY_COMPARE(
            s.error(),
            QStringLiteral(
                "No network connection found. Connect this device to the same Wi-Fi as your phone and try again."));
        RemoteHost::setInterfaceList({});
    }

    // offer() skips empty strings, takes the first real one and refuses whatever comes later, so a
    // code that stays in view of the camera is reported once.
    void scannerTakesTheFirstCodeOnce()
    {
        BarcodeScanner scanner;
        QSignalSpy detected(&scanner, &BarcodeScanner::detected);
        QVERIFY(!scanner.offer({QString()}));
        QVERIFY(scanner.offer({QString(), QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(!scanner.offer({QStringLiteral("third")}));
        QCOMPARE(detected.size(), 1);
        QCOMPARE(detected.at(0).at(0).toString(), QStringLiteral("first"));
    }
};

QTEST_MAIN(TestRemoteClient) // a clipboard: the pairing screen copies its code
#include "tst_client.moc"
