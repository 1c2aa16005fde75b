import QtQuick
import Quendal

// The number box of a row or card: a green check once watched.
Rectangle {
    property var row
    width: 36
    height: 36
    radius: 8
    color: row.watched ? DetailPalette.tint(DetailPalette.green, 0.15) : "#2A2A2E"
    Text {
        anchors.centerIn: parent
        text: parent.row.watched ? "✓" : parent.row.number
        color: parent.row.watched ? DetailPalette.green : parent.row.current ? AppTheme.primary : "#A0A0A8"
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.bold: true
    }
}
