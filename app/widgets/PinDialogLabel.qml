import QtQuick
import Quendal

// The face of a PIN prompt button: outlined, or filled for the main action.
Rectangle {
    property alias text: label.text
    property bool filled: false

    width: label.implicitWidth + 32
    height: label.implicitHeight + 20
    radius: 8
    color: filled ? AppTheme.primary : "transparent"
    border.color: AppTheme.primary
    border.width: 1

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: parent.filled ? AppTheme.onPrimary : AppTheme.primary
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        font.bold: true
    }
}
