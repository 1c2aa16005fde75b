pragma Singleton
import QtQuick

// The colours the detail page's pieces share besides the theme's, and the translucent tints made
// from them. It imports no module of the app: a singleton that did would form an import cycle.
QtObject {
    readonly property color red: "#E50914"
    readonly property color green: "#00E676"

    function tint(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }
}
