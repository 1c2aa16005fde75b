/*
 * Runs the actions behind the settings rows from start to end against real stores and checks what
 * the user would see and what was saved. Dialogs are answered from a script given in advance, and
 * the callbacks to the application's root are counted instead of rebuilding anything. A typical
 * test stores its starting data, starts the state, waits until its loaders have ended, runs an
 * action and then compares the snack text, the state and the store. The dialogs, the log, the
 * language and the database connection are shared by the whole process, so cleanup puts them back
 * after each test. Playlist tests also need a working keyring.
 */
#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/preferences.h"
#include "iptv_app.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "screens/login/login_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/db/db_worker.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/m3u_parser.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "services/user/backup_service.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"
#include "wait_task.h"
#include "test_home.h"
#include "ui_scene.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// A static QML plugin is linked in only when something refers to it; without this, the module's
// types could not be found at run time.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Answers the dialogs the actions open, in order, as a person would; a dialog past the script is
// dismissed. Records what each was opened with.
struct ScriptedDialogs : QObject {
    // This list and the next grow together, so the same index in both describes one dialog.
    QList<QUrl> components;
    QList<QVariantMap> opened;
    // Answers still to be given, taken from the front as dialogs open. An invalid QVariant in it
    // stands for a dismissal.
    QVariantList script;

    explicit ScriptedDialogs(QVariantList answers = {}) : script(std::move(answers))
    {
        // This object is the receiver, so Qt ends the connection when it is destroyed and a later
        // test's dialogs do not reach an old script.
        connect(UiHost::instance(), &UiHost::dialogOpened, this,
                [this](int id, const QUrl& component, const QVariantMap& properties, bool) {
                    components << component;
                    opened << properties;
                    // The answer is chosen when the dialog opens, not when the timer fires, so the
                    // order of opening alone decides who gets which.
                    const QVariant a = script.isEmpty() ? QVariant() : script.takeFirst();
                    // Finishing at once would answer while the opener is still inside the signal.
                    // The zero timer lets it return and start waiting first.
                    QTimer::singleShot(0, this, [id, a] { UiHost::instance()->finishDialog(id, a); });
                });
    }
    // An index past the end gives an empty name, so a comparison fails with readable output
    // instead of stopping the program.
    QString name(int i) const { return components.value(i).fileName(); }
};

// The root's callbacks, counted.
struct RootCalls {
    QList<PlaylistConfig> changed;
    int logouts = 0;

    // Both callbacks keep a pointer to this object, so it has to live as long as actions that may
    // call them are running.
    void attach(SettingsScreenState& s)
    {
        // The playlist is taken by value, so the coroutine holds its own copy rather than a
        // reference to the caller's.
        s.onPlaylistChanged = [this](PlaylistConfig p) -> QCoro::Task<void> {
            changed << p;
            co_return;
        };
        s.onLogout = [this]() -> QCoro::Task<void> {
            ++logouts;
            co_return;
        };
    }
};

XtreamConfig account(const QString& server, const QString& user, const QString& password)
{
    return XtreamConfig{QStringLiteral("Home"), server, user, password};
}

// The number goes into both name and server, so lists with different numbers are different
// accounts. Each call also makes a new id, even for the same number.
PlaylistConfig stored(int n, bool enabled = true)
{
    PlaylistConfig p;
    p.id = PlaylistManager::generateId();
    p.name = QStringLiteral("List %1").arg(n);
    p.config = account(QStringLiteral("http://tv%1.example").arg(n), QStringLiteral("u"), QStringLiteral("pw"));
    p.enabled = enabled;
    return p;
}

// Tries a real write and removal, because a keyring can exist and still refuse. The probe entry is
// removed again by the second half.
bool haveKeyring()
{
    const auto written = runOutcome(CredentialStore::write(QStringLiteral("settings_probe"), QStringLiteral("x")));
    return written.value && runOutcome(CredentialStore::remove(QStringLiteral("settings_probe"))).value.has_value();
}

// A failed read comes out as an empty list, so a size check fails instead of the helper throwing.
QList<PlaylistConfig> all() { return runOutcome(PlaylistManager::getAll()).value.value_or(QList<PlaylistConfig>()); }

// Runs the event loop until each loader has reported its end. Tests call it after start() and
// before they act, so that no loader is still bringing in values while an action changes them.
void loaded(SettingsScreenState& s)
{
    QTRY_VERIFY(s.profilesLoaded() && s.parentalLoaded() && s.settingsLoaded() && s.warningsLoaded()
                && s.playlistsLoaded() && s.recordingsLoaded());
}

QString snack() { return UiHost::instance()->snackText(); }

