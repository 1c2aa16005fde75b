import QtQuick
import Quendal

// The favourite mark of a channel: a filled red heart or an outline; pointer taps only.
Text {
    id: heart
    property bool on: false
    signal toggled()

    objectName: "heart"
    text: on ? "♥" : "♡"
    textFormat: Text.PlainText
    color: on ? "#E53935" : AppTheme.fieldHint
    font.family: AppTheme.fontFamily
    font.pixelSize: 20

    // A MouseArea takes the press, so the tile under it does not play.
    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        onClicked: heart.toggled()
    }
}
