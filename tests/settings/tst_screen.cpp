/*
 * Drives SettingsScreenState against real preferences, keyring, database and parental stores,
 * first on its own and then through the QML screen in a window. A test fills the stores, starts
 * the state, waits in loaded() until its six loaders have ended, then runs an action and checks
 * both the shown text and what was stored. Dialogs are answered by DialogAnswers in the state
 * tests and by sent keys, clicks or invoked buttons in the view tests. Before each test init()
 * makes a new TestHome, and cleanup() undoes the process-wide state in a fixed order, so seeding
 * has to happen inside the test and before start() or the building of the scene.
 */
#include "base/app_paths.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "find_item.h"
#include "platform/credential_store.h"
#include "platform/url_opener.h"
#include "screens/settings/settings_screen.h"
#include "services/db/db_service.h"
#include "services/db/db_worker.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"
#include "site_links.h"
#include "wait_task.h"
#include "test_home.h"
#include "ui_scene.h"

#include <SQLiteCpp/Database.h>

#include <QDesktopServices>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Registers the statically linked QML module, so that the `import Quendal` in the view tests' QML
// strings can be resolved.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// The dialogs the state opens, answered as a person would: each gets `answer` (an index, or
// nothing for a dismissal) once the event loop turns.
struct DialogAnswers : QObject {
    // Properties of the dialogs in the order they opened. Tests check its size to prove that an
    // action asked exactly once, or not at all.
    QList<QVariantMap> opened;
    QList<QUrl> components;
    // Read at the moment a dialog opens, so set it before running the action. Left alone it is an
    // invalid QVariant, which stands for a dismissal.
    QVariant answer;

    DialogAnswers()
    {
        // With `this` as context, the connection ends together with the helper, so a DialogAnswers
        // from one test cannot answer the dialogs of the next.
        connect(UiHost::instance(), &UiHost::dialogOpened, this,
                [this](int id, const QUrl& component, const QVariantMap& properties, bool) {
                    opened << properties;
                    components << component;
                    // Copied into the timer's lambda, so changing `answer` later does not alter a
                    // reply already on its way. The zero timer lets the dialogOpened emission
                    // return before the dialog is finished.
                    const QVariant a = answer;
                    QTimer::singleShot(0, this, [id, a] { UiHost::instance()->finishDialog(id, a); });
                });
    }
};

PlaylistConfig playlist(int n)
{
    PlaylistConfig p;
    p.id = PlaylistManager::generateId();
    p.name = QStringLiteral("List %1").arg(n);
    p.config = XtreamConfig{p.name, QStringLiteral("http://tv%1.example").arg(n), QStringLiteral("u"),
                            QStringLiteral("pw%1").arg(n)};
    return p;
}

// Lets a test open the database file directly, beside the worker's own connection, to plant rows
// and count them.
std::string dbFile() { return (AppPaths::supportDir() + QStringLiteral("/iptv.db")).toStdString(); }

// True only if a probe entry could be both written and removed again, so a keyring that is missing
// or refuses writes fails the test with a clear message and no probe stays behind.
bool haveKeyring()
{
    const auto written = runOutcome(CredentialStore::write(QStringLiteral("settings_probe"), QStringLiteral("x")));
    if (!written.value)
        return false;
    return runOutcome(CredentialStore::remove(QStringLiteral("settings_probe"))).value.has_value();
}

// Waits for all six loaders, since they end independently and an action or text depends on its own
// one. QTRY_VERIFY keeps the event loop running meanwhile, which the loaders need to finish.
void loaded(SettingsScreenState& s)
{
    QTRY_VERIFY(s.profilesLoaded() && s.parentalLoaded() && s.settingsLoaded() && s.warningsLoaded()
                && s.playlistsLoaded() && s.recordingsLoaded());
}

// Sends a press and a release straight to the window, which passes them to the item with active
// focus. sendEvent is synchronous: the key handlers have run when this returns, but whatever they
// leave to the event loop has not. `autoRepeat` marks both events as coming from a held key.
void sendKey(QQuickWindow* window, int key, bool autoRepeat = false)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &up);
}

// Collects the `text` property of the item and then of its descendants, depth first. Visibility is
// not looked at, so texts of hidden items are included. A null item gives an empty list, which
// lets callers pass the result of a failed find().
QStringList texts(QQuickItem* in)
{
    QStringList out;
    if (!in)
        return out;
    const QVariant text = in->property("text");
    if (text.isValid())
        out << text.toString();
    for (QQuickItem* child : in->childItems())
        out << texts(child);
    return out;
}

} // namespace

// The settings screen's state against real stores, and its view's rows and keys.
class TestSettingsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    // What openUrl() received since init(), in order. It takes the place of the desktop's browser
    // in the assertions.
    QList<QUrl> opened;

public slots:
    // Called by name through the meta-object system, so it has to be a slot taking one QUrl. It
    // sits outside the private slots because Qt Test would run it as a test there.
    void openUrl(const QUrl& url) { opened << url; }

