/*
 * Every change to the stored playlists reads the whole list, alters it in memory and writes it
 * back in full, holding one turn of a shared queue throughout. Reading joins each record with its
 * password from the keyring, and writing splits them again. The helpers in the unnamed namespace
 * take no turn themselves: they work on a list the caller has read within its own turn. Records
 * that cannot be parsed travel along as raw JSON and keep their place.
 */
#include "playlist_manager.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/limits.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/serial_queue.h"
#include "platform/credential_store.h"
#include "stored_url.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

struct State {
    async::SerialQueue queue;
    // The time in the last id handed out, so that two ids made within the same millisecond still
    // differ.
    qint64 lastIdMs = 0;
};

State& state()
{
    // Never destroyed, so a coroutine still running at exit does not meet a queue that static
    // destruction has taken away.
    static auto* s = new State;
    return *s;
}

// One stored record; an unreadable one keeps its JSON so a write puts it back untouched.
struct Entry {
    std::optional<PlaylistConfig> playlist;
    Json raw;
};

struct Stored {
    QList<Entry> entries;
    QHash<QString, QString> keyring; // the passwords as the keyring holds them now
};

std::optional<Json> storedArray()
{
    const auto text = Preferences::getString(pref::kPlaylists);
    if (!text)
        return std::nullopt;
    // The last argument turns parse exceptions off: broken text comes back as a discarded value,
    // which is tested next.
    Json json = Json::parse(text->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        AppLog::d(log_tag::kPlaylists,
                  QStringLiteral("\"%1\" is unreadable; reading it as empty").arg(pref::kPlaylists));
        return std::nullopt;
    }
    return json;
}

// The log cannot tell a panel export's "/<user>/<password>/<id>" from any other path on its own.
void hideFromLog(const PlaylistConfig& p)
{
    if (const auto account = stored_url::accountOf(p.config))
        AppLog::hideCredentials(account->username, XtreamConfig::decodeCredential(account->pathPassword));
}

QCoro::Task<void> write(Stored& stored)
{
    // Checked before the keyring is touched: a refused list changes nothing.
    for (const Entry& e : stored.entries) {
        if (!e.playlist)
            continue;
        if (const auto overlong = limits::overlongText(e.playlist->toJson()))
            throw std::runtime_error("The playlist \"" + e.playlist->name.left(80).toStdString() + "\" holds " +
                                     overlong->toStdString() + " and cannot be kept");
    }
    Json array = Json::array();
    for (const Entry& e : stored.entries) {
        if (!e.playlist) {
            // Put back at its own index, because positions in this list are handed out by
            // getAllWithPositions() and must not shift.
            array.push_back(e.raw);
            continue;
        }
        const PlaylistConfig& p = *e.playlist;
        hideFromLog(p);
        const auto known = stored.keyring.constFind(p.id);
        // The keyring is written only when the password is new or differs from what read() found
        // there. A caller that starts with an empty map, as saveAll() does, has every password
        // written.
        if (known == stored.keyring.cend() || *known != p.config.password) {
            // Passwords go to the keyring before the list is stored. If this throws, the
            // preferences still hold the previous list, including any plain password that has not
            // been moved yet.
            co_await CredentialStore::write(p.id, p.config.password);
            stored.keyring.insert(p.id, p.config.password);
        }
        Json record = p.toJson();
        // Blanked in the JSON copy only; the playlist in memory keeps its password. An empty
        // password is also what tells read() to ask the keyring.
        record["config"]["password"] = "";
        array.push_back(std::move(record));
    }
    // The whole list is replaced in one call, after everything else has succeeded.
    if (!Preferences::setString(pref::kPlaylists, QString::fromStdString(array.dump())))
        throw std::runtime_error(Preferences::lastError().toStdString());
}

// Reads every record and fills in the passwords; a plain password still in a record moves to
// the keyring and the list is written back without it.
QCoro::Task<Stored> read()
{
    Stored stored;
    const auto array = storedArray();
    if (!array)
        co_return stored;
    bool plainFound = false;
    for (const Json& item : *array) {
        auto record = PlaylistConfig::fromJson(item);
        if (!record) {
            AppLog::d(
                log_tag::kPlaylists,
                QString::fromLatin1("skipping stored playlist %1: %2").arg(stored.entries.size()).arg(record.error()));
            // The entry is added without a playlist so that the records after it keep their
            // positions.
            stored.entries.append(Entry{std::nullopt, item});
            continue;
        }
        PlaylistConfig p = std::move(record).value();
        if (p.config.password.isEmpty()) {
            // A password missing from the keyring reads as empty and is noted as empty, so a later
            // write() does not store anything for this id until a password is set.
            p.config.password = (co_await CredentialStore::read(p.id)).value_or(QString());
            stored.keyring.insert(p.id, p.config.password);
        } else {
            // This password is left out of the keyring map on purpose of the comparison in
            // write(), which then finds nothing known for the id and stores it.
            plainFound = true;
        }
        hideFromLog(p);
        stored.entries.append(Entry{std::move(p), {}});
    }
    if (plainFound) {
        AppLog::d(log_tag::kPlaylists, QLatin1String("moving stored passwords to the keyring"));
        // So even an operation that only reads can write here, and can throw when the keyring or
        // the preferences refuse.
        co_await write(stored);
    }
    co_return stored;
}

