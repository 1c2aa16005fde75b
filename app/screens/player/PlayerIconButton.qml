import QtQuick
import QtQuick.Controls
import Quendal

// A round icon button of the player's top bar and transport row.
PlayerFocusBox {
    id: button
    property string icon
    property color iconColor: "white"
    property string tooltip
    property real size: 48
    width: size; height: size
    radius: size / 2

    PlayerIcon {
        anchors.centerIn: parent
        name: button.icon
        color: button.activeFocus ? AppTheme.primary : button.iconColor
        font.pixelSize: button.size * 0.5
    }
    HoverHandler { id: hover }
    ToolTip.visible: tooltip !== "" && hover.hovered
    ToolTip.text: tooltip
}
