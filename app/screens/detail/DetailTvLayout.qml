import QtQuick
import Quendal

// The detail page wider than 800: artwork and actions in the left panel, and on the right the
// episodes of a series or a movie's overview and cast.
Item {
    id: layout
    objectName: "tvLayout"

    required property DetailScreenState detail

    Item {
        anchors.fill: parent
        visible: layout.detail.artwork.length > 0
        TvNetworkImage {
            anchors.fill: parent
            imageUrl: layout.detail.artwork
            decodeWidth: 480
            color: "#B3000000"
        }
        Rectangle {
            anchors.fill: parent
            color: DetailPalette.tint(AppTheme.background, 0.85)
        }
    }

    Item {
        id: leftPanel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(280, Math.min(400, parent.width * 0.38))
        Flickable {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: tvButtons.top
            anchors.margins: 24
            contentHeight: leftColumn.implicitHeight
            clip: true
            Column {
                id: leftColumn
                width: parent.width
                spacing: 14
                TVFocusable {
                    objectName: "backButton"
                    x: LayoutMirroring.enabled ? parent.width - width : 0 // a column keeps its x
                    width: 44
                    height: 44
                    borderRadius: 22
                    onTap: UiHost.closeScreen()
                    // Down stays in this panel (the tag line, else Play far below); by distance
                    // alone the cast strip beside it wins.
                    Keys.onDownPressed: (event) => {
                        (warningLine.visible && warningLine.enabled ? warningLine : tvPlay).forceActiveFocus()
                        event.accepted = true
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        color: "#33FFFFFF"
                        Text {
                            anchors.centerIn: parent
                            text: AppLocale.backArrow
                            color: "white"
                            font.pixelSize: 22
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 14
                    Rectangle {
                        width: 90
                        height: 130
                        radius: 8
                        color: "#2A2A2E"
                        clip: true
                        Text {
                            anchors.centerIn: parent
                            visible: layout.detail.artwork.length === 0
                            text: "🎬"
                            font.pixelSize: 30
                        }
                        TvNetworkImage {
                            anchors.fill: parent
                            visible: layout.detail.artwork.length > 0
                            imageUrl: layout.detail.artwork
                            decodeWidth: 480
                        }
                    }
                    Column {
                        width: parent.width - 104
                        spacing: 6
                        Text {
                            objectName: "heading"
                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                            width: parent.width
                            text: BidiText.logical(layout.detail.heading)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 22
                            font.bold: true
                        }
                        DetailMetaLine {
                            detail: layout.detail
                            genreCount: 0
                            withRuntime: true
                        }
                        Text {
                            visible: text.length > 0
                            width: parent.width
                            text: BidiText.logical(layout.detail.genres.slice(0, 3).join(" / "))
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.fieldLabel
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                        DetailWarningLine {
                            id: warningLine
                            detail: layout.detail
                            width: parent.width
                        }
                    }
                }
            }
        }
        Column {
            id: tvButtons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 24
            spacing: 10
            DetailPlayButton {
                id: tvPlay
                detail: layout.detail
                width: parent.width
                buttonHeight: 40
                autofocus: true
                label: layout.detail.playLabelTv
            }
            TVFocusable {
                objectName: "removeFromHistory"
                width: parent.width
                height: 32
                borderRadius: 8
                onTap: layout.detail.removeFromHistory()
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.color: AppTheme.fieldOutline
                    Text {
                        anchors.centerIn: parent
                        text: AppStrings.tr("detail.removeHistory")
                        color: AppTheme.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                    }
                }
            }
        }
    }

    Column {
        id: rightArea
        anchors.left: leftPanel.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 24
        spacing: 14
        readonly property string content: layout.detail.episodes.length > 0 ? "episodes"
            : layout.detail.loading ? "loading" : layout.detail.loadFailed ? "failed"
            : layout.detail.isSeries ? "empty" : "movie"

        DetailSeasonSelector {
            detail: layout.detail
            width: parent.width
        }
        ListView {
            objectName: "episodeCards"
            visible: rightArea.content === "episodes"
            width: parent.width
            height: parent.height - (layout.detail.seasons.length > 0 ? 50 : 0)
            spacing: 6
            clip: true
            model: visible ? layout.detail.episodes : []
            delegate: TVFocusable {
                id: card
                required property var modelData
                required property int index
                objectName: "episodeCard" + index
                width: ListView.view.width
                height: 64
                borderRadius: 10
                tapAnywhere: false
                onTap: layout.detail.playEpisode(index)
                Rectangle {
                    width: card.width
                    height: 64
                    radius: 10
                    clip: true
                    color: card.modelData.current ? DetailPalette.tint(AppTheme.primary, 0.15) : "#1C1C20"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: card.activate() // not on the record control, which keeps its presses
                    }
                    DetailEpisodeBox {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        row: card.modelData
                    }
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 60
                        anchors.right: cardTrail.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            width: parent.width
                            text: BidiText.logical(card.modelData.title)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: card.modelData.current ? AppTheme.primary : "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                        Row {
                            spacing: 6
                            Text {
                                visible: text.length > 0
                                text: card.modelData.duration
                                textFormat: Text.PlainText
                                color: AppTheme.fieldLabel
                                font.pixelSize: 11
                            }
                            Rectangle {
                                visible: card.modelData.current
                                width: nowText.implicitWidth + 8
                                height: nowText.implicitHeight + 2
                                radius: 3
                                color: DetailPalette.red
                                Text {
                                    id: nowText
                                    anchors.centerIn: parent
                                    text: AppStrings.tr("detail.now")
                                    color: "white"
                                    font.pixelSize: 9
                                    font.bold: true
                                }
                            }
                            Text {
                                visible: !card.modelData.current && card.modelData.inProgress
                                text: " " + card.modelData.percent + "%"
                                color: AppTheme.fieldLabel
                                font.pixelSize: 11
                            }
                        }
                    }
                    Row {
                        id: cardTrail
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        DetailRecordControl {
                            detail: layout.detail
                            anchors.verticalCenter: parent.verticalCenter
                            row: card.modelData
                            index: card.index
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "▷"
                            color: card.modelData.current ? DetailPalette.red : AppTheme.primary
                            font.pixelSize: 22
                        }
                    }
                    DetailProgressStrip {
                        row: card.modelData
                    }
                }
            }
        }
        LoadingSpinner {
            visible: rightArea.content === "loading"
            running: visible
            width: 36
            height: 36
        }
        Column {
            visible: rightArea.content === "failed"
            spacing: 10
            Text {
                objectName: "loadFailedText"
                text: AppStrings.tr("detail.loadFailed")
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }
            TVFocusable {
                objectName: "retryButton"
                width: retryText.implicitWidth + 24
                height: 36
                borderRadius: 8
                onTap: layout.detail.retryLoad()
                Text {
                    id: retryText
                    anchors.centerIn: parent
                    text: "⟳  " + AppStrings.tr("detail.retry")
                    color: AppTheme.primary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
        Text {
            visible: rightArea.content === "empty"
            text: AppStrings.tr("detail.noEpisodes")
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
        }
        Flickable {
            objectName: "movieInfo"
            visible: rightArea.content === "movie"
            width: parent.width
            height: parent.height
            contentHeight: movieColumn.implicitHeight
            clip: true
            Column {
                id: movieColumn
                width: parent.width
                spacing: 14
                Text {
                    objectName: "overview"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    text: BidiText.logical(layout.detail.overview)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    lineHeight: 1.3
                }
                Text {
                    visible: text.length > 0
                    width: parent.width
                    text: BidiText.logical(layout.detail.director)
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                DetailCastRow {
                    detail: layout.detail
                    width: parent.width
                    visible: layout.detail.hasImdb && layout.detail.cast.length > 0
                }
            }
        }
    }
}
