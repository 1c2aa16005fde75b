/*
 * Takes the general section through its actions and looks at what leaves it: the values handed to
 * dialogs, the snack, the clipboard, stored preferences, files on disk and the screens pushed on
 * the navigator. Tests that only need an account pass it in with setConfig, while those that
 * depend on stored values call initState and wait for loading first. Several tests prepare two
 * sources that disagree, such as a backup and the current setting, or the log file and the lines
 * in memory, so that the result shows which one was used.
 */
#include "settings_fixture.h"

#include "l10n/app_strings.h"

#include "base/app_paths.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/clipboard.h"
#include "services/provider/m3u_parser.h"
#include "services/user/backup_service.h"
#include "ui_scene.h"

#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

// The general section: the account, sharing, backups, the exit switch, logs, remote screens
// and logout, against the real stores, keyring and log.
class TestSettingsGeneral : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    // The link the share dialog's QR code carries reads back, through the login screen's
    // classification, as the same account; what it cannot carry is not offered.
    void sharingLinkRoundTrip_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("link"); // checked when given
        // The slash at the end of the server must not be doubled in the link, and the port is
        // kept.
        QTest::newRow("plain") << "http://tv.example:8080/"
                               << "anna"
                               << "secret" << true
                               << "http://tv.example:8080/get.php?username=anna&password=secret&type=m3u_plus";
        // Characters with a meaning in a query have to be escaped: a bare & would start a new
        // parameter, # would end the query, and + can be read as a blank. The user a&b=c becomes
        // a%26b%3Dc, and the % in the password becomes %25.
        QTest::newRow("query characters") << "https://tv.example"
                                          << "a&b=c"
                                          << "p#1+2%3&x" << true
                                          << "https://tv.example/get.php?username=a%26b%3Dc&password=p%231%2B2%253%26x"
                                             "&type=m3u_plus";
        // No exact link is given, so just the way back is checked and the form of the escapes for
        // the blank and the é is left open.
        QTest::newRow("blanks and letters") << "http://tv.example"
                                            << "jo smith"
                                            << "mot de passé" << true << "";
        // This row and the next must open no dialog: one server has a path after the host, the
        // other uses ftp.
        QTest::newRow("a path") << "http://tv.example/panel"
                                << "u"
                                << "p" << false << "";
        QTest::newRow("not the web") << "ftp://tv.example"
                                     << "u"
                                     << "p" << false << "";
    }

    void sharingLinkRoundTrip()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, offered);
        QFETCH(QString, link);
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        // The account from setConfig is all the share action needs, so the state is not
        // initialised or loaded.
        general.setConfig(account(server, user, password));
        ScriptedDialogs dialogs;
        QCOMPARE(actionError(general, &SettingsGeneral::showShareQrDialog), QString());
        QCOMPARE(dialogs.opened.size(), offered ? 1 : 0);
        // A refusal opens nothing and explains itself in a snack. Returning here also keeps the
        // code below from reading opened[0] of an empty list.
        if (!offered) {
            QCOMPARE(snack(), QStringLiteral("This playlist cannot be shared as a QR code."));
            return;
        }
        const QString made = dialogs.opened[0].value(QStringLiteral("link")).toString();
        if (!link.isEmpty())
            QCOMPARE(made, link);
        // QVERIFY leaves the test when the link does not parse, so back is dereferenced only when
        // it holds a value.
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
        SettingsGeneral& general = *s.general();
        // With kM3uUser as the user name, the server field holds the playlist's own address. That
        // address becomes the link unchanged, and the account line shows just its host.
        general.setConfig(XtreamConfig{QStringLiteral("News"), QStringLiteral("http://lists.example/tv.m3u"),
                                       XtreamConfig::kM3uUser, QString()});
        ScriptedDialogs dialogs;
        QCOMPARE(actionError(general, &SettingsGeneral::showShareQrDialog), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("link")).toString(),
                 QStringLiteral("http://lists.example/tv.m3u"));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("account")).toString(), QStringLiteral("lists.example"));
        general.setConfig(XtreamConfig{QStringLiteral("Home"), QStringLiteral("http://tv.example"),
                                       QStringLiteral("anna"), QStringLiteral("pw")});
        QCOMPARE(actionError(general, &SettingsGeneral::showShareQrDialog), QString());
        QCOMPARE(dialogs.name(1), QStringLiteral("SettingsShareDialog.qml"));
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("name")).toString(), QStringLiteral("Home"));
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("account")).toString(), QStringLiteral("anna@tv.example"));

        // The same marker with a path on disk: no third dialog opens, so the count stays at 2.
        general.setConfig(XtreamConfig{QStringLiteral("Local"), home->file(QStringLiteral("tv.m3u")),
                                       XtreamConfig::kM3uUser, QString()});
        QCOMPARE(actionError(general, &SettingsGeneral::showShareQrDialog), QString());
        QCOMPARE(dialogs.opened.size(), 2);
        QCOMPARE(snack(), QStringLiteral("This playlist cannot be shared as a QR code."));
    }

    void createBackup()
    {
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        ScriptedDialogs dialogs({0}); // Copy Path
        QCOMPARE(actionError(general, &SettingsGeneral::createBackup), QString());
        QCOMPARE(dialogs.opened.size(), 1);
        // A reference into the list of opened dialogs, so it is read before another action could
        // add to that list.
        const QVariantMap& shown = dialogs.opened[0];
        QCOMPARE(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Backup Created"));
        const QString text = shown.value(QStringLiteral("text")).toString();
        QVERIFY(text.startsWith(QLatin1String("Backup saved to:\n")));
        QVERIFY(text.contains(QLatin1String("passwords")));
        // The path comes from the clipboard and is then looked for in the dialog's text and on
        // disk, which ties all three to the same file.
        const QString path = clipboard::text();
        QVERIFY(text.contains(path));
        QVERIFY(QFile::exists(path));
        QCOMPARE(snack(), QStringLiteral("Path copied to clipboard"));

        // The folder cannot be made: the error's own text follows.
        UiHost::resetForTests();
        const QString documents = AppPaths::documentsDir();
        // The folder is replaced by a plain file of the same name, so it cannot be created again.
        // No second dialog may appear, and the reason arrives in the snack.
        QVERIFY(QDir(documents).removeRecursively());
        QFile blocker(documents);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(actionError(general, &SettingsGeneral::createBackup), QString());
        QCOMPARE(dialogs.opened.size(), 1);
        // Prints the actual snack when the check fails, since a failed startsWith alone would not
        // show it.
        QVERIFY2(snack().startsWith(QLatin1String("Backup failed: The documents folder")), qPrintable(snack()));
    }

    void restoreBackup_data()
    {
        // Two more values, "large" and "nothing", name files that the test writes itself.
        QTest::addColumn<QString>("file"); // "backup", "other", or "" for no file chosen
        // 1 restores, 0 cancels, and an invalid value is a dismissed confirmation.
        QTest::addColumn<QVariant>("confirm");
        // Counts the file picker and the confirmation together, so 1 means the confirmation was
        // never reached.
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("message");
        // The setting expected afterwards. The backups hold false and the current value is true,
        // so false appears only when a restore took effect.
        QTest::addColumn<bool>("confirmExit");
        QTest::newRow("restored") << "backup" << QVariant(1) << 2
                                  << "Backup restored successfully. Restart the app for full effect." << false;
        QTest::newRow("no file chosen") << "" << QVariant(1) << 1 << "" << true;
        QTest::newRow("cancelled") << "backup" << QVariant(0) << 2 << "" << true;
        QTest::newRow("dismissed") << "backup" << QVariant() << 2 << "" << true;
        QTest::newRow("not a backup") << "other" << QVariant(1) << 2 << "Failed to restore backup. Invalid file format."
                                      << true;
        // Too large a file gives the same message as a wrong format, but only after the
        // confirmation, as the 2 dialogs show.
        QTest::newRow("over 16 MiB") << "large" << QVariant(1) << 2 << "Failed to restore backup. Invalid file format."
                                     << true;
        // The file names the right app, but its one entry is parental_pin, which is not restored.
        // This has a message of its own, different from an invalid file.
        QTest::newRow("nothing carried") << "nothing" << QVariant(1) << 2
                                         << app_strings::tr(QStringLiteral("settings.backupNothingRestored")) << true;
    }

    void restoreBackup()
    {
        QFETCH(QString, file);
        QFETCH(QVariant, confirm);
        QFETCH(int, dialogs);
        QFETCH(QString, message);
        QFETCH(bool, confirmExit);
        // The order matters: the backup is exported while the setting is false, and the setting is
        // then turned to true. Otherwise a restore would change nothing that could be seen.
        QVERIFY(Preferences::setBool(pref::kConfirmExit, false));
        const QString backup = QCoro::waitFor(BackupService::exportBackup());
        QVERIFY(Preferences::setBool(pref::kConfirmExit, true));
        const QString other = home->file(QStringLiteral("other.json"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Well-formed JSON, so the refusal comes from its contents and not from a parse error.
        f.write(R"({"app": "another", "data": {}})");
        f.close();

        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        s.initState();
        loaded(s);
        // Makes sure the section has loaded true before the restore; the last check would mean
        // little without it.
        QVERIFY(general.confirmExit());
        // Writes a file into the test's home and returns its path. It is called just for the rows
        // that need it, so the 16 MiB file is not written for the others.
        const auto written = [&](const QString& name, const QByteArray& text) {
            const QString path = home->file(name + QStringLiteral(".json"));
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(text);
            return path;
        };
        // The row without a file also lands on other here, but picked below replaces it with an
        // invalid value.
        QString chosen = file == "backup" ? backup : other;
        // The padding alone is 16 * 1024 * 1024 = 16777216 bytes, and the text around it pushes
        // the file over the limit. The rest is a backup that would set the switch to false, so a
        // missing size check would show up in confirmExit.
        if (file == "large")
            chosen = written(file, QByteArray("{\"app\": \"quendal\", \"data\": {\"setting_confirm_exit\": false}, "
                                              "\"pad\": \"") +
                                       QByteArray(16 * 1024 * 1024, 'p') + QByteArray("\"}"));
        else if (file == "nothing")
            chosen = written(file, QByteArray("{\"app\": \"quendal\", \"data\": {\"parental_pin\": \"0000\"}}"));
        // The picker answers with a file URL, not a plain path.
        const QVariant picked = file.isEmpty() ? QVariant() : QVariant(QUrl::fromLocalFile(chosen));
        ScriptedDialogs answers({picked, confirm});
        QCOMPARE(actionError(general, &SettingsGeneral::restoreBackup), QString());
        QCOMPARE(answers.opened.size(), dialogs);
        QCOMPARE(answers.name(0), QStringLiteral("SettingsFilePicker.qml"));
        if (dialogs > 1)
            QCOMPARE(answers.opened[1].value(QStringLiteral("title")).toString(), QStringLiteral("Restore Backup"));
        QCOMPARE(snack(), message);
        QCOMPARE(general.confirmExit(), confirmExit); // the screen shows what was restored
    }

    void confirmExit()
    {
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        s.initState();
        loaded(s);
        // One toggle ends at false, both stored and shown, so the switch is on when nothing has
        // been chosen.
        QCOMPARE(actionError(general, &SettingsGeneral::toggleConfirmExit), QString());
        QCOMPARE(Preferences::getBool(pref::kConfirmExit), std::optional<bool>(false));
        QVERIFY(!general.confirmExit());
    }

    // The file first; when it holds nothing but blanks, the lines in memory; "Clear" empties
    // those only, so the file shows again next time.
    void debugLogs()
    {
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        // One answer for each opening: dismissed, "clear", dismissed.
        ScriptedDialogs dialogs({QVariant(), QStringLiteral("clear"), QVariant()});
        AppLog::d(QStringLiteral("test"), QStringLiteral("only in memory"));
        QCOMPARE(actionError(general, &SettingsGeneral::showDebugLogs), QString()); // no file yet
        QVERIFY(dialogs.opened[0].value(QStringLiteral("text")).toString().contains(QLatin1String("only in memory")));

        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("test"), QStringLiteral("on disk"));
        // Flushed so that the line is in the file before the dialog reads it.
        QVERIFY(AppLog::flush());
        QCOMPARE(actionError(general, &SettingsGeneral::showDebugLogs), QString()); // answered "clear"
        QVERIFY(dialogs.opened[1].value(QStringLiteral("text")).toString().contains(QLatin1String("on disk")));
        // With no lines left in memory, the text of the third dialog can come only from the file.
        QVERIFY(AppLog::lines().isEmpty());
        QCOMPARE(actionError(general, &SettingsGeneral::showDebugLogs), QString());
        QVERIFY(dialogs.opened[2].value(QStringLiteral("text")).toString().contains(QLatin1String("on disk")));
        QCOMPARE(dialogs.name(2), QStringLiteral("SettingsLogDialog.qml"));

        // The text is copied as it is, with the blanks in front and the line break at the end.
        general.copyLogs(QStringLiteral("  all of it\n"));
        QCOMPARE(clipboard::text(), QStringLiteral("  all of it\n"));
        QCOMPARE(snack(), QStringLiteral("Logs copied to clipboard."));
    }

    void debugLogsOfBlankFile()
    {
        // The log is started and flushed before the file is overwritten, so lines still waiting do
        // not land behind the blank content.
        QCoro::waitFor(AppLog::init());
        QVERIFY(AppLog::flush());
        QFile f(AppLog::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\n  \n\n");
        f.close();
        // Now neither source has any text. The dialog must open all the same, with nothing but
        // blanks to show.
        AppLog::clear();
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        ScriptedDialogs dialogs;
        QCOMPARE(actionError(general, &SettingsGeneral::showDebugLogs), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("text")).toString().trimmed(), QString());
        AppLog::d(QStringLiteral("test"), QStringLiteral("a memory line"));
        QCOMPARE(actionError(general, &SettingsGeneral::showDebugLogs), QString());
        QVERIFY(dialogs.opened[1].value(QStringLiteral("text")).toString().contains(QLatin1String("a memory line")));
    }

    void remoteScreens()
    {
        // Provides the navigator that the section pushes its screens on. It is declared before the
        // state, so it is destroyed after it.
        UiScene scene;
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        QSignalSpy finished(&general, &SettingsGeneral::actionFinished);
        general.openRemotePairing();
        QQuickItem* top = scene.navigator().currentScreen();
        QVERIFY(top);
        QCOMPARE(top->property("name").toString(), QStringLiteral("Quendal on PC"));
        QVERIFY(scene.navigator().pop());
        // The action lasts as long as the screen it opened: actionFinished is awaited after the
        // pop, and the second screen brings the count to 2.
        QTRY_COMPARE(finished.size(), 1);
        general.openRemoteControl();
        // A QObject returns an invalid QVariant for a property it does not have, so a valid
        // remoteState tells that the remote control screen is on top.
        QVERIFY(scene.navigator().currentScreen()->property("remoteState").isValid());
        QCOMPARE(scene.navigator().currentScreen()->property("pairingCode").toString(), QString());
        QVERIFY(scene.navigator().pop());
        QTRY_COMPARE(finished.size(), 2);
    }

    // Only answer 1 may log out; cancelling and dismissing must both leave the handler uncalled.
    void logoutAsksFirst_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("logouts");
        QTest::newRow("logout") << QVariant(1) << 1;
        QTest::newRow("cancel") << QVariant(0) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
    }

    void logoutAsksFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, logouts);
        SettingsScreenState s;
        SettingsGeneral& general = *s.general();
        general.setConfig(XtreamConfig{QStringLiteral("Home TV"), QStringLiteral("http://tv.example"),
                                       QStringLiteral("u"), QStringLiteral("p")});
        int calls = 0;
        // Takes the place of the logout handler and just counts its calls. The co_return makes the
        // lambda a coroutine, as the Task return type requires.
        s.handlers.logout = [&calls]() -> QCoro::Task<void> {
            ++calls;
            co_return;
        };
        ScriptedDialogs dialogs;
        dialogs.answer = answer;
        QCOMPARE(actionError(general, &SettingsGeneral::logout), QString());
        QCOMPARE(dialogs.opened.size(), 1);
        QVERIFY(dialogs.opened[0].value(QStringLiteral("text")).toString().contains(QLatin1String("\"Home TV\"")));
        // The dangerous choice is number 1, the same number that confirms the logout.
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("danger")).toInt(), 1);
        QCOMPARE(calls, logouts);
    }
};

QTEST_MAIN(TestSettingsGeneral)
#include "tst_general.moc"
