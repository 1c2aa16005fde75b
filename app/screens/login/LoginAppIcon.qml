import QtQuick
import Quendal

// The app icon tile of the login screen: a live-TV symbol on the accent.
Rectangle {
    property real size: 72

    width: size
    height: size
    radius: size * 0.25
    gradient: Gradient {
        GradientStop { position: 0; color: AppTheme.primary }
        GradientStop { position: 1; color: AppTheme.secondary }
    }

    Text {
        anchors.centerIn: parent
        text: "📺"
        font.family: "Noto Color Emoji"
        font.pixelSize: parent.size * 0.5
    }
}
