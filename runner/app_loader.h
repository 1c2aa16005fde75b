// Finds, checks and loads the app library that sits beside the program.
#pragma once

#include "app_interface.h"

#include <QString>

class QPluginLoader;

namespace app_loader {

struct Loaded {
    quendal::embedding::AppInterface* app = nullptr;
    QString error; // for people: what is wrong and where
};

// Loads `dir`/libquendal_app.so (never a bare name, never the working directory) and checks
// its interface id and version.
Loaded load(const QString& dir);

} // namespace app_loader
