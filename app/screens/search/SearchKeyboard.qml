import QtQuick
import Quendal

// The TV layout's on-screen keyboard: letters, digits, space, backspace and clear. Enter right
// after hardware typing is left to the screen, so it is not taken as a press of the focused key.
Flickable {
    id: board

    required property SearchScreenState search
    readonly property Item firstKey: keys.count > 0 ? keys.itemAt(0) : null

    contentHeight: column.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    component Key: TVFocusable {
        id: key
        property string label
        property string glyph
        property int keyWidth: 42
        width: keyWidth
        height: 42
        borderRadius: 8
        ignoreEnter: function() { return board.search.typingPhysically() }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: key.activeFocus ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.3)
                                   : AppTheme.glassFill
            border.color: AppTheme.glassBorder
            Text {
                anchors.centerIn: parent
                text: key.glyph.length > 0 ? key.glyph : key.label
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: key.glyph.length > 0 ? 20 : 17
                font.weight: Font.DemiBold
            }
        }
    }

    Column {
        id: column
        width: board.width
        spacing: 14

        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                id: keys
                model: ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
                        "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"]
                delegate: Key {
                    required property string modelData
                    objectName: "key_" + modelData
                    label: modelData
                    onTap: board.search.appendText(modelData.toLowerCase())
                }
            }
        }

        Row {
            spacing: 6
            Key {
                objectName: "key_space"
                keyWidth: 100
                glyph: "␣"
                onTap: board.search.appendText(" ")
            }
            Key {
                objectName: "key_backspace"
                keyWidth: 100
                glyph: "⌫"
                onTap: board.search.backspace()
            }
            Key {
                objectName: "key_clear"
                keyWidth: 90
                glyph: "⊗"
                onTap: board.search.clearText()
            }
        }

        Text {
            width: parent.width
            text: "Tip: you can also type with a connected keyboard."
            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.fieldHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }
}
