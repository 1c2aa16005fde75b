import QtQuick
import Quendal

// The catalogue's movies with one actor, as a sheet from the bottom: finishes with the index of
// the movie chosen. It opens at 70 % of the window and can be dragged up to 92 %.
Rectangle {
    id: sheet
    objectName: "actorSheet"

    property string heading
    property var tiles: []
    signal finished(var result)

    readonly property real full: parent ? parent.height : 600
    property real share: 0.7

    width: parent ? parent.width : 800
    height: full * share
    radius: 16
    color: AppTheme.surface
    focus: true

    Component.onCompleted: Qt.callLater(() => {
        if (!sheet.parent)
            return
        sheet.anchors.centerIn = undefined
        sheet.anchors.bottom = sheet.parent.bottom
        sheet.anchors.horizontalCenter = sheet.parent.horizontalCenter
    })

    Item {
        id: header
        width: parent.width
        height: 52
        DragHandler {
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            property real startShare: 0.7
            onActiveChanged: if (active) startShare = sheet.share
            onTranslationChanged: sheet.share = Math.max(0.7, Math.min(0.92,
                                      startShare - translation.y / Math.max(1, sheet.full)))
        }
        Text {
            objectName: "actorSheetHeading"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: BidiText.logical(sheet.heading)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
        TVFocusable {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            borderRadius: 16
            onTap: sheet.finished(undefined)
            Text {
                width: 32
                height: 32
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "\u2715"
                color: AppTheme.fieldLabel
                font.pixelSize: 16
            }
        }
    }

    GridView {
        id: grid
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        clip: true
        readonly property int columns: Math.max(1, Math.ceil((width + 12) / (130 + 12)))
        cellWidth: width / columns
        cellHeight: (cellWidth - 12) / 0.62 + 12
        model: sheet.tiles
        delegate: TVFocusable {
            id: tile
            required property var modelData
            required property int index
            objectName: "actorTile" + index
            autofocus: index === 0
            width: grid.cellWidth - 12
            height: grid.cellHeight - 12
            borderRadius: 8
            onTap: sheet.finished(index)
            Column {
                width: tile.width
                spacing: 4
                Rectangle {
                    width: tile.width
                    height: tile.height - 36
                    radius: 8
                    color: "#2A2A2E"
                    clip: true
                    TvNetworkImage {
                        anchors.fill: parent
                        visible: tile.modelData.poster.length > 0
                        imageUrl: tile.modelData.poster
                        decodeWidth: 260
                    }
                }
                Text {
                    width: tile.width
                    text: BidiText.logical(tile.modelData.name)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
}
