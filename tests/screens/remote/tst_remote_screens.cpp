/*
 * Runs the two remote screens' state objects, the one that controls a screen and the one that
 * offers a pairing code, against a host that init() starts and cleanup() stops around each data
 * row. Client and host share this process, so a test can pair through RemoteClient and read the
 * outcome from RemoteHost or from a screen state. Countdown tests set the clock by hand and step
 * it, so minutes pass without waiting. Tests that complete a pairing skip when the keyring does
 * not answer. The layout test alone loads the interface, through UiScene, and measures it.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "platform/barcode_scanner.h"
#include "platform/clipboard.h"
#include "platform/qr_code.h"
#include "remote_host_setup.h"
#include "screens/login/login_screen.h"
#include "screens/remote/remote_control_screen.h"
#include "screens/remote/remote_pair_screen.h"
#include "screens/settings/settings_general.h"
#include "screens/settings/settings_screen.h"
#include "services/remote/remote_client.h"
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_host.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QQuickItem>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

class TestRemoteScreens : public QObject {
    Q_OBJECT

    RemoteTestSetup remote;
    // Its address goes to remote.start(), so the list has to outlive that call; a local in init()
    // would be gone before the first message.
    QList<RemoteMessage> commands;

private Q_SLOTS:
    void init()
    {
        // The process id spreads the port over 20000 to 39999, so test programs running side by
        // side seldom meet: id 4321 gives 24334, and id 39990 wraps round to 20003.
        QVERIFY(remote.start(quint16(20000 + (QCoreApplication::applicationPid() + 13) % 20000), &commands));
    }
    void cleanup() { remote.stop(); }

    // ---- the remote-control screen ----

    void pastedCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        QTest::newRow("another app") << QStringLiteral("https://example.com")
                                     << QStringLiteral("That is not a Quendal pairing code.");
        // The version is judged before the other fields: this code has none of them, yet it is
        // called newer and not damaged.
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
        s.setPairingCode(code);
        // initState() acts on the code, so the code must be set first. Without one it turns to the
        // saved screen instead, as the reconnection test shows.
        s.initState();
        QTRY_COMPARE(s.status(), status);
        QVERIFY(!s.busy());
    }

    void screenPairsFromTheCode()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        RemoteControlScreenState s;
        QStringList statuses;
        // Each status is recorded as it changes, because the first one can be replaced before a
        // polling check would see it. The connection is made before initState() for the same
        // reason.
        connect(&s, &RemoteControlScreenState::statusChanged, this, [&] { statuses << s.status(); });
        s.setPairingCode(openPairingWindow().toString());
        s.initState();
        QTRY_VERIFY(s.connected());
        // The connected flag may turn true before the progress text is cleared, so this waits for
        // the last recorded status to be empty. The isEmpty() test comes first because last()
        // needs an element.
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last().isEmpty());
        QCOMPARE(statuses.first(), QStringLiteral("Pairing with Living room…"));
        QVERIFY(!s.busy());
        QVERIFY(s.status().isEmpty());
        QTRY_COMPARE(s.saved().size(), 1);
        QCOMPARE(s.title(), QStringLiteral("Living room"));
        QCOMPARE(s.nowPlaying(), QStringLiteral("Nothing playing"));

        // Opening it again while connected shows the remote at once.
        RemoteControlScreenState again;
        // The connection belongs to RemoteClient and not to a screen state, so a second state must
        // find it without any event loop turn; hence the plain check on the next line.
        again.initState();
        QVERIFY(again.connected());
        // Gives a needless reconnect time to show itself as busy.
        QTest::qWait(100);
        QVERIFY(!again.busy());
    }

    void reconnectionFailureNamesTheScreen()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // Pairing and then disconnecting leaves a saved screen without a live connection, which is
        // the case initState() reconnects. The host goes away last, since the pairing itself needs
        // it.
        QVERIFY(waitTask(RemoteClient::pair(openPairingWindow())));
        QCoro::waitFor(RemoteClient::disconnect());
        RemoteHost::resetForTests(); // the screen is gone
        RemoteControlScreenState s;
        QStringList statuses;
        connect(&s, &RemoteControlScreenState::statusChanged, this, [&] { statuses << s.status(); });
        s.initState();
        // value(0) yields an empty string while the list is empty, so polling is harmless before
        // the first status arrives.
        QTRY_COMPARE(statuses.value(0), QStringLiteral("Reconnecting to Living room…"));
        QTRY_COMPARE_WITH_TIMEOUT(
            s.status(), QStringLiteral("Could not reach Living room. Is it awake and on the same Wi-Fi?"), 15000);
        QVERIFY(!s.busy());
    }

    // ---- the pairing screen ----

    void pairScreenCountdownAndPairing()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // The clock is stopped before the state exists, so the full 3:00 is still there to compare
        // however long the ticket takes to appear.
        Clock::setManual(QDateTime::currentDateTime());
        RemotePairScreenState s;
        s.setName(QStringLiteral("Quendal"));
        s.initState();
        QTRY_VERIFY(!s.ticketText().isEmpty());
        QCOMPARE(s.countdown(), QStringLiteral("Code expires in 3:00"));
        Clock::advance(1s);
        QCOMPARE(s.countdown(), QStringLiteral("Code expires in 2:59"));
        QVERIFY(RemoteHost::pairingOpen());

        // The code shown decodes back to the ticket.
        const QStringList read = BarcodeScanner::decode(qr_code::render(s.ticketText(), 240));
        // Comparing whole lists also checks that the picture holds exactly one readable code.
        QCOMPARE(read, QStringList{s.ticketText()});
        const auto ticket = PairingTicket::tryParse(read.value(0));
        QVERIFY(ticket);
        QCOMPARE(ticket->name, QStringLiteral("Quendal"));

        QVERIFY(waitTask(RemoteClient::pair(*ticket)));
        QTRY_COMPARE(s.pairedName(), QStringLiteral("PC"));
        QCOMPARE(s.devices().size(), 1);
        // The date is the day of the run, so only its century can be fixed here.
        QVERIFY(s.devices()[0].toMap()[QStringLiteral("paired")].toString().startsWith(QLatin1String("Paired 20")));

        // Kept because the same state object replaces its ticket; a used code must not be offered
        // a second time.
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
            // The inner scope destroys this state before the next one opens a window on the same
            // shared host.
            RemotePairScreenState s;
            s.initState();
            QTRY_VERIFY(!s.ticketText().isEmpty());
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
        // The signal was emitted by hand with true, the value that marks an early end. The state
        // has handled it by the time the emit returns, so no wait is needed.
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
        if (end == QLatin1String("paired") && !remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Clock::setManual(QDateTime::currentDateTime());
        // A known earlier text shows two things: that the copy replaces it, and that clearing
        // later leaves the clipboard empty and does not bring this text back.
        clipboard::setText(QStringLiteral("before"));
        // Held by pointer so that the "close" row can destroy the state halfway through the test.
        auto s = std::make_unique<RemotePairScreenState>();
        s->initState();
        QTRY_VERIFY(!s->ticketText().isEmpty());
        const QString ticket = s->ticketText();
        s->copyCode();
        QCOMPARE(clipboard::text(), ticket);
        QVERIFY(s->copied());
        QVERIFY(!AppLog::dump().contains(ticket));
        // The secret is looked for on its own as well, since a log line could hold it without the
        // rest of the ticket.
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
            // Both conditions count: the text may be empty while the new window opens, and a text
            // equal to the old one means that the new ticket is not there yet.
            QTRY_VERIFY(!s->ticketText().isEmpty() && s->ticketText() != ticket);
        } else {
            QVERIFY(waitTask(RemoteClient::pair(*PairingTicket::tryParse(ticket))));
            QTRY_VERIFY(!s->pairedName().isEmpty());
        }
        QCOMPARE(clipboard::text(), userCopied ? QStringLiteral("mine") : QString());
        // In the "close" rows the state is already gone, so there is no flag left to ask.
        if (s)
            QVERIFY(!s->copied());
    }

    // The pairing screen as each opener shows it: its own title, its column in the middle of the
    // window, and nothing that moves when the copy note appears below the button.
    void pairScreenLayout_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("window");
        QTest::newRow("login, TV") << "login" << app_strings::tr(QStringLiteral("login.addFromPhone"))
                                   << QSize(1280, 720);
        QTest::newRow("login, phone") << "login" << app_strings::tr(QStringLiteral("login.addFromPhone"))
                                      << QSize(400, 800);
        QTest::newRow("settings") << "settings"
                                  << "Use your phone as a remote" << QSize(1280, 720);
    }
    void pairScreenLayout()
    {
        QFETCH(QString, from);
        QFETCH(QString, title);
        QFETCH(QSize, window);
        UiScene scene;
        scene.window()->resize(window);
        LoginScreenState login;
        SettingsScreenState settings;
        if (from == QLatin1String("login"))
            login.openPairScreen();
        else
            settings.general()->openRemotePairing();
        QTRY_COMPARE(scene.navigator().depth(), 1);
        QQuickItem* screen = scene.navigator().currentScreen();
        // Both openers must end on this same screen; only the title differs between them.
        QCOMPARE(screen->objectName(), QStringLiteral("remotePairScreen"));
        QCOMPARE(scene.find(QStringLiteral("pairTitle"))->property("text").toString(), title);
        QQuickItem* block = scene.find(QStringLiteral("qrBlock"));
        QTRY_VERIFY(block->isVisible());
        QTest::qWait(50); // the layouts settle

        // The order matters: where() returns its rectangles in this order, and centred() finds one
        // by the index of its name.
        const QStringList parts{"pairTitle",     "qrBlock",  "pairQr",    "pairAddress",
                                "pairCountdown", "pairCopy", "pairCopied"};
        const auto where = [&] {
            QList<QRectF> out;
            for (const QString& name : parts) {
                QQuickItem* item = scene.find(name);
                out << item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            }
            return out;
        };
        // One pixel of slack allows for rounding. In a 1280 wide window the middle is 640, so an
        // item of width 301 starting at 489 has its centre at 639.5 and passes.
        const auto centred = [&](const QString& name) {
            const QRectF r = where().at(parts.indexOf(name));
            return qAbs(r.center().x() - window.width() / 2.0) <= 1 && r.left() >= 0 && r.right() <= window.width();
        };
        for (const QString& name : {"qrBlock", "pairQr", "pairAddress", "pairCountdown", "pairCopy"})
            QVERIFY2(centred(name), qPrintable(name));
        // The copy note is measured while it is still hidden, so its place must be reserved
        // beforehand; otherwise its own rectangle would differ later.
        const QList<QRectF> before = where();

        QMetaObject::invokeMethod(screen->property("pairState").value<QObject*>(), "copyCode");
        QQuickItem* note = scene.find(QStringLiteral("pairCopied"));
        // Full opacity is awaited too, so that the positions are compared after the note has
        // finished appearing.
        QTRY_VERIFY(note->isVisible() && note->opacity() == 1);
        QTest::qWait(50);
        QCOMPARE(where(), before);
        QVERIFY(centred(QStringLiteral("pairCopied")));
        QVERIFY(before.at(parts.indexOf("pairCopied")).width() <= 520);
    }

    void pairScreenClosingEndsTheWindow()
    {
        {
            RemotePairScreenState s;
            s.initState();
            QTRY_VERIFY(RemoteHost::pairingOpen());
        }
        // No wait here: destroying the state must have closed the window by the time the scope
        // ends.
        QVERIFY(!RemoteHost::pairingOpen());
    }

    void pairScreenWithoutNetwork()
    {
        Preferences::remove(pref::kRemoteBindAddress); // the host already runs on loopback
        // Loopback is the only interface offered, and it does not count as a network that a phone
        // could reach.
        RemoteHost::setInterfaceList([] {
            return QList<LanInterface>{{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}}};
        });
        RemotePairScreenState s;
        s.initState();
        QTRY_COMPARE(
            s.error(),
            QStringLiteral(
                "No network connection found. Connect this device to the same Wi-Fi as your phone and try again."));
        // The list function is shared by the whole process, so it is handed back empty for the
        // tests that follow.
        RemoteHost::setInterfaceList({});
    }
};

QTEST_MAIN(TestRemoteScreens) // a clipboard: the pairing screen copies its code
#include "tst_remote_screens.moc"
