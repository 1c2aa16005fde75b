// Turns SIGTERM and SIGINT into a call on the event loop, so a session logout or Ctrl+C quits the
// way closing the window does.
#pragma once

#include <functional>

namespace quit_on_signal {

// Once, after the QGuiApplication is made; without a handler the event loop just quits.
void install(std::function<void()> onQuit = {});

} // namespace quit_on_signal
