// The phone-remote wire: what a scanned or pasted code is, and every handshake message in the
// order of its keys. Both ends build their messages here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

enum class PairingScanResult { valid, notQuendal, unsupportedVersion, malformed };

namespace remote_protocol {

inline constexpr int kVersion = 1;

PairingScanResult validateScan(const QString& text);

// {"app": "quendal", "v": 1}: the answer to "/health".
nlohmann::ordered_json health();

nlohmann::ordered_json hello(const QByteArray& cn, const QString& dev, const QString& cid);
nlohmann::ordered_json challenge(const QByteArray& hn, bool pairing);
nlohmann::ordered_json prove(const std::optional<QString>& id, const QByteArray& proof);
// A new pairing also carries the device id in the clear and its token sealed under the new
// session key, so the token never travels readable.
nlohmann::ordered_json paired(const QByteArray& hp, const std::optional<QString>& id,
                              const std::optional<nlohmann::ordered_json>& sealedToken, const QString& name);
nlohmann::ordered_json denied(const QString& reason);

// The text of a JSON value: strings as they are, others in their JSON form, none when absent or null.
std::optional<QString> textOf(const nlohmann::ordered_json& object, const char* key);
// A value that must be a text when present: throws std::invalid_argument for any other type.
std::optional<QString> strictTextOf(const nlohmann::ordered_json& object, const char* key);

// The secret of a stored device or screen record: the credential store's entry, else the record's
// own "token" of an older version (a text, or std::invalid_argument); none when neither decodes.
std::optional<QByteArray> recordToken(const nlohmann::ordered_json& record, const std::optional<QString>& stored);

// Which end may send a sealed message of this type: each end drops the other's own types, so a
// frame sent back at its sender (one key serves both ways) is never taken.
bool sentByScreen(const QString& type); // "state"
bool sentByPhone(const QString& type);  // the commands

QString dump(const nlohmann::ordered_json& json);
// Numbers keep their kind (a whole number stays one), maps and lists nest.
nlohmann::ordered_json fromVariant(const QVariant& value);
std::optional<nlohmann::ordered_json> parseObject(const QString& text); // none unless an object

// What the screen's HTTP port reads of a request head: the target without its query, whether
// it asks for a WebSocket upgrade, and whether it names an origin (as browsers do).
struct RequestHead {
    QByteArray path;
    bool upgrade = false;
    bool origin = false;
};
RequestHead readRequestHead(const QByteArray& head);

} // namespace remote_protocol
