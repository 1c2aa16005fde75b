import QtQuick
import Quendal

// A type or content chip of the search screen: a pill that is drawn brighter when selected.
TVFocusable {
    id: chip

    property string label
    property bool selected: false
    property bool tv: true

    borderRadius: height / 2
    width: pill.width
    height: pill.height

    Rectangle {
        id: pill
        width: text.implicitWidth + (chip.tv ? 32 : 24)
        height: chip.tv ? 38 : 32
        radius: height / 2
        color: chip.selected ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.25)
                             : AppTheme.glassFill
        border.color: chip.selected ? AppTheme.primary : AppTheme.glassBorder
        Text {
            id: text
            anchors.centerIn: parent
            text: chip.label
            textFormat: Text.PlainText
            color: chip.selected ? AppTheme.onSurface : AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: chip.tv ? 15 : 13
            font.weight: chip.selected ? Font.DemiBold : Font.Normal
        }
    }
}
