/*
 * Resolves the app's folders through one helper, which tries to create the folder before returning
 * its path; a root set by setRoot() replaces the platform locations.
 */
#include "app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString& root()
{
    static auto* r = new QString;
    return *r;
}

QString ensure(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

QString standard(QStandardPaths::StandardLocation loc, const QString& sub)
{
    // With the root "/tmp/t", supportDir() gives "/tmp/t/support"; without a root, `sub` is not
    // used.
    if (!root().isEmpty())
        return ensure(root() + QLatin1Char('/') + sub);
    QString base = QStandardPaths::writableLocation(loc);
    // The user's documents folder is shared between programs, so the app keeps to a subfolder of
    // it.
    if (loc == QStandardPaths::DocumentsLocation)
        base += QStringLiteral("/Quendal");
    return ensure(base);
}
} // namespace

QString AppPaths::supportDir() { return standard(QStandardPaths::AppDataLocation, QStringLiteral("support")); }
QString AppPaths::cacheDir() { return standard(QStandardPaths::CacheLocation, QStringLiteral("cache")); }
QString AppPaths::documentsDir() { return standard(QStandardPaths::DocumentsLocation, QStringLiteral("documents")); }
void AppPaths::setRoot(const QString& r) { root() = r; }
