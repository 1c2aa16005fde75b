import QtQuick
import Quendal

// The Series tab of the home shell. A placeholder until its browser lands.
Rectangle {
    id: screen
    objectName: "seriesScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    color: AppTheme.background

    Text {
        anchors.centerIn: parent
        text: AppStrings.tr("nav.series")
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
    }
}
