// The per-user application-support, cache and documents folders (created on first use).
#pragma once

#include <QString>

class AppPaths {
public:
    static QString supportDir();   // preferences, catalogue database, logs
    static QString cacheDir();     // JSON list cache, image cache
    static QString documentsDir(); // downloads, backups

    // Tests and tools point every folder below one root.
    static void setRoot(const QString& root);
};
