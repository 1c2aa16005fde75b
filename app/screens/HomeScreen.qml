import QtQuick
import Quendal

// The home shell, made anew for every catalogue service. A placeholder until the home shell lands:
// it names the playlist in use and offers to log out of it.
Rectangle {
    id: screen
    objectName: "homeScreen"

    property IPTVAppState appState
    property XtreamService service
    property string playlistName

    color: AppTheme.background
    focus: true

    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select)) {
            appState.logout()
            event.accepted = true
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.playlistName
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 28
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: logoutLabel.implicitWidth + 48
            height: logoutLabel.implicitHeight + 24
            radius: 8
            color: "transparent"
            border.color: AppTheme.primary
            border.width: screen.activeFocus ? 2.5 : 1

            Text {
                id: logoutLabel
                anchors.centerIn: parent
                text: "Log out"
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: screen.appState.logout()
            }
        }
    }
}
