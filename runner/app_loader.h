// Finds, checks and loads the app library: beside the program in a build tree, in the library
// folder of an installed one.
#pragma once

#include "app_interface.h"

#include <QString>
#include <QStringList>

class QPluginLoader;

namespace app_loader {

struct Loaded {
    quendal::embedding::AppInterface* app = nullptr;
    QString error; // for people: what is wrong and where
};

// Loads libquendal_app.so from the first of `dirs` that holds one (never a bare name, never the
// working directory or the linker's search path) and checks its interface id and version. A
// library that is there but wrong is an error, not a reason to try the next folder.
Loaded load(const QStringList& dirs);

} // namespace app_loader
