import QtQuick
import Quendal

// A button of the PIN prompt: acts on a tap and on key-down of Select, Enter and Return.
Rectangle {
    id: button

    property string label
    property bool filled: false

    signal activated()

    width: text.implicitWidth + 32
    height: text.implicitHeight + 20
    radius: 8
    color: filled ? AppTheme.primary : "transparent"
    border.color: activeFocus ? AppTheme.onSurface : AppTheme.primary
    border.width: activeFocus ? 2.5 : 1
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Select)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            button.activated()
    }

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: button.filled ? AppTheme.onPrimary : AppTheme.primary
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.activated()
    }
}
