import QtQuick
import Quendal

// The common face of the settings dialogs: a title, the dialog's own content, and a row of
// buttons. A button reacts to a tap and to Select or Enter on key-down; Left and Right move along
// the row.
FocusScope {
    id: frame

    property string title
    property var buttons: []
    property int danger: -1 // the destructive button's index, drawn in the error colour
    property real contentWidth: 360
    default property alias content: body.data
    readonly property Item firstButton: buttonRow.children.length > 0 ? buttonRow.children[0] : null
    readonly property Item lastButton: buttonRepeater.count > 0 ? buttonRepeater.itemAt(buttonRepeater.count - 1)
                                                                : null

    signal buttonChosen(int index)

    width: contentWidth + 48
    height: column.implicitHeight + 48

    Rectangle {
        anchors.fill: parent
        radius: AppTheme.cornerRadius
        color: AppTheme.surface
        border.color: AppTheme.glassBorder
        MouseArea { anchors.fill: parent } // taps inside do not reach the scrim
    }

    Column {
        id: column
        x: 24
        y: 24
        width: frame.contentWidth
        spacing: 16

        Text {
            objectName: "dialogTitle"
            width: parent.width
            visible: text.length > 0
            text: BidiText.logical(frame.title)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: AppTheme.appBarTitle
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            spacing: 8
            visible: frame.buttons.length > 0
            Repeater {
                id: buttonRepeater
                model: frame.buttons
                delegate: TVFocusable {
                    id: button
                    required property string modelData
                    required property int index
                    objectName: "dialogButton_" + modelData
                    borderRadius: 8
                    onTap: frame.buttonChosen(index)
                    KeyNavigation.left: index > 0 ? buttonRepeater.itemAt(index - 1) : null
                    KeyNavigation.right: index + 1 < buttonRepeater.count ? buttonRepeater.itemAt(index + 1) : null
                    Text {
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 8
                        bottomPadding: 8
                        text: button.modelData
                        textFormat: Text.PlainText
                        color: button.index === frame.danger ? AppTheme.error
                             : button.index === frame.buttons.length - 1 ? AppTheme.primary : AppTheme.fieldLabel
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                    }
                    TapHandler { onTapped: button.tap() }
                }
            }
        }
    }
}
