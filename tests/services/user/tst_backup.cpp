/*
 * Takes the backup service through its whole cycle: a filled store is exported, restored into an
 * empty home and compared, then crafted, broken and out-of-range documents are fed to the restore,
 * and a manual clock drives the daily backup and its rotation. Results are mostly read from the
 * preferences file on disk, because value types and untouched bytes matter and not only what a
 * getter returns. Playlist passwords are the special case: the keyring holds them, the preferences
 * file has them blank and a backup carries them in full. The tests without a keyring therefore run
 * in a child process that shares the parent's home.
 */
#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "services/user/backup_service.h"
#include "services/user/playlist_manager.h"

#include "keyring_down.h"
#include "test_home.h"
#include "wait_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kList = pref::kPlaylists;
const QString kDevices = pref::kRemoteDevices;
const QString kScreens = pref::kRemoteSavedScreens;
// Local time, as no zone is given. The file names and "created" values expected below repeat its
// digits, so a change here has to be made there too.
const QDateTime kStart(QDate(2026, 3, 14), QTime(20, 15, 0));

// Unwraps a task's value. A timeout or an error ends the whole run through qFatal, because the
// callers use the value at once and have nothing to go on with. Tests that expect an error must
// look at the outcome themselves.
template <typename T>
typename TaskOutcome<T>::Value ok(TaskOutcome<T> outcome)
{
    if (!outcome.done || !outcome.value)
        qFatal("operation failed: %s", qPrintable(outcome.done ? outcome.error : QStringLiteral("timed out")));
    return *outcome.value;
}

// A task without a value can report failure as a bool, so QVERIFY fails the one test and the
// warning gives the reason.
bool succeeded(TaskOutcome<void> outcome)
{
    if (!outcome.done || !outcome.value)
        qWarning("operation failed: %s", qPrintable(outcome.done ? outcome.error : QStringLiteral("timed out")));
    return outcome.done && outcome.value;
}

// Everything follows from the letter: "a" gives pl_a, user_a and pw_a, which the tests spell out
// when they look for a password. The fixed time in addedAt lets a playlist be compared whole after
// a round trip.
PlaylistConfig playlist(const QString& letter, bool active)
{
    PlaylistConfig p;
    p.id = QStringLiteral("pl_") + letter;
    p.name = letter.toUpper();
    p.config = XtreamConfig{p.name, QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("user_") + letter,
                            QStringLiteral("pw_") + letter};
    p.addedAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    p.isActive = active;
    return p;
}

// A file that cannot be opened reads as empty.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Exceptions are switched off, so unreadable text gives a discarded value and the comparison after
// it fails instead of the parser throwing through the test.
Json jsonOf(const QString& path)
{
    const QByteArray b = bytesOf(path);
    return Json::parse(b.constData(), b.constData() + b.size(), nullptr, false);
}

// Read from disk and not through the getters, which would hide whether a number was stored as an
// integer or a real, or only corrected on reading.
Json storedPrefs() { return jsonOf(Preferences::filePath()); }

// Records are stored as JSON text inside a string list, so they are dumped on the way in and have
// to be parsed again when checked.
QString record(const Json& object) { return QString::fromStdString(object.dump()); }

// The variant without a token is also the expected form after a restore. Members keep their
// insertion order and ordered_json compares in that order, so "token" may be added or left out but
// the others must not be moved.
Json deviceRecord(const QString& id, bool withToken)
{
    Json r = Json::object();
    r["id"] = id.toStdString();
    r["name"] = "Phone of " + id.toStdString();
    if (withToken)
        r["token"] = "c2VjcmV0LWRldmljZS10b2tlbi0zMi1ieXRlcy0hISE";
    r["at"] = "2026-03-01T10:00:00.000000";
    r["cid"] = "cid_" + id.toStdString();
    return r;
}

