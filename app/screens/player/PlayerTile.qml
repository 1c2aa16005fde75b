import QtQuick
import Quendal

// One tile of the player's bottom row: an icon over a short label. A running transfer shows its
// progress ring with a stop square instead of the icon.
PlayerFocusBox {
    id: tile
    property string tileId
    property string icon
    property string label
    property bool transferRunning: false
    property real progress: 0
    property bool tv: false
    readonly property color tint: activeFocus ? AppTheme.primary : "white"

    objectName: "playerTile_" + tileId
    width: Math.max(72, labelText.implicitWidth + 20)
    height: tv ? 72 : 62
    radius: 10

    Item {
        id: iconArea
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        width: 28; height: 28
        PlayerIcon {
            anchors.fill: parent
            visible: !tile.transferRunning
            name: tile.icon
            color: tile.tint
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        PlayerProgressRing {
            anchors.fill: parent
            visible: tile.transferRunning
            progress: tile.progress
            color: tile.tint
        }
    }
    Text {
        id: labelText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: iconArea.bottom
        anchors.topMargin: 4
        text: tile.label
        textFormat: Text.PlainText
        color: tile.tint
        font.family: AppTheme.fontFamily
        font.pixelSize: tile.tv ? 15 : 12
        Behavior on color { ColorAnimation { duration: 150 } }
    }
}
