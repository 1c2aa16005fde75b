import QtQuick
import Qt5Compat.GraphicalEffects
import Quendal

// A focusable box of the player: Select or Enter on key-down runs it and is consumed, every other
// key goes on to the player's key map and to focus movement. Focused, it shows the 2 px ring.
Item {
    id: box

    default property alias content: inner.data
    property real radius: 12
    property bool enabled_: true
    readonly property bool focused: activeFocus

    signal activated()

    activeFocusOnTab: enabled_
    opacity: enabled_ ? 1 : 0.4

    function activate() {
        if (enabled_)
            box.activated()
    }

    Keys.onPressed: (event) => {
        event.accepted = false
        if (event.isAutoRepeat)
            return
        if (TvKeys.isActivation(event.key)) {
            event.accepted = true
            box.activate()
        }
    }

    RectangularGlow {
        anchors.fill: parent
        glowRadius: AppTheme.glow.blur
        cornerRadius: box.radius + glowRadius
        color: AppTheme.glow.color
        opacity: box.activeFocus ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    Rectangle {
        anchors.fill: parent
        radius: box.radius
        color: box.activeFocus ? "#33ffffff" : "transparent"
        border.width: box.activeFocus ? 2 : 0
        border.color: AppTheme.primary
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    Item {
        id: inner
        anchors.fill: parent
    }
    // The exclusive grab keeps the tap from the picture behind, which would hide the controls.
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: box.activate() }
}
