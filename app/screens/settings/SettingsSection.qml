import QtQuick
import Quendal

// One section of the settings screen: its heading in the accent colour, a small gap, then one
// rounded card stacking the section's rows.
Column {
    id: section

    property string title
    default property alias rows: card.data

    width: parent ? parent.width : 0
    spacing: 10

    Text {
        objectName: "sectionHeading"
        width: parent.width
        visible: text.length > 0
        text: BidiText.logical(section.title)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: AppTheme.primary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
    }

    Rectangle {
        width: parent.width
        height: card.height + 8
        radius: 14
        color: AppTheme.card
        border.color: AppTheme.glassBorder
        border.width: 1

        Column {
            id: card
            y: 4
            width: parent.width
        }
    }
}
