// Keeps the screen saver away while video plays, through org.freedesktop.ScreenSaver on D-Bus.
#pragma once

#include <QObject>
#include <QString>

// acquire() and release() return at once; the D-Bus calls answer later. Without a session bus or
// a screen-saver service the lock is a logged no-op.
class WakeLock : public QObject {
    Q_OBJECT
public:
    explicit WakeLock(QObject* parent = nullptr);
    ~WakeLock() override; // releases

    void setHeld(bool held);
    bool held() const { return wanted_; }
    quint32 cookie() const { return cookie_; } // 0 while none is held

private:
    void acquire();
    void release();
    bool wanted_ = false;
    bool pending_ = false;
    quint32 cookie_ = 0;
};
