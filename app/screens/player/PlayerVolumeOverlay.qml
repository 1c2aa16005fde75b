import QtQuick
import Quendal

// The large volume indicator of a vertical drag on the video.
Rectangle {
    id: overlay
    objectName: "playerVolumeOverlay"
    required property PlayerScreenState session
    width: 64; height: 240
    radius: 16
    color: "#b3000000"

    PlayerIcon {
        id: icon
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
        name: overlay.session.overlay.volumeIcon
    }
    Rectangle {
        id: bar
        anchors { top: icon.bottom; bottom: number.top; horizontalCenter: parent.horizontalCenter; margins: 10 }
        width: 8; radius: 4
        color: "#44ffffff"
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width; radius: 4
            height: parent.height * Math.max(0, Math.min(1, overlay.session.overlay.volume / 100))
            color: AppTheme.primary
        }
    }
    Text {
        id: number
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; bottomMargin: 10 }
        text: Math.round(overlay.session.overlay.volume)
        color: "white"
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
    }
}
