/*
 * Runs the login screen inside the app's real root in a shown window and checks its dialog, focus,
 * layouts, provider logins, keyring errors and pasted pairing codes. A test normally stores the
 * agreement with agreed() and then calls showRoot(), in that order, or the disclaimer covers the
 * screen. Input goes in as key clicks or straight into LoginScreenState, and results are read
 * through find(), which sees visible items only, and state(). The keyring failures run in a child
 * process that gets the expected message key through an environment variable. init() and cleanup()
 * rebuild the home, engine and window around each test.
 */
#include "base/clock.h"
#include "base/preferences.h"
#include "fake_xtream_server.h"
#include "iptv_app.h"
#include "keyring_down.h"
#include "l10n/app_strings.h"
#include "locked_keyring.h"
#include "platform/credential_store.h"
#include "screens/login/login_screen.h"
#include "services/remote/remote_crypto.h"
#include "services/ui/ui_host.h"
#include "services/user/playlist_manager.h"
#include "test_home.h"
#include "wait_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// The QML module is linked in statically; without this reference its plugin could be left out of
// the binary and the Quendal types would not be found.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Depth-first search that skips a hidden item with its whole subtree, so a null result means "not
// on screen" and not merely "not created". It follows visual children, which also reaches items
// whose QObject parent lies elsewhere. A null start gives null.
QQuickItem* visibleItem(QQuickItem* in, const QString& name)
{
    if (!in || !in->isVisible())
        return nullptr;
    if (in->objectName() == name)
        return in;
    const auto children = in->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Start-up that finds no playlist, so the root shows the login screen at once.
StartupSteps noPlaylist()
{
    StartupSteps s;
    // One empty coroutine stands in for all the void steps. It captures nothing, so no running
    // task depends on the lambda object, which dies when noPlaylist() returns.
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.loadLocale = s.initProfiles = s.migrateLegacyPlaylist = s.purgeBundledPlaylists = nothing;
    s.migrateM3uToPanel = s.cleanExpiredDownloads = s.purgeLegacyWarningKey = nothing;
    s.autoBackup = s.loadRuntimeConfig = nothing;
    s.setLangFilterMode = [](const QString&) {};
    // The missing playlist is what decides the outcome: start-up has nothing to open and ends at
    // the login screen.
    s.getActivePlaylist = []() -> QCoro::Task<std::optional<PlaylistConfig>> { co_return std::nullopt; };
    return s;
}

QString fieldText(QQuickItem* field) { return field->property("text").toString(); }

} // namespace