QList<PlaylistConfig> readable(const Stored& stored)
{
    QList<PlaylistConfig> list;
    for (const Entry& e : stored.entries) {
        if (e.playlist)
            list.append(*e.playlist);
    }
    return list;
}

template <class F>
void forEachReadable(Stored& stored, F&& change)
{
    for (Entry& e : stored.entries) {
        if (e.playlist)
            change(*e.playlist);
    }
}

QCoro::Task<void> setActiveIn(Stored& stored, const QString& id)
{
    // One pass sets the flag on the match and clears it on the others. An id that matches nothing
    // leaves no playlist active, and getActive() then falls back to the first.
    forEachReadable(stored, [&](PlaylistConfig& p) { p.isActive = p.id == id; });
    co_await write(stored);
}

QCoro::Task<bool> addTo(Stored& stored, PlaylistConfig playlist)
{
    // Unreadable records count as well: nine readable ones and one unreadable one make ten, and
    // the new playlist is refused.
    if (stored.entries.size() >= PlaylistManager::kMaxPlaylists) {
        AppLog::d(log_tag::kPlaylists,
                  QString::fromLatin1("not adding a playlist: %1 are stored already").arg(stored.entries.size()));
        co_return false;
    }
    // Only readable playlists are looked at, so the first usable one becomes active even beside
    // unreadable records.
    if (readable(stored).isEmpty())
        playlist.isActive = true;
    stored.entries.append(Entry{std::move(playlist), {}});
    co_await write(stored);
    co_return true;
}

} // namespace

QCoro::Task<QList<PlaylistConfig>> PlaylistManager::getAll()
{
    // The turn is a named local so that it lives until the coroutine ends and covers the read and
    // any write that the read sets off.
    const auto turn = co_await state().queue.turn();
    co_return readable(co_await read());
}

QCoro::Task<QList<PositionedPlaylist>> PlaylistManager::getAllWithPositions()
{
    const auto turn = co_await state().queue.turn();
    const Stored stored = co_await read();
    QList<PositionedPlaylist> list;
    // The index runs over all entries, not just the readable ones: a list of A, an unreadable
    // record and B gives positions 0 and 2.
    for (int i = 0; i < stored.entries.size(); ++i) {
        if (stored.entries[i].playlist)
            list.append(PositionedPlaylist{i, *stored.entries[i].playlist});
    }
    co_return list;
}

QCoro::Task<std::optional<PlaylistConfig>> PlaylistManager::getActive()
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    const QList<PlaylistConfig> list = readable(stored);
    if (list.isEmpty())
        co_return std::nullopt;
    for (const PlaylistConfig& p : list) {
        if (p.isActive)
            co_return p;
    }
    // With no playlist marked active, the first readable one is chosen and the choice is stored,
    // so later calls return the same one.
    co_await setActiveIn(stored, list.first().id);
    // The list was copied before setActiveIn() changed the entries, so its first element still has
    // the old flag and the result needs it set.
    co_return list.first().copyWith(std::nullopt, std::nullopt, true);
}

QCoro::Task<void> PlaylistManager::setActive(QString id)
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    co_await setActiveIn(stored, id);
}

QCoro::Task<void> PlaylistManager::setEnabled(QString id, bool enabled)
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    forEachReadable(stored, [&](PlaylistConfig& p) {
        if (p.id == id)
            p.enabled = enabled;
    });
    co_await write(stored);
}

QCoro::Task<bool> PlaylistManager::add(PlaylistConfig playlist)
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    co_return co_await addTo(stored, std::move(playlist));
}

QCoro::Task<void> PlaylistManager::update(PlaylistConfig playlist)
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    for (Entry& e : stored.entries) {
        if (e.playlist && e.playlist->id == playlist.id) {
            // Replaces the record in place, so its position stays. The argument is moved from
            // here, which is why the loop must end right after the write. An id that is not stored
            // changes nothing and writes nothing.
            e.playlist = std::move(playlist);
            co_await write(stored);
            co_return;
        }
    }
}

