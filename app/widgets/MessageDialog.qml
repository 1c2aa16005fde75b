import QtQuick
import Quendal

// A title, a text and a row of buttons; finishes with the index of the button chosen. The arrow
// keys move between the buttons, Select/Enter/Return act on key-down like a tap.
Rectangle {
    id: dialog

    property string title
    property string text
    property var buttons: []
    // The index of a destructive action's button, drawn in the error colour; -1 for none. The
    // highlight starts on the last button, or on the first when the last is destructive.
    property int danger: -1
    property int current: danger >= 0 && danger === buttons.length - 1 ? 0 : buttons.length - 1

    signal finished(var result)

    width: Math.min(520, (parent ? parent.width : 520) - 48)
    height: column.implicitHeight + 48
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    function choose(index) {
        if (index >= 0 && index < buttons.length)
            finished(index)
    }

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat && TvKeys.isActivation(event.key))
            return
        const step = TvKeys.lineStep(event.key, LayoutMirroring.enabled)
        if (step !== 0)
            current = Math.max(0, Math.min(buttons.length - 1, current + step))
        else if (TvKeys.isActivation(event.key))
            choose(current)
        else
            return
        event.accepted = true
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            width: parent.width
            text: BidiText.logical(dialog.title)
            textFormat: Text.PlainText
            visible: text.length > 0
            color: AppTheme.appBarTitle
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: dialog.text
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 12

            Repeater {
                model: dialog.buttons

                Rectangle {
                    required property int index
                    required property string modelData
                    readonly property bool highlighted: index === dialog.current
                    readonly property color tint: index === dialog.danger ? AppTheme.error : AppTheme.primary

                    objectName: "dialogButton" + index
                    width: label.implicitWidth + 32
                    height: label.implicitHeight + 20
                    radius: 8
                    color: highlighted ? tint : "transparent"
                    border.color: tint
                    border.width: highlighted ? 2.5 : 1

                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        color: parent.highlighted ? AppTheme.onPrimary : parent.tint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.choose(parent.index)
                    }
                }
            }
        }
    }
}
