// One viewer profile: its id, name, emoji avatar and kids flag.
#pragma once

#include "read_result.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

struct Profile {
    QString id = QStringLiteral("default");
    QString name = QStringLiteral("Default");
    QString avatar = QStringLiteral("\U0001F464");
    bool isKid = false;

    bool operator==(const Profile&) const = default;

    static ReadResult<Profile> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const; // id, name, avatar, isKid, in this order

    static Profile defaultProfile() { return Profile{}; }
    static QStringList avatars(); // what a new profile may pick, the default first
};
