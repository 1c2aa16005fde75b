import QtQuick
import Quendal

// One tile of the Live browser's grid: logo, name, the programme on air and the favourite heart.
// The arrows move within the grid by index, so rows scrolled out of view are reached too.
FocusScope {
    id: cell

    required property int index
    required property var model
    required property LiveScreenState browser
    required property GridView view
    required property Item owner

    readonly property int columns: 5
    readonly property bool highlighted: index === browser.focusedIndex
    readonly property bool mirrored: LayoutMirroring.enabled
    property var streamId: model.streamId

    objectName: "channel_" + index

    Component.onCompleted: browser.setNowShown(streamId, true)
    Component.onDestruction: browser.setNowShown(streamId, false)

    function moveTo(target) {
        owner.focusRow(view, target)
    }

    Keys.onPressed: (event) => {
        const count = view.count
        if (TvKeys.isStart(event.key, mirrored)) {
            if (index % columns === 0)
                owner.focusFirstCategory()
            else
                moveTo(index - 1)
        } else if (TvKeys.isEnd(event.key, mirrored)) {
            if (index % columns !== columns - 1 && index + 1 < count)
                moveTo(index + 1)
        } else if (event.key === Qt.Key_Up) {
            if (index >= columns)
                moveTo(index - columns)
            else
                FocusNavigator.move(tile, FocusNavigator.Up)
        } else if (event.key === Qt.Key_Down) {
            if (index + columns < count)
                moveTo(index + columns)
            else if (index - index % columns + columns < count)
                moveTo(count - 1)
        } else {
            return
        }
        event.accepted = true
    }

    TVFocusable {
        focus: true
        id: tile
        objectName: "tile"
        anchors.fill: parent
        anchors.margins: 6
        borderRadius: 10
        onActiveFocusChanged: if (activeFocus) cell.browser.focusedIndex = cell.index
        onTap: cell.browser.playStream(cell.index)

        Rectangle {
            objectName: "tileFrame"
            anchors.fill: parent
            radius: 10
            color: AppTheme.card
            border.width: cell.highlighted ? 2 : 1
            border.color: cell.highlighted ? AppTheme.primary : "#2A2F3A"

            TvNetworkImage {
                id: logo
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 12
                width: parent.width * 0.6
                height: parent.height * 0.45
                imageUrl: cell.model.icon
                fit: Image.PreserveAspectFit
                decodeWidth: 240
                errorWidget: Component { TvGlyph {} }
            }
            TvGlyph {
                anchors.fill: logo
                visible: cell.model.icon.length === 0
            }

            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: logo.bottom
                anchors.margins: 8
                spacing: 2
                Text {
                    objectName: "tileName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: BidiText.logical(cell.model.name)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: cell.highlighted ? AppTheme.primary : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "tileNow"
                    width: parent.width
                    visible: text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: BidiText.logical(cell.model.nowTitle)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
            }

            FavoriteHeart {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                on: cell.model.favorite
                onToggled: cell.browser.toggleFavorite(cell.index)
            }
        }
    }
}