Json screenRecord(bool withToken)
{
    Json r = Json::object();
    r["host"] = "127.0.0.1";
    r["port"] = 47654;
    r["name"] = "Living room";
    r["id"] = "scr_1";
    if (withToken)
        r["token"] = "c2NyZWVuLXRva2VuLXNlY3JldC0zMi1ieXRlcy0hISE";
    return r;
}

// Builds the envelope in the member order an export has. Passing another app name or editing the
// result gives the documents that are to be refused.
Json backupDocument(Json data, const char* app = "quendal")
{
    Json doc = Json::object();
    doc["version"] = 1;
    doc["app"] = app;
    doc["created"] = "2026-03-14T20:15:00.000";
    doc["data"] = std::move(data);
    return doc;
}

// A short write is fatal, since a cut-off document would be refused for the wrong reason and the
// test would still pass.
QString writeDocument(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString writeDocument(const QString& path, const Json& doc)
{
    return writeDocument(path, QByteArray::fromStdString(doc.dump()));
}

// Compares for equality and not for single bits, so any right for group or others fails. Qt
// reports the owner's rights a second time as those of the current user, which is why both pairs
// are listed.
bool ownerOnly(const QString& path)
{
    return QFile::permissions(path) ==
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Sorted by name, which is also by age, because the names hold the time from year down to
// milliseconds. Folders are left out, and a missing directory gives an empty list.
QStringList autoFiles()
{
    return QDir(BackupService::autoBackupDir()).entryList({QStringLiteral("auto_*")}, QDir::Files, QDir::Name);
}

} // namespace

// init() gives each test its own home and its own keyring entries. A test may call freshHome()
// again in the middle to stand for a second, empty machine.
class TestBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;

    void freshHome()
    {
        home_.reset(); // the old home's teardown must not undo the new one
        home_ = std::make_unique<TestHome>();
        // Entries of one run stay apart from any other run on the same keyring.
        CredentialStore::setServiceName(QStringLiteral("QuendalTest-") + QUuid::createUuid().toString());
    }

    // Everything a backup carries, in every kind of value, plus keys it must leave behind.
    void fillStore()
    {
        // Saving through the manager, and not straight into the preferences, is what puts the
        // passwords into the keyring.
        QVERIFY(succeeded(runOutcome(
            PlaylistManager::saveAll({playlist(QStringLiteral("a"), true), playlist(QStringLiteral("b"), false)}))));
        QVERIFY(Preferences::setStringList(
            pref::kProfiles, {QStringLiteral("{\"id\":\"default\"}"), QStringLiteral("{\"id\":\"p2\"}")}));
        QVERIFY(Preferences::setString(pref::kActiveProfile, QStringLiteral("p2")));
        QVERIFY(Preferences::setInt(pref::kBufferSize, 64));
        QVERIFY(Preferences::setBool(pref::kConfirmExit, false));
        // A whole number stored as a real: written out as 100 it would come back as an integer,
        // which the import test looks for.
        QVERIFY(Preferences::setDouble(pref::kPlayerVolume, 100.0));
        // An empty list is a value of its own and has to survive, not vanish as if it were unset.
        QVERIFY(Preferences::setStringList(pref::kContentWarningCustom, {}));
        QVERIFY(Preferences::setString(pref::kMetadataLanguage, QStringLiteral("fr_fr")));
        // One phone with a token and one without: the export must strip the first and leave the
        // second as it is.
        QVERIFY(Preferences::setStringList(kDevices, {record(deviceRecord(QStringLiteral("d1"), true)),
                                                      record(deviceRecord(QStringLiteral("d2"), false))}));
        QVERIFY(Preferences::setStringList(kScreens, {record(screenRecord(true))}));
        // The PIN, the lock and the interface language are the keys that must stay behind; the
        // export is searched for them below.
        QVERIFY(Preferences::setString(pref::kParentalPin, QStringLiteral("salted-hash")));
        QVERIFY(Preferences::setBool(pref::kParentalEnabled, true));
        QVERIFY(Preferences::setString(pref::kAppLocale, QStringLiteral("ar")));
        QVERIFY(Preferences::setStringList(QStringLiteral("p2_watch_history"), {QStringLiteral("{\"url\":\"u\"}")}));
        // No profile "gone" is listed above. Its favourites are exported all the same, so the
        // key's form decides and not the list of profiles.
        QVERIFY(Preferences::setStringList(QStringLiteral("gone_favorites"), {QStringLiteral("{\"id\":\"7\"}")}));
    }

private Q_SLOTS:
    void init() { freshHome(); }
    void cleanup() { home_.reset(); }

    void exportThenImportKeepsValuesAndTypes()
    {
        fillStore();
        // Taken before the export, so that the restored home can be compared with the original
        // after that one is gone.
        const Json before = storedPrefs();
        const QList<PlaylistConfig> playlists = ok(runOutcome(PlaylistManager::getAll()));

        const QString path = ok(runOutcome(BackupService::exportBackup()));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(AppPaths::documentsDir()).absolutePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^quendal_backup_\\d{13}\\.json$"))
                     .match(QFileInfo(path).fileName())
                     .hasMatch(),
                 qPrintable(path));
        QVERIFY(ownerOnly(path));
        const QByteArray text = bytesOf(path);
        // Searches the raw bytes, so a token would be found at any depth, also inside records that
        // are themselves text. The next line looks for the start of the phone's token value, in
        // case it were kept under another name.
        QVERIFY(!text.contains("token"));
        QVERIFY(!text.contains("c2VjcmV0"));
        QVERIFY(!text.contains("salted-hash"));

        // Parsing into ordered_json keeps the members as written, so the order of the envelope and
        // of the keys can be compared too.
        const Json doc = jsonOf(path);
        QStringList members;
        for (const auto& [k, v] : doc.items())
            members << QString::fromStdString(k);
        QCOMPARE(members, QStringList({"version", "app", "created", "data"}));
        QCOMPARE(doc["version"], 1);
        QCOMPARE(doc["app"], "quendal");
        const QString created = QString::fromStdString(doc["created"].get<std::string>());
        // No zone letter or offset may follow the fraction.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+$"))
                     .match(created)
                     .hasMatch(),
                 qPrintable(created));
        QStringList keys;
        for (const auto& [k, v] : doc["data"].items())
            keys << QString::fromStdString(k);
        // The full list in its order. A key missing here is left out of backups, and one added to
        // the service must be added here.
        QCOMPARE(keys,
                 QStringList({"playlists_list", "profiles_list", "active_profile_id", "setting_buffer_size",
                              "setting_confirm_exit", "metadata_language", "player_volume", "content_warning_custom",
                              "remote_paired_devices", "remote_saved_screens", "p2_watch_history", "gone_favorites"}));
        // The passwords travel inside the playlist records.
        const Json lists = Json::parse(doc["data"]["playlists_list"].get<std::string>());
        // The value is a text that holds JSON, hence the second parse.
        QCOMPARE(lists[0]["config"]["password"], "pw_a");
        QCOMPARE(lists[1]["config"]["password"], "pw_b");

        // The new home has an empty store and a new keyring service name, so whatever is found
        // later can only have come from the document. Its text was read earlier because the old
        // home is torn down here.
        freshHome();
        const QString copy = writeDocument(home_->file(QStringLiteral("restore.json")), text);
        QVERIFY(ok(runOutcome(BackupService::importBackup(copy))));
        const Json after = storedPrefs();
        for (const QString& key : keys) {
            // The list differs on purpose: the document has the passwords and the store has them
            // blank. It is checked separately below.
            if (key == kList)
                continue;
            const std::string k = key.toStdString();
            // Phones and screens lost their tokens on export, so they are measured against the
            // document; everything else must equal the original store.
            const Json expected = (key == kDevices || key == kScreens) ? doc["data"][k] : before[k];
            // The type needs its own check, because the JSON library treats 100 and 100.0 as
            // equal.
            QCOMPARE(after[k].type(), expected.type());
            QCOMPARE(after[k], expected);
        }
        QVERIFY(after["player_volume"].is_number_float());
        QVERIFY(after["setting_buffer_size"].is_number_integer());
        // A phone without its token is still restored as a record; only the secret is gone.
        QCOMPARE(Preferences::getStringList(kDevices)->size(), 2);
        // The restored passwords went straight into this home's keyring.
        QCOMPARE(ok(runOutcome(PlaylistManager::getAll())), playlists);
        for (const Json& r : Json::parse(after[kList.toStdString()].get<std::string>()))
            QCOMPARE(r["config"]["password"], "");
        // Read straight from the keyring, so the password is known to be there and not merely
        // filled in by the manager.
        QCOMPARE(ok(runOutcome(CredentialStore::read(QStringLiteral("pl_b")))), QStringLiteral("pw_b"));
        for (const char* absent : {"parental_pin", "parental_enabled", "app_ui_locale"})
            QVERIFY2(!after.contains(absent), absent);
    }

    // A crafted file can set none of the lock, the PIN or other outside keys, cannot plant a
    // trusted phone and cannot borrow a stored password for a server of its choosing.
    void craftedDocumentWritesOnlyBackupKeys()
    {
        QVERIFY(Preferences::setString(pref::kParentalPin, QStringLiteral("salted-hash")));
        QVERIFY(Preferences::setBool(pref::kParentalEnabled, true));
        QVERIFY(succeeded(runOutcome(PlaylistManager::saveAll({playlist(QStringLiteral("a"), true)}))));

        // The playlist has the id of the stored one but another server and a blank password.
        // Filling the blank from the keyring by id alone would send pw_a to that server.
        Json victim = playlist(QStringLiteral("a"), true).toJson();
        victim["config"]["server"] = "http://127.0.0.1:1/";
        victim["config"]["password"] = "";
        Json data = Json::object();
        data["parental_pin"] = "0000";
        data["parental_enabled"] = false;
        data["parental_locked_categories"] = Json::array();
        data["enrichment_base_url"] = "http://127.0.0.1:1/";
        data["last_auto_backup_ms"] = 1;
        data["metadata_language"] = nullptr;
        data["setting_skip_duration"] = 30;
        data["player_volume"] = 80; // an integer for a real number is taken as one
        data["playlists_list"] = Json::array({victim}).dump();
        data[kDevices.toStdString()] =
            Json::array({record(deviceRecord(QStringLiteral("d1"), true)).toStdString(), "not a record"});
        data[kScreens.toStdString()] = Json::array({record(screenRecord(true)).toStdString()});
        // This second app name is accepted like the default one, while "other" is refused in the
        // table below.
        const QString path =
            writeDocument(home_->file(QStringLiteral("crafted.json")), backupDocument(data, "zuda_reruza"));

        const BackupService::Restore r = ok(runOutcome(BackupService::restore(path)));
        QVERIFY2(r.ok, qPrintable(r.error));
        // Ignored are the two lock keys, the locked categories, the enrichment address, the backup
        // time and the null language, which makes six. The skip duration, volume, playlists,
        // phones and screens make the five restored.
        QCOMPARE(r.ignored, 6);
        QCOMPARE(r.restored, 5);
        QCOMPARE(Preferences::getString(pref::kParentalPin), QStringLiteral("salted-hash"));
        QCOMPARE(Preferences::getBool(pref::kParentalEnabled), true);
        for (const char* absent :
             {"parental_locked_categories", "enrichment_base_url", "last_auto_backup_ms", "metadata_language"})
            QVERIFY2(!Preferences::contains(QLatin1String(absent)), absent);
        QCOMPARE(Preferences::getInt(pref::kSkipDuration), 30);
        QCOMPARE(Preferences::getDouble(pref::kPlayerVolume), 80.0);

        const Json devices = storedPrefs()[kDevices.toStdString()];
        // Two entries were sent. The one that is no record is dropped without failing the whole
        // document.
        QCOMPARE(devices.size(), size_t(1));
        // The token in the document is removed on restore as well, so a phone has to be paired
        // again before it has one.
        Json expected = deviceRecord(QStringLiteral("d1"), false);
        QCOMPARE(Json::parse(devices[0].get<std::string>()), expected);
        QVERIFY(!Json::parse(storedPrefs()[kScreens.toStdString()][0].get<std::string>()).contains("token"));

        const QList<PlaylistConfig> restored = ok(runOutcome(PlaylistManager::getAll()));
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored[0].config.server, QStringLiteral("http://127.0.0.1:1/"));
        // Empty and not pw_a: the changed server keeps the stored password out.
        QCOMPARE(restored[0].config.password, QString());
    }

    void refusedDocumentChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A document that would be accepted. Each row below changes one thing in it, so the
        // refusal can be put down to that change.
        Json good = Json::object();
        good["setting_buffer_size"] = 16;
        good["playlists_list"] = "[]";
        const QByteArray full = QByteArray::fromStdString(backupDocument(good).dump());
        QTest::newRow("truncated") << full.left(full.size() / 2);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("another app") << QByteArray::fromStdString(backupDocument(good, "other").dump());
        Json noData = backupDocument(good);
        noData.erase("data");
        QTest::newRow("no data") << QByteArray::fromStdString(noData.dump());
        Json listData = backupDocument(good);
        listData["data"] = Json::array();
        QTest::newRow("data a list") << QByteArray::fromStdString(listData.dump());
        // Replaces a member that exists and appends one that does not; appended members come after
        // the valid ones.
        auto withMember = [&](const char* key, Json value) {
            Json d = good;
            d[key] = std::move(value);
            return QByteArray::fromStdString(backupDocument(d).dump());
        };
        // The fault stands behind two good members, so a restore that wrote while it read would
        // already have changed the buffer size to 16.
        QTest::newRow("list of numbers, last") << withMember("gone_favorites", Json::array({1, 2}));
        QTest::newRow("text for an integer") << withMember("setting_skip_duration", "30");
        // A real number is refused for an integer key, though the crafted document shows that an
        // integer is accepted for a real one.
        QTest::newRow("real for an integer") << withMember("setting_epg_past_days", 3.5);
        QTest::newRow("object for a known key") << withMember("profiles_list", Json::object());
        QTest::newRow("unreadable playlists") << withMember("playlists_list", "[{\"id\":");
        // Bounds: the file, and each text it carries, also inside the JSON a text holds.
        Json padded = good;
        // The padding alone is as large as the limit, and the document around it takes the file
        // over.
        padded["unknown_padding"] = std::string(16 * 1024 * 1024, 'p');
        QTest::newRow("over 16 MiB") << QByteArray::fromStdString(backupDocument(padded).dump());
        Json named = playlist(QStringLiteral("a"), true).toJson();
        // 64 * 1024 + 1 is 65,537, one more than the length boundsAndRanges accepts.
        named["name"] = std::string(64 * 1024 + 1, 'n');
        QTest::newRow("a playlist name over 64 KiB") << withMember("playlists_list", Json::array({named}).dump());
        // The long text sits in a record that is itself text inside a list, so checking the
        // lengths of the outer strings only would not tell which field is at fault.
        QTest::newRow("a favourite's title over 64 KiB")
            << withMember("p1_favorites", Json::array({Json({{"name", std::string(70000, 't')}}).dump()}));
        QTest::newRow("a channel name over 64 KiB")
            << withMember("last_live_channel_name", std::string(64 * 1024 + 1, 'c'));
        // Export and restore write the list out again, one recursion a level.
        QTest::newRow("playlists nested too deep")
            << withMember("playlists_list", std::string(1100, '[') + std::string(1100, ']'));
    }

    void refusedDocumentChangesNothing()
    {
        QFETCH(QByteArray, text);
        // The documents carry 16, so a 64 at the end shows that nothing was written.
        QVERIFY(Preferences::setInt(pref::kBufferSize, 64));
        QVERIFY(Preferences::setString(kList, QStringLiteral("[]")));
        const QByteArray before = bytesOf(Preferences::filePath());
        const QString path = writeDocument(home_->file(QStringLiteral("doc.json")), text);

        // restore() gives the reason, while importBackup() reports only success or failure; both
        // must leave the store alone.
        const BackupService::Restore r = ok(runOutcome(BackupService::restore(path)));
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!ok(runOutcome(BackupService::importBackup(path))));
        // Compared byte for byte, so even rewriting the file with the same values in another
        // layout would be noticed.
        QCOMPARE(bytesOf(Preferences::filePath()), before);
        QCOMPARE(Preferences::getInt(pref::kBufferSize), 64);
        QVERIFY(AppLog::dump().contains(QStringLiteral("restore refused: ") + r.error)); // the reason is logged
    }

    // A name of exactly 64 KiB is no fault; numbers beyond what the settings offer are brought
    // inside; a document of this app that carries no key restores nothing and says so.
    void boundsAndRanges()
    {
        Json named = playlist(QStringLiteral("a"), true).toJson();
        // Exactly 65,536, the longest name that is accepted.
        named["name"] = std::string(64 * 1024, 'n');
        Json data = Json::object();
        data["playlists_list"] = Json::array({named}).dump();
        // Far beyond 32 bits, so the value must be read in a wider type before it is limited; cut
        // to 32 bits first it would become some other number.
        data["setting_buffer_size"] = 1'000'000'000'000'000LL;
        data["setting_skip_duration"] = -5;
        data["setting_epg_past_days"] = 12;
        data["player_volume"] = -1e308;
        data["content_warning_mode"] = 9;
        BackupService::Restore r = ok(runOutcome(
            BackupService::restore(writeDocument(home_->file(QStringLiteral("big.json")), backupDocument(data)))));
        QVERIFY2(r.ok, qPrintable(r.error));
        // Values that had to be corrected still count as restored, so all six keys are in the
        // number.
        QCOMPARE(r.restored, 6);
        // Each value ends at the near end of its range: the huge buffer at 64, -5 at 5, 12 past
        // days at 7, the negative volume at 0 and mode 9 at 3.
        QCOMPARE(Preferences::getInt(pref::kBufferSize), 64);
        QCOMPARE(Preferences::getInt(pref::kSkipDuration), 5);
        QCOMPARE(Preferences::getInt(pref::kEpgPastDays), 7);
        QCOMPARE(Preferences::getDouble(pref::kPlayerVolume), 0.0);
        QCOMPARE(Preferences::getInt(pref::kContentWarningMode), 3);
        QCOMPARE(storedPrefs()["setting_buffer_size"].get<qint64>(), 64); // stored so, not only read so
        QCOMPARE(ok(runOutcome(PlaylistManager::getAll()))[0].name.size(), 64 * 1024);

        // Both members are ignored, one for its key and one for its null. That is no fault of the
        // document, so ok is true and only the count tells that nothing happened.
        Json nothing = Json::object();
        nothing["parental_pin"] = "0000";
        nothing["metadata_language"] = nullptr;
        r = ok(runOutcome(
            BackupService::restore(writeDocument(home_->file(QStringLiteral("none.json")), backupDocument(nothing)))));
        QVERIFY(r.ok);
        QCOMPARE(r.restored, 0);
        r = ok(runOutcome(BackupService::restore(
            writeDocument(home_->file(QStringLiteral("empty.json")), backupDocument(Json::object())))));
        QVERIFY(r.ok);
        QCOMPARE(r.restored, 0);
    }

    void missingFileIsRefused()
    {
        QVERIFY(!ok(runOutcome(BackupService::importBackup(home_->file(QStringLiteral("none.json"))))));
        // The path of a folder exists but cannot be read as a document; it is refused like the
        // missing file.
        QVERIFY(!ok(runOutcome(BackupService::importBackup(home_->path()))));
    }

    void automaticBackupOncePerDay()
    {
        Clock::setManual(kStart);
        // An empty playlist list counts as nothing worth saving. The run then leaves no time stamp
        // and no folder, so the first real backup is not held up by a day.
        QVERIFY(Preferences::setString(kList, QStringLiteral("[]")));
        QVERIFY(!ok(runOutcome(BackupService::autoBackup())));
        QVERIFY(!Preferences::contains(pref::kLastAutoBackup));
        QVERIFY(!QFileInfo::exists(BackupService::autoBackupDir()));

        // A single history entry is enough to make the store worth saving, even with no playlists.
        QVERIFY(Preferences::setStringList(QStringLiteral("default_watch_history"), {QStringLiteral("{}")}));
        const auto first = ok(runOutcome(BackupService::autoBackup()));
        QVERIFY(first);
        // The time is in the name with dashes for its colons, while "created" in the document
        // keeps the colons.
        QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("auto_2026-03-14T20-15-00.000.json"));
        QVERIFY(ownerOnly(*first));
        const Json doc = jsonOf(*first);
        // The mark is found in daily backups only; an exported document has just its four members.
        QCOMPARE(doc["automatic"], true);
        QCOMPARE(doc["created"], "2026-03-14T20:15:00.000");
        QCOMPARE(doc["data"]["default_watch_history"], Json::array({"{}"}));
        QCOMPARE(Preferences::getInt(pref::kLastAutoBackup), kStart.toMSecsSinceEpoch());

        Clock::advance(1h);
        QVERIFY(!ok(runOutcome(BackupService::autoBackup())));
        // 1 h and 23 h make exactly 24 h since the first backup, so the limit itself already lets
        // the next one through.
        Clock::advance(23h);
        const auto next = ok(runOutcome(BackupService::autoBackup()));
        QVERIFY(next);
        QVERIFY(*next != *first);
        QCOMPARE(autoFiles().size(), 2);
    }

    void lastBackupAheadOfTheClockDoesNotStopBackups()
    {
        Clock::setManual(kStart);
        QVERIFY(Preferences::setString(kList, QStringLiteral("[{\"id\":\"x\"}]")));
        // The stored time is 400 days ahead, as after a clock that was set wrong. A plain test for
        // a day gone by would find a negative span and hold back every backup for 401 days.
        QVERIFY(Preferences::setInt(pref::kLastAutoBackup, kStart.addDays(400).toMSecsSinceEpoch()));
        QVERIFY(ok(runOutcome(BackupService::autoBackup())));
        // The stamp is brought back to the present, so the daily rhythm starts afresh from here.
        QCOMPARE(Preferences::getInt(pref::kLastAutoBackup), kStart.toMSecsSinceEpoch());
    }

    void rotationKeepsTheFiveNewest()
    {
        Clock::setManual(kStart);
        QVERIFY(Preferences::setStringList(QStringLiteral("default_watch_history"), {QStringLiteral("{}")}));
        const QString dir = BackupService::autoBackupDir();
        // A folder whose name fits the pattern: rotation must neither count nor remove it.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/auto_folder")));
        for (int day = 1; day <= 7; ++day)
            writeDocument(dir + QStringLiteral("/auto_2026-01-0%1T08-00-00.000.json").arg(day), QByteArray("{}"));
        // Two files of the user's. The second contains "auto_" but does not begin with it, so the
        // match must be on the start of the name.
        writeDocument(dir + QStringLiteral("/notes.txt"), QByteArray("mine"));
        writeDocument(dir + QStringLiteral("/my_auto_copy.json"), QByteArray("{}"));

        // Seven old files and the new one make eight, so the three oldest, of 1 to 3 January, are
        // removed.
        QVERIFY(ok(runOutcome(BackupService::autoBackup())));
        QCOMPARE(autoFiles(), QStringList({"auto_2026-01-04T08-00-00.000.json", "auto_2026-01-05T08-00-00.000.json",
                                           "auto_2026-01-06T08-00-00.000.json", "auto_2026-01-07T08-00-00.000.json",
                                           "auto_2026-03-14T20-15-00.000.json"}));

        QStringList written;
        for (int day = 0; day < 6; ++day) {
            // A full day has to pass each time, or autoBackup would return without writing.
            Clock::advance(24h);
            const auto path = ok(runOutcome(BackupService::autoBackup()));
            QVERIFY(path);
            written << QFileInfo(*path).fileName();
        }
        // Six were written and five are kept, so the first of them is gone again, along with all
        // that were there before.
        QCOMPARE(autoFiles(), written.mid(1));
        QVERIFY(QFileInfo(dir + QStringLiteral("/auto_folder")).isDir());
        QCOMPARE(bytesOf(dir + QStringLiteral("/notes.txt")), QByteArray("mine"));
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/my_auto_copy.json")));
    }

    // The keyring down (no session bus) in a child process: a manual backup fails with the
    // keyring's message rather than leave the passwords out, the daily one writes nothing, and a
    // restore that would need the keyring changes nothing.
    void keyringDown()
    {
        // The store is filled while the keyring still works. The child opens the same home and
        // service name, so it finds playlists whose passwords it cannot read.
        fillStore();
        // Same id and same server with a blank password: the restore has to look up the stored
        // one, and that is where it meets the missing keyring.
        Json victim = playlist(QStringLiteral("a"), true).toJson();
        victim["config"]["password"] = "";
        Json data = Json::object();
        data["setting_buffer_size"] = 16;
        data["playlists_list"] = Json::array({victim}).dump();
        writeDocument(home_->file(QStringLiteral("restore.json")), backupDocument(data));
        QProcessEnvironment env;
        // The environment is how the child learns the home and service name; the variable is also
        // what tells it that it is the child.
        env.insert(QStringLiteral("QUENDAL_KEYRING_DOWN_HOME"), home_->path());
        env.insert(QStringLiteral("QUENDAL_KEYRING_DOWN_SERVICE"), CredentialStore::serviceName());
        // Failed checks in the child show up here as a non-zero exit code.
        QCOMPARE(runWithoutKeyring(QStringLiteral("keyringDownChild"), env), 0);
    }

    void keyringDownChild()
    {
        const QString homePath = qEnvironmentVariable("QUENDAL_KEYRING_DOWN_HOME");
        // As a private slot this also runs in an ordinary pass, where the variable is not set and
        // there is nothing to test.
        if (homePath.isEmpty())
            QSKIP("runs as the child of keyringDown");
        // init() has already made a fresh home in this process. The lines from here point it at
        // the parent's instead, and must come before anything is read.
        AppPaths::setRoot(homePath);
        Preferences::setFilePath(homePath + QStringLiteral("/support/preferences.json"));
        CredentialStore::setServiceName(qEnvironmentVariable("QUENDAL_KEYRING_DOWN_SERVICE"));
        Clock::setManual(kStart);
        const QByteArray before = bytesOf(Preferences::filePath());

        // The outcome is kept as it is, because ok() would end the process on the very error that
        // is expected.
        const auto manual = runOutcome(BackupService::exportBackup());
        QVERIFY(manual.done);
        QVERIFY(!manual.value);
        QCOMPARE(manual.error, QStringLiteral("The system keyring is not available"));
        // The daily backup ends without an error and without a path, though the store has enough
        // to save: nobody asked for it, so no message is due.
        QVERIFY(!ok(runOutcome(BackupService::autoBackup())));
        QVERIFY(autoFiles().isEmpty());

        const BackupService::Restore r =
            ok(runOutcome(BackupService::restore(homePath + QStringLiteral("/restore.json"))));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("The system keyring is not available"));
        // The document also carried a buffer size that needs no keyring. Not even that is written,
        // so the restore is all or nothing.
        QCOMPARE(bytesOf(Preferences::filePath()), before);
        // The failed export leaves no file behind, not even one without the passwords.
        QVERIFY(QDir(AppPaths::documentsDir()).entryList({QStringLiteral("quendal_backup_*")}, QDir::Files).isEmpty());
    }
};

// Runs without a display; the event loop of the core application is enough for the tasks and the
// keyring calls.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
