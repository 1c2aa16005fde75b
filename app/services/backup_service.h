// Backups of playlists, settings and user data: by hand, restored from a file, and once a day.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Until backups land, none is written and none can be restored.
class BackupService {
public:
    static QCoro::Task<QString> exportBackup();           // the file's path; failures propagate
    static QCoro::Task<bool> importBackup(QString path);  // never throws
    static QCoro::Task<std::optional<QString>> autoBackup(); // the path when one was written; never throws
};
