import QtQuick
import Quendal

// The card that offers the last live channel again for a few seconds; its close icon is
// pointer only.
TVFocusable {
    id: card

    property string channelName
    property real cardWidth: 600
    signal closeRequested()

    borderRadius: 12

    Rectangle {
        width: card.cardWidth
        height: 64
        radius: 12
        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
        border.color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.5)

        MouseArea {
            anchors.fill: parent
            onClicked: card.tap()
        }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25B6"
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: 22
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: "Resume Channel"
                    textFormat: Text.PlainText
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
                Text {
                    width: card.cardWidth - 120
                    text: BidiText.logical(card.channelName)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                }
            }
        }
        Text {
            objectName: "resumeClose"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            textFormat: Text.PlainText
            color: AppTheme.fieldHint
            font.pixelSize: 18
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: card.closeRequested()
            }
        }
    }
}
