// The "Cast to TV" sheet's state: both discoveries, the device list and the choices on it.
#pragma once

#include "player_remote.h"
#include "player_screen.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Holds the list shown and the weak link to the player; the discovery and casting work runs in
// detached coroutines.
class CastPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerScreenState* player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed) // {name, line, dlna}
    Q_PROPERTY(bool castingActive READ castingActive NOTIFY changed)
    Q_PROPERTY(QString castingText READ castingText NOTIFY changed)
public:
    explicit CastPicker(QObject* parent = nullptr);

    PlayerScreenState* player() const { return player_; }
    void setPlayer(PlayerScreenState* player)
    {
        player_ = player;
        Q_EMIT changed();
    }
    bool searching() const { return searching_; }
    QVariantList devices() const;
    // Asked afresh at each read, so bindings notice a change only when changed() is emitted, as
    // stopThenClose() does after stopping.
    bool castingActive() const { return PlayerRemote::castingActive(); }
    QString castingText() const;
    const QList<CastTarget>& targets() const { return targets_; }

    Q_INVOKABLE void discover(); // both protocols at once
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void stopCasting();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    QCoro::Task<void> run();
    QCoro::Task<void> stopThenClose();

    // Not owned: it reads null once the player is gone, and choose() and stopCasting() then skip
    // the remote.
    QPointer<PlayerScreenState> player_;
    bool searching_ = false;
    // Row order is the index choose() takes, and devices() keeps the same order.
    QList<CastTarget> targets_;
};
