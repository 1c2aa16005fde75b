// The viewer profiles: which one is active, and the per-profile preference keys built from it.
#pragma once

#include "models/profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// Profiles sit under "profiles_list" (the default profile alone while none is stored), the
// active id in memory and under "active_profile_id". An unreadable stored profile makes the
// reads fail with its error; preferences failures propagate.
class ProfileService {
public:
    static constexpr int kMaxProfiles = 5;

    static QCoro::Task<void> init(); // loads the active id
    static QString activeProfileId();
    static QCoro::Task<QList<Profile>> getProfiles();
    // The profile with the active id, or the first one when none has it.
    static QCoro::Task<Profile> getActiveProfile();
    static bool activeIsKid(); // the active profile's kids flag, read now
    static QCoro::Task<void> setActive(QString id); // any id; memory first, then stored
    static QCoro::Task<bool> addProfile(Profile profile); // false when five exist already
    // A new profile under a fresh id, its name trimmed and the default avatar for none; false for
    // a blank name or a full store.
    static QCoro::Task<bool> addNamed(QString name, QString avatar, bool isKid);
    static QCoro::Task<bool> deleteProfile(QString id);   // false when it would leave none
    static QString generateId();                 // "profile_" and the time in ms; never one in use
    static QString key(const QString& suffix);   // the active id, "_", the suffix
};
