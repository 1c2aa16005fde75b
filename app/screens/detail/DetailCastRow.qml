import QtQuick
import Quendal

// The cast strip: a card per actor; a card opens the actor's other movies.
Column {
    id: castRow
    required property DetailScreenState detail
    spacing: 8
    visible: castRow.detail.cast.length > 0
    Text {
        width: parent.width // so that Arabic aligns it to the right, as the strip below
        text: AppStrings.tr("detail.cast")
        color: "white"
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.bold: true
    }
    ListView {
        objectName: "castRow"
        width: parent.width
        height: 132
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: castRow.detail.cast
        delegate: TVFocusable {
            id: castCard
            required property var modelData
            required property int index
            objectName: "castCard" + index
            width: 76
            height: 132
            borderRadius: 10
            onTap: castRow.detail.showActorMovies(modelData.name)
            Column {
                width: 76
                spacing: 4
                Rectangle {
                    x: 4
                    width: 68
                    height: 68
                    radius: 34
                    color: "#2A2A2E"
                    clip: true
                    Text {
                        // the placeholder of a missing or failed picture
                        anchors.centerIn: parent
                        text: "👤"
                        color: "#8E8E93"
                        font.pixelSize: 30
                    }
                    TvNetworkImage {
                        anchors.fill: parent
                        visible: castCard.modelData.picture.length > 0 && status === Image.Ready
                        imageUrl: castCard.modelData.picture
                        decodeWidth: 160
                    }
                }
                Text {
                    width: 76
                    text: BidiText.logical(castCard.modelData.name)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
                Text {
                    width: 76
                    visible: text.length > 0
                    text: BidiText.logical(castCard.modelData.character)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 10
                }
            }
        }
    }
}
