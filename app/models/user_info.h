// The provider account's state: status, expiry and connection counts.
#pragma once

#include "read_result.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct UserInfo {
    QString status; // "Active" for a usable account
    std::optional<QDateTime> expDate; // local time; none for an account without expiry
    qint64 maxConnections = 1;
    qint64 activeConnections = 0;

    bool operator==(const UserInfo&) const = default;

    // The answer of the request without action: its "user_info" object, or the top level.
    static ReadResult<UserInfo> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool isActive() const { return status == QLatin1String("Active"); }
};