QCoro::Task<void> PlaylistManager::remove(QString id)
{
    const auto turn = co_await state().queue.turn();
    Stored stored = co_await read();
    bool wasActive = false;
    int removed = 0;
    // Runs backwards so that removeAt() does not shift an index still to be visited.
    for (qsizetype i = stored.entries.size() - 1; i >= 0; --i) {
        const auto& p = stored.entries[i].playlist;
        if (p && p->id == id) {
            // Read before removeAt(), which leaves the reference p dangling.
            wasActive = wasActive || p->isActive;
            stored.entries.removeAt(i);
            ++removed;
        }
    }
    if (wasActive && !readable(stored).isEmpty()) {
        bool first = true;
        // The exchange yields true for the first playlist and false for the rest, so exactly one
        // takes over from the removed active one.
        forEachReadable(stored, [&](PlaylistConfig& p) { p.isActive = std::exchange(first, false); });
    }
    // The list is written before the secret is deleted: if this throws, the stored playlist still
    // has its password.
    co_await write(stored);
    if (removed == 0)
        co_return;
    // The playlist is gone already; a secret left behind is only logged.
    try {
        co_await CredentialStore::remove(id);
    } catch (const CredentialStoreError&) {
        AppLog::d(log_tag::kPlaylists, QLatin1String("the password of a removed playlist stays in the keyring"));
    }
}

QString PlaylistManager::limitReachedText()
{
    // The number is written out in the text, so it has to change together with kMaxPlaylists.
    return QStringLiteral("You can keep up to 10 playlists. Delete one to add another.");
}

QString PlaylistManager::generateId()
{
    // Stored ids count too: a clock set back must not hand out one in use.
    QSet<qint64> taken;
    if (const auto array = storedArray()) {
        for (const Json& item : *array) {
            // The raw JSON is examined instead of parsed playlists, so the id of an otherwise
            // unreadable record counts as taken too.
            if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
                continue;
            const QString id = QString::fromStdString(item["id"].get<std::string>());
            bool ok = false;
            // "pl_1700" gives 1700. An id of another form leaves ok false and is skipped, as it
            // cannot equal one built here.
            const qint64 ms = id.startsWith(QLatin1String("pl_")) ? id.mid(3).toLongLong(&ok) : 0;
            if (ok)
                taken.insert(ms);
        }
    }
    State& s = state();
    // With the clock at 1000 and the last id at 1000 this starts at 1001, and if 1001 is stored
    // already the loop moves on to 1002.
    qint64 ms = std::max(Clock::nowMs(), s.lastIdMs + 1);
    while (taken.contains(ms))
        ++ms;
    s.lastIdMs = ms;
    return QLatin1String("pl_") + QString::number(ms);
}

QCoro::Task<bool> PlaylistManager::migrateFromLegacy()
{
    const auto turn = co_await state().queue.turn();
    // Any standard exception below ends as a log line and false, so a failed move does not reach
    // the caller as an error.
    try {
        Stored stored = co_await read();
        // A list holding nothing but unreadable records also counts as present and stops the move.
        if (!stored.entries.isEmpty())
            co_return false;
        const auto text = Preferences::getString(pref::kLegacyXtreamConfig);
        if (!text)
            co_return false;
        const Json json = Json::parse(text->toStdString(), nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            AppLog::d(log_tag::kPlaylists, QLatin1String("legacy account is unreadable; left in place"));
            co_return false;
        }
        auto account = XtreamConfig::fromJson(json);
        if (!account) {
            AppLog::d(log_tag::kPlaylists, QLatin1String("legacy account is unreadable: ") + account.error());
            co_return false;
        }
        PlaylistConfig p;
        // generateId() takes no turn of the queue, so it can be called while this one is held.
        p.id = generateId();
        p.config = std::move(account).value();
        p.name = p.config.name.isEmpty() ? QLatin1String("My IPTV") : p.config.name;
        p.addedAt = Clock::now();
        p.isActive = true;
        p.enabled = true;
        if (!co_await addTo(stored, std::move(p)))
            co_return false;
        // Removed only once the list holding the account has been written, so a failure before
        // this point leaves the record for another try. If the removal itself fails, the list is
        // no longer empty and the next call stops early.
        Preferences::remove(pref::kLegacyXtreamConfig);
        co_return true;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kPlaylists, QLatin1String("legacy account not moved: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<void> PlaylistManager::saveAll(QList<PlaylistConfig> list)
{
    const auto turn = co_await state().queue.turn();
    // Starts empty instead of from read(): the given list replaces everything stored, unreadable
    // records included.
    Stored stored;
    for (PlaylistConfig& p : list)
        stored.entries.append(Entry{std::move(p), {}});
    co_await write(stored);
}
