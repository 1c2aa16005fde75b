import QtQuick
import Quendal

// The red play (or continue) button.
TVFocusable {
    id: playButton
    required property DetailScreenState detail
    property string label
    property int buttonHeight: 48
    objectName: "playButton"
    implicitHeight: buttonHeight
    borderRadius: 8
    onTap: playButton.detail.playContinue()
    Rectangle {
        width: playButton.width
        height: playButton.buttonHeight
        radius: 8
        color: DetailPalette.red
        Text {
            anchors.centerIn: parent
            text: "▶  " + playButton.label
            textFormat: Text.PlainText
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.bold: true
        }
    }
}