QStringList locked() { return runOutcome(ParentalService::getLockedCategories()).value.value_or(QStringList()); }

} // namespace

// The settings rows' actions against the real stores, keyring and log.
class TestSettingsActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;

private slots:
    void init() { home = std::make_unique<TestHome>(); }
    void cleanup()
    {
        // Also clears the snack text; a message left standing could satisfy the next test's check.
        UiHost::resetForTests();
        AppLog::resetForTests();
        ContentLangFilter::setMode(QString());
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
        QFuture<void> closing = DbWorker::closeConnection();
        // The connection closes asynchronously. Waiting here makes sure that it is closed before
        // the home is removed.
        closing.waitForFinished();
        // The home goes last, since resetting the language and closing the database should still
        // find its files in place.
        home.reset();
    }

    // ---- sharing ----

    // The link the QR code carries reads back, through the login screen's classification, as the
    // same account; what it cannot carry is not offered.
    void sharingLinkRoundTrip_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("link"); // checked when given
        // The server's trailing slash is dropped before /get.php is added, so the link has no
        // double slash.
        QTest::newRow("plain") << "http://tv.example:8080/" << "anna" << "secret" << true
                               << "http://tv.example:8080/get.php?username=anna&password=secret&type=m3u_plus";
        // Left as they are, these characters would split the query or be decoded wrongly. In the
        // password # becomes %23, + becomes %2B, % becomes %25 and & becomes %26.
        QTest::newRow("query characters") << "https://tv.example" << "a&b=c" << "p#1+2%3&x" << true
                                          << "https://tv.example/get.php?username=a%26b%3Dc&password=p%231%2B2%253%26x"
                                             "&type=m3u_plus";
        // No link is given, so this row checks only that the account survives the way there and
        // back, whatever encoding is used for the blank and the accent.
        QTest::newRow("blanks and letters") << "http://tv.example" << "jo smith" << "mot de passé" << true << "";
        // A server with a path below its host is not offered as a link.
        QTest::newRow("a path") << "http://tv.example/panel" << "u" << "p" << false << "";
        QTest::newRow("not the web") << "ftp://tv.example" << "u" << "p" << false << "";
    }
    void sharingLinkRoundTrip()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, offered);
        QFETCH(QString, link);
        const QString made = SettingsScreenState::_configToQrData(account(server, user, password));
        // An empty text is how the function says that an account cannot be shared.
        QCOMPARE(!made.isEmpty(), offered);
        if (!offered)
            return;
        if (!link.isEmpty())
            QCOMPARE(made, link);
        const auto back = M3uParser::parseXtreamUrl(made);
        QVERIFY(back);
        QCOMPARE(back->username, user);
        QCOMPARE(back->password, password);
        QString base = server;
        if (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        QCOMPARE(back->server, base);
    }

    // An M3U playlist on the web is shared as its address; one read from a file is not shared.
    void shareDialog()
    {
        SettingsScreenState s;
        s.setConfig(XtreamConfig{QStringLiteral("News"), QStringLiteral("http://lists.example/tv.m3u"),
                                 XtreamConfig::kM3uUser, QString()});
        QCOMPARE(SettingsScreenState::_configToQrData(s.config()), QStringLiteral("http://lists.example/tv.m3u"));
        s.setConfig(XtreamConfig{QStringLiteral("Home"), QStringLiteral("http://tv.example"), QStringLiteral("anna"),
                                 QStringLiteral("pw")});
        // The script is empty, so the share dialog is simply dismissed.
        ScriptedDialogs dialogs;
        QVERIFY(runOutcome(s._showShareQrDialog()).value);
        QCOMPARE(dialogs.name(0), QStringLiteral("SettingsShareDialog.qml"));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("name")).toString(), QStringLiteral("Home"));
        // The dialog names the account by user and host only; neither scheme nor password is part
        // of that line.
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("account")).toString(), QStringLiteral("anna@tv.example"));

        s.setConfig(XtreamConfig{QStringLiteral("Local"), home->file(QStringLiteral("tv.m3u")), XtreamConfig::kM3uUser,
                                 QString()});
        QVERIFY(runOutcome(s._showShareQrDialog()).value);
        // Still the one dialog from before: a playlist read from a file ends in a message instead
        // of an empty QR code.
        QCOMPARE(dialogs.opened.size(), 1);
        QCOMPARE(snack(), QStringLiteral("This playlist cannot be shared as a QR code."));
    }

    // ---- backups ----

    void createBackup()
    {
        SettingsScreenState s;
        ScriptedDialogs dialogs({0}); // Copy Path
        QVERIFY(runOutcome(s._createBackup()).value);
        QCOMPARE(dialogs.opened.size(), 1);
        const QVariantMap& shown = dialogs.opened[0];
        QCOMPARE(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Backup Created"));
        const QString text = shown.value(QStringLiteral("text")).toString();
        QVERIFY(text.startsWith(QLatin1String("Backup saved to:\n")));
        QVERIFY(text.contains(QLatin1String("passwords")));
        // The path comes from the clipboard, not from the service, so the checks below tie
        // together the copied path, the text shown and the file written.
        const QString path = clipboard::text();
        QVERIFY(text.contains(path));
        QVERIFY(QFile::exists(path));
        QCOMPARE(snack(), QStringLiteral("Path copied to clipboard"));

        // The folder cannot be made: the error's own text follows.
        UiHost::resetForTests();
        const QString documents = AppPaths::documentsDir();
        QVERIFY(QDir(documents).removeRecursively());
        // A plain file under the folder's own name makes creating the folder fail.
        QFile blocker(documents);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(runOutcome(s._createBackup()).value);
        // A failure opens no second dialog; it is told in the snack text alone.
        QCOMPARE(dialogs.opened.size(), 1);
        QVERIFY2(snack().startsWith(QLatin1String("Backup failed: The documents folder")), qPrintable(snack()));
    }

    void restoreBackup_data()
    {
        QTest::addColumn<QString>("file"); // "backup", "other", or "" for no file chosen
        // Answer to the second dialog: 1 restores, 0 cancels, and an invalid QVariant is a
        // dismissal, which must count as cancelling.
        QTest::addColumn<QVariant>("confirm");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("message");
        // The setting expected at the end: false is what the backup holds, true is what was set
        // after it was made.
        QTest::addColumn<bool>("confirmExit");
        QTest::newRow("restored") << "backup" << QVariant(1) << 2
                                  << "Backup restored successfully. Restart the app for full effect." << false;
        // Without a file the action ends after the picker, so the confirmation is never opened and
        // its answer stays unused.
        QTest::newRow("no file chosen") << "" << QVariant(1) << 1 << "" << true;
        QTest::newRow("cancelled") << "backup" << QVariant(0) << 2 << "" << true;
        QTest::newRow("dismissed") << "backup" << QVariant() << 2 << "" << true;
        // The question comes before the file's content is judged, hence two dialogs and then the
        // refusal. The present setting must survive it.
        QTest::newRow("not a backup") << "other" << QVariant(1) << 2 << "Failed to restore backup. Invalid file format."
                                      << true;
    }
    void restoreBackup()
    {
        QFETCH(QString, file);
        QFETCH(QVariant, confirm);
        QFETCH(int, dialogs);
        QFETCH(QString, message);
        QFETCH(bool, confirmExit);
        // The backup is made with the setting off, then the setting is turned on. A restore
        // therefore shows as a change back to off, while an action that did nothing leaves it on.
        QVERIFY(Preferences::setBool(QStringLiteral("setting_confirm_exit"), false));
        const QString backup = QCoro::waitFor(BackupService::exportBackup());
        QVERIFY(Preferences::setBool(QStringLiteral("setting_confirm_exit"), true));
        const QString other = home->file(QStringLiteral("other.json"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Well-formed JSON that names another application: the refusal has to come from what it
        // says, not from a failure to parse it.
        f.write(R"({"app": "another", "data": {}})");
        f.close();

        SettingsScreenState s;
        s.start();
        loaded(s);
        QVERIFY(s.confirmExit());
        const QVariant picked = file.isEmpty() ? QVariant() : QVariant(QUrl::fromLocalFile(file == "backup" ? backup : other));
        // The picker takes the first answer and the confirmation the second.
        ScriptedDialogs answers({picked, confirm});
        QVERIFY(runOutcome(s._restoreBackup()).value);
        QCOMPARE(answers.opened.size(), dialogs);
        QCOMPARE(answers.name(0), QStringLiteral("SettingsFilePicker.qml"));
        if (dialogs > 1)
            QCOMPARE(answers.opened[1].value(QStringLiteral("title")).toString(), QStringLiteral("Restore Backup"));
        QCOMPARE(snack(), message);
        QCOMPARE(s.confirmExit(), confirmExit); // the screen shows what was restored
    }

    // ---- general ----

    void englishOnlyAndConfirmExit()
    {
        SettingsScreenState s;
        s.start();
        loaded(s);
        QVERIFY(runOutcome(s._setEnglishOnly(true)).value);
        QCOMPARE(Preferences::getString(QStringLiteral("setting_lang_filter")), std::optional<QString>("en"));
        QVERIFY(SettingsScreenState::englishOnly());
        QCOMPARE(snack(), QStringLiteral("Filter saved \u2014 switch tabs or categories to apply."));
        QVERIFY(runOutcome(s._setEnglishOnly(false)).value);
        // Turning the filter off stores an empty text rather than removing the key, so the choice
        // itself stays on record.
        QCOMPARE(Preferences::getString(QStringLiteral("setting_lang_filter")), std::optional<QString>(QString()));
        QCOMPARE(ContentLangFilter::mode(), QString());

        // In a new home the question before leaving is on, so the first toggle turns it off.
        QVERIFY(runOutcome(s._toggleConfirmExit()).value);
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_confirm_exit")), std::optional<bool>(false));
        QVERIFY(!s.confirmExit());
    }

    // The file first; when it holds nothing but blanks, the lines in memory; "Clear" empties
    // those only, so the file shows again next time.
    void debugLogs()
    {
        SettingsScreenState s;
        // One answer for each of the three showings: dismissed, "clear", dismissed.
        ScriptedDialogs dialogs({QVariant(), QStringLiteral("clear"), QVariant()});
        // Logged before AppLog::init(), so this line can be found in memory only.
        AppLog::d(QStringLiteral("test"), QStringLiteral("only in memory"));
        QVERIFY(runOutcome(s._showDebugLogs()).value); // no file yet
        QVERIFY(dialogs.opened[0].value(QStringLiteral("text")).toString().contains(QLatin1String("only in memory")));

        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("test"), QStringLiteral("on disk"));
        // Lines may still be waiting to be written; without the flush the file might not hold this
        // one when the dialog reads it.
        QVERIFY(AppLog::flush());
        QVERIFY(runOutcome(s._showDebugLogs()).value); // answered "clear"
        QVERIFY(dialogs.opened[1].value(QStringLiteral("text")).toString().contains(QLatin1String("on disk")));
        // "Clear" has emptied the lines in memory, yet the next showing still finds "on disk",
        // which can then come only from the file.
        QVERIFY(AppLog::lines().isEmpty());
        QVERIFY(runOutcome(s._showDebugLogs()).value);
        QVERIFY(dialogs.opened[2].value(QStringLiteral("text")).toString().contains(QLatin1String("on disk")));
        QCOMPARE(dialogs.name(2), QStringLiteral("SettingsLogDialog.qml"));

        // The text is copied exactly as given, with its leading blanks and final line break.
        s.copyLogs(QStringLiteral("  all of it\n"));
        QCOMPARE(clipboard::text(), QStringLiteral("  all of it\n"));
        QCOMPARE(snack(), QStringLiteral("Logs copied to clipboard."));
    }

    void debugLogsOfBlankFile()
    {
        QCoro::waitFor(AppLog::init());
        QVERIFY(AppLog::flush());
        QFile f(AppLog::filePath());
        // The file exists but holds only blanks and line breaks, which has to count the same as
        // having no log in it.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\n  \n\n");
        f.close();
        // Memory is emptied as well, so the first dialog has nothing to show from either source.
        AppLog::clear();
        SettingsScreenState s;
        ScriptedDialogs dialogs;
        QVERIFY(runOutcome(s._showDebugLogs()).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("text")).toString().trimmed(), QString());
        // With the file blank, a single line in memory is enough to be shown.
        AppLog::d(QStringLiteral("test"), QStringLiteral("a memory line"));
        QVERIFY(runOutcome(s._showDebugLogs()).value);
        QVERIFY(dialogs.opened[1].value(QStringLiteral("text")).toString().contains(QLatin1String("a memory line")));
    }

    // ---- screens ----

    void remoteScreens()
    {
        // The actions push onto this scene's navigator, so the scene has to exist before they are
        // called.
        UiScene scene;
        SettingsScreenState s;
        // The task is kept and not waited for, because it ends only when the screen is popped;
        // waiting here would never return.
        auto pairing = s._openRemotePairing();
        QQuickItem* top = scene.navigator().currentScreen();
        QVERIFY(top);
        QCOMPARE(top->property("name").toString(), QStringLiteral("Quendal on PC"));
        QVERIFY(scene.navigator().pop());
        QCoro::waitFor(std::move(pairing));
        auto control = s._openRemoteControl();
        // Only the remote screen has this property, so its being valid shows which screen was
        // opened.
        QVERIFY(scene.navigator().currentScreen()->property("remoteState").isValid());
        // Opened from the settings, the screen starts with no pairing code filled in.
        QCOMPARE(scene.navigator().currentScreen()->property("pairingCode").toString(), QString());
        QVERIFY(scene.navigator().pop());
        QCoro::waitFor(std::move(control));
    }

    // ---- playlists ----

    // The login screen in add mode calls the settings screen back with the verified account.
    void addThroughLoginScreen()
    {
        // Without a keyring the test fails with this text rather than being passed over.
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        UiScene scene;
        SettingsScreenState s;
        RootCalls root;
        root.attach(s);
        // As with the remote screens, this task ends only once the login screen is gone, so it is
        // kept until then.
        auto adding = s._addPlaylist();
        QQuickItem* login = scene.navigator().currentScreen();
        QVERIFY(login);
        QVERIFY(login->property("addMode").toBool());
        // The screen's own state gives access to the callback, so the test can hand over an
        // account as verified without asking a server.
        auto* state = login->property("loginState").value<LoginScreenState*>();
        QVERIFY(state && state->onLogin);
        // The name is left empty on purpose: the playlist must then be stored as "My IPTV".
        QCoro::waitFor(state->onLogin(XtreamConfig{QString(), QStringLiteral("http://tv.example"), QStringLiteral("u"),
                                                   QStringLiteral("p")}));
        QCoro::waitFor(std::move(adding)); // popped
        // The test never pops the screen itself, so an empty navigator shows that the callback
        // did.
        QCOMPARE(scene.navigator().depth(), 0);
        QCOMPARE(snack(), QStringLiteral("Playlist \"My IPTV\" added"));
        // The list on the screen is read again after the playlist was stored, so it may take some
        // turns of the event loop to arrive.
        QTRY_COMPARE(s.playlists().size(), 1);
        QCOMPARE(s.playlists()[0].name, QStringLiteral("My IPTV"));
        QVERIFY(s.playlists()[0].isActive && s.playlists()[0].enabled); // the first one stored
        QCOMPARE(root.changed.size(), 1);
        // The root gets the playlist as stored, with its id, not just the account that was typed
        // in.
        QCOMPARE(root.changed[0].id, s.playlists()[0].id);
    }

    // With ten stored, the account is refused with a message the login screen shows.
    void addPastTheLimit()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        // Filled through the manager directly, which brings the store to its limit without ten
        // runs of the login screen.
        for (int i = 0; i < 10; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i))));
        SettingsScreenState s;
        RootCalls root;
        root.attach(s);
        // The refusal comes as an exception whose text the login screen shows, so no snack may
        // appear and the root must hear nothing.
        const auto outcome = runOutcome(s._addFromLogin(account(QStringLiteral("http://x.example"), "u", "p")));
        QVERIFY(!outcome.value);
        QCOMPARE(outcome.error, PlaylistManager::limitReachedText());
        QCOMPARE(all().size(), 10);
        QVERIFY(root.changed.isEmpty());
        QCOMPARE(snack(), QString());
    }

    void switchRenameToggle()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        // Rows 0 and 1 are on and row 2 is off. Row 0, being the first one stored, is the active
        // one.
        for (int i = 0; i < 3; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i, i < 2))));
        SettingsScreenState s;
        RootCalls root;
        root.attach(s);
        s.start();
        loaded(s);
        // A copy from before the changes. Its ids stay valid for comparing, but its flags grow
        // old, so later steps take their rows from s.playlists() again.
        const QList<PlaylistConfig> lists = s.playlists();

        // Rename: blanks around the name go; the root is not told.
        ScriptedDialogs dialogs({QStringLiteral("  Sports  ")});
        QVERIFY(runOutcome(s._renamePlaylist(lists[1])).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("text")).toString(), QStringLiteral("List 1"));
        QCOMPARE(all()[1].name, QStringLiteral("Sports"));
        // A rename changes only the playlist's name; the account inside, password included, has to
        // stay the same.
        QCOMPARE(all()[1].config, lists[1].config);
        QCOMPARE(snack(), QStringLiteral("Renamed to \"Sports\""));
        QVERIFY(root.changed.isEmpty());

        // Turning off the active one of two that are on makes the other active.
        QVERIFY(runOutcome(s._togglePlaylist(lists[0], false)).value);
        // The rename told the root nothing, so this is its first call.
        QCOMPARE(root.changed.size(), 1);
        QCOMPARE(root.changed[0].id, lists[1].id);
        QVERIFY(root.changed[0].isActive);
        QVERIFY(all()[1].isActive && !all()[0].enabled);

        // The last one on stays on, though others exist.
        UiHost::resetForTests();
        // Row 0 was just turned off and row 2 never was on, which leaves row 1 as the only one on.
        QVERIFY(runOutcome(s._togglePlaylist(s.playlists()[1], false)).value);
        QCOMPARE(snack(), QStringLiteral("At least one playlist must stay on."));
        QVERIFY(all()[1].enabled);
        QCOMPARE(root.changed.size(), 1);

        // Turning one on rebuilds around the active one.
        QVERIFY(runOutcome(s._togglePlaylist(s.playlists()[2], true)).value);
        QCOMPARE(root.changed.size(), 2);
        // The root receives the active playlist, row 1, not the one that was just turned on.
        QCOMPARE(root.changed[1].id, lists[1].id);
        QVERIFY(all()[2].enabled);

        // A switch makes the row's playlist the only active one and hands it over.
        QVERIFY(runOutcome(s._switchPlaylist(s.playlists()[0])).value);
        // Row 0 was turned off further up, so this also shows that a playlist that is off can be
        // switched to.
        QCOMPARE(root.changed.size(), 3);
        QCOMPARE(root.changed[2].id, lists[0].id);
        // The outer value says that the read succeeded, the inner one that some playlist is
        // active.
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
        // With no playlist left there is nothing to hand to the root, so it is asked to log out
        // instead.
        QTest::newRow("the only one") << 1 << 0 << true << QVariant(1) << -1 << 1;
        // Row 1 takes over as the active playlist and is handed to the root.
        QTest::newRow("the active one of three") << 3 << 0 << true << QVariant(1) << 1 << 0;
        // Row 2 is on but not active. Its content was shown along with the active playlist's, so
        // the root has to rebuild around row 0, which stays active.
        QTest::newRow("a merged one") << 3 << 2 << true << QVariant(1) << 0 << 0;
        // A playlist that is off contributes nothing to what is shown, so removing it needs no
        // rebuild.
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
        // Each row is on except the tested one when rowEnabled is false: with row 2 and false, i =
        // 0 and 1 give true and i = 2 gives false.
        for (int i = 0; i < count; ++i)
            QVERIFY(QCoro::waitFor(PlaylistManager::add(stored(i, i != row || rowEnabled))));
        SettingsScreenState s;
        RootCalls root;
        root.attach(s);
        s.start();
        loaded(s);
        // Taken before the deletion, because rebuiltWith counts rows as they were then and the
        // live list moves up.
        const QList<PlaylistConfig> before = s.playlists();
        ScriptedDialogs dialogs({answer});
        QVERIFY(runOutcome(s._confirmDeletePlaylist(before[row])).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("text")).toString(),
                 QStringLiteral("Remove \"%1\"? This cannot be undone.").arg(before[row].name));
        // Only the answer 1 deletes; the checks below then expect either all the effects or none
        // of them.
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

    // ---- profiles and the lock ----

    void profiles()
    {
        SettingsScreenState s;
        s.start();
        loaded(s);
        QSignalSpy created(&s, &SettingsScreenState::profileCreated);
        // A name of blanks alone is refused, and it must not send the signal either.
        QVERIFY(!QCoro::waitFor(s._createProfile(QStringLiteral("   "), QString(), false)));
        QVERIFY(QCoro::waitFor(s._createProfile(QStringLiteral(" Kid "), QStringLiteral("\U0001F431"), true)));
        QCOMPARE(created.size(), 1);
        QTRY_COMPARE(s.profiles().size(), 2); // the default one is stored beside it
        // The blanks around the name are gone.
        QCOMPARE(s.profiles()[1].name, QStringLiteral("Kid"));
        QVERIFY(s.profiles()[1].isKid);
        // Making a profile does not switch to it.
        QCOMPARE(ProfileService::activeProfileId(), QStringLiteral("default"));
        // The default profile, "Kid" and these three make five, which is the limit.
        for (int i = 0; i < 3; ++i)
            QVERIFY(QCoro::waitFor(s._createProfile(QStringLiteral("P%1").arg(i), QString(), false)));
        QVERIFY(!QCoro::waitFor(s._createProfile(QStringLiteral("Sixth"), QString(), false)));
        // One signal for "Kid" and three for P0 to P2; neither refused attempt sent any.
        QCOMPARE(created.size(), 4);
        QTRY_VERIFY(!s.canAddProfile());

        ScriptedDialogs dialogs({0, 1});
        // A copy, since the live list is read again after each change and a reference into it
        // might not stay valid.
        const Profile kid = s.profiles()[1];
        QVERIFY(runOutcome(s._confirmDeleteProfile(kid)).value); // cancelled
        QCOMPARE(s.profiles().size(), 5);
        QVERIFY(runOutcome(s._confirmDeleteProfile(kid)).value);
        QVERIFY(dialogs.opened[1].value(QStringLiteral("text")).toString().startsWith(QLatin1String("Delete \"Kid\"?")));
        QCOMPARE(s.profiles().size(), 4);
    }

    void savePin_data()
    {
        QTest::addColumn<bool>("isChange");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("first") << false << "" << "4321" << "4321" << true << "PIN set successfully";
        // Refused without a message, unlike the other failures; three characters are too few and
        // four are enough.
        QTest::newRow("three characters") << false << "" << "432" << "432" << false << "";
        QTest::newRow("not matching") << false << "" << "4321" << "4322" << false << "PINs do not match";
        // A PIN need not consist of digits.
        QTest::newRow("change") << true << "1111" << "ab12" << "ab12" << true << "PIN set successfully";
        QTest::newRow("wrong current") << true << "9999" << "4321" << "4321" << false << "Incorrect current PIN";
    }
    void savePin()
    {
        QFETCH(bool, isChange);
        QFETCH(QString, current);
        QFETCH(QString, pin);
        QFETCH(QString, confirm);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        if (isChange) {
            QCoro::waitFor(ParentalService::setPin(QStringLiteral("1111")));
            // Setting a PIN also turns the lock on. Turning it off here lets the last check show
            // that changing the PIN turns it on again.
            QCoro::waitFor(ParentalService::setEnabled(false));
        }
        SettingsScreenState s;
        s.start();
        loaded(s);
        QSignalSpy closed(&s, &SettingsScreenState::pinSaved);
        QCOMPARE(QCoro::waitFor(s._savePin(isChange, current, pin, confirm)), saved);
        QCOMPARE(closed.size(), saved ? 1 : 0);
        QCOMPARE(snack(), message);
        // The new PIN opens the lock exactly when saving succeeded. In the rows without an earlier
        // PIN, a refused one must not have been stored.
        QCOMPARE(QCoro::waitFor(ParentalService::verifyPin(pin)), saved);
        // A failed change must leave the old PIN working, or the owner would be shut out.
        if (isChange && !saved)
            QVERIFY(QCoro::waitFor(ParentalService::verifyPin(QStringLiteral("1111"))));
        if (saved)
            QVERIFY(s.hasPin() && s.parentalEnabled()); // setting a PIN switches the lock on
    }

    void lockSwitchAndList()
    {
        // Set before the state starts, so the loaders find the PIN and the lock that comes with it
        // switched on.
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        SettingsScreenState s;
        s.start();
        loaded(s);
        QVERIFY(s.parentalEnabled());
        // Off asks for the PIN: Cancel, then a wrong one, leave it on.
        ScriptedDialogs dialogs({false, QStringLiteral("0000"), QStringLiteral("1234")});
        QVERIFY(runOutcome(s._toggleParental()).value);
        QVERIFY(runOutcome(s._toggleParental()).value);
        // Checked on the screen and in the store, since a switch that only looked right would
        // leave the lock off at the next start.
        QVERIFY(s.parentalEnabled() && QCoro::waitFor(ParentalService::isEnabled()));
        QVERIFY(runOutcome(s._toggleParental()).value);
        QVERIFY(!s.parentalEnabled() && !QCoro::waitFor(ParentalService::isEnabled()));
        QCOMPARE(dialogs.opened.size(), 3);
        QVERIFY(runOutcome(s._toggleParental()).value); // on needs no PIN
        // No new dialog was opened; only turning the lock off asks for the PIN.
        QCOMPARE(dialogs.opened.size(), 3);
        QVERIFY(s.parentalEnabled());

        // " 12 " is stored as "12", the second call then finds it there already, and the blank one
        // is ignored: three calls, one entry.
        QVERIFY(runOutcome(s._lockCategory(QStringLiteral(" 12 "))).value);
        QVERIFY(runOutcome(s._lockCategory(QStringLiteral("12"))).value);
        QVERIFY(runOutcome(s._lockCategory(QStringLiteral("  "))).value);
        QCOMPARE(locked(), QStringList{QStringLiteral("12")});
        QCOMPARE(s.lockedText(), QStringLiteral("1 locked"));

        // Removing the PIN keeps the list; a wrong PIN keeps everything.
        QSignalSpy removed(&s, &SettingsScreenState::pinRemoved);
        QVERIFY(!QCoro::waitFor(s._removePin(QStringLiteral("4321"))));
        // The wrong PIN is named as the cause and, as the next check shows, the right one stays
        // set.
        QCOMPARE(snack(), QStringLiteral("Incorrect PIN"));
        QVERIFY(s.hasPin());
        // Clears "Incorrect PIN", so the next message can only come from the removal.
        UiHost::resetForTests();
        QVERIFY(QCoro::waitFor(s._removePin(QStringLiteral("1234"))));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(snack(), QStringLiteral("PIN removed. Parental controls disabled."));
        QVERIFY(!s.hasPin() && !s.parentalEnabled());
        // The locked categories outlive the PIN, so setting a new one later protects the same list
        // again.
        QCOMPARE(locked(), QStringList{QStringLiteral("12")});
        QVERIFY(runOutcome(s._unlockCategory(QStringLiteral("12"))).value);
        QCOMPARE(s.lockedText(), QStringLiteral("0 locked"));
    }

    // ---- languages and warnings ----

    void languages()
    {
        SettingsScreenState s;
        s.start();
        loaded(s);
        // Two lists are answered here: in the application's language list index 2 is Arabic, in
        // the synopsis list it is index 3. The dismissal between them belongs to the second
        // showing of the first list.
        ScriptedDialogs dialogs({2, QVariant(), 3, 3});
        QVERIFY(runOutcome(s._showAppLanguageDialog()).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(),
                 (QStringList{"English", "Français", "العربية"}));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));
        QCOMPARE(Preferences::getString(QStringLiteral("app_ui_locale")), std::optional<QString>("ar"));
        // A dismissal must not be read as index 0, which would switch the language to English.
        QVERIFY(runOutcome(s._showAppLanguageDialog()).value); // dismissed
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));

        // The synopsis language: stored, and the enrichment client reads it afresh.
        QCOMPARE(ImdbService::metadataLanguage().isEmpty(), false);
        QVERIFY(runOutcome(s._showMetadataLanguageDialog()).value);
        QCOMPARE(dialogs.opened[2].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(Preferences::getString(QStringLiteral("metadata_language")), std::optional<QString>("ar"));
        QCOMPARE(s.metadataLanguageLabel(), QStringLiteral("العربية"));
        QCOMPARE(ImdbService::metadataLanguage(), QStringLiteral("ar"));
        // With the key gone, choosing the language already marked as current has to store it
        // again. An action that returned early because nothing seemed to change would leave the
        // key absent.
        QVERIFY(Preferences::remove(QStringLiteral("metadata_language")));
        QVERIFY(runOutcome(s._showMetadataLanguageDialog()).value); // the current one again
        QCOMPARE(dialogs.opened[3].value(QStringLiteral("current")).toInt(), 3);
        QCOMPARE(Preferences::getString(QStringLiteral("metadata_language")), std::optional<QString>("ar"));
    }

    void contentWarnings()
    {
        SettingsScreenState s;
        s.start();
        loaded(s);
        QVERIFY(runOutcome(s._toggleShowWarnings()).value);
        QVERIFY(!s.showWarnings());
        // The state changes at once and the store may follow a little later, hence the waiting
        // comparison.
        QTRY_COMPARE(Preferences::getBool(QStringLiteral("content_warning_show")), std::optional<bool>(false));

        // The answers are custom mode, a dismissal, the set with "Gore", and mode 1. The first and
        // last go to the mode dialog, the two between to the category dialog.
        ScriptedDialogs dialogs({3, QVariant(), QStringList{"Gore"}, 1});
        QVERIFY(runOutcome(s._showFilterModeDialog()).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("descriptions")).toStringList().size(), 4);
        QVERIFY(s.customMode());
        QCOMPARE(s.customCountText(), QStringLiteral("0 selected"));
        // The mode is stored as the index of the chosen option, so the order of the four options
        // must not change.
        QTRY_COMPARE(Preferences::getInt(QStringLiteral("content_warning_mode")), std::optional<qint64>(3));
        QVERIFY(runOutcome(s._showCustomCategoriesDialog()).value); // cancelled
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("keys")).toStringList().size(), 13);
        // Cancelling keeps the set as it was, which is still empty.
        QCOMPARE(s.customCountText(), QStringLiteral("0 selected"));
        QVERIFY(runOutcome(s._showCustomCategoriesDialog()).value);
        QCOMPARE(s.customCountText(), QStringLiteral("1 selected"));
        QTRY_COMPARE(Preferences::getStringList(QStringLiteral("content_warning_custom")),
                     std::optional<QStringList>(QStringList{"Gore"}));
        QVERIFY(runOutcome(s._showFilterModeDialog()).value); // Family Mode keeps the custom set
        QVERIFY(!s.customMode());
        QTRY_COMPARE(Preferences::getInt(QStringLiteral("content_warning_mode")), std::optional<qint64>(1));
        // Leaving custom mode does not clear its set, so coming back to it finds "Gore" still
        // chosen.
        QCOMPARE(Preferences::getStringList(QStringLiteral("content_warning_custom")),
                 std::optional<QStringList>(QStringList{"Gore"}));
    }
};

// Unlike a core application, this one brings up the graphical side of Qt, which the clipboard and
// the Quick scenes need.
QTEST_MAIN(TestSettingsActions)
#include "tst_actions.moc"
