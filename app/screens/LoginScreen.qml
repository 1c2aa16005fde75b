import QtQuick
import Quendal

// The first-run and add-playlist screen. A placeholder until the login screen lands: it shows
// where the user will add a playlist.
Rectangle {
    id: screen
    objectName: "loginScreen"

    property IPTVAppState appState
    property bool addMode: false

    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quendal"
            textFormat: Text.PlainText
            color: AppTheme.primary
            font.family: AppTheme.fontFamily
            font.pixelSize: 40
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Add a playlist to start watching."
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
        }
    }
}
