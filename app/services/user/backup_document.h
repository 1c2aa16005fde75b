// What a backup document carries: its keys with their value types, and the check a restore runs.
#pragma once

#include "base/preferences.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace backup_document {

enum class Kind { Text, Integer, Real, Bool, TextList };

// The kind a carried key holds; nothing for a key that backups never carry (the PIN, the lock,
// the enrichment address, the language, caches ...).
std::optional<Kind> kindOf(const QString& key);

// The carried keys present in the store, fixed ones first, then the per-profile lists in the
// store's order.
QStringList carriedKeys();

// The stored value of a carried key as the document holds it; nothing when the store holds no
// value of the key's kind.
std::optional<nlohmann::ordered_json> storedValue(const QString& key);

// Paired phones and saved screens without their device tokens: a backup never holds one and a
// restore never plants one. Entries that are not JSON objects, or nest too deep to be written
// out again, are dropped.
QStringList withoutTokens(const QStringList& records);
bool holdsDeviceRecords(const QString& key);

// The ids of playlist records that carry no password of their own (a list of JSON records).
QStringList idsWithoutPassword(const QString& playlists);
// The records with those passwords filled in; nothing when the list is unreadable.
std::optional<QString> withPasswords(const QString& playlists, const QHash<QString, QString>& passwords);

// The "data" object of a backup file's bytes; nothing, with the reason in `error`, when the
// bytes are not a backup document of this app.
std::optional<nlohmann::ordered_json> read(const QByteArray& bytes, QString& error);

// What a restore of a document's "data" writes; an error means the document is refused whole.
struct Plan {
    QList<std::pair<QString, Preferences::Value>> writes;
    int ignored = 0; // members of keys a backup never carries, and null members
    QString error;
};
Plan plan(const nlohmann::ordered_json& data);

} // namespace backup_document
