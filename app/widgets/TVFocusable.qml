import QtQuick
import Qt5Compat.GraphicalEffects
import Quendal

// The focusable wrapper of every interactive element of a TV screen. Select, Return and the
// keypad's Enter act on key-down exactly as a tap; repeats and key releases are left to the
// handlers above (the root's activation and arrow bindings). The focused element shows the ring.
Item {
    id: root

    // The element shown inside the ring.
    default property alias child: content.data
    property bool autofocus: false
    property real borderRadius: 14
    // A function (or a plain bool): while it answers true, Enter is left unhandled.
    property var ignoreEnter: null
    // False for an element with controls of its own inside: it then takes its taps itself,
    // where they miss those controls (a tap anywhere in it would run both actions).
    property bool tapAnywhere: true
    readonly property bool focused: activeFocus

    signal tap()

    activeFocusOnTab: true
    implicitWidth: content.childrenRect.width
    implicitHeight: content.childrenRect.height

    // The activate action: what the root's activation keys and the phone remote's "ok" run.
    function activate() {
        root.tap()
    }

    function enterIgnored() {
        return typeof ignoreEnter === "function" ? Boolean(ignoreEnter()) : Boolean(ignoreEnter)
    }

    Keys.onPressed: (event) => {
        event.accepted = false
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Select || (TvKeys.isEnter(event.key) && !enterIgnored())) {
            event.accepted = true
            root.tap()
        }
    }
    Keys.onReleased: (event) => { event.accepted = false }

    Component.onCompleted: if (autofocus) forceActiveFocus()

    // The glow sits under the element (a transparent element lets it show through, as a shadow
    // would); the border is drawn over it so no element can hide it.
    RectangularGlow {
        objectName: "focusGlow"
        anchors.fill: parent
        anchors.margins: -AppTheme.glow.spread
        glowRadius: AppTheme.glow.blur
        spread: 0
        cornerRadius: root.borderRadius + glowRadius
        color: AppTheme.glow.color
        opacity: root.activeFocus ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Item {
        id: content
        anchors.fill: parent
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: root.borderRadius
        color: "transparent"
        border.width: root.activeFocus ? 2.5 : 0
        border.color: root.activeFocus ? AppTheme.primary : "transparent"
        visible: border.width > 0
        Behavior on border.width { NumberAnimation { duration: 150 } }
        Behavior on border.color { ColorAnimation { duration: 150 } }
    }

    TapHandler {
        enabled: root.tapAnywhere
        // Nothing here uses long presses: without this, a busy frame between a click's press and
        // its release turns the click into a long press and the tap is lost.
        longPressThreshold: 3600
        onTapped: root.activate()
    }
}
