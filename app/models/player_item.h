// One entry of the player's queue.
#pragma once

#include <QString>

struct PlayerItem {
    QString title;
    QString url; // stream URL or local path
    QString icon;
    qint64 seriesId = 0;
    bool operator==(const PlayerItem&) const = default;
};
