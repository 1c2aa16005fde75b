import QtQuick
import Quendal

// One continue-watching card: the darkened cover, a pointer-only menu button, the series name
// with its episode tag and time left, and the progress bar.
TVFocusable {
    id: card

    property string image
    property string name
    property bool hasBadge: false
    property string badge
    property string caption
    property real progress: 0
    property real tileWidth: 320
    property real tileHeight: 180
    signal menuRequested()

    borderRadius: 12

    Rectangle {
        width: card.tileWidth
        height: card.tileHeight
        radius: 12
        color: "#1A1F2B"
        clip: true

        TvNetworkImage {
            anchors.fill: parent
            visible: card.image.length > 0
            imageUrl: card.image
            color: "#66000000"
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.35; color: "transparent" }
                GradientStop { position: 1.0; color: "#E6000000" }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.tap()
        }

        // Pointer only: the watch menu.
        Rectangle {
            objectName: "cardMenuButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 28
            height: 28
            radius: 14
            color: "#80000000"
            Text {
                anchors.centerIn: parent
                text: "\u22EE"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 18
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: card.menuRequested()
            }
        }

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            anchors.bottomMargin: 14
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 34
                radius: 17
                color: "#33FFFFFF"
                border.color: "#80FFFFFF"
                Text {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    text: "\u25B6"
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 14
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 44
                spacing: 4
                Text {
                    objectName: "cardName"
                    width: parent.width
                    text: BidiText.logical(card.name)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: card.tileHeight < 160 ? 13 : 15
                    font.bold: true
                }
                Row {
                    spacing: 8
                    Rectangle {
                        objectName: "episodeTag"
                        visible: card.hasBadge
                        width: tagText.implicitWidth + 10
                        height: 18
                        radius: 4
                        color: "#E53935"
                        Text {
                            id: tagText
                            anchors.centerIn: parent
                            text: card.badge
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 11
                            font.bold: true
                        }
                    }
                    Text {
                        visible: text.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: BidiText.logical(card.caption)
                        textFormat: Text.PlainText
                        color: "#CCFFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 11
                    }
                }
            }
        }

        Rectangle {
            objectName: "progressBar"
            visible: card.progress > 0
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: parent.width * Math.min(1, card.progress)
            height: 4
            color: "#E53935"
        }
    }
}
