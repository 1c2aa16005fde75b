// The list of hardware-keyboard handlers: each sees key-down and key-repeat events before any item
// of the window does, newest first, and one that answers true ends the event there.
#pragma once

#include <QtGlobal>

#include <functional>

class QKeyEvent;

class HardwareKeyboard {
public:
    using Handler = std::function<bool(const QKeyEvent&)>;

    // Answers an id for removeHandler. The first handler added installs the application's filter.
    static quint64 addHandler(Handler handler);
    static void removeHandler(quint64 id);
    static int handlerCount();
};
