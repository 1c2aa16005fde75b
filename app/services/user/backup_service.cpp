/*
 * Saves playlists, settings and profile lists to JSON files and restores them. Manual and
 * automatic backups share one path: collectData() gathers the values and fills in keyring
 * passwords, document() wraps them and writeFile() stores the result. A restore reads the file up
 * to a size bound, has the whole document planned, clears keyring entries that must not be reused,
 * and only then writes the preferences in one call. That order matters, since a failure in an
 * earlier step has to stop the restore before any preference changes.
 */
#include "backup_service.h"

#include "backup_document.h"
#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "base/limits.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "playlist_manager.h"
#include "profile_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// Names the automatic files and also selects them for pruning, so both uses have to change
// together.
const QString kAutoPrefix = QStringLiteral("auto_");

std::runtime_error failure(const QString& message) { return std::runtime_error(message.toStdString()); }

// The stored playlist records with the passwords that the keyring holds for them.
QCoro::Task<std::optional<QString>> playlistsWithPasswords(QString stored)
{
    QHash<QString, QString> passwords;
    for (const QString& id : backup_document::idsWithoutPassword(stored)) {
        auto read = CredentialStore::read(id);
        // An id for which the keyring gives nothing stays out of the map, and withPasswords() then
        // leaves that record unchanged.
        if (const auto password = co_await read)
            passwords.insert(id, *password);
    }
    auto filled = backup_document::withPasswords(stored, passwords);
    if (!filled)
        AppLog::d(log_tag::kBackup,
                  QStringLiteral("\"%1\" is unreadable; the backup leaves it out").arg(pref::kPlaylists));
    co_return filled;
}

Json document(Json data, bool automatic)
{
    Json doc = Json::object();
    doc["version"] = 1;
    // This name has to be one that backup_document::read() accepts, or the app would refuse its
    // own files.
    doc["app"] = "quendal";
    doc["created"] = Clock::now().toString(Qt::ISODateWithMs).toStdString();
    if (automatic)
        doc["automatic"] = true;
    doc["data"] = std::move(data);
    return doc;
}

// Written in full or not at all; owner-only before the first byte, and the rename keeps that.
void writeFile(const QString& path, const Json& doc)
{
    // The replace handler puts a substitute character where a text is not valid UTF-8; the default
    // handler would throw and no backup would be written.
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw failure(QStringLiteral("Could not write the backup %1: %2").arg(path, f.errorString()));
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        f.cancelWriting();
        throw failure(QStringLiteral("Could not protect the backup %1: %2").arg(path, f.errorString()));
    }
    f.write(text.data(), qint64(text.size()));
    // QSaveFile remembers a failed write(), so commit() reports that as well, and a file already
    // at the path stays untouched.
    if (!f.commit())
        throw failure(QStringLiteral("Could not write the backup %1: %2").arg(path, f.errorString()));
}

bool somethingToSave()
{
    // An empty list, "[]", is two characters long, so only a longer text counts as having
    // playlists.
    if (Preferences::getString(pref::kPlaylists).value_or(QString()).size() > 2)
        return true;
    const QStringList keys = Preferences::keys();
    // Any profile's history key is enough, not just the active one's.
    return std::any_of(keys.cbegin(), keys.cend(),
                       [](const QString& k) { return k.endsWith(QLatin1String("_watch_history")); });
}

std::optional<Json> readDocument(const QString& path, QString& error)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the file cannot be opened");
        return std::nullopt;
    }
    // Read no further than the bound: a file that grows while it is read is refused too.
    const QByteArray bytes = f.read(limits::kBackupFileBytes + 1);
    // The one byte asked for beyond the bound makes this test work: a file of exactly the bound
    // passes, and one byte more is refused.
    if (bytes.size() > limits::kBackupFileBytes) {
        error = QStringLiteral("the file is larger than %1 bytes").arg(limits::kBackupFileBytes);
        return std::nullopt;
    }
    return backup_document::read(bytes, error);
}

// Restored records carry plain passwords; reading the list moves them into the keyring now
// rather than at the next use. Without a keyring they move at that next read.
QCoro::Task<void> settleRestored(bool playlists, bool activeProfile)
{
    // Failures are only logged, because the values are already written by now. Let through, they
    // would reach restore()'s own handler and be reported as a refusal.
    try {
        if (playlists) {
            auto read = PlaylistManager::getAll();
            co_await read;
        }
        if (activeProfile) {
            auto init = ProfileService::init();
            co_await init;
        }
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kBackup, QString::fromLatin1("after the restore: ") + QString::fromUtf8(e.what()));
    }
}