// The login screen inside the app's root (Main.qml), as a new user meets it.
class TestLoginScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<IPTVAppState> app;
    // Owned by hand: setParentItem() sets the visual parent only, so showRoot() and cleanup() have
    // to delete it.
    QQuickItem* root = nullptr;

    // Can be called again within a test to act as a restart: the app state and root are new, while
    // stored preferences stay. A failed QVERIFY here returns from this helper only, not from the
    // test that called it.
    void showRoot()
    {
        // The old root goes first because it still points at the app state replaced on the next
        // line.
        delete root;
        app = std::make_unique<IPTVAppState>(noPlaylist(), nullptr);
        QQmlComponent c(engine.get(), QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
        // Passing app as an initial property makes it available when the root's bindings are first
        // evaluated.
        root = qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app.get())}}));
        QVERIFY2(root, qPrintable(c.errorString()));
        root->setParentItem(window->contentItem());
        root->setSize(window->size());
        app->start();
        QTRY_VERIFY(find("loginScreen"));
    }
    // The root's size is not bound to the window, so both are set; resizing the window alone would
    // leave the layout as it was.
    void resize(int width, int height = 720)
    {
        window->resize(width, height);
        root->setSize(QSizeF(width, height));
    }
    QQuickItem* find(const char* name) const { return visibleItem(root, QLatin1String(name)); }
    // Needs a visible login screen, since the result of find() is used unchecked. The state
    // belongs to the current root, so fetch it anew after showRoot().
    LoginScreenState* state() const
    {
        return qobject_cast<LoginScreenState*>(find("loginScreen")->property("loginState").value<QObject*>());
    }
    // Writes the same preference as the "I Agree" button. Call it before showRoot() when the
    // dialog is not part of the test.
    void agreed() { QVERIFY(Preferences::setBool(LoginScreenState::disclaimerKey(), true)); }
    // Storing a playlist needs the Secret Service that the test command provides.
    static bool haveKeyring()
    {
        // (waitFor would never return from a task that throws.)
        const auto written = runOutcome(CredentialStore::write(QStringLiteral("login_probe"), QStringLiteral("x")));
        // An outcome without a value means the write failed, so there is no probe entry to remove.
        if (!written.value)
            return false;
        // Takes the probe out again, and a store that cannot remove counts as unusable too.
        const auto removed = runOutcome(CredentialStore::remove(QStringLiteral("login_probe")));
        return removed.value.has_value();
    }
    // The demo account in Xtream mode, through Return on Connect, to the attempt's end.
    void connectXtream(const FakeXtreamServer& provider)
    {
        state()->setMode(LoginScreenState::XtreamMode);
        state()->setServerText(provider.serverUrl());
        state()->setUsernameText(QStringLiteral("demo"));
        state()->setPasswordText(QStringLiteral("demo"));
        // The focus is moved to the button so that Return takes the button's own key path and not
        // a field's submit.
        find("connectButton")->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        // The timeout is longer than QTRY's default of five seconds, because the attempt includes
        // network requests and the credential store.
        QTRY_VERIFY_WITH_TIMEOUT(!state()->loading(), 30000);
    }
    // Goes through real key events, so the field must have the active focus before the first one.
    // Existing text is not cleared, and characters outside Latin-1 would arrive as 0.
    void typeInto(const char* field, const QString& text)
    {
        QQuickItem* f = find(field);
        QVERIFY(f);
        f->forceActiveFocus();
        QTRY_VERIFY(f->hasActiveFocus());
        for (const QChar ch : text)
            QTest::keyClick(window.get(), ch.toLatin1());
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        engine = std::make_unique<QQmlEngine>();
        // Lets the engine resolve the Quendal module from the resources at qrc:/Quendal.
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 720);
        window->show();
        window->requestActivate();
        // Active focus depends on an active window; without this wait the focus checks could fail
        // for reasons outside the screen.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup()
    {
        // The teardown order follows who points at whom: the root before the app it uses and the
        // window that shows it, then the engine that created it, and the home last. The dialog
        // host and clock are shared by the whole process, so they are reset for the next test.
        UiHost::resetForTests();
        delete root;
        root = nullptr;
        app.reset();
        window.reset();
        engine.reset();
        Clock::reset();
        home.reset();
    }

    void disclaimerShowsOnceAndStays()
    {
        showRoot();
        QTRY_VERIFY(find("disclaimerDialog"));
        QTRY_VERIFY(find("agreeButton")->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::keyClick(window.get(), Qt::Key_Back);
        // Nothing signals that a key was ignored, so a short wait gives a wrong close time to
        // happen before the check.
        QTest::qWait(50);
        QVERIFY(find("disclaimerDialog"));
        // One entry means the ignored keys did not stack a second dialog either.
        QCOMPARE(UiHost::openDialogs().size(), 1);
        // Dismissed some other way, it comes back.
        UiHost::instance()->dismissDialog(UiHost::openDialogs().first());
        QTRY_VERIFY(find("disclaimerDialog"));

        agreed();
        showRoot();
        QTest::qWait(200);
        QVERIFY(!find("disclaimerDialog"));
        QVERIFY(UiHost::openDialogs().isEmpty());

        // Removing the stored value brings the dialog back, which shows that the preference alone
        // decides.
        QVERIFY(Preferences::remove(LoginScreenState::disclaimerKey()));
        showRoot();
        QTRY_VERIFY(find("disclaimerDialog"));
    }

    // "I Agree" has the focus: the key agrees, stores the choice and closes the dialog, and the
    // same key press does not go on to the pairing card under it.
    void agreeWithTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Select") << int(Qt::Key_Select);
    }
    // Runs once for each key in the data table.
    void agreeWithTheKeyboard()
    {
        QFETCH(int, key);
        showRoot();
        QTRY_VERIFY(find("disclaimerDialog"));
        QTRY_VERIFY(find("agreeButton")->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key(key));
        QTRY_VERIFY(!find("disclaimerDialog"));
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(Preferences::getBool(LoginScreenState::disclaimerKey()), std::optional<bool>(true));
        QTRY_VERIFY(find("pairingCard")->hasActiveFocus());
        // Had the key press leaked through to the focused card, the pairing screen would open
        // within this wait.
        QTest::qWait(100);
        QVERIFY(!find("remotePairScreen"));
        // Agreed once, it stays agreed.
        showRoot();
        QTest::qWait(200);
        QVERIFY(!find("disclaimerDialog"));
    }

    void pairingCardHasFirstFocus()
    {
        agreed();
        showRoot();
        QTRY_VERIFY(find("pairingCard")->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(find("remotePairScreen"));
        QCOMPARE(find("remotePairScreen")->property("name").toString(), QStringLiteral("Quendal"));
    }

    // Fills one value per mode, then switches between the wide and narrow layouts. The values are
    // read from newly found items each time, because the fields on screen may not be the same
    // objects after a switch.
    void layoutSwitchKeepsEverything()
    {
        agreed();
        showRoot();
        QVERIFY(find("pairingCard"));
        typeInto("urlField", QStringLiteral("http://a.example/x.m3u"));
        find("modeTab1")->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(find("serverField"));
        typeInto("serverField", QStringLiteral("tv.example:8080"));
        state()->setFilePath(QStringLiteral("/media/lists/family.m3u"));

        // 800 and 801 sit on either side of the break: 800 still gives the phone layout, 801 the
        // TV one. 640 and 1280 then cross it in both directions again.
        for (int width : {800, 801, 640, 1280}) {
            resize(width);
            const bool tv = width > 800;
            QTRY_COMPARE(find("pairingCard") != nullptr, tv);
            QCOMPARE(find("remoteLink") != nullptr, !tv);
            QCOMPARE(state()->mode(), int(LoginScreenState::XtreamMode));
            QCOMPARE(fieldText(find("serverField")), QStringLiteral("tv.example:8080"));
            state()->setMode(LoginScreenState::UrlMode);
            QTRY_VERIFY(find("urlField"));
            QCOMPARE(fieldText(find("urlField")), QStringLiteral("http://a.example/x.m3u"));
            state()->setMode(LoginScreenState::FileMode);
            QTRY_VERIFY(find("fileTileName"));
            // The tile shows the last part of the path: /media/lists/family.m3u becomes
            // family.m3u.
            QCOMPARE(find("fileTileName")->property("text").toString(), QStringLiteral("family.m3u"));
            // Back to Xtream mode, which the next width expects at its start.
            state()->setMode(LoginScreenState::XtreamMode);
        }
    }

    void arrowsInFields_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("tv") << 1280;
        QTest::newRow("phone") << 700;
    }
    void arrowsInFields()
    {
        QFETCH(int, width);
        agreed();
        showRoot();
        resize(width);
        state()->setMode(LoginScreenState::XtreamMode);
        QTRY_VERIFY(find("usernameField"));
        typeInto("usernameField", QStringLiteral("bob"));
        QQuickItem* user = find("usernameField");
        // Left and Right move the caret and stay, even at the ends.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(window.get(), Qt::Key_Left);
        QTest::keyClick(window.get(), Qt::Key_Right);
        QVERIFY(user->hasActiveFocus());
        // Typing "bob" leaves the caret at 3. Five Lefts bring it to 0 with two to spare, and one
        // Right makes it 1. The caret position belongs to the field's inner editor item.
        QCOMPARE(user->property("editor").value<QQuickItem*>()->property("cursorPosition").toInt(), 1);
        if (width <= 800)
            return; // the phone's fields keep no arrow rules of their own
        // On the TV layout Up and Down leave the field: username to password, back, and on to
        // server.
        QTest::keyClick(window.get(), Qt::Key_Down);
        QTRY_VERIFY(find("passwordField")->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Up);
        QTRY_VERIFY(user->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Up);
        QTRY_VERIFY(find("serverField")->hasActiveFocus());
    }

    // Return twice in a field while the first check waits for the provider: one check.
    void twoSubmitsRunOneCheck()
    {
        agreed();
        FakeXtreamServer provider;
        // An expired account, answered late.
        const auto expired = FakeXtreamServer::body("{\"user_info\":{\"auth\":1,\"status\":\"Expired\"}}");
        const auto late = FakeXtreamServer::stall(600);
        // The normal reply first gets the expired body and is then held back by the stall. The
        // lambda copies both helpers, so it can be called after they go out of scope.
        provider.script(QString(), {[=](LoopbackServer::Reply normal) { return late(expired(normal)); }});
        showRoot();
        state()->setMode(LoginScreenState::XtreamMode);
        QTRY_VERIFY(find("serverField"));
        state()->setServerText(provider.serverUrl());
        state()->setUsernameText(QStringLiteral("demo"));
        typeInto("passwordField", QStringLiteral("demo"));
        QTest::keyClick(window.get(), Qt::Key_Return);
        // Checked without a retry on purpose: the attempt must already be running, or the second
        // Return would not test an overlap.
        QVERIFY(state()->loading());
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->loading(), 30000);
        // A second check would have raised this count to 2.
        QCOMPARE(provider.count(QString()), 1);
        QCOMPARE(state()->error(), QStringLiteral("Account is not active or expired."));
    }

    // The demo path: the provider's get.php link typed in URL mode reaches the home shell; the
    // second Return while the attempt runs changes nothing.
    void linkReachesTheHomeShell()
    {
        // A successful login stores the password, so without a working keyring the test is
        // skipped, not failed.
        if (!haveKeyring())
            QSKIP("no Secret Service here");
        agreed();
        FakeXtreamServer provider;
        showRoot();
        typeInto("urlField",
                 provider.serverUrl() + QStringLiteral("/get.php?username=demo&password=demo&type=m3u_plus"));
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find("homeScreen"), 30000);
        const auto stored = QCoro::waitFor(PlaylistManager::getAll());
        QCOMPARE(stored.size(), 1);
        // The link was taken apart: the stored server is the base address without get.php and its
        // query, and the name below is the bare host.
        QCOMPARE(stored.first().config.server, provider.serverUrl());
        QCOMPARE(stored.first().name, QStringLiteral("127.0.0.1"));
    }

    // The playlist limit is the screen's to show: the spinner ends and no snack bar repeats it.
    void failingLoginShowsOnce()
    {
        if (!haveKeyring())
            QSKIP("no Secret Service here");
        agreed();
        FakeXtreamServer provider;
        // Fills the store exactly to its limit, with distinct ids and addresses, so the login that
        // follows is the one too many.
        for (int i = 0; i < PlaylistManager::kMaxPlaylists; ++i) {
            PlaylistConfig p;
            p.id = QStringLiteral("pl_%1").arg(i);
            p.name = p.id;
            p.config =
                XtreamConfig{p.id, QStringLiteral("http://lists.example/%1.m3u").arg(i), XtreamConfig::kM3uUser, {}};
            QVERIFY(QCoro::waitFor(PlaylistManager::add(p)));
        }
        showRoot();
        connectXtream(provider);
        // The text spells out 10 while the loop uses kMaxPlaylists, so a changed limit means
        // looking at this line too.
        QCOMPARE(state()->error(), QStringLiteral("You can keep up to 10 playlists. Delete one to add another."));
        QVERIFY(find("errorBox"));
        QVERIFY(!UiHost::instance()->snackVisible());
        QVERIFY(find("loginScreen"));
    }

    // A desktop without a keyring: the login says where the password goes and what to do.
    void loginWithoutAKeyring()
    {
        QProcessEnvironment env;
        // The variable does two jobs: it tells the child slot to run and names the message it must
        // expect.
        env.insert(QStringLiteral("QUENDAL_LOGIN_NO_KEYRING"), QStringLiteral("login.keyringUnavailable"));
        // A QtTest run ends with its number of failures as exit code, so 0 means the child's
        // checks passed.
        QCOMPARE(runWithoutKeyring(QStringLiteral("loginWithoutAKeyringChild"), env), 0);
    }
    // The keyring answers but stays locked: its unlock prompt was dismissed.
    void loginWithALockedKeyring()
    {
        // Has to live until the child has finished, because the child talks to the bus this object
        // provides.
        LockedKeyring keyring;
        QVERIFY2(keyring.isRunning(), "needs dbus-daemon and gnome-keyring-daemon");
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUENDAL_LOGIN_NO_KEYRING"), QStringLiteral("login.keyringDismissed"));
        // Points the child at the private bus, so it meets this keyring and not the one of the
        // session.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
        QCOMPARE(runWithoutKeyring(QStringLiteral("loginWithoutAKeyringChild"), env), 0);
    }
    // The keyring answers, but the user cancelled the prompt that makes it.
    void loginWithAKeyringNeverMade()
    {
        LockedKeyring keyring(LockedKeyring::Kind::neverMade);
        QVERIFY2(keyring.isRunning(), "needs dbus-daemon and gnome-keyring-daemon");
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUENDAL_LOGIN_NO_KEYRING"), QStringLiteral("login.keyringDeclined"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
        QCOMPARE(runWithoutKeyring(QStringLiteral("loginWithoutAKeyringChild"), env), 0);
    }
    // The shared body of the three keyring tests. It has to be a slot so that it can be run by
    // name; in an ordinary run the variable is unset and it skips itself.
    void loginWithoutAKeyringChild()
    {
        const QString expected = qEnvironmentVariable("QUENDAL_LOGIN_NO_KEYRING");
        if (expected.isEmpty())
            QSKIP("runs as the child of loginWithoutAKeyring");
        agreed();
        FakeXtreamServer provider;
        showRoot();
        connectXtream(provider);
        // The environment carries the key, not the text, so the expected message is looked up
        // here.
        QCOMPARE(state()->error(), app_strings::tr(expected));
        QVERIFY(find("errorBox"));
        QVERIFY(find("loginScreen"));
    }

    void pastedPairingCode()
    {
        agreed();
        showRoot();
        // Host and port are present, but the s and n parts that the next test's code carries are
        // not. It must be reported as a damaged pairing code and not tried as a playlist address.
        state()->setUrlText(QStringLiteral("  quendal://pair?v=1&h=10.0.0.2&p=47654  "));
        state()->connectPressed();
        QTRY_VERIFY(!state()->loading());
        QCOMPARE(state()->error(), QStringLiteral("That pairing code is damaged. Show a new one on the screen."));
    }

    // A complete code opens the remote control screen instead of starting a login. The 20 bytes
    // become 28 base64 characters ending in one "=", which is written as %3D inside the query.
    void pastedPairingTicket()
    {
        agreed();
        showRoot();
        // Loopback, on a port nothing serves: the screen may try it, and nothing leaves the machine.
        const QString code =
            QStringLiteral("quendal://pair?v=1&h=127.0.0.1&p=9&s=") +
            remote_crypto::b64(QByteArray(20, '\x05')).replace(QLatin1String("="), QLatin1String("%3D")) +
            QStringLiteral("&n=Living+room");
        state()->setUrlText(QStringLiteral("  ") + code + QStringLiteral(" "));
        state()->connectPressed();
        QTRY_VERIFY(find("remoteControlScreen"));
        // Trimmed before comparing, so it does not matter whether the screen is handed the pasted
        // spaces.
        QCOMPARE(find("remoteControlScreen")->property("pairingCode").toString().trimmed(), code);
        QVERIFY(state()->error().isEmpty());
        // The field is emptied once the code has been passed on, and no error is left behind.
        QVERIFY(state()->urlText().isEmpty());
    }
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
