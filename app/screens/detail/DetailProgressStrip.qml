import QtQuick
import Quendal

// The watched part of an episode along the bottom of its row or card.
Rectangle {
    property var row
    anchors.left: parent.left
    anchors.bottom: parent.bottom
    visible: row.inProgress || row.current
    width: parent.width * row.fraction
    height: 3
    color: DetailPalette.red
}
