import QtQuick
import Quendal

// A poster tile of the trending and popular rows: the poster (a placeholder glyph while there is
// none, a plain dark box when it fails), an optional rating badge, and the name on two lines.
TVFocusable {
    id: tile

    property string image
    property string name
    property bool hasBadge: false
    property string badge
    property string placeholderGlyph: "\uD83C\uDFAC"
    property real tileWidth: 140
    property real tileHeight: 260

    borderRadius: 10

    Item {
        width: tile.tileWidth
        height: tile.tileHeight

        Rectangle {
            id: poster
            width: parent.width
            height: parent.height - 44
            radius: 10
            color: AppTheme.card
            clip: true
            Text {
                anchors.centerIn: parent
                visible: tile.image.length === 0
                text: tile.placeholderGlyph
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: 32
                color: AppTheme.fieldHint
            }
            TvNetworkImage {
                anchors.fill: parent
                imageUrl: tile.image
            }
            Rectangle {
                objectName: "ratingBadge"
                visible: tile.hasBadge
                x: 6
                y: 6
                width: badgeRow.implicitWidth + 10
                height: 20
                radius: 6
                color: "#B3000000"
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 3
                    Text {
                        text: "\u2605"
                        textFormat: Text.PlainText
                        color: "#FFC107"
                        font.pixelSize: 12
                    }
                    Text {
                        text: tile.badge
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
            }
        }
        Text {
            anchors.top: poster.bottom
            anchors.topMargin: 4
            width: parent.width
            text: BidiText.logical(tile.name)
            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        MouseArea {
            anchors.fill: parent
            onClicked: tile.tap()
        }
    }
}
