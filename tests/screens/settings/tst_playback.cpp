#include "settings_fixture.h"

#include "base/app_paths.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/db/db_service.h"

#include <SQLiteCpp/Database.h>

#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

std::string dbFile() { return (AppPaths::supportDir() + QStringLiteral("/iptv.db")).toStdString(); }

} // namespace

// The playback section: the player, guide and recordings rows, their choice dialogs and switches,
// against the real preferences and database.
class TestSettingsPlayback : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    // An action before its loader ended would write the negation of a default: it does nothing.
    void actionsWaitForTheirLoader()
    {
        QVERIFY(Preferences::setBool(pref::kAutoplayNext, false));
        ScriptedDialogs dialogs;
        SettingsScreenState s; // not started
        SettingsPlayback& playback = *s.playback();
        QCOMPARE(actionError(playback, &SettingsPlayback::toggleAutoplayNext), QString());
        QCOMPARE(actionError(playback, &SettingsPlayback::changeBufferSize), QString());
        QCOMPARE(actionError(playback, &SettingsPlayback::changeStorageLimit), QString());
        QVERIFY(dialogs.opened.isEmpty());
        QCOMPARE(Preferences::getBool(pref::kAutoplayNext), std::optional<bool>(false));
        s.initState();
        QTRY_VERIFY(playback.settingsLoaded());
        QCOMPARE(actionError(playback, &SettingsPlayback::toggleAutoplayNext), QString());
        QCOMPARE(Preferences::getBool(pref::kAutoplayNext), std::optional<bool>(true));
    }

    void choiceDialogs_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("buffer, large") << 0 << QVariant(2) << "setting_buffer_size"
                                       << "Buffer Size"
                                       << QStringList{"Small (16 MB)", "Medium (32 MB)  (current)", "Large (64 MB)"}
                                       << QVariant(64) << "64 MB";
        QTest::newRow("buffer, dismissed")
            << 0 << QVariant() << "setting_buffer_size"
            << "Buffer Size" << QStringList{"Small (16 MB)", "Medium (32 MB)  (current)", "Large (64 MB)"} << QVariant()
            << "32 MB";
        // Choosing the current value writes it again.
        QTest::newRow("skip, the current one")
            << 1 << QVariant(1) << "setting_skip_duration"
            << "Skip Duration" << QStringList{"5 seconds", "10 seconds  (current)", "15 seconds", "30 seconds"}
            << QVariant(10) << "10s";
        QTest::newRow("interval") << 2 << QVariant(2) << "setting_epg_update_interval"
                                  << "EPG Update Interval"
                                  << QStringList{"Every 6 hours", "Every 12 hours  (current)", "Every 24 hours"}
                                  << QVariant(24) << "24h";
        QTest::newRow("past days") << 3 << QVariant(0) << "setting_epg_past_days"
                                   << "Past Days to Keep" << QStringList{"1 day", "3 days  (current)", "7 days"}
                                   << QVariant(1) << "1 day";
        QTest::newRow("storage limit") << 4 << QVariant(3) << "download_storage_limit_gb"
                                       << "Storage Limit"
                                       << QStringList{"5 GB", "10 GB  (current)", "20 GB", "50 GB", "100 GB"}
                                       << QVariant(50.0) << "50 GB";
        QTest::newRow("expiry") << 5 << QVariant(3) << "download_expiry_hours"
                                << "Keep Recordings For"
                                << QStringList{"24 hours", "48 hours  (current)", "3 days", "7 days"} << QVariant(168)
                                << "7 days";
    }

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
        SettingsPlayback& playback = *s.playback();
        s.initState();
        loaded(s);
        ScriptedDialogs dialogs;
        dialogs.answer = answer;
        using Action = void (SettingsPlayback::*)();
        const Action actions[] = {&SettingsPlayback::changeBufferSize,        &SettingsPlayback::changeSkipDuration,
                                  &SettingsPlayback::changeEpgUpdateInterval, &SettingsPlayback::changeEpgPastDays,
                                  &SettingsPlayback::changeStorageLimit,      &SettingsPlayback::changeRecordingExpiry};
        QCOMPARE(actionError(playback, actions[row]), QString());
        QCOMPARE(dialogs.opened.size(), 1);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("title")).toString(), title);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(), options);
        const QString nowShown[] = {playback.bufferSizeText(), playback.skipText(),         playback.epgIntervalText(),
                                    playback.pastDaysText(),   playback.storageLimitText(), playback.expiryText()};
        QCOMPARE(nowShown[row], shown);
        if (!stored.isValid()) {
            QVERIFY(!Preferences::contains(key));
        } else if (stored.typeId() == QMetaType::Double) {
            QCOMPARE(Preferences::getDouble(key), std::optional<double>(stored.toDouble()));
        } else {
            QCOMPARE(Preferences::getInt(key), std::optional<qint64>(stored.toInt()));
        }
    }

    void switchesWriteTheNegation()
    {
        SettingsScreenState s;
        SettingsPlayback& playback = *s.playback();
        s.initState();
        loaded(s);
        QSignalSpy changed(&playback, &SettingsPlayback::settingsChanged);
        QCOMPARE(actionError(playback, &SettingsPlayback::toggleResumeLastChannel), QString());
        QCOMPARE(Preferences::getBool(pref::kResumeLastChannel), std::optional<bool>(false));
        QVERIFY(!playback.resumeLastChannel());
        QCOMPARE(actionError(playback, &SettingsPlayback::toggleResumeLastChannel), QString());
        QCOMPARE(Preferences::getBool(pref::kResumeLastChannel), std::optional<bool>(true));
        QCOMPARE(changed.size(), 2);

        // A write that fails leaves the switch where it was and fails the action.
        QFile blocker(home->file(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would have to be
        blocker.close();
        Preferences::setFilePath(home->file(QStringLiteral("blocker/preferences.json")));
        const QString failed = actionError(playback, &SettingsPlayback::toggleAutoplayNext);
        QVERIFY2(failed.contains(pref::kAutoplayNext), qPrintable(failed));
        QVERIFY(playback.autoplayNext());
        Preferences::setFilePath(QString());
    }

    // The row shows what the player will honour, and its switch sets both keys.
    void autoplayIsThePlayersSetting_data()
    {
        QTest::addColumn<QVariant>("player"); // "autoplay_next_episode"; none when invalid
        QTest::addColumn<QVariant>("row");    // "setting_autoplay_next"
        QTest::addColumn<bool>("shown");
        QTest::newRow("neither stored") << QVariant() << QVariant() << true;
        QTest::newRow("the row's key only") << QVariant() << QVariant(false) << false;
        QTest::newRow("the player's off wins") << QVariant(false) << QVariant(true) << false;
        QTest::newRow("the player's on wins") << QVariant(true) << QVariant(false) << true;
    }

    void autoplayIsThePlayersSetting()
    {
        QFETCH(QVariant, player);
        QFETCH(QVariant, row);
        QFETCH(bool, shown);
        if (player.isValid())
            QVERIFY(Preferences::setBool(pref::kAutoplayNextEpisode, player.toBool()));
        if (row.isValid())
            QVERIFY(Preferences::setBool(pref::kAutoplayNext, row.toBool()));
        SettingsScreenState s;
        SettingsPlayback& playback = *s.playback();
        s.initState();
        loaded(s);
        QCOMPARE(playback.autoplayNext(), shown);
        QCOMPARE(actionError(playback, &SettingsPlayback::toggleAutoplayNext), QString());
        QCOMPARE(playback.autoplayNext(), !shown);
        QCOMPARE(Preferences::getBool(pref::kAutoplayNextEpisode), std::optional<bool>(!shown));
        QCOMPARE(Preferences::getBool(pref::kAutoplayNext), std::optional<bool>(!shown));
    }

    void clearEpgAsksFirst_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("clear") << QVariant(1) << true;
        QTest::newRow("cancel") << QVariant(0) << false;
        QTest::newRow("dismissed") << QVariant() << false;
    }

    void clearEpgAsksFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, cleared);
        // What the guide keeps of a channel, programmes still to come included: all of it goes.
        EpgProgram p;
        p.id = QStringLiteral("1");
        p.title = QStringLiteral("Later");
        p.start = Clock::now().addSecs(3600);
        p.end = p.start.addSecs(3600);
        QVERIFY(runOutcome(DbService::keepGuide(5, DbService::KeptGuide{Clock::nowMs(), {p}}, DbWorker::generation()))
                    .value);
        {
            SQLite::Database db(dbFile(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO epg (id, epg_id, title, start, end) VALUES ('recent', 'c', 'Recent', 0, 1)");
        }
        SettingsScreenState s;
        SettingsPlayback& playback = *s.playback();
        ScriptedDialogs dialogs;
        dialogs.answer = answer;
        QCOMPARE(actionError(playback, &SettingsPlayback::clearEpgData), QString());
        QCOMPARE(dialogs.opened.size(), 1);
        const QVariantMap& asked = dialogs.opened[0];
        QCOMPARE(asked.value(QStringLiteral("title")).toString(), QStringLiteral("Clear EPG Data"));
        QCOMPARE(asked.value(QStringLiteral("text")).toString(),
                 QStringLiteral("This will remove all cached program guide data."));
        QCOMPARE(asked.value(QStringLiteral("buttons")).toStringList(), (QStringList{"Cancel", "Clear"}));
        QCOMPARE(asked.value(QStringLiteral("danger")).toInt(), 1);
        SQLite::Database db(dbFile(), SQLite::OPEN_READONLY);
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM epg").getInt(), cleared ? 0 : 1);
        const auto kept = runOutcome(DbService::getKeptGuide(5));
        QVERIFY(kept.value);
        QCOMPARE(kept.value->has_value(), !cleared);
        QCOMPARE(UiHost::instance()->snackText(), cleared ? QStringLiteral("EPG data cleared.") : QString());
    }
};

QTEST_MAIN(TestSettingsPlayback)
#include "tst_playback.moc"
