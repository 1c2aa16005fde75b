import QtQuick
import Quendal

// A titled list of options; the current one reads "  (current)" and is drawn in the accent
// colour. Finishes with the index chosen. Up and Down move; Select, Enter and Return choose on
// key-down (a held key chooses once).
FocusScope {
    id: dialog
    objectName: "settingsChoiceDialog"

    property string title
    property var options: []
    property int current: -1 // the option matching the stored value, -1 when none does

    signal finished(var result)

    width: Math.min(420, (parent ? parent.width : 420) - 48)
    height: Math.min(heading.implicitHeight + list.contentHeight + 64, (parent ? parent.height : 640) - 48)

    function choose(index) {
        if (index >= 0 && index < options.length)
            finished(index)
    }

    Rectangle {
        anchors.fill: parent
        radius: AppTheme.cornerRadius
        color: AppTheme.surface
        border.color: AppTheme.glassBorder
        MouseArea { anchors.fill: parent } // taps inside do not reach the scrim
    }

    Text {
        id: heading
        anchors { top: parent.top; left: parent.left; right: parent.right; margins: 24 }
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: AppTheme.appBarTitle
        font.family: AppTheme.fontFamily
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    ListView {
        id: list
        objectName: "choiceList"
        anchors { top: heading.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        clip: true
        focus: true
        model: dialog.options
        currentIndex: Math.max(0, dialog.current)
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Select || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    dialog.choose(currentIndex)
            }
        }

        delegate: Rectangle {
            id: option
            required property int index
            required property string modelData
            readonly property bool marked: index === dialog.current
            readonly property bool highlighted: ListView.isCurrentItem && list.activeFocus

            objectName: "choice" + index
            width: ListView.view.width
            height: 48
            radius: 8
            color: highlighted ? "#1FFFFFFF" : "transparent"
            border.color: highlighted ? AppTheme.primary : "transparent"
            border.width: highlighted ? 1.5 : 0

            Text {
                anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16 }
                anchors.verticalCenter: parent.verticalCenter
                text: option.modelData
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: option.marked ? AppTheme.primary : AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }
            TapHandler { onTapped: dialog.choose(option.index) }
        }
    }
}
