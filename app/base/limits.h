// Bounds on what the app keeps and reads back: a stored file may be damaged or hostile, and one
// value of it must not grow every screen, start and log line that touches it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace limits {

inline constexpr qint64 kBackupFileBytes = 16LL * 1024 * 1024; // a backup read for a restore
inline constexpr qsizetype kTextBytes = 64 * 1024;             // one text value: a name, a URL, a group
inline constexpr qsizetype kLogLineBytes = 4 * 1024;           // one log line, time and tag included

// The first text of `value` over kTextBytes of UTF-8 (keys, strings, and the JSON that a string
// holds, as stored lists hold their records), described for the log; nothing when all fit.
std::optional<QString> overlongText(const nlohmann::ordered_json& value);
std::optional<QString> overlongText(const QString& text);

// `text` cut to at most `bytes` of UTF-8, never inside a character.
QString cutUtf8(const QString& text, qsizetype bytes);

} // namespace limits
