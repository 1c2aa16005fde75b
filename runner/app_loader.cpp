/*
 * Takes the first folder that holds the library and puts that one file through a chain of checks:
 * metadata, interface id, loading, cast, then version number. Each failed step returns a null app
 * and a message that names the path or paths, so a caller need only test the app pointer. The id
 * is compared before instance() is called, because that call loads the library.
 */
#include "app_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

app_loader::Loaded app_loader::load(const QStringList& dirs)
{
    QString path;
    QStringList looked;
    for (const QString& dir : dirs) {
        // An absolute path names one exact file, so QPluginLoader has nothing left to search for.
        const QString candidate = QDir::cleanPath(QDir(dir).absoluteFilePath(QStringLiteral("libquendal_app.so")));
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
        looked << candidate;
    }
    if (path.isEmpty())
        return {nullptr, QStringLiteral("The app library is missing: %1").arg(looked.join(QStringLiteral(", ")))};

    auto* loader = new QPluginLoader(path); // kept: the library stays loaded for the process
    // The metadata is read from the file without loading it, so a foreign library runs no code.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) {
        delete loader;
        return {nullptr, QStringLiteral("%1 is not a Qt plugin, so not a Quendal app library").arg(path)};
    }
    const QString iid = meta.value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(QuendalAppInterface_iid)) {
        delete loader;
        return {nullptr, QStringLiteral("%1 is not a Quendal app library (interface \"%2\", expected \"%3\")")
                             .arg(path, iid, QLatin1String(QuendalAppInterface_iid))};
    }

    // The first step that runs code from the library; from here on the loader is not deleted, as
    // the object comes from it.
    QObject* instance = loader->instance();
    if (!instance)
        return {nullptr, QStringLiteral("Could not load %1: %2").arg(path, loader->errorString())};
    auto* app = qobject_cast<quendal::embedding::AppInterface*>(instance);
    if (!app)
        return {nullptr, QStringLiteral("%1 does not implement the app interface").arg(path)};
    if (app->interfaceVersion() != quendal::embedding::kAppInterfaceVersion)
        return {nullptr, QStringLiteral("%1 speaks interface version %2; this program needs version %3")
                             .arg(path)
                             .arg(app->interfaceVersion())
                             .arg(quendal::embedding::kAppInterfaceVersion)};
    return {app, {}};
}
