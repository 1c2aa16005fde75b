/*
 * Answers each backup call without touching a file: export fails, import reports false and the
 * automatic backup returns no path.
 */
#include "backup_service.h"

#include <stdexcept>

QCoro::Task<QString> BackupService::exportBackup()
{
    throw std::runtime_error("Backups are not available in this version.");
    // Makes this a coroutine, so the exception reaches whoever awaits the task.
    co_return QString();
}

QCoro::Task<bool> BackupService::importBackup(QString) { co_return false; }
QCoro::Task<std::optional<QString>> BackupService::autoBackup() { co_return std::nullopt; }
