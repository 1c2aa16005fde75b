// The player as the target of a paired phone and of a cast device: phone commands, the state sent
// to phones, play/pause/seek/item changes mirrored to the cast, starting and stopping a cast.
#pragma once

#include "models/player_item.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna_service.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_message.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>

class PlayerScreenState;

// One device of the cast picker: a DLNA renderer or a Cast receiver.
struct CastTarget {
    std::optional<DlnaDevice> dlna;
    std::optional<CastDevice> cast;
    QString name() const { return dlna ? dlna->name : cast ? cast->name : QString(); }
};

class PlayerRemote {
public:
    explicit PlayerRemote(PlayerScreenState& player);
    ~PlayerRemote();
    PlayerRemote(const PlayerRemote&) = delete;
    PlayerRemote& operator=(const PlayerRemote&) = delete;

    // From the opening sequence to the close step the phone's commands come here: the player's
    // handler is pushed on the router of the root navigator, and popped at the close or with it.
    void install();
    void restore(); // tells phones nothing plays and gives the commands back to the router
    QCoro::Task<void> handleRemoteCommand(RemoteMessage message);
    void pushState();
    QVariantMap state() const;

    static bool castingActive(); // a Cast session or a DLNA renderer is in use
    static bool dlnaAddressed(); // DLNA wins when both are set
    static QString castTitle(const QString& title);

    // The player's play/pause and seek, with their cast steps.
    void togglePlayPauseEverywhere();
    QCoro::Task<void> seekTo(qint64 ms);
    // The cast steps alone, for the player's own play/pause and seek entries.
    void mirrorPlayPause(bool wasPlaying);
    QCoro::Task<void> mirrorSeek(qint64 ms);
    // A new item while casting: the engine goes silent and the device plays the new item.
    QCoro::Task<void> mirrorItemChange();

    QCoro::Task<void> showCastPicker();
    QCoro::Task<void> castTo(CastTarget target);
    QCoro::Task<void> stopCasting();

    // Every command the player does not handle itself: the command router's own handling.
    std::function<QCoro::Task<void>(RemoteMessage)> others;
    // The controls stay up while the cast picker is open; their auto-hide belongs to the keys.
    std::function<void()> holdControls, releaseControls;

private:
    bool mounted() const;
    void onCastActivity(); // nothing casts any more: the engine plays aloud again
    void setEngineVolume(double volume);

    PlayerScreenState& player_;
    QMetaObject::Connection castWatch_;
    QPointer<RemoteCommandRouter> router_;
    RemoteCommandRouter::Scope commands_;
};
