// The app library's entry: starts the UI in the shell's window.
#pragma once

#include "app_interface.h"

#include <functional>

namespace app_main {
bool start(QQmlEngine* engine, QQuickView* window, quendal::embedding::ChannelRegistry* channels, QString* error);
// Closes an open player (and the mini player) the way leaving them does and waits for the writes
// that closing starts; then calls `done`.
void prepareToQuit(std::function<void()> done);
}// namespace app_main
