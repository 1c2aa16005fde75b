import QtQuick
import Quendal

// The snack bar of the moment, at the foot of the window; UiHost decides what shows and for how long.
Rectangle {
    id: bar
    objectName: "snackBar"

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 32
    width: Math.min(label.implicitWidth + 48, (parent ? parent.width : 600) - 48)
    height: label.implicitHeight + 28
    radius: 8
    color: "#F0303046"
    visible: opacity > 0
    opacity: UiHost.snackVisible ? 1 : 0

    Behavior on opacity { NumberAnimation { duration: 150 } }

    Text {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        text: UiHost.snackText
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
