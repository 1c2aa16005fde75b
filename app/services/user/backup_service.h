// Backups of playlists, settings and user data: by hand, restored from a file, and once a day.
#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A backup holds the playlists' passwords, so its file is the owner's alone (mode 0600).
class BackupService {
public:
    static constexpr qint64 kAutoIntervalMs = 86'400'000;
    static constexpr int kAutoKept = 5;

    struct Restore {
        bool ok = false;
        int restored = 0; // keys written
        int ignored = 0;  // members a backup never carries, left unwritten
        QString error;    // why a refused document was refused
    };

    static QCoro::Task<QString> exportBackup();           // the file's path; failures propagate
    static QCoro::Task<bool> importBackup(QString path);  // never throws
    // The whole document is checked before anything is written: a refused one changes nothing.
    static QCoro::Task<Restore> restore(QString path);    // never throws
    static QCoro::Task<std::optional<QString>> autoBackup(); // the path when one was written; never throws

    static QString autoBackupDir(); // documents/backups

private:
    static QCoro::Task<nlohmann::ordered_json> collectData(); // the "data" object; keyring failures propagate
    static void _pruneAutoBackups(const QString& dir);        // keeps the newest kAutoKept "auto_" files
};
