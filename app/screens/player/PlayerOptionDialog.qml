import QtQuick
import Quendal

// A titled list of options with radio marks over the player (sleep timer, display mode); finishes
// with the index chosen. Up and Down move; Select, Enter and Return choose on key-down.
FocusScope {
    id: dialog
    objectName: "playerOptionDialog"

    property string title
    property var options: []
    property int current: 0

    signal finished(var result)

    width: Math.min(380, (parent ? parent.width : 380) - 48)
    height: Math.min(heading.implicitHeight + list.contentHeight + 56, (parent ? parent.height : 640) - 48)

    function choose(index) {
        if (index >= 0 && index < options.length)
            finished(index)
    }

    Rectangle {
        anchors.fill: parent
        radius: AppTheme.cornerRadius
        color: "#E6000000"
        border.color: AppTheme.glassBorder
        MouseArea { anchors.fill: parent } // taps inside do not reach the scrim
    }

    Text {
        id: heading
        anchors { top: parent.top; left: parent.left; right: parent.right; margins: 20 }
        text: BidiText.logical(dialog.title)
        color: AppTheme.appBarTitle
        font.family: AppTheme.fontFamily
        font.pixelSize: 20
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignLeft
    }

    ListView {
        id: list
        objectName: "playerOptionList"
        anchors { top: heading.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 12 }
        clip: true
        focus: true
        model: dialog.options
        currentIndex: dialog.current
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Component.onCompleted: positionViewAtIndex(currentIndex, ListView.Contain)

        Keys.onPressed: (event) => {
            if (event.isAutoRepeat)
                return
            if (TvKeys.isActivation(event.key)) {
                event.accepted = true
                dialog.choose(currentIndex)
            }
        }

        delegate: Rectangle {
            id: row
            required property int index
            required property string modelData
            readonly property bool marked: index === dialog.current
            readonly property bool highlighted: ListView.isCurrentItem && list.activeFocus

            objectName: "playerOption" + index
            width: ListView.view.width
            height: 48
            radius: 10
            color: highlighted ? "#3300E5FF" : "transparent"
            border.color: highlighted ? AppTheme.primary : "transparent"
            border.width: highlighted ? 2 : 0

            Row {
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                spacing: 14
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20; radius: 10
                    color: "transparent"
                    border.color: row.marked ? AppTheme.primary : "#99FFFFFF"
                    border.width: 2
                    Rectangle {
                        anchors.centerIn: parent
                        visible: row.marked
                        width: 10; height: 10; radius: 5
                        color: AppTheme.primary
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData
                    color: row.marked ? AppTheme.primary : "#E0E0EA"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: row.marked ? Font.DemiBold : Font.Normal
                }
            }
            TapHandler { onTapped: dialog.choose(row.index) }
        }
    }
}
