import QtQuick
import Quendal

// The global search screen. A placeholder until search lands.
Rectangle {
    id: screen
    objectName: "searchScreen"

    property XtreamService service

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    Text {
        anchors.centerIn: parent
        text: "Search"
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 22
    }
}
