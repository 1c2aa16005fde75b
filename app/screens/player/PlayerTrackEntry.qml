import QtQuick
import Quendal

// One entry of the audio or subtitle list: a check-circle and the label, in the accent colour
// when it is the engine's current track.
Rectangle {
    id: entry

    property string label
    property bool current: false
    property bool highlighted: false
    property bool tv: true

    signal chosen()

    objectName: "playerTrackEntry"
    height: tv ? 52 : 40
    radius: 10
    color: highlighted ? "#3300E5FF" : "transparent"
    border.color: highlighted ? AppTheme.primary : "transparent"
    border.width: highlighted ? 2 : 0

    Rectangle {
        id: mark
        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
        width: 22; height: 22; radius: 11
        color: entry.current ? AppTheme.primary : "transparent"
        border.color: entry.current ? AppTheme.primary : "#99FFFFFF"
        border.width: 2
        Text {
            anchors.centerIn: parent
            visible: entry.current
            text: "\u2713"
            color: AppTheme.onPrimary
            font.pixelSize: 14
            font.bold: true
        }
    }
    Text {
        anchors { left: mark.right; leftMargin: 14; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        text: entry.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
        color: entry.current ? AppTheme.primary : "#E0E0EA"
        font.family: AppTheme.fontFamily
        font.pixelSize: entry.tv ? 17 : 15
        font.weight: entry.current ? Font.DemiBold : Font.Normal
    }
    TapHandler { onTapped: entry.chosen() }
}
