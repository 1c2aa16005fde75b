// The mini player's owner: the engine handed over by a player screen, its video view and the card.
#pragma once

#include "models/player_item.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class MpvEngine;
class MpvVideoItem;
class Navigator;
class QQuickItem;

// From a successful enter() until close() the engine is the card's: the screen that handed it over
// gives it up in its close step (adopt) and neither stops nor disposes it.
class PipService {
public:
    using ExpandFn = std::function<void()>;

    static MpvEngine* player();
    static MpvVideoItem* controller();
    static QString title();
    static bool active();
    static Navigator* navigator();
    static QQuickItem* entry(); // the card
    static const PlayerItem& item(); // what the card plays, for its watch history

    // False when a card is shown already. Otherwise shows the card over `context`'s window with
    // `controller` (the screen's video view, moved into the card with its render context) and
    // `title`, the item's title as the player showed it.
    static bool enter(QQuickItem* context, MpvVideoItem* controller, ExpandFn onExpand, MpvEngine* engine,
                      PlayerItem item, const QString& title, bool live);
    // The handing screen's close step: the card owns the engine from here. An engine that is no
    // longer the card's (closed in between) is stopped and disposed at once.
    static void adopt(std::unique_ptr<MpvEngine> engine);
    static void expand(); // removes the card and reopens the full player
    // Removes the card, writes what was watched in it to the history and ends playback.
    static void close();
};
