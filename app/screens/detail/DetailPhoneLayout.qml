import QtQuick
import Quendal

// The detail page 800 wide or narrower: one scrolling column, the hero artwork on top, then the
// play button, the overview, the cast and a series' episodes.
Flickable {
    id: layout
    objectName: "phoneLayout"

    required property DetailScreenState detail

    contentHeight: phoneColumn.implicitHeight
    boundsBehavior: Flickable.DragOverBounds
    clip: true
    Column {
        id: phoneColumn
        width: parent.width
        spacing: 14

        Item {
            objectName: "hero"
            width: parent.width
            height: 320
            Rectangle {
                anchors.fill: parent
                color: "#1C1C20"
            }
            TvNetworkImage {
                anchors.fill: parent
                visible: layout.detail.artwork.length > 0
                imageUrl: layout.detail.artwork
                decodeWidth: 480
                color: "#4D000000"
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: AppTheme.background }
                }
            }
            TVFocusable {
                objectName: "closeButton"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 12
                width: 40
                height: 40
                borderRadius: 20
                onTap: UiHost.closeScreen()
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: "#66000000"
                    Text {
                        anchors.centerIn: parent
                        text: "✕"
                        color: "white"
                        font.pixelSize: 18
                    }
                }
            }
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                spacing: 6
                Text {
                    objectName: "heading"
                    width: parent.width
                    text: BidiText.logical(layout.detail.heading)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 24
                    font.bold: true
                }
                DetailMetaLine {
                    detail: layout.detail
                }
                DetailWarningLine {
                    detail: layout.detail
                    width: parent.width
                }
            }
        }

        DetailPlayButton {
            detail: layout.detail
            x: 16
            width: parent.width - 32
            label: layout.detail.playLabelPhone
        }

        Text {
            objectName: "overview"
            visible: text.length > 0
            x: 16
            width: parent.width - 32
            text: BidiText.logical(layout.detail.overview)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.3
        }
        Text {
            visible: text.length > 0
            x: 16
            width: parent.width - 32
            text: BidiText.logical(layout.detail.director)
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        DetailCastRow {
            detail: layout.detail
            x: 16
            width: parent.width - 32
        }

        Item {
            visible: layout.detail.seasons.length > 0
            x: 16
            width: parent.width - 32
            height: 36
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: AppStrings.tr("detail.episodes")
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.bold: true
            }
            TVFocusable {
                objectName: "recordSeason"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: recordSeasonRow.implicitWidth + 20
                height: 32
                borderRadius: 16
                onTap: layout.detail.recordSeason()
                Rectangle {
                    width: parent.width
                    height: 32
                    radius: 16
                    color: "transparent"
                    border.color: AppTheme.fieldOutline
                    Row {
                        id: recordSeasonRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            radius: 5
                            color: DetailPalette.red
                        }
                        Text {
                            text: AppStrings.tr("detail.recordSeason")
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
        DetailSeasonSelector {
            detail: layout.detail
            x: 16
            width: parent.width - 32
        }
        Repeater {
            model: layout.detail.episodes
            Rectangle {
                id: phoneRow
                required property var modelData
                required property int index
                objectName: "episodeRow" + index
                x: 16
                width: phoneColumn.width - 32
                height: 60
                radius: 10
                clip: true
                color: modelData.current ? DetailPalette.tint(AppTheme.primary, 0.10) : "#1C1C20"
                border.width: modelData.current ? 1 : 0
                border.color: DetailPalette.tint(AppTheme.primary, 0.4)
                // Under the record control, which keeps its presses (a tap handler here
                // would see those too and play as well).
                MouseArea {
                    anchors.fill: parent
                    onClicked: layout.detail.playEpisode(phoneRow.index)
                }
                DetailEpisodeBox {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    row: phoneRow.modelData
                }
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 60
                    anchors.right: phoneTrail.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: BidiText.logical(phoneRow.modelData.title)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: phoneRow.modelData.current ? AppTheme.primary : "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
                Row {
                    id: phoneTrail
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    DetailRecordControl {
                        detail: layout.detail
                        anchors.verticalCenter: parent.verticalCenter
                        row: phoneRow.modelData
                        index: phoneRow.index
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: phoneRow.modelData.current ? "▶" : "▷"
                        color: phoneRow.modelData.current ? DetailPalette.red : AppTheme.primary
                        font.pixelSize: 22
                    }
                }
                DetailProgressStrip {
                    row: phoneRow.modelData
                }
            }
        }
        LoadingSpinner {
            objectName: "detailSpinner"
            visible: layout.detail.loading
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
        }
        Item {
            width: 1
            height: 40
        }
    }
}
