// One paired phone as the host stores it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Its token lives in the credential store, never in the record.
struct PairedDevice {
    QString id;
    QString name;
    QByteArray token;
    QDateTime at;
    QString cid;

    // storedToken: what the credential store holds for the record's id. None when no token is
    // found anywhere or one does not decode; throws std::invalid_argument when "token" is no text.
    static std::optional<PairedDevice> fromJson(const nlohmann::ordered_json& json,
                                                const std::optional<QString>& storedToken);
    nlohmann::ordered_json toJson() const; // "id", "name", "at", "cid"
    static QString credentialKey(const QString& id);
    static QString atText(const QDateTime& at); // local ISO-8601 with microseconds, no zone
};
