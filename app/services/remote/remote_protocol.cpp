/*
 * Builds and reads the JSON that phone and screen exchange, and picks the few facts the HTTP side
 * needs out of a request head. The builders return objects with byte values written as text, which
 * dump turns into a frame; parseObject is the way back in and gives none for bad input. Fields are
 * then read leniently with textOf or strictly with strictTextOf, which throws. No state is kept
 * between calls, so the order of the handshake steps rests with the callers.
 */
#include "remote_protocol.h"

#include "pairing_ticket.h"
#include "remote_crypto.h"

#include "base/http_request_head.h"
#include "readers/json_depth.h"

#include <stdexcept>

namespace remote_protocol {

using json = nlohmann::ordered_json;

PairingScanResult validateScan(const QString& text)
{
    const auto query = pairing_ticket::pairQuery(text);
    if (!query)
        return PairingScanResult::notQuendal;
    // The version is judged before the full parse, so a code from a newer protocol is reported as
    // unsupported even when its other fields would not parse here. Without a readable version,
    // tryParse decides.
    const auto version = pairing_ticket::parseDecimal(query->value(QStringLiteral("v")).value_or(QString()));
    if (version && *version > kVersion)
        return PairingScanResult::unsupportedVersion;
    return PairingTicket::tryParse(text) ? PairingScanResult::valid : PairingScanResult::malformed;
}

json health()
{
    json j = json::object();
    j["app"] = "quendal";
    j["v"] = kVersion;
    return j;
}

json hello(const QByteArray& cn, const QString& dev, const QString& cid)
{
    json j = json::object();
    j["t"] = "hello";
    j["v"] = kVersion;
    j["cn"] = remote_crypto::b64(cn).toStdString();
    j["dev"] = dev.toStdString();
    j["cid"] = cid.toStdString();
    return j;
}

json challenge(const QByteArray& hn, bool pairing)
{
    json j = json::object();
    j["t"] = "challenge";
    j["hn"] = remote_crypto::b64(hn).toStdString();
    j["v"] = kVersion;
    j["pairing"] = pairing;
    return j;
}

json prove(const std::optional<QString>& id, const QByteArray& proof)
{
    json j = json::object();
    j["t"] = "prove";
    if (id)
        j["id"] = id->toStdString();
    j["p"] = remote_crypto::b64(proof).toStdString();
    return j;
}

json paired(const QByteArray& hp, const std::optional<QString>& id, const std::optional<json>& sealedToken,
            const QString& name)
{
    json j = json::object();
    j["t"] = "paired";
    j["hp"] = remote_crypto::b64(hp).toStdString();
    // Id and sealed token go out together or not at all; if only one is given, it is dropped.
    if (id && sealedToken) {
        j["id"] = id->toStdString();
        j["token"] = *sealedToken;
    }
    j["name"] = name.toStdString();
    return j;
}

json denied(const QString& reason)
{
    json j = json::object();
    j["t"] = "denied";
    j["reason"] = reason.toStdString();
    return j;
}

std::optional<QString> textOf(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Any other value becomes its JSON text: 5 gives "5" and true gives "true". Invalid UTF-8 is
    // replaced, since dump would throw on it by default.
    return QString::fromStdString(it->dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<QString> strictTextOf(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Where textOf would turn 5 into "5", this throws, so callers must be ready to catch. A
    // missing or null entry is still just none.
    if (!it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QByteArray> recordToken(const json& record, const std::optional<QString>& stored)
{
    if (!record.is_object())
        return std::nullopt;
    // Read even when a stored token is given and will win, so a record whose "token" is not a text
    // throws in either case.
    const std::optional<QString> inlineToken = strictTextOf(record, "token");
    return remote_crypto::unb64(stored ? stored : inlineToken);
}

bool sentByScreen(const QString& type)
{
    return type == QLatin1String("state") || type == QLatin1String("challenge") || type == QLatin1String("paired") ||
           type == QLatin1String("denied");
}

// Everything outside the four screen types counts as the phone's, unknown types included.
bool sentByPhone(const QString& type) { return !sentByScreen(type); }

json fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short: return value.toLongLong();
    // Kept apart from the signed types: an unsigned value above 2^63 - 1 would not fit a signed
    // 64-bit integer.
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QVariantMap: {
        json out = json::object();
        // A QVariantMap is sorted by key, so the object's entries come out in key order, not in
        // the order they were inserted.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[it.key().toStdString()] = fromVariant(it.value());
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        json out = json::array();
        for (const QVariant& v : value.toList())
            out.push_back(fromVariant(v));
        return out;
    }
    default:
        // An invalid or null variant becomes JSON null; strings and all remaining types go out as
        // their text, which is empty for a type that has no conversion to a string.
        if (!value.isValid() || value.isNull())
            return nullptr;
        return value.toString().toStdString();
    }
}

QString dump(const json& j) { return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

std::optional<json> parseObject(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Frames are handed on by value, and every copy or dump recurses once per level.
    if (json_depth::exceeds(std::string_view(utf8.constData(), size_t(utf8.size()))))
        return std::nullopt;
    // With the last argument false a syntax error gives a discarded value instead of an exception.
    // Valid JSON that is not an object, such as [1], is refused below as well.
    auto j = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

RequestHead readRequestHead(const QByteArray& head)
{
    const HttpRequestHead h = HttpRequestHead::parse(head);
    RequestHead out;
    out.path = h.requestLine.value(1);
    // The query is cut off so that paths compare whole: "/health?x=1" becomes "/health".
    if (const qsizetype q = out.path.indexOf('?'); q >= 0)
        out.path.truncate(q);
    for (const QByteArray& value : h.values("upgrade"))
        if (value.compare("websocket", Qt::CaseInsensitive) == 0)
            out.upgrade = true;
    // Also the header of the older drafts, which some clients still send.
    out.origin = !h.values("origin").isEmpty() || !h.values("sec-websocket-origin").isEmpty();
    return out;
}

} // namespace remote_protocol
