import QtQuick
import Quendal

// A small tile of the favourites and live rows: a 28-pixel logo (or its fallback glyph) and the
// name on at most two lines.
TVFocusable {
    id: tile

    property string image
    property string name
    property string fallbackGlyph: "\uD83D\uDCFA"
    property real tileWidth: 150
    property real tileHeight: 80

    borderRadius: 10

    Rectangle {
        width: tile.tileWidth
        height: tile.tileHeight
        radius: 10
        color: AppTheme.card
        border.color: AppTheme.glassBorder

        // Anchored, not placed: right to left, the logo and the name swap sides.
        Item {
            id: logo
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            width: 28
            height: 28
            Text {
                anchors.centerIn: parent
                visible: net.status !== Image.Ready
                text: tile.fallbackGlyph
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: 20
                color: AppTheme.fieldHint
            }
            TvNetworkImage {
                id: net
                anchors.fill: parent
                imageUrl: tile.image
                fit: Image.PreserveAspectFit
            }
        }
        Text {
            objectName: "tileName"
            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
            anchors.left: logo.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: BidiText.logical(tile.name)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: tile.tileHeight < 70 ? 11 : 13
        }
        MouseArea {
            anchors.fill: parent
            onClicked: tile.tap()
        }
    }
}
