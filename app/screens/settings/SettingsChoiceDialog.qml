import QtQuick
import Quendal

// A titled list of options; the current one is drawn in the accent colour (the callers that mark
// it in the text add "  (current)"), with a radio mark when `radios` is set, and an option may
// carry a line of description. Finishes with the index chosen. Up and Down move; Select, Enter
// and Return choose on key-down (a held key chooses once).
FocusScope {
    id: dialog
    objectName: "settingsChoiceDialog"

    property string title
    property var options: []
    property int current: -1 // the option matching the stored value, -1 when none does
    property bool radios: false
    property var descriptions: []
    property int danger: -1 // an option drawn in the error colour (a destructive action)

    signal finished(var result)

    width: Math.min(descriptions.length > 0 ? 560 : 420, (parent ? parent.width : 420) - 48)
    height: Math.min(heading.height + list.contentHeight + 64, (parent ? parent.height : 640) - 48)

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
        height: text.length > 0 ? implicitHeight : 0
        text: BidiText.logical(dialog.title)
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
            if (TvKeys.isActivation(event.key)) {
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

            readonly property string description: dialog.descriptions[index] || ""

            objectName: "choice" + index
            width: ListView.view.width
            height: description.length > 0 ? 60 : 48
            radius: 8
            color: highlighted ? "#1FFFFFFF" : "transparent"
            border.color: highlighted ? AppTheme.primary : "transparent"
            border.width: highlighted ? 1.5 : 0

            Rectangle {
                id: radio
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.radios
                width: 18
                height: 18
                radius: 9
                color: "transparent"
                border.color: option.marked ? AppTheme.primary : AppTheme.fieldLabel
                border.width: 2
                Rectangle {
                    anchors.centerIn: parent
                    visible: option.marked
                    width: 8
                    height: 8
                    radius: 4
                    color: AppTheme.primary
                }
            }
            Column {
                anchors { left: dialog.radios ? radio.right : parent.left; right: parent.right }
                anchors.leftMargin: dialog.radios ? 12 : 16
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: option.modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: option.index === dialog.danger ? AppTheme.error
                         : option.marked ? AppTheme.primary : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: option.marked && dialog.radios ? Font.DemiBold : Font.Normal
                }
                Text {
                    width: parent.width
                    visible: text.length > 0
                    text: BidiText.logical(option.description)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            TapHandler { onTapped: dialog.choose(option.index) }
        }
    }
}
