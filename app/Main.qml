import QtQuick
import QtQuick.Controls
import Quendal

// The root view. Until the start-up sequence has something to show, a spinner on the theme's dark.
Rectangle {
    id: root
    color: AppTheme.background

    BusyIndicator {
        anchors.centerIn: parent
        running: true
        palette.dark: AppTheme.primary
    }
}
