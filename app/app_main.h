// The app library's entry: starts the UI in the shell's window.
#pragma once

#include "app_interface.h"

namespace app_main {
bool start(QQmlEngine* engine, QQuickView* window, quendal::embedding::ChannelRegistry* channels, QString* error);
}
