/*
 * Decides which preference keys a backup carries and converts their values between the store and
 * JSON. On export, carriedKeys() names the keys and storedValue() turns each into JSON. On
 * restore, read() checks the envelope and plan() turns the "data" object into typed writes,
 * stopping at the first member that breaks a rule. Both directions go through kindOf(), so a key
 * added to the fixed table is exported and restored alike. Nothing here writes to the store: the
 * caller commits the plan's list.
 */
#include "backup_document.h"

#include "base/limits.h"
#include "base/pref_keys.h"
#include "readers/json_depth.h"

#include <QHash>

using Json = nlohmann::ordered_json;

namespace {

using backup_document::Kind;

constexpr const char* kToken = "token";

// The kind picks the typed getter on export and the accepted JSON type on restore, so it has to
// match the type under which the key is stored.
struct Carried {
    const char* key;
    Kind kind;
};

// In document order.
constexpr Carried kFixed[] = {
    {pref::kPlaylists.data(), Kind::Text},
    {pref::kLegacyXtreamConfig.data(), Kind::Text},
    {pref::kProfiles.data(), Kind::TextList},
    {pref::kActiveProfile.data(), Kind::Text},
    {pref::kBufferSize.data(), Kind::Integer},
    {pref::kSkipDuration.data(), Kind::Integer},
    {pref::kAutoplayNext.data(), Kind::Bool},
    {pref::kResumeLastChannel.data(), Kind::Bool},
    {pref::kEpgUpdateInterval.data(), Kind::Integer},
    {pref::kEpgPastDays.data(), Kind::Integer},
    {pref::kConfirmExit.data(), Kind::Bool},
    {pref::kLastLiveUrl.data(), Kind::Text},
    {pref::kLastLiveName.data(), Kind::Text},
    {pref::kAutoplayNextEpisode.data(), Kind::Bool},
    {pref::kMetadataLanguage.data(), Kind::Text},
    {pref::kPlayerVolume.data(), Kind::Real},
    {pref::kContentWarningShow.data(), Kind::Bool},
    {pref::kContentWarningMode.data(), Kind::Integer},
    {pref::kContentWarningCustom.data(), Kind::TextList},
    {pref::kRemoteDevices.data(), Kind::TextList},
    {pref::kRemoteSavedScreens.data(), Kind::TextList},
};

const QHash<QString, Kind>& fixedKinds()
{
    // Built from the table on first use and never freed, so references to it hold until the
    // process ends.
    static const auto* kinds = [] {
        auto* h = new QHash<QString, Kind>;
        for (const Carried& c : kFixed)
            h->insert(QLatin1String(c.key), c.kind);
        return h;
    }();
    return *kinds;
}

// Matches by ending because the front part is a profile id, as in "default_favorites".
bool isProfileList(const QString& key)
{
    return key.endsWith(QLatin1String("_watch_history")) || key.endsWith(QLatin1String("_favorites"));
}

Json textArray(const QStringList& list)
{
    Json a = Json::array();
    for (const QString& s : list)
        a.push_back(s.toStdString());
    return a;
}

// Needs a JSON string: get_ref throws for another type, so callers test is_string() first.
QString text(const Json& v) { return QString::fromStdString(v.get_ref<const std::string&>()); }

// A stored JSON text; discarded when it is not JSON or nests too deep to be written out again.
Json parseStored(const QString& stored)
{
    const std::string utf8 = stored.toStdString();
    // The depth is tested on the raw text, before parsing. Both refusals come back as a discarded
    // value, so callers need a single is_discarded() test.
    if (json_depth::exceeds(utf8))
        return Json(Json::value_t::discarded);
    return Json::parse(utf8, nullptr, false);
}

// Keeps an empty list apart from an unreadable one: "[]" gives an empty array, while "{}" or
// broken text gives nothing.
std::optional<Json> playlistArray(const QString& playlists)
{
    Json list = parseStored(playlists);
    if (list.is_discarded() || !list.is_array())
        return std::nullopt;
    return list;
}

std::optional<QStringList> textList(const Json& v)
{
    if (!v.is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& e : v) {
        // One element of another type voids the whole list: ["a", 1] gives nothing, not ["a"].
        if (!e.is_string())
            return std::nullopt;
        out.append(text(e));
    }
    return out;
}

// The value in the form the store keeps for `kind`; nothing when the member has another type.
// An integer is taken for a real number (a hand-edited or older file may write 100 for 100.0).
std::optional<Preferences::Value> valueOf(Kind kind, const Json& v)
{
    switch (kind) {
    case Kind::Text:
        if (v.is_string())
            return text(v);
        break;
    case Kind::Integer:
        // The number must be written as an integer: 5 is taken, 5.0 is not, so nothing is rounded
        // silently.
        if (v.is_number_integer())
            return v.get<qint64>();
        break;
    case Kind::Real:
        if (v.is_number())
            return v.get<double>();
        break;
    case Kind::Bool:
        if (v.is_boolean())
            return v.get<bool>();
        break;
    case Kind::TextList:
        if (auto list = textList(v))
            return *list;
        break;
    }
    return std::nullopt;
}

// Supplies the end of plan()'s message for a member of the wrong type, so a number under a text
// key reads as: "<key>" holds number.
QString describe(const Json& v)
{
    if (v.is_array())
        return QStringLiteral("a list that holds more than texts");
    return QString::fromLatin1(v.type_name());
}

} // namespace