// A restored record without a password would take the one this machine keeps under its id and
// send it to whatever server the record names; such a record starts without one.
QCoro::Task<QString> forgetPasswords(QStringList ids)
{
    // Stops at the first entry that cannot be removed and returns its message, which restore()
    // uses as the reason to refuse. An empty result means that every removal went through.
    try {
        for (const QString& id : ids) {
            auto remove = CredentialStore::remove(id);
            co_await remove;
        }
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

} // namespace

QCoro::Task<Json> BackupService::collectData()
{
    Json data = Json::object();
    for (const QString& key : backup_document::carriedKeys()) {
        auto value = backup_document::storedValue(key);
        if (!value)
            continue;
        if (key == pref::kPlaylists) {
            auto filled = playlistsWithPasswords(QString::fromStdString(value->get<std::string>()));
            const auto list = co_await filled;
            // Leaving the key out is better than storing a broken list: plan() would refuse the
            // whole document for it, while without the key the other values still restore.
            if (!list)
                continue;
            value = Json(list->toStdString());
        }
        data[key.toStdString()] = std::move(*value);
    }
    co_return data;
}

QCoro::Task<QString> BackupService::exportBackup()
{
    auto collect = collectData();
    Json data = co_await collect;
    const QString dir = AppPaths::documentsDir();
    // mkpath() also succeeds when the folder exists, so this fails only when there is no folder to
    // write to.
    if (!QDir().mkpath(dir))
        throw failure(QString::fromLatin1("The documents folder %1 cannot be created").arg(dir));
    const QString path =
        dir + QString::fromLatin1("/quendal_backup_") + QString::number(Clock::nowMs()) + QString::fromLatin1(".json");
    writeFile(path, document(std::move(data), false));
    co_return path;
}

QCoro::Task<BackupService::Restore> BackupService::restore(QString path)
{
    Restore r;
    // Records the reason, logs it and hands back the result so far, so each refusal can be a
    // single co_return.
    const auto refused = [&r](const QString& why) {
        r.error = why;
        AppLog::d(log_tag::kBackup, QString::fromLatin1("restore refused: ") + why);
        return r;
    };
    try {
        const auto data = readDocument(path, r.error);
        if (!data)
            co_return refused(r.error);
        const backup_document::Plan plan = backup_document::plan(*data);
        r.ignored = plan.ignored;
        if (!plan.error.isEmpty())
            co_return refused(plan.error);
        // The pointer refers into the plan's own list, which is const and outlives the uses below.
        // A null result means that the document did not carry the key.
        const auto planned = [&plan](const QString& key) -> const Preferences::Value* {
            for (const auto& w : plan.writes) {
                if (w.first == key)
                    return &w.second;
            }
            return nullptr;
        };
        const Preferences::Value* playlists = planned(pref::kPlaylists);
        if (playlists) {
            // Comes before the write: once the restored records are stored, a reader could pair
            // one with the old password kept under the same id. A keyring failure therefore
            // refuses the restore while the preferences are unchanged.
            auto forget = forgetPasswords(backup_document::idsWithoutPassword(std::get<QString>(*playlists)));
            const QString error = co_await forget;
            if (!error.isEmpty())
                co_return refused(error);
        }
        // All values go in one call instead of key by key, so related settings arrive together and
        // there is one result to check.
        if (!Preferences::setValues(plan.writes))
            co_return refused(Preferences::lastError());
        r.ok = true;
        r.restored = int(plan.writes.size());
        AppLog::d(log_tag::kBackup, QString::fromLatin1("restored %1 keys, ignored %2").arg(r.restored).arg(r.ignored));
        // Only what the document brought is settled; a backup without playlists or an active
        // profile skips that step.
        auto settle = settleRestored(playlists != nullptr, planned(pref::kActiveProfile) != nullptr);
        co_await settle;
    } catch (const std::exception& e) {
        co_return refused(QString::fromUtf8(e.what()));
    }
    co_return r;
}

QCoro::Task<bool> BackupService::importBackup(QString path)
{
    auto run = restore(std::move(path));
    const Restore r = co_await run;
    co_return r.ok;
}

QCoro::Task<std::optional<QString>> BackupService::autoBackup()
{
    try {
        const qint64 now = Clock::nowMs();
        // With kAutoIntervalMs at 86,400,000, a backup made 3,600,000 ms ago ends the call, while
        // one made exactly 86,400,000 ms ago lets a new one start.
        const qint64 last = Preferences::getInt(pref::kLastAutoBackup).value_or(pref::kLastAutoBackupDefault);
        // A last time ahead of now is a clock that was wrong; waiting for it would stop backups.
        if (last <= now && now - last < kAutoIntervalMs)
            co_return std::nullopt;
        // Returning here leaves the stored time alone, so the next call looks again instead of
        // waiting out the interval.
        if (!somethingToSave())
            co_return std::nullopt;
        const QString dir = autoBackupDir();
        if (!QDir().mkpath(dir))
            throw failure(QString::fromLatin1("the folder %1 cannot be created").arg(dir));
        auto collect = collectData();
        Json data = co_await collect;
        // Windows does not allow colons in file names. The rest of the ISO form stays, since its
        // text order is also its time order, which pruning relies on.
        const QString stamp = Clock::now().toString(Qt::ISODateWithMs).replace(QLatin1Char(':'), QLatin1Char('-'));
        const QString path = dir + QLatin1Char('/') + kAutoPrefix + stamp + QString::fromLatin1(".json");
        writeFile(path, document(std::move(data), true));
        // Stored only after the file is complete, so a failed backup does not count and the next
        // call tries again.
        if (!Preferences::setInt(pref::kLastAutoBackup, now))
            throw failure(Preferences::lastError());
        _pruneAutoBackups(dir);
        co_return path;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kBackup, QString::fromLatin1("no automatic backup: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

void BackupService::_pruneAutoBackups(const QString& dir)
{
    QStringList paths;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (info.fileName().startsWith(kAutoPrefix))
            paths.append(info.filePath());
    }
    // The paths share folder and prefix, so the stamp decides and descending order puts the newest
    // first. With 7 files and kAutoKept at 5, the loop removes indexes 5 and 6, the two oldest.
    std::sort(paths.begin(), paths.end(), std::greater<>());
    for (qsizetype i = kAutoKept; i < paths.size(); ++i) {
        // Gives up at the first file that cannot be removed; the list is rebuilt after the next
        // automatic backup, so leftovers are tried again.
        if (!QFile::remove(paths[i]))
            return;
    }
}

QString BackupService::autoBackupDir() { return AppPaths::documentsDir() + QStringLiteral("/backups"); }
