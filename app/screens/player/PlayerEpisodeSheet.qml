import QtQuick
import Quendal

// The player's queue as a bottom sheet: the playing entry marked, the others numbered; finishes
// with the index chosen. Up and Down move; Select, Enter and Return choose on key-down.
FocusScope {
    id: sheet
    objectName: "playerEpisodeSheet"

    property var titles: []
    property int current: 0

    signal finished(var result)

    // Filling the dialog host's frame, so the panel can sit at its bottom edge.
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600

    function choose(index) {
        if (index >= 0 && index < titles.length)
            finished(index)
    }

    Rectangle {
        id: panel
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.min(list.contentHeight + 32, sheet.height * 0.75)
        radius: 18
        color: AppTheme.surface
        border.color: AppTheme.glassBorder
        MouseArea { anchors.fill: parent }

        ListView {
            id: list
            objectName: "playerEpisodeList"
            anchors { fill: parent; margins: 16 }
            clip: true
            focus: true
            model: sheet.titles
            currentIndex: sheet.current
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Component.onCompleted: positionViewAtIndex(currentIndex, ListView.Center)

            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                if (TvKeys.isActivation(event.key)) {
                    event.accepted = true
                    sheet.choose(currentIndex)
                }
            }

            delegate: Rectangle {
                id: row
                required property int index
                required property string modelData
                readonly property bool playing: index === sheet.current
                readonly property bool highlighted: ListView.isCurrentItem && list.activeFocus

                objectName: "playerEpisode" + index
                width: ListView.view.width
                height: 52
                radius: 10
                color: highlighted ? "#3300E5FF" : "transparent"
                border.color: highlighted ? AppTheme.primary : "transparent"
                border.width: highlighted ? 2 : 0

                Item {
                    id: lead
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    width: 32; height: 32
                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        visible: row.playing
                        color: AppTheme.primary
                        Text {
                            anchors.centerIn: parent
                            anchors.horizontalCenterOffset: 1
                            text: "\u25B6"
                            color: AppTheme.onPrimary
                            font.pixelSize: 14
                        }
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !row.playing
                        text: row.index + 1
                        color: "#9A9AB0"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                    }
                }
                Text {
                    anchors { left: lead.right; leftMargin: 14; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    text: BidiText.logical(row.modelData)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: row.playing ? AppTheme.primary : "#E0E0EA"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: row.playing ? Font.DemiBold : Font.Normal
                }
                TapHandler { onTapped: sheet.choose(row.index) }
            }
        }
    }
}
