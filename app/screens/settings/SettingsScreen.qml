import QtQuick
import Quendal

// The settings screen. A placeholder until the settings land; it is handed the account, the
// account check's answer and the app root (for logout and playlist switches).
Rectangle {
    id: screen
    objectName: "settingsScreen"

    property XtreamService service
    property IPTVAppState appState
    property var userInfo

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    Text {
        anchors.centerIn: parent
        text: "Settings"
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 22
    }
}
