/*
 * Recognises a database file that SQLite reports as corrupt, clears it out of the way and tells
 * the user and the app. The file helpers keep no state and report failure through their return
 * value. The announcement may start on another thread: it is queued to a single shared object,
 * which logs the reason, shows a message and then emits the signal.
 */
#include "db_repair.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "l10n/app_strings.h"
#include "services/ui/ui_host.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <chrono>

bool db_repair::isDamage(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite)
        return false;
    // The low byte is the primary result code, so extended codes count too: 267 & 0xff is 11,
    // SQLITE_CORRUPT.
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

QString db_repair::moveAside(const QString& file)
{
    const QString kept = file + QStringLiteral(".damaged");
    // QFile::rename does not overwrite, so an earlier copy has to go first.
    if (QFile::exists(kept))
        QFile::remove(kept);
    // Kept nowhere, then, when it cannot be kept: a file that answers "malformed" must not be
    // opened again.
    if (QFile::exists(file) && !QFile::rename(file, kept) && !QFile::remove(file))
        return QStringLiteral("%1 could not be moved aside").arg(file);
    // These belong to the old file by name; a leftover log could be taken for the new database's
    // own.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = file + QLatin1String(suffix);
        if (QFile::exists(side) && !QFile::remove(side))
            return QStringLiteral("%1 could not be removed").arg(side);
    }
    return QString();
}

CatalogueRepair* CatalogueRepair::instance()
{
    // Built once, on whichever thread asks first, then moved to the application's thread so queued
    // calls run there.
    static auto* r = [] {
        auto* made = new CatalogueRepair;
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return r;
}

void CatalogueRepair::announce(const QString& reason)
{
    CatalogueRepair* r = instance();
    QMetaObject::invokeMethod(
        r, [r, reason] { r->onRebuilt(reason); }, Qt::QueuedConnection);
}

void CatalogueRepair::onRebuilt(const QString& reason)
{
    AppLog::d(log_tag::kDb, QStringLiteral("catalogue rebuilt from the providers: ") + reason);
    UiHost::showSnackBar(app_strings::tr(QStringLiteral("catalogue.rebuilt")), std::chrono::seconds(6));
    Q_EMIT rebuilt();
}