std::optional<Kind> backup_document::kindOf(const QString& key)
{
    // The table is asked before the suffix rule, so a fixed key keeps the kind listed there
    // whatever its name ends with.
    const auto it = fixedKinds().constFind(key);
    if (it != fixedKinds().cend())
        return *it;
    if (isProfileList(key))
        return Kind::TextList;
    return std::nullopt;
}

QStringList backup_document::carriedKeys()
{
    QStringList out;
    for (const Carried& c : kFixed) {
        const QString key = QLatin1String(c.key);
        if (Preferences::contains(key))
            out.append(key);
    }
    for (const QString& key : Preferences::keys()) {
        // Without the second test, a fixed key that ends like a profile list would be listed
        // twice.
        if (isProfileList(key) && !fixedKinds().contains(key))
            out.append(key);
    }
    return out;
}

std::optional<Json> backup_document::storedValue(const QString& key)
{
    const auto kind = kindOf(key);
    if (!kind)
        return std::nullopt;
    // Each getter asks for the key's own type; when it has no value, the break leads to the empty
    // result at the end and the caller leaves the key out.
    switch (*kind) {
    case Kind::Text:
        if (auto v = Preferences::getString(key))
            return Json(v->toStdString());
        break;
    case Kind::Integer:
        if (auto v = Preferences::getInt(key))
            return Json(*v);
        break;
    case Kind::Real:
        if (auto v = Preferences::getDouble(key))
            return Json(*v);
        break;
    case Kind::Bool:
        if (auto v = Preferences::getBool(key))
            return Json(*v);
        break;
    case Kind::TextList:
        // Device records lose their tokens on the way out here and again on the way in by plan(),
        // so a token added to a file by hand is not restored either.
        if (auto v = Preferences::getStringList(key))
            return textArray(holdsDeviceRecords(key) ? withoutTokens(*v) : *v);
        break;
    }
    return std::nullopt;
}

bool backup_document::holdsDeviceRecords(const QString& key)
{
    return key == pref::kRemoteDevices || key == pref::kRemoteSavedScreens;
}

QStringList backup_document::withoutTokens(const QStringList& records)
{
    QStringList out;
    for (const QString& record : records) {
        Json json = parseStored(record);
        if (json.is_discarded() || !json.is_object())
            continue;
        // erase() returns how many members it removed. At 0 the record had no token at its top
        // level, and its original text is kept as it was instead of being written out anew.
        if (json.erase(std::string(kToken)) == 0) {
            out.append(record);
            continue;
        }
        out.append(QString::fromStdString(json.dump()));
    }
    return out;
}

