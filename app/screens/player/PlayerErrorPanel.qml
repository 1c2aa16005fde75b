import QtQuick
import Quendal

// The card of a failed playback: the message, Retry (focused first) and Back.
Rectangle {
    id: panel
    objectName: "playerErrorPanel"
    required property PlayerScreenState session
    implicitWidth: 480
    implicitHeight: col.implicitHeight + 48
    radius: 16
    color: "#f0202020"

    Component.onCompleted: retry.forceActiveFocus()

    Column {
        id: col
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 12
        PlayerIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; color: "#ef5350"; font.pixelSize: 40 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Playback Error"
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "playerErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.session.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: "#ddffffff"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            PlayerFocusBox {
                id: retry
                objectName: "playerRetry"
                width: 120; height: 44
                radius: 22
                onActivated: panel.session.retry()
                Rectangle { anchors.fill: parent; anchors.margins: 3; radius: 20; color: AppTheme.primary }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    PlayerIcon { name: "refresh"; font.pixelSize: 18; color: AppTheme.onPrimary }
                    Text { text: "Retry"; color: AppTheme.onPrimary; font.family: AppTheme.fontFamily; font.pixelSize: 15 }
                }
            }
            PlayerFocusBox {
                objectName: "playerErrorBack"
                width: 120; height: 44
                radius: 22
                onActivated: panel.session.exitPlayer()
                Rectangle { anchors.fill: parent; anchors.margins: 3; radius: 20; color: "#33ffffff" }
                Text { anchors.centerIn: parent; text: "Back"; color: "white"; font.family: AppTheme.fontFamily; font.pixelSize: 15 }
            }
        }
    }
}
