// The viewer profiles: which one is active, and the per-profile preference keys built from it.
#pragma once

#include <QCoroTask>
#include <QString>

// Until profiles land, the default profile is the only one. The operations that hand out Profile
// records (getProfiles, getActiveProfile, setActive, addProfile, deleteProfile) come with them.
class ProfileService {
public:
    static QCoro::Task<void> init(); // loads the active id
    static QString activeProfileId();
    static QString generateId();                 // "profile_" and the time in ms
    static QString key(const QString& suffix);   // the active id, "_", the suffix
};
