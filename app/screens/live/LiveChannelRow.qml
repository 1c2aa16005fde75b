import QtQuick
import Quendal

// One row of the Live browser's phone list: logo, name, the programme on air, heart and play mark.
FocusScope {
    id: row

    required property int index
    required property var model
    required property LiveScreenState browser
    required property ListView view
    property var streamId: model.streamId

    objectName: "channel_" + index
    height: 56

    Component.onCompleted: browser.setNowShown(streamId, true)
    Component.onDestruction: browser.setNowShown(streamId, false)

    TVFocusable {
        focus: true
        anchors.fill: parent
        borderRadius: 6
        onActiveFocusChanged: if (activeFocus) row.browser.focusedIndex = row.index
        onTap: row.browser.playStream(row.index)

        Rectangle {
            anchors.fill: parent
            color: row.index % 2 === 1 ? Qt.darker(AppTheme.background, 1.3) : "transparent"

            TvNetworkImage {
                id: logo
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                imageUrl: row.model.icon
                fit: Image.PreserveAspectFit
                decodeWidth: 240
                errorWidget: Component { TvGlyph {} }
            }
            TvGlyph {
                anchors.fill: logo
                visible: row.model.icon.length === 0
            }

            Column {
                anchors.left: logo.right
                anchors.leftMargin: 10
                anchors.right: marks.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: BidiText.logical(row.model.name)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
                Text {
                    width: parent.width
                    visible: row.model.nowTitle.length > 0
                    text: "Now: " + BidiText.logical(row.model.nowTitle)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
            }

            Row {
                id: marks
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                FavoriteHeart {
                    anchors.verticalCenter: parent.verticalCenter
                    on: row.model.favorite
                    onToggled: row.browser.toggleFavorite(row.index)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▶"
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                }
            }
        }
    }
}
