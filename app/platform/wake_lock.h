// Keeps the screen saver away while video plays, through org.freedesktop.ScreenSaver on D-Bus.
#pragma once

#include <QObject>
#include <QString>

// One lock for the whole process, held while any WakeLock is held: the player and the mini
// player hand playback to each other without the screen saver slipping in between.
// setHeld() returns at once; the D-Bus calls answer later. Without a session bus or a
// screen-saver service the lock is a logged no-op.
class WakeLock : public QObject {
    Q_OBJECT
public:
    explicit WakeLock(QObject* parent = nullptr);
    ~WakeLock() override; // releases

    void setHeld(bool held);
    bool held() const { return wanted_; }
    static int holders(); // WakeLocks held now
    static quint32 cookie(); // the desktop's answer; 0 while none is held

private:
    bool wanted_ = false;
};
