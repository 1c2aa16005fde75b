import QtQuick
import Quendal

// The Guide tab of the home shell. A placeholder until its browser lands.
Rectangle {
    id: screen
    objectName: "epgScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    color: AppTheme.background

    Text {
        anchors.centerIn: parent
        text: AppStrings.tr("nav.guide")
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
    }
}