std::optional<Json> backup_document::read(const QByteArray& bytes, QString& error)
{
    // With exceptions turned off, broken bytes give a discarded value, which the next test turns
    // into a message for the user.
    Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = QStringLiteral("the file is not a backup document");
        return std::nullopt;
    }
    // Files of the app's earlier name restore too.
    const auto app = doc.find("app");
    if (app == doc.end() || !(*app == "quendal" || *app == "zuda_reruza")) {
        error = QStringLiteral("the file is not a backup of this app");
        return std::nullopt;
    }
    const auto data = doc.find("data");
    if (data == doc.end() || !data->is_object()) {
        error = QStringLiteral("the backup holds no data");
        return std::nullopt;
    }
    // Moves the object out of the local document, so a large backup is not copied.
    return std::move(*data);
}

// Checks members in document order and returns at the first bad one with its writes cleared, so a
// caller cannot commit half a document.
backup_document::Plan backup_document::plan(const Json& data)
{
    Plan p;
    for (const auto& [name, member] : data.items()) {
        const QString key = QString::fromStdString(name);
        const auto kind = kindOf(key);
        // A null member is counted and skipped, so the value already stored under that key stays
        // as it is.
        if (!kind || member.is_null()) {
            ++p.ignored;
            continue;
        }
        if (const auto overlong = limits::overlongText(member)) {
            p.error = QStringLiteral("\"%1\" holds %2").arg(key.left(200), *overlong);
            p.writes.clear();
            return p;
        }
        auto value = valueOf(*kind, member);
        if (!value) {
            p.error = QStringLiteral("\"%1\" holds %2").arg(key, describe(member));
            p.writes.clear();
            return p;
        }
        // The playlists are JSON inside a JSON string: valueOf() has only shown that the member is
        // text, so the text itself must still parse as an array.
        if (key == pref::kPlaylists) {
            // An unreadable list would read as no playlists and the next change would replace it.
            if (!playlistArray(std::get<QString>(*value))) {
                p.error = QStringLiteral("\"%1\" is not a list of playlists").arg(key);
                p.writes.clear();
                return p;
            }
        }
        // Runs after valueOf(), which guarantees that the variant holds a QStringList; std::get
        // would throw on another type.
        if (holdsDeviceRecords(key))
            value = withoutTokens(std::get<QStringList>(*value));
        p.writes.append({key, std::move(*value)});
    }
    return p;
}

namespace {

// The id of a readable-looking record whose password sits in the keyring ("" or missing).
std::optional<QString> idWithoutPassword(const Json& record)
{
    // The presence test has to come first, because operator[] on a const object requires the
    // member to exist.
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
        return std::nullopt;
    const auto config = record.find("config");
    if (config != record.end() && config->is_object()) {
        const auto password = config->find("password");
        // Only a missing password or "" counts as none. A null or a number under the name counts
        // as present, so such a record's id is not returned.
        if (password != config->end() && !(password->is_string() && password->get_ref<const std::string&>().empty()))
            return std::nullopt;
    }
    return text(record["id"]);
}

} // namespace

QStringList backup_document::idsWithoutPassword(const QString& playlists)
{
    QStringList ids;
    // An unreadable list is treated as empty, so the result has no ids. value_or() returns a Json
    // of its own, which lives as long as the loop.
    for (const Json& record : playlistArray(playlists).value_or(Json::array())) {
        if (auto id = idWithoutPassword(record))
            ids.append(*id);
    }
    return ids;
}

std::optional<QString> backup_document::withPasswords(const QString& playlists,
                                                      const QHash<QString, QString>& passwords)
{
    auto list = playlistArray(playlists);
    if (!list)
        return std::nullopt;
    for (Json& record : *list) {
        const auto id = idWithoutPassword(record);
        // A record without a "config" object can be named by idsWithoutPassword() but has no place
        // for a password, so it is left as it is, as is one whose id is not in the map.
        if (!id || !passwords.contains(*id) || !record.contains("config") || !record["config"].is_object())
            continue;
        // Replaces "" or creates the member. A record with {"id":"a","config":{"password":""}} and
        // a map of a to x ends with "x" as its password.
        record["config"]["password"] = passwords.value(*id).toStdString();
    }
    return QString::fromStdString(list->dump());
}
