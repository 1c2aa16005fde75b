// A backup file from anywhere: the document check, the restore's plan, and the records the
// restored keys hold as their readers will later see them.
#include "fuzz_input.h"

#include "base/limits.h"

#include "models/favorite_item.h"
#include "models/playlist_config.h"
#include "models/profile.h"
#include "models/watch_item.h"
#include "readers/json_depth.h"
#include "services/user/backup_document.h"

#include <QHash>

using namespace fuzz_input;
using Json = nlohmann::ordered_json;

namespace {

// Exceptions are off, so text that is not JSON comes back as a discarded value instead of
// throwing; callers test the type before they use it.
Json parse(const QString& text) { return Json::parse(text.toStdString(), nullptr, false); }

// Restored texts are parsed, copied and written out again, each recursing once per level.
void checkDepth(const QString& text)
{
    check(!json_depth::exceeds(text.toStdString()), "a restored record nests no deeper than the limit", text.left(80));
}

// Device records are held to a depth, an object shape and no token; other records only have to get
// through their reader without a crash.
void readRecords(const QString& key, const QStringList& texts)
{
    const bool devices = backup_document::holdsDeviceRecords(key);
    for (const QString& t : texts) {
        if (devices)
            checkDepth(t);
        const Json json = parse(t);
        // A discarded value is no object, so a device record that does not parse fails here,
        // before the skip below that lets other unreadable records pass.
        if (devices)
            check(json.is_object() && !json.contains("token"), "a restore plants no device token", t);
        if (json.is_discarded())
            continue;
        // The end of the key picks the reader, as with "x_favorites"; a key that matches none of
        // the three is parsed and nothing more. The results are dropped because only the reading
        // is under test.
        if (key == QLatin1String("profiles_list"))
            (void)Profile::fromJson(json);
        else if (key.endsWith(QLatin1String("_watch_history")))
            (void)WatchItem::fromJson(json);
        else if (key.endsWith(QLatin1String("_favorites")))
            (void)FavoriteItem::fromJson(json);
    }
}

// Takes the planned list through the steps of a restore: depth, parse, each item's reader, then
// the passwords filled in.
void readPlaylists(const QString& playlists)
{
    checkDepth(playlists);
    const Json list = parse(playlists);
    check(list.is_array(), "a planned playlist list is a list");
    for (const Json& item : list)
        (void)PlaylistConfig::fromJson(item);
    // Each id reported without a password gets the same placeholder. When none is reported the map
    // stays empty, and withPasswords must still return a list.
    QHash<QString, QString> passwords;
    for (const QString& id : backup_document::idsWithoutPassword(playlists))
        passwords.insert(id, QStringLiteral("secret"));
    const auto filled = backup_document::withPasswords(playlists, passwords);
    check(filled.has_value(), "a planned playlist list takes passwords");
    check(parse(*filled).is_array(), "the list with passwords is still a list", *filled);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const auto doc = backup_document::read(raw(data, size), error);
    // The two sides must differ: a document with an error text fails, and so does a refusal
    // without one.
    check(doc.has_value() != !error.isEmpty(), "a document or a reason");
    if (!doc)
        return 0;
    const backup_document::Plan plan = backup_document::plan(*doc);
    // A plan may have neither an error nor writes; only both together fail.
    check(plan.error.isEmpty() || plan.writes.isEmpty(), "a refused document writes nothing");
    for (const auto& [key, value] : plan.writes) {
        check(backup_document::kindOf(key).has_value(), "only carried keys are written", key);
        if (const auto* text = std::get_if<QString>(&value))
            check(!limits::overlongText(*text), "no restored text is over the bound", key);
        else if (const auto* texts = std::get_if<QStringList>(&value))
            for (const QString& t : *texts)
                check(!limits::overlongText(t), "no restored text is over the bound", key);
        // std::get throws when this key holds anything but a single text, and nothing here catches
        // it, so a wrong type ends the run as well.
        if (key == QLatin1String("playlists_list"))
            readPlaylists(std::get<QString>(value));
        else if (const auto* texts = std::get_if<QStringList>(&value))
            readRecords(key, *texts);
    }
    return 0;
}
