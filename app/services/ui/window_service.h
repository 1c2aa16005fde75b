// The app's client of the shell's window channel: full screen, external display, built-in output.
#pragma once

#include <QCoroTask>
#include <QString>

namespace quendal::embedding {
class MethodChannel;
}

class WindowService {
public:
    static inline const QString kChannel = QStringLiteral("com.quendal.app/window");

    // None of these throws: a missing answer or a failed call gives the neutral result.
    static QCoro::Task<bool> toggleFullscreen();
    static QCoro::Task<QString> fullscreenOnExternal();
    static QCoro::Task<bool> systemOutputToBuiltin();

    static bool fullscreen(); // the last full-screen state the shell answered; false at start

    static void attach(quendal::embedding::MethodChannel* channel); // done once at start
    static void resetForTests();
};
