import QtQuick
import Quendal

// The Movies tab of the home shell. A placeholder until its browser lands.
Rectangle {
    id: screen
    objectName: "vodScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    color: AppTheme.background

    Text {
        anchors.centerIn: parent
        text: AppStrings.tr("nav.movies")
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
    }
}