private slots:
    // The schemes that must be refused are registered as well: if one slipped through, it would
    // show up in `opened` and fail links().
    void initTestCase()
    {
        // Nothing a test opens may reach a real browser or launcher.
        for (const char* scheme : {"http", "https", "file", "javascript", "quendal"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
    }
    // Runs before every test function and every data row, so no row sees what an earlier one
    // stored.
    void init()
    {
        home = std::make_unique<TestHome>();
        opened.clear();
    }
    void cleanup()
    {
        UiHost::resetForTests();
        // Closing is asynchronous and has to be waited for: the home is released last, when the
        // worker no longer holds the database open.
        QFuture<void> closing = DbWorker::closeConnection();
        closing.waitForFinished();
        Clock::reset();
        home.reset();
    }

    // Until its loader has ended a row shows nothing; then each value, stored or default.
    void loadersAndDefaults()
    {
        SettingsScreenState s;
        QCOMPARE(s.bufferSizeText(), QString());
        QCOMPARE(s.filterModeText(), QString());
        QCOMPARE(s.storageLimitText(), QString());
        // Everything above is read before start(), where the texts are empty. From here the
        // loaders run, and with nothing stored each value falls back to its default.
        s.start();
        loaded(s);
        QCOMPARE(s.bufferSizeText(), QStringLiteral("32 MB"));
        QCOMPARE(s.skipText(), QStringLiteral("10s"));
        QVERIFY(s.autoplayNext() && s.resumeLastChannel() && s.confirmExit());
        QCOMPARE(s.epgIntervalText(), QStringLiteral("12h"));
        QCOMPARE(s.pastDaysText(), QStringLiteral("3 days"));
        QCOMPARE(s.metadataLanguageLabel(), QStringLiteral("System language"));
        QCOMPARE(s.filterModeText(), QStringLiteral("Off"));
        QVERIFY(s.showWarnings() && !s.customMode());
        QCOMPARE(s.storageLimitText(), QStringLiteral("10 GB"));
        QCOMPARE(s.expiryText(), QStringLiteral("48 hours"));
        QVERIFY(!s.hasPin() && !s.parentalEnabled());
        QCOMPARE(s.profiles().size(), 1); // the default profile, not stored
        QCOMPARE(s.profileCountText(), QStringLiteral("1 of 5 profiles"));
        QVERIFY(s.playlists().isEmpty());
        QCOMPARE(s.playlistCountText(), QStringLiteral("0/10 playlists"));
        QVERIFY(s.canAddPlaylist() && s.canAddProfile());
        QVERIFY(!Preferences::contains(QStringLiteral("profiles_list"))); // loading wrote nothing
    }

    // Stored values are shown even when no dialog offers them: 48 is not among 16, 32 and 64 yet
    // reads "48 MB", and "nl-NL" appears as the bare code. A value of the wrong type counts as
    // absent, so the string "30" for the skip leaves the default "10s".
    void storedValuesShowAsStored()
    {
        QVERIFY(Preferences::setInt(QStringLiteral("setting_buffer_size"), 48)); // from a backup
        QVERIFY(Preferences::setString(QStringLiteral("setting_skip_duration"), QStringLiteral("30"))); // wrong type
        QVERIFY(Preferences::setInt(QStringLiteral("setting_epg_past_days"), 1));
        QVERIFY(Preferences::setBool(QStringLiteral("setting_autoplay_next"), false));
        QVERIFY(Preferences::setString(QStringLiteral("metadata_language"), QStringLiteral("nl-NL")));
        // The screen itself writes this limit as a double, as the "storage limit" row of
        // choiceDialogs_data() shows, so both number types have to be readable.
        QVERIFY(Preferences::setInt(QStringLiteral("download_storage_limit_gb"), 20)); // whole, as a backup keeps it
        // Mode 3 is the one that makes customMode() true. The two categories stored next are what
        // "2 selected" counts.
        QVERIFY(Preferences::setInt(QStringLiteral("content_warning_mode"), 3));
        QVERIFY(Preferences::setStringList(QStringLiteral("content_warning_custom"), {"Gore", "Sex"}));
        // Setting a PIN also turns the parental lock on, which is why hasPin() and
        // parentalEnabled() are both expected below without a separate step. waitFor() runs an
        // event loop until the coroutine has ended.
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("12")));
        SettingsScreenState s;
        s.start();
        loaded(s);
        QCOMPARE(s.bufferSizeText(), QStringLiteral("48 MB"));
        QCOMPARE(s.skipText(), QStringLiteral("10s"));
        QCOMPARE(s.pastDaysText(), QStringLiteral("1 day"));
        QVERIFY(!s.autoplayNext());
        QCOMPARE(s.metadataLanguageLabel(), QStringLiteral("nl-NL"));
        QCOMPARE(s.storageLimitText(), QStringLiteral("20 GB"));
        QVERIFY(s.customMode());
        QCOMPARE(s.customCountText(), QStringLiteral("2 selected"));
        QVERIFY(s.hasPin() && s.parentalEnabled());
        QCOMPARE(s.lockedText(), QStringLiteral("1 locked"));
    }

    // An action before its loader ended would write the negation of a default: it does nothing.
    void actionsWaitForTheirLoader()
    {
        QVERIFY(Preferences::setBool(QStringLiteral("setting_autoplay_next"), false));
        DialogAnswers dialogs;
        SettingsScreenState s; // not started
        // An action that comes too early still ends without an error; it just has no effect. The
        // two dialog actions after it must not even open their dialog, which `dialogs` would have
        // recorded.
        QVERIFY(runOutcome(s._toggleAutoplayNext()).value);
        QVERIFY(runOutcome(s._changeBufferSize()).value);
        QVERIFY(runOutcome(s._changeStorageLimit()).value);
        QVERIFY(dialogs.opened.isEmpty());
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_autoplay_next")), std::optional<bool>(false));
        s.start();
        // Now the stored false is known, so the same toggle writes its negation, true.
        QTRY_VERIFY(s.settingsLoaded());
        QVERIFY(runOutcome(s._toggleAutoplayNext()).value);
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_autoplay_next")), std::optional<bool>(true));
    }

    // The playlists come from the keyring, which answers later: a screen closed first gets nothing.
    void screenClosedBeforeLoadsEnd()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        QVERIFY(runOutcome(PlaylistManager::add(playlist(1))).value);
        // Taken after the playlist was added and before the screen starts, so the comparison at
        // the end shows only what the abandoned screen itself added or removed.
        const QStringList keys = Preferences::keys();
        auto s = std::make_unique<SettingsScreenState>();
        s->start();
        // Proves that the load is still under way when the state is destroyed. If it had already
        // ended, the test would say nothing about late answers.
        QVERIFY(!s->playlistsLoaded());
        s.reset();
        // Gives the keyring's reply time to arrive while the state no longer exists. A coroutine
        // that still touched it would do so during this wait.
        QTest::qWait(300);
        QCOMPARE(Preferences::keys(), keys);
    }

    // `row` selects the action and the text to check, and `answer` is the index of the chosen
    // option. In "storage limit", 3 picks "50 GB" from the list, so 50.0 is stored and "50 GB"
    // shown. `stored` also carries the expected type, and an invalid one means that the key must
    // stay absent.
    void choiceDialogs_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("buffer, large")
            << 0 << QVariant(2) << "setting_buffer_size" << "Buffer Size"
            << QStringList{"Small (16 MB)", "Medium (32 MB)  (current)", "Large (64 MB)"} << QVariant(64) << "64 MB";
        // A dismissal must not write the default either: the row keeps showing "32 MB" while the
        // preferences hold no such key.
        QTest::newRow("buffer, dismissed") << 0 << QVariant() << "setting_buffer_size" << "Buffer Size"
                                           << QStringList{"Small (16 MB)", "Medium (32 MB)  (current)", "Large (64 MB)"}
                                           << QVariant() << "32 MB";
        // Choosing the current value writes it again.
        QTest::newRow("skip, the current one")
            << 1 << QVariant(1) << "setting_skip_duration" << "Skip Duration"
            << QStringList{"5 seconds", "10 seconds  (current)", "15 seconds", "30 seconds"} << QVariant(10) << "10s";
        QTest::newRow("interval")
            << 2 << QVariant(2) << "setting_epg_update_interval" << "EPG Update Interval"
            << QStringList{"Every 6 hours", "Every 12 hours  (current)", "Every 24 hours"} << QVariant(24) << "24h";
        QTest::newRow("past days") << 3 << QVariant(0) << "setting_epg_past_days" << "Past Days to Keep"
                                   << QStringList{"1 day", "3 days  (current)", "7 days"} << QVariant(1) << "1 day";
        QTest::newRow("storage limit") << 4 << QVariant(3) << "download_storage_limit_gb" << "Storage Limit"
                                       << QStringList{"5 GB", "10 GB  (current)", "20 GB", "50 GB", "100 GB"}
                                       << QVariant(50.0) << "50 GB";
        // Stored in hours but shown in the wording of the option: 7 days are 7 × 24 = 168 hours.
        // The default of 48 hours is offered as hours, not as 2 days.
        QTest::newRow("expiry") << 5 << QVariant(3) << "download_expiry_hours" << "Keep Recordings For"
                                << QStringList{"24 hours", "48 hours  (current)", "3 days", "7 days"} << QVariant(168)
                                << "7 days";
    }
    // Runs one action per data row from the defaults, which is why "(current)" stands at the
    // default option in each expected list.
    void choiceDialogs()
    {
        QFETCH(int, row);
        QFETCH(QVariant, answer);
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QStringList, options);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        SettingsScreenState s;
        s.start();
        loaded(s);
        DialogAnswers dialogs;
        dialogs.answer = answer;
        using Action = QCoro::Task<void> (SettingsScreenState::*)();
        // The order has to match the `row` numbers of the data and the order of `nowShown` below:
        // 0 is the buffer size, 5 the recording expiry.
        const Action actions[] = {
            &SettingsScreenState::_changeBufferSize,        &SettingsScreenState::_changeSkipDuration,
            &SettingsScreenState::_changeEpgUpdateInterval, &SettingsScreenState::_changeEpgPastDays,
            &SettingsScreenState::_changeStorageLimit,      &SettingsScreenState::_changeRecordingExpiry};
        // runOutcome() runs the task to its end. An empty `value` means that it failed, and
        // `error` then holds the text to print.
        const auto outcome = runOutcome((s.*actions[row])());
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QCOMPARE(dialogs.opened.size(), 1);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("title")).toString(), title);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(), options);
        // Filled only after the action has ended, because these are copies of the texts and would
        // not follow a later change.
        const QString nowShown[] = {s.bufferSizeText(), s.skipText(), s.epgIntervalText(), s.pastDaysText(),
                                    s.storageLimitText(), s.expiryText()};
        QCOMPARE(nowShown[row], shown);
        // Three cases: an invalid value wants the key absent, a double is read back with
        // getDouble() and anything else with getInt(). The type is checked together with the
        // number, since only the storage limit is kept as a double.
        if (!stored.isValid()) {
            QVERIFY(!Preferences::contains(key));
        } else if (stored.typeId() == QMetaType::Double) {
            QCOMPARE(Preferences::getDouble(key), std::optional<double>(stored.toDouble()));
        } else {
            QCOMPARE(Preferences::getInt(key), std::optional<qint64>(stored.toInt()));
        }
    }

    // With nothing stored the switch starts at its default, true, so two toggles write false and
    // then true, and each emits settingsChanged once.
    void switchesWriteTheNegation()
    {
        SettingsScreenState s;
        s.start();
        loaded(s);
        QSignalSpy changed(&s, &SettingsScreenState::settingsChanged);
        QVERIFY(runOutcome(s._toggleResumeLastChannel()).value);
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_resume_last_channel")), std::optional<bool>(false));
        QVERIFY(!s.resumeLastChannel());
        QVERIFY(runOutcome(s._toggleResumeLastChannel()).value);
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_resume_last_channel")), std::optional<bool>(true));
        QCOMPARE(changed.size(), 2);

        // A write that fails leaves the switch where it was and fails the action.
        QFile blocker(home->file(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would have to be
        blocker.close();
        // No folder can be created where a regular file already stands, so the next write is bound
        // to fail whatever the permissions of the user running the test.
        Preferences::setFilePath(home->file(QStringLiteral("blocker/preferences.json")));
        const auto failed = runOutcome(s._toggleAutoplayNext());
        // The failure has to reach the caller with the key's name in its message, and the switch
        // must still read true: the state changes only after the write succeeded.
        QVERIFY(!failed.value);
        QVERIFY(failed.error.contains(QLatin1String("setting_autoplay_next")));
        QVERIFY(s.autoplayNext());
        // The path was set for Preferences as a whole, not for this state, so the override is
        // taken back before the test ends.
        Preferences::setFilePath(QString());
    }

    // The row shows what the player will honour, and its switch sets both keys.
    void autoplayIsThePlayersSetting_data()
    {
        // Two keys can hold the setting. The player's key decides whenever it is stored, the row's
        // key counts only without it, and with neither the value is true.
        QTest::addColumn<QVariant>("player"); // "autoplay_next_episode"; none when invalid
        QTest::addColumn<QVariant>("row");    // "setting_autoplay_next"
        QTest::addColumn<bool>("shown");
        QTest::newRow("neither stored") << QVariant() << QVariant() << true;
        QTest::newRow("the row's key only") << QVariant() << QVariant(false) << false;
        QTest::newRow("the player's off wins") << QVariant(false) << QVariant(true) << false;
        QTest::newRow("the player's on wins") << QVariant(true) << QVariant(false) << true;
    }
    // Leaves an invalid column unstored, since absent and false lead to different results.
    void autoplayIsThePlayersSetting()
    {
        QFETCH(QVariant, player);
        QFETCH(QVariant, row);
        QFETCH(bool, shown);
        if (player.isValid())
            QVERIFY(Preferences::setBool(QStringLiteral("autoplay_next_episode"), player.toBool()));
        if (row.isValid())
            QVERIFY(Preferences::setBool(QStringLiteral("setting_autoplay_next"), row.toBool()));
        SettingsScreenState s;
        s.start();
        loaded(s);
        QCOMPARE(s.autoplayNext(), shown);
        // The toggle negates the value shown, not the one stored under the row's key. In "the
        // player's off wins" the keys hold false and true and the row shows false, so both become
        // true.
        QVERIFY(runOutcome(s._toggleAutoplayNext()).value);
        QCOMPARE(s.autoplayNext(), !shown);
        QCOMPARE(Preferences::getBool(QStringLiteral("autoplay_next_episode")), std::optional<bool>(!shown));
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_autoplay_next")), std::optional<bool>(!shown));
    }

    // The answers are button indices: 1 is "Clear" and 0 is "Cancel". Only 1 may clear; a
    // dismissal has to count as a refusal.
    void clearEpgAsksFirst_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("clear") << QVariant(1) << true;
        QTest::newRow("cancel") << QVariant(0) << false;
        QTest::newRow("dismissed") << QVariant() << false;
    }
    // Plants guide data in both places it is kept, the guide stored for a channel and the `epg`
    // table, and checks that the two go or stay together.
    void clearEpgAsksFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, cleared);
        // What the guide keeps of a channel, programmes still to come included: all of it goes.
        EpgProgram p;
        p.id = QStringLiteral("1");
        p.title = QStringLiteral("Later");
        // Starts in one hour and ends in two, so a clear that removed only past programmes would
        // leave it behind.
        p.start = Clock::now().addSecs(3600);
        p.end = p.start.addSecs(3600);
        // Has to come before the direct insert below: the file is opened there without the flag to
        // create it, so the database must already exist.
        QVERIFY(runOutcome(DbService::keepGuide(5, DbService::KeptGuide{Clock::nowMs(), {p}}, DbWorker::generation()))
                    .value);
        {
            // The block closes this second connection before the screen's own clear has to write
            // to the same file.
            SQLite::Database db(dbFile(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO epg (id, epg_id, title, start, end) VALUES ('recent', 'c', 'Recent', 0, 1)");
        }
        // Not started on purpose: clearing depends on no loaded value, so it works without waiting
        // for the loaders.
        SettingsScreenState s;
        DialogAnswers dialogs;
        dialogs.answer = answer;
        QVERIFY(runOutcome(s._clearEpgData()).value);
        QCOMPARE(dialogs.opened.size(), 1);
        const QVariantMap& asked = dialogs.opened[0];
        QCOMPARE(asked.value(QStringLiteral("title")).toString(), QStringLiteral("Clear EPG Data"));
        QCOMPARE(asked.value(QStringLiteral("text")).toString(),
                 QStringLiteral("This will remove all cached program guide data."));
        QCOMPARE(asked.value(QStringLiteral("buttons")).toStringList(), (QStringList{"Cancel", "Clear"}));
        // The value is the index of "Clear" in the button list, so the two have to change together
        // if the buttons are reordered.
        QCOMPARE(asked.value(QStringLiteral("danger")).toInt(), 1);
        // Opened once the action has ended, so it reads what was really written to the file and
        // not what the worker still has in hand.
        SQLite::Database db(dbFile(), SQLite::OPEN_READONLY);
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM epg").getInt(), cleared ? 0 : 1);
        // Two levels of optional: the outer one says that the query succeeded, the inner one
        // whether a guide is still kept for channel 5.
        const auto kept = runOutcome(DbService::getKeptGuide(5));
        QVERIFY(kept.value);
        QCOMPARE(kept.value->has_value(), !cleared);
        QCOMPARE(UiHost::instance()->snackText(), cleared ? QStringLiteral("EPG data cleared.") : QString());
    }

    // As with clearing the guide, only index 1 confirms; "Cancel" and a dismissal both leave the
    // user logged in.
    void logoutAsksFirst_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("logouts");
        QTest::newRow("logout") << QVariant(1) << 1;
        QTest::newRow("cancel") << QVariant(0) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
    }
    // The state does not log out by itself but awaits `onLogout`, so counting its calls is enough
    // to tell whether the answer was respected.
    void logoutAsksFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, logouts);
        SettingsScreenState s;
        // The name is given here because the question has to quote it, which shows the user which
        // connection is about to end.
        s.setConfig(XtreamConfig{QStringLiteral("Home TV"), QStringLiteral("http://tv.example"), QStringLiteral("u"),
                                 QStringLiteral("p")});
        int calls = 0;
        s.onLogout = [&calls]() -> QCoro::Task<void> {
            ++calls;
            co_return;
        };
        DialogAnswers dialogs;
        dialogs.answer = answer;
        QVERIFY(runOutcome(s._logout()).value);
        QCOMPARE(dialogs.opened.size(), 1);
        QVERIFY(dialogs.opened[0].value(QStringLiteral("text")).toString().contains(QLatin1String("\"Home TV\"")));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("danger")).toInt(), 1);
        QCOMPARE(calls, logouts);
    }

    // Only http and https pages reach the browser.
    void links()
    {
        SettingsScreenState s;
        s.openPrivacyPolicy();
        s.openTermsOfService();
        s.openMetadataSite();
        // The handler is called directly, so all three pages are recorded, in the order of the
        // calls, without waiting.
        QCOMPARE(opened, (QList<QUrl>{SiteLinks::privacyPolicy(), SiteLinks::termsOfService(),
                                      SiteLinks::metadataProvider()}));
        QCOMPARE(SiteLinks::privacyPolicy().path(), QStringLiteral("/privacy"));
        QCOMPARE(SiteLinks::termsOfService().path(), QStringLiteral("/terms"));
        opened.clear();
        // Three refused schemes, an http address whose host is empty, and a host with a space in
        // it, which makes the URL invalid. An allowed scheme alone is therefore not enough.
        for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "quendal://pair?x=1", "http:///nohost",
                                    "https://exa mple.com/"})
            QVERIFY2(!UrlOpener::openExternal(QString::fromLatin1(refused)), refused);
        // A false return is not enough either: nothing may have been handed on before the refusal.
        QVERIFY(opened.isEmpty());
    }

    // ---- the view ----

    void rowsPresent_data()
    {
        // The two rows stand on either side of each limit: 9 and 10 playlists, 4 and 5 profiles,
        // 800 and 801 pixels.
        QTest::addColumn<int>("playlists");
        QTest::addColumn<int>("profiles");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("width");
        QTest::newRow("9 playlists, 4 profiles, no pin, 800 wide") << 9 << 4 << false << 800;
        QTest::newRow("10 playlists, 5 profiles, a pin, 801 wide") << 10 << 5 << true << 801;
    }
    // Fills the stores first and builds the screen afterwards, since its loaders read them as it
    // starts.
    void rowsPresent()
    {
        QFETCH(int, playlists);
        QFETCH(int, profiles);
        QFETCH(bool, pin);
        QFETCH(int, width);
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < playlists; ++i)
            QVERIFY(runOutcome(PlaylistManager::add(playlist(i))).value);
        // Starts at 1 because the default profile already counts as one: for 4 profiles it adds
        // three, and the row reads "4 of 5 profiles".
        for (int i = 1; i < profiles; ++i)
            QVERIFY(runOutcome(ProfileService::addProfile(
                                   Profile{ProfileService::generateId(), QStringLiteral("P%1").arg(i),
                                           QStringLiteral("\U0001F431"), i == 1}))
                        .value);
        if (pin)
            QCoro::waitFor(ParentalService::setPin(QStringLiteral("0000")));
        UiScene scene;
        // Sized before the screen is made, so that rows depending on the width are laid out for it
        // from the start.
        scene.window()->resize(width, 700);
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nSettingsScreen { }");
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        QVERIFY(state);
        loaded(*state);
        // False both for an item that does not exist and for one that is hidden, itself or through
        // a parent, so the checks do not depend on how the screen leaves a row out.
        auto shown = [&](const char* name) {
            QQuickItem* item = scene.find(QLatin1String(name));
            return item && item->isVisible();
        };
        // The playlist rows may be created a little after their data has loaded, so the first one
        // is waited for. The checks after it then need no retry.
        QTRY_VERIFY(shown("playlist0"));
        QVERIFY(shown(qPrintable(QStringLiteral("playlist%1").arg(playlists - 1))));
        QCOMPARE(shown("addPlaylistRow"), playlists < 10);
        QCOMPARE(shown("addProfileRow"), profiles < 5);
        if (playlists < 10)
            QVERIFY(texts(scene.find(QStringLiteral("addPlaylistRow"))).contains(QStringLiteral("9/10 playlists")));
        if (profiles < 5)
            QVERIFY(texts(scene.find(QStringLiteral("addProfileRow"))).contains(QStringLiteral("4 of 5 profiles")));
        QVERIFY(shown("pinRow"));
        // These rows make sense only with a PIN, so they have to appear and disappear together
        // with it.
        for (const char* dependent : {"parentalLockRow", "lockedCategoriesRow", "removePinRow"})
            QCOMPARE(shown(dependent), pin);
        QCOMPARE(shown("controlScreenRow"), width <= 800);
        QVERIFY(shown("pairPhoneRow"));
        // No warning mode was stored, so the filter is off and its custom categories have no row.
        QVERIFY(!shown("customCategoriesRow"));
        // No playlist's password is on the screen.
        const QStringList all = texts(screen);
        // texts() includes hidden items, so a password held by an invisible label would be found
        // as well.
        for (int i = 0; i < playlists; ++i)
            QVERIFY(!all.contains(QStringLiteral("pw%1").arg(i)));
        delete screen;
    }

    // Turning the lock off and opening the locked-category editor ask with the settings' own
    // prompt, not the access dialog of a locked category.
    void pinPrompt_data()
    {
        // Both ways of reaching the prompt share one test; `editor` only selects what opens it and
        // what proves success.
        QTest::addColumn<bool>("editor");
        QTest::newRow("lock off") << false;
        QTest::newRow("locked categories") << true;
    }
    // Goes through the prompt twice, first cancelled and then with the right PIN, so it also shows
    // that a cancelled prompt can be opened again.
    void pinPrompt()
    {
        QFETCH(bool, editor);
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        UiScene scene;
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nSettingsScreen { }");
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        loaded(*state);
        // Called for each of the two rounds. It only starts the action; the prompt appears once
        // the event loop turns, hence the waits after it.
        auto open = [&] { editor ? state->showLockedCategoriesDialog() : state->toggleParental(); };
        auto button = [&](const char* label) {
            return scene.find(QStringLiteral("dialogButton_") + QLatin1String(label));
        };
        // Cancel changes nothing, and says nothing. (A wrong PIN: see the actions' tests.)
        open();
        QTRY_VERIFY(scene.find(QStringLiteral("pinPrompt")));
        // "pinTitle" must not be there: finding it would mean that the access dialog had opened in
        // place of the settings' prompt.
        QVERIFY(!scene.find(QStringLiteral("pinTitle")));
        QCOMPARE(scene.find(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Enter PIN"));
        QCOMPARE(scene.find(QStringLiteral("promptPinField"))->property("hintText").toString(), QStringLiteral("PIN"));
        QVERIFY(button("Cancel") && button("Verify"));
        // Calls the button's function directly, so this test needs neither an active window nor
        // the focus.
        QMetaObject::invokeMethod(button("Cancel"), "activate");
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        // Without this wait the search for "promptPinField" after the second open() could find the
        // field of the dialog that is still closing.
        QTRY_VERIFY(!scene.find(QStringLiteral("pinPrompt"))); // gone once its closing has ended
        QVERIFY(!scene.find(QStringLiteral("lockedDialog")));
        // setPin() had turned the lock on, so a cancelled prompt has to leave it on.
        QVERIFY(state->parentalEnabled());
        QCOMPARE(UiHost::instance()->snackText(), QString());

        open();
        QTRY_VERIFY(scene.find(QStringLiteral("promptPinField")));
        scene.find(QStringLiteral("promptPinField"))->setProperty("text", QStringLiteral("1234"));
        QMetaObject::invokeMethod(button("Verify"), "activate");
        // The PIN's check is slow by design, and slower under the sanitizers.
        if (editor)
            QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("lockedDialog")), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!state->parentalEnabled(), 30000);
        delete screen;
    }

    // Wrapped rows act on a key-down of Select or Enter and keep it; a repeat acts no more; other
    // keys go on. "Preferred Format" keeps Select and Enter and does nothing.
    void keys()
    {
        UiScene scene;
        // Focus and keys need an active window. Without one hasActiveFocus() would stay false and
        // the waits below would run out.
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        // A key press that the screen does not accept travels up to this outer scope, which counts
        // and accepts it. `passedOn` therefore tells whether a row kept a key or let it go.
        QQuickItem* root = scene.make("import QtQuick\nimport Quendal\n"
                                      "FocusScope { property int passedOn: 0\n"
                                      "  Keys.onPressed: (e) => { passedOn++; e.accepted = true }\n"
                                      "  SettingsScreen { anchors.fill: parent; focus: true } }");
        QVERIFY(root);
        auto* state = scene.find(QStringLiteral("settingsScreen"))->property("settings").value<SettingsScreenState*>();
        loaded(*state);
        // Nothing has focus at first; Down gives it to the first row.
        root->forceActiveFocus();
        QTRY_VERIFY(scene.find(QStringLiteral("settingsScreen"))->hasActiveFocus());
        QVERIFY(!scene.find(QStringLiteral("languageRow"))->hasActiveFocus());
        sendKey(scene.window(), Qt::Key_Down);
        QTRY_VERIFY(scene.find(QStringLiteral("languageRow"))->hasActiveFocus());

        QQuickItem* skip = scene.find(QStringLiteral("skipRow"));
        skip->forceActiveFocus();
        // A repeat with no first press before it, as when a key is still held on arriving at the
        // row. It must not open the dialog.
        sendKey(scene.window(), Qt::Key_Return, true);
        // A dialog would open only after the event loop has turned, so checking at once would
        // prove nothing.
        QTest::qWait(50);
        QVERIFY(UiHost::openDialogs().isEmpty());
        sendKey(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        QTRY_VERIFY(scene.find(QStringLiteral("settingsChoiceDialog")));
        // The dialog starts at the current choice, "10 seconds" at index 1. Two steps down lead to
        // index 3, "30 seconds".
        sendKey(scene.window(), Qt::Key_Down);
        sendKey(scene.window(), Qt::Key_Down);
        sendKey(scene.window(), Qt::Key_Enter);
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        QTRY_COMPARE(state->skipText(), QStringLiteral("30s"));
        // Still zero: the ignored repeat was kept by the row too, and the keys meant for the
        // dialog did not leak to the screen's parent.
        QCOMPARE(root->property("passedOn").toInt(), 0);

        // The row has no action, yet it has to accept all three keys; otherwise they would reach
        // an outer handler and do something unexpected there.
        scene.find(QStringLiteral("formatRow"))->forceActiveFocus();
        for (int key : {int(Qt::Key_Select), int(Qt::Key_Enter), int(Qt::Key_Return)})
            sendKey(scene.window(), key);
        QTest::qWait(50);
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(root->property("passedOn").toInt(), 0);
        sendKey(scene.window(), Qt::Key_Space); // a wrapped row leaves Space to others
        QCOMPARE(root->property("passedOn").toInt(), 1);

        // A switch row's switch shows the stored value, flipped by the row.
        QQuickItem* autoplay = scene.find(QStringLiteral("autoplayRow"));
        autoplay->forceActiveFocus();
        sendKey(scene.window(), Qt::Key_Select);
        // Checked without waiting, since the write happens while the key event is handled. Nothing
        // was stored before, so the default true becomes false.
        QCOMPARE(Preferences::getBool(QStringLiteral("setting_autoplay_next")), std::optional<bool>(false));
        QQuickItem* knob = findItem(autoplay, QStringLiteral("tileSwitch"));
        QVERIFY(knob);
        // Qt reads eight digits as alpha first, so this is white at 0x33, or 51 of 255, about 20
        // percent opaque: the look of a switch that is off.
        QCOMPARE(knob->property("color").value<QColor>(), QColor(QStringLiteral("#33FFFFFF")));
        QVERIFY(!state->autoplayNext());

        // A plain row takes Space too: the metadata provider's page opens.
        scene.find(QStringLiteral("metadataCreditRow"))->forceActiveFocus();
        sendKey(scene.window(), Qt::Key_Space);
        QCOMPARE(opened, QList<QUrl>{SiteLinks::metadataProvider()});
        delete root;
    }

    // A row deleted from its own menu takes the focus with it: the screen keeps the keys.
    void focusOutlivesADeletedRow_data()
    {
        // Keys and pointer take different ways through the same two dialogs, and each can leave
        // the focus elsewhere when they close.
        QTest::addColumn<bool>("pointer");
        QTest::newRow("keys") << false;
        QTest::newRow("pointer") << true;
    }
    // Deletes the second of two playlists through its own menu, then checks that the focus is
    // somewhere inside the screen and that Escape still closes it.
    void focusOutlivesADeletedRow()
    {
        QFETCH(bool, pointer);
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < 2; ++i)
            QVERIFY(runOutcome(PlaylistManager::add(playlist(i))).value);
        UiScene scene;
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        // Pushed through the navigator and not made directly, because the end of the test needs a
        // page that Escape can pop. The returned future becomes ready when the page has gone.
        auto pushed = scene.navigator().push(QUrl(QStringLiteral("qrc:/Quendal/screens/settings/SettingsScreen.qml")));
        QTRY_VERIFY(scene.find(QStringLiteral("settingsScreen")));
        QQuickItem* screen = scene.find(QStringLiteral("settingsScreen"));
        loaded(*screen->property("settings").value<SettingsScreenState*>());
        QTRY_VERIFY(scene.find(QStringLiteral("playlist1")));
        // Searched inside the row, since every playlist row may hold a menu of this name and a
        // search of the whole scene could return another one.
        QQuickItem* menu = findItem(scene.find(QStringLiteral("playlist1")), QStringLiteral("playlistMenu"));
        QVERIFY(menu);
        // Clicks the item's centre at its position of the moment, so the item must have stopped
        // moving before this is called.
        auto click = [&](QQuickItem* item) {
            QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        menu->forceActiveFocus(); // scrolls its row into view
        if (pointer) {
            // Taps reach the screen once it has slid in.
            QQuickItem* stack = screen;
            // Walks up to the nearest ancestor with a `busy` property, the stack that animates the
            // page. It stays true while the transition runs.
            while (stack && !stack->property("busy").isValid())
                stack = stack->parentItem();
            QVERIFY(stack);
            QTRY_VERIFY(!stack->property("busy").toBool());
            // Scrolling to the row may take a moment. The click would miss while the menu's lower
            // edge is still below the window.
            QTRY_VERIFY(menu->mapToScene(QPointF()).y() + menu->height() < scene.window()->height());
            click(menu);
            QTRY_VERIFY(scene.find(QStringLiteral("choice2")));
            click(scene.find(QStringLiteral("choice2"))); // Delete
            QTRY_VERIFY(scene.find(QStringLiteral("dialogButton1")));
            click(scene.find(QStringLiteral("dialogButton1")));
        } else {
            sendKey(scene.window(), Qt::Key_Return);
            QTRY_VERIFY(scene.find(QStringLiteral("settingsChoiceDialog")));
            // The menu starts at its first entry, so two steps down reach index 2, the "choice2"
            // that the pointer case clicks.
            for (int key : {int(Qt::Key_Down), int(Qt::Key_Down), int(Qt::Key_Return)}) // Delete
                sendKey(scene.window(), key);
            QTRY_VERIFY(scene.find(QStringLiteral("dialogButton1")));
            sendKey(scene.window(), Qt::Key_Right); // Delete
            sendKey(scene.window(), Qt::Key_Return);
        }
        // The delete rebuilds the catalogue and the dialogs close animated: slow on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("playlist1")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(UiHost::openDialogs().isEmpty(), 20000);
        // Climbs from the focused item to see whether the screen is among its ancestors. With no
        // focused item the loop does not run and the result is false.
        auto inScreen = [&] {
            for (QQuickItem* p = scene.window()->activeFocusItem(); p; p = p->parentItem())
                if (p == screen)
                    return true;
            return false;
        };
        // Retried because the focus moves through the closing dialogs first and settles in the
        // screen only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(inScreen(), 20000);
        // The practical proof: the key arrives only if the screen really holds the focus, and then
        // it pops the page, empties the navigator and completes `pushed`.
        sendKey(scene.window(), Qt::Key_Escape);
        QTRY_COMPARE(scene.navigator().depth(), 0);
        QTRY_VERIFY(pushed.isReady());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestSettingsScreen)
#include "tst_screen.moc"
