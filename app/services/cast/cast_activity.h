// Whether anything casts: a Cast session or a DLNA renderer in use. `changed` is raised when that
// may have begun or ended, but never while a cast is being set up, so that a switch from one
// device to another, which stops the first before the second plays, reads as one change.
#pragma once

#include <QObject>

class CastActivity : public QObject {
    Q_OBJECT
public:
    static CastActivity* instance();
    static bool active();
    // A session or renderer came or went.
    static void notify();

    // Held while a cast is being set up; its end notifies.
    class SettingUp {
    public:
        SettingUp();
        ~SettingUp();
        SettingUp(const SettingUp&) = delete;
        SettingUp& operator=(const SettingUp&) = delete;
    };

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    int settingUp_ = 0;
};
