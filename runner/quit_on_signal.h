// Ends the event loop normally on SIGTERM and SIGINT, so a session logout or Ctrl+C exits cleanly.
#pragma once

namespace quit_on_signal {

void install(); // once, after the QGuiApplication is made

} // namespace quit_on_signal
