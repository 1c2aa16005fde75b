// One stored playlist: an account with its id, name, time added and active and enabled flags.
#pragma once

#include "read_result.h"
#include "xtream_config.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct PlaylistConfig {
    QString id; // "pl_" and the time of adding in ms
    QString name;
    XtreamConfig config;
    QDateTime addedAt = QDateTime::fromMSecsSinceEpoch(0);
    bool isActive = false;
    bool enabled = true; // merged into the catalogue while another playlist is active

    bool operator==(const PlaylistConfig&) const = default;

    static ReadResult<PlaylistConfig> fromJson(const nlohmann::ordered_json& json);
    // Keys id, name, config, addedAt (ms since the epoch), isActive, enabled, in this order.
    nlohmann::ordered_json toJson() const;

    // A copy with the given members changed; id and addedAt always stay.
    PlaylistConfig copyWith(std::optional<QString> newName = std::nullopt,
                            std::optional<XtreamConfig> newConfig = std::nullopt,
                            std::optional<bool> newIsActive = std::nullopt,
                            std::optional<bool> newEnabled = std::nullopt) const;
};
