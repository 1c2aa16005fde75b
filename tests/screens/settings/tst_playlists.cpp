#include "settings_fixture.h"

#include "l10n/app_strings.h"
#include "screens/login/login_screen.h"
#include "ui_scene.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// The login screen the Add row opens, in add mode and ready to call back; null when it is not.
LoginScreenState* addRowLogin(UiScene& scene, SettingsPlaylists& playlists)
{
    playlists.addPlaylist();
    QQuickItem* login = scene.navigator().currentScreen();
    if (!login || !login->property("addMode").toBool())
        return nullptr;
    auto* state = login->property("loginState").value<LoginScreenState*>();
    return state && state->onLogin ? state : nullptr;
}

} // namespace

// The playlists section against the real keyring and store: adding through the login screen,
// switching, renaming, merging and deleting, and what the root is handed.
class TestSettingsPlaylists : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    // The login screen in add mode calls the settings screen back with the verified account.
    void addThroughLoginScreen()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        UiScene scene;
        SettingsScreenState s;
        SettingsPlaylists& playlists = *s.playlists();
        RootCalls root;
        root.attach(s);
        QSignalSpy finished(&playlists, &SettingsPlaylists::actionFinished);
        LoginScreenState* state = addRowLogin(scene, playlists);
        QVERIFY(state);
        QCoro::waitFor(state->onLogin(
            XtreamConfig{QString(), QStringLiteral("http://tv.example"), QStringLiteral("u"), QStringLiteral("p")}));
        QTRY_COMPARE(finished.size(), 1); // popped
        QCOMPARE(scene.navigator().depth(), 0);
        QCOMPARE(snack(), QStringLiteral("Playlist \"My IPTV\" added"));
        QTRY_COMPARE(playlists.playlists().size(), 1);
        QCOMPARE(playlists.playlists()[0].name, QStringLiteral("My IPTV"));
        QVERIFY(playlists.playlists()[0].isActive && playlists.playlists()[0].enabled); // the first one stored
        QCOMPARE(root.changed.size(), 1);
        QCOMPARE(root.changed[0].id, playlists.playlists()[0].id);
    }

    // With ten stored, the account is refused with a message the login screen shows, and the
    // login screen stays open.
    void addPastTheLimit()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < 10; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i))));
        UiScene scene;
        SettingsScreenState s;
        SettingsPlaylists& playlists = *s.playlists();
        RootCalls root;
        root.attach(s);
        QSignalSpy finished(&playlists, &SettingsPlaylists::actionFinished);
        LoginScreenState* state = addRowLogin(scene, playlists);
        QVERIFY(state);
        const auto outcome = runOutcome(state->onLogin(account(QStringLiteral("http://x.example"), "u", "p")));
        QVERIFY(!outcome.value);
        QCOMPARE(outcome.error, PlaylistManager::limitReachedText());
        QCOMPARE(scene.navigator().depth(), 1);
        QCOMPARE(all().size(), 10);
        QVERIFY(root.changed.isEmpty());
        QCOMPARE(snack(), QString());
        QVERIFY(scene.navigator().pop());
        QTRY_COMPARE(finished.size(), 1);
    }

    // The same account again, spelt otherwise (scheme and host case, default port, a trailing "/"):
    // it is selected, with the password just verified, and nothing is added.
    void anAccountAlreadyStoredIsSelected()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < 2; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i))));
        const QList<PlaylistConfig> before = all();
        QVERIFY(before[0].isActive);
        UiScene scene;
        SettingsScreenState s;
        SettingsPlaylists& playlists = *s.playlists();
        RootCalls root;
        root.attach(s);
        QSignalSpy finished(&playlists, &SettingsPlaylists::actionFinished);
        LoginScreenState* state = addRowLogin(scene, playlists);
        QVERIFY(state);
        QCoro::waitFor(state->onLogin(account(QStringLiteral("HTTP://TV1.Example:80/"), "u", "new password")));
        QTRY_COMPARE(finished.size(), 1); // popped
        QCOMPARE(scene.navigator().depth(), 0);
        const QList<PlaylistConfig> after = all();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[1].id, before[1].id);
        QCOMPARE(after[1].name, QStringLiteral("List 1"));
        QVERIFY(after[1].isActive && !after[0].isActive);
        QCOMPARE(after[1].config.password, QStringLiteral("new password"));
        QCOMPARE(root.changed.size(), 1);
        QCOMPARE(root.changed[0].id, before[1].id);
        QCOMPARE(snack(), app_strings::tr(QStringLiteral("login.playlistExists"),
                                          {{QStringLiteral("name"), QStringLiteral("List 1")}}));
        QTRY_COMPARE(playlists.playlists().size(), 2);
    }

    void switchRenameToggle()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < 3; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i, i < 2))));
        SettingsScreenState s;
        SettingsPlaylists& playlists = *s.playlists();
        RootCalls root;
        root.attach(s);
        s.initState();
        loaded(s);
        const QList<PlaylistConfig> lists = playlists.playlists();

        // Rename: blanks around the name go; the root is not told.
        ScriptedDialogs dialogs({1, QStringLiteral("  Sports  ")}); // the row's menu, then the name
        QCOMPARE(actionError(playlists, &SettingsPlaylists::showPlaylistMenu, lists[1].id), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(),
                 (QStringList{"Switch to this", "Rename", "Delete"}));
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("title")).toString(), QStringLiteral("Rename Playlist"));
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("text")).toString(), QStringLiteral("List 1"));
        QCOMPARE(all()[1].name, QStringLiteral("Sports"));
        QCOMPARE(all()[1].config, lists[1].config);
        QCOMPARE(snack(), QStringLiteral("Renamed to \"Sports\""));
        QVERIFY(root.changed.isEmpty());

        // Turning off the active one of two that are on makes the other active.
        QCOMPARE(actionError(playlists, &SettingsPlaylists::togglePlaylist, lists[0].id), QString());
        QCOMPARE(root.changed.size(), 1);
        QCOMPARE(root.changed[0].id, lists[1].id);
        QVERIFY(root.changed[0].isActive);
        QVERIFY(all()[1].isActive && !all()[0].enabled);

        // The last one on stays on, though others exist.
        UiHost::resetForTests();
        QCOMPARE(actionError(playlists, &SettingsPlaylists::togglePlaylist, playlists.playlists()[1].id), QString());
        QCOMPARE(snack(), QStringLiteral("At least one playlist must stay on."));
        QVERIFY(all()[1].enabled);
        QCOMPARE(root.changed.size(), 1);

        // Turning one on rebuilds around the active one.
        QVERIFY(!playlists.playlists()[2].enabled);
        QCOMPARE(actionError(playlists, &SettingsPlaylists::togglePlaylist, playlists.playlists()[2].id), QString());
        QCOMPARE(root.changed.size(), 2);
        QCOMPARE(root.changed[1].id, lists[1].id);
        QVERIFY(all()[2].enabled);

        // A switch makes the row's playlist the only active one and hands it over.
        QCOMPARE(actionError(playlists, &SettingsPlaylists::switchPlaylist, playlists.playlists()[0].id), QString());
        QCOMPARE(root.changed.size(), 3);
        QCOMPARE(root.changed[2].id, lists[0].id);
        QCOMPARE(runOutcome(PlaylistManager::getActive()).value.value()->id, lists[0].id);
    }

    void deletePlaylist_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("rowEnabled");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("rebuiltWith"); // the row of the playlist handed to the root, -1 none
        QTest::addColumn<int>("logouts");
        QTest::newRow("the only one") << 1 << 0 << true << QVariant(1) << -1 << 1;
        QTest::newRow("the active one of three") << 3 << 0 << true << QVariant(1) << 1 << 0;
        QTest::newRow("a merged one") << 3 << 2 << true << QVariant(1) << 0 << 0;
        QTest::newRow("one that is off") << 3 << 2 << false << QVariant(1) << -1 << 0;
        QTest::newRow("cancelled") << 3 << 0 << true << QVariant(0) << -1 << 0;
    }

    void deletePlaylist()
    {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(bool, rowEnabled);
        QFETCH(QVariant, answer);
        QFETCH(int, rebuiltWith);
        QFETCH(int, logouts);
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < count; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i, i != row || rowEnabled))));
        SettingsScreenState s;
        SettingsPlaylists& playlists = *s.playlists();
        RootCalls root;
        root.attach(s);
        s.initState();
        loaded(s);
        const QList<PlaylistConfig> before = playlists.playlists();
        const int deleteEntry = before[row].isActive ? 1 : 2; // no "Switch to this" for the active one
        ScriptedDialogs dialogs({deleteEntry, answer});
        QCOMPARE(actionError(playlists, &SettingsPlaylists::showPlaylistMenu, before[row].id), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList().value(deleteEntry),
                 QStringLiteral("Delete"));
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("text")).toString(),
                 QStringLiteral("Remove \"%1\"? This cannot be undone.").arg(before[row].name));
        const bool deleted = answer.toInt() == 1;
        QCOMPARE(all().size(), deleted ? count - 1 : count);
        QCOMPARE(snack(), deleted ? QStringLiteral("\"%1\" deleted").arg(before[row].name) : QString());
        QCOMPARE(root.logouts, logouts);
        QCOMPARE(root.changed.size(), rebuiltWith >= 0 ? 1 : 0);
        if (rebuiltWith >= 0) {
            QCOMPARE(root.changed[0].id, before[rebuiltWith].id);
            QCOMPARE(runOutcome(PlaylistManager::getActive()).value.value()->id, before[rebuiltWith].id);
        }
    }
};

QTEST_MAIN(TestSettingsPlaylists)
#include "tst_playlists.moc"
