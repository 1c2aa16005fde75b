// The one way a screen opens the player: every opener goes through here, so rules that hold for
// every player (one engine at a time, the mini player) live in one place.
#pragma once

#include "models/player_item.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class XtreamService;

struct PlayerRequest {
    QString title;
    QString url;
    QString icon;
    QList<PlayerItem> playlist; // empty: the single item above
    int startIndex = 0;
    qint64 startPositionMs = 0;
    qint64 seriesId = 0;
    std::optional<qint64> liveStreamId;
    QPointer<XtreamService> service;
};

namespace player_launch {

// Pushes the player screen on the root navigator and completes when it has been popped.
QCoro::Task<void> open(PlayerRequest request);
// The screen's initial properties for `request` (what open() pushes).
QVariantMap properties(const PlayerRequest& request);

} // namespace player_launch
