import QtQuick
import Quendal

// The saved-content screen. A placeholder until the download manager's screens land.
Rectangle {
    id: screen
    objectName: "downloadsScreen"

    // Hands its account to the player when a saved item is played.
    property XtreamService service

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    Text {
        anchors.centerIn: parent
        text: "Recordings"
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
    }
}
