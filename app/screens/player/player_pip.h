// The player's side of the mini player: handing its engine to the card, and the full player that
// the card's expand button opens again.
#pragma once

#include <QCoroTask>

class PlayerScreenState;
struct PlayerRequest;

struct PlayerPip {
    // The mini-player button: nothing happens when a card is shown already.
    static QCoro::Task<void> enter(PlayerScreenState& player);
    // What reopens the handed-over item at `positionMs` (live items at the live edge).
    static PlayerRequest reopenRequest(const PlayerScreenState& player, qint64 positionMs);
};
