import QtQuick
import Quendal

// One horizontally scrolling home row; the view follows the focused tile.
ListView {
    id: row

    readonly property int shown: count

    function forceFocusFirst() {
        currentIndex = 0
        positionViewAtBeginning()
        if (currentItem)
            currentItem.forceActiveFocus()
    }

    orientation: ListView.Horizontal
    clip: true
    keyNavigationEnabled: false
    boundsBehavior: Flickable.StopAtBounds
    highlightMoveDuration: 150
}
