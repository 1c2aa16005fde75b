// The persistent key-value store: typed values under opaque keys in "preferences.json".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// Values keep their type (string, bool, integer, double, string list); a read of a key holding
// another type answers nothing. Every call sees the file as it is now: the in-memory copy is
// dropped when the file changes behind it.
class Preferences {
public:
    static std::optional<QString> getString(const QString& key);
    static std::optional<bool> getBool(const QString& key);
    static std::optional<qint64> getInt(const QString& key);
    static std::optional<double> getDouble(const QString& key);
    static std::optional<QStringList> getStringList(const QString& key);

    // Each write reaches the disk before it returns; false (with lastError) when it could not.
    static bool setString(const QString& key, const QString& value);
    static bool setBool(const QString& key, bool value);
    static bool setInt(const QString& key, qint64 value);
    static bool setDouble(const QString& key, double value); // NaN and infinity are refused
    static bool setStringList(const QString& key, const QStringList& value);
    static bool remove(const QString& key);

    // Several values in one write: either all of them reach the disk or none does.
    using Value = std::variant<QString, bool, qint64, double, QStringList>;
    static bool setValues(const QList<std::pair<QString, Value>>& values);
    static bool contains(const QString& key);
    static QStringList keys();

    // A file that could not be read is moved aside (its name is in the message) and the store
    // starts empty; the message stays here for the UI to show. If it cannot be moved, writes fail
    // rather than replace it.
    static QString loadError();
    // Once per reset: where the unreadable file was kept ("" when it could not be moved), so the
    // user hears of it at the next screen and not again.
    static std::optional<QString> takeReset();
    static QString lastError();

    static QString filePath();
    static void setFilePath(const QString& path); // tests; default: supportDir()/preferences.json
};
