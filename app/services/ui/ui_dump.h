// What the window shows, written to a file for a program that drives the app from outside.
#pragma once

#include <QByteArray>

class QQuickWindow;

// With QUENDAL_UI_DUMP=<file> set, every 300 ms the named items a person can see (an objectName,
// visible, not fully transparent, not clipped away) go to <file> as a JSON list: name, the path
// of named ancestors, the shown rectangle in window coordinates, enabled, activeFocus, and their
// text (masked like the log; a secret field gives its echo). The player screen adds where
// playback stands. The file is replaced atomically when its content changes or it was removed,
// so a reader that deletes it gets a fresh one. Without the variable nothing runs.
class UiDump {
public:
    static void startIfWanted(QQuickWindow* window);
    static QByteArray snapshot(QQuickWindow* window);
};
