import QtQuick
import Quendal

// The page of one series: the header, the season chips, and the episodes of the chosen season
// with their finished marks and recording controls. Pushed by the Series browser.
Rectangle {
    id: page
    objectName: "seriesDetailScreen"

    property var series
    property XtreamService service

    readonly property bool tv: TvLayout.active
    readonly property alias state: detail

    color: AppTheme.background
    focus: true

    SeriesDetailScreenState {
        id: detail
        series: page.series
        service: page.service
    }
    Component.onCompleted: detail.initState()
    Component.onDestruction: detail.dispose()

    function accent(alpha) {
        return Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, alpha)
    }

    ListView {
        id: list
        objectName: "episodeList"
        anchors.fill: parent
        clip: true
        keyNavigationEnabled: false
        model: detail.loading ? null : detail.episodes
        header: pageHeader
        footer: Item {
            width: list.width
            // The footer can come before the header.
            height: detail.loading ? Math.max(200, list.height - (list.headerItem ? list.headerItem.height : 0)) : 24
            LoadingSpinner {
                objectName: "episodeSpinner"
                anchors.centerIn: parent
                running: detail.loading
            }
        }
        delegate: EpisodeRowItem {}

        // The header grows as the seasons and the enrichment arrive; a page not yet scrolled by
        // the user stays at its top.
        property bool userScrolled: false
        onMovementStarted: userScrolled = true
        Connections {
            target: list.headerItem
            function onHeightChanged() {
                if (!list.userScrolled)
                    list.contentY = list.originY
            }
        }
    }

    Component {
        id: pageHeader
        Column {
            width: list.width
            spacing: 16

            // Backdrop, gradient, back button, cover and title block
            Item {
                width: parent.width
                height: page.tv ? 400 : 250

                Rectangle {
                    anchors.fill: parent
                    color: AppTheme.card
                }
                TvNetworkImage {
                    anchors.fill: parent
                    visible: detail.backdrop.length > 0
                    imageUrl: detail.backdrop
                    decodeWidth: 240
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: AppTheme.background }
                    }
                }
                TVFocusable {
                    objectName: "backButton"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 16
                    width: 44
                    height: 44
                    borderRadius: 22
                    onTap: UiHost.closeScreen()
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        color: "#66000000"
                        Text {
                            anchors.centerIn: parent
                            text: AppLocale.backArrow
                            color: "white"
                            font.pixelSize: 22
                        }
                    }
                }
                Row {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: page.tv ? 24 : 12
                    spacing: page.tv ? 20 : 12

                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: page.tv ? 120 : 80
                        height: page.tv ? 180 : 120
                        radius: 14
                        color: AppTheme.card
                        clip: true
                        TvNetworkImage {
                            anchors.fill: parent
                            visible: detail.cover.length > 0
                            imageUrl: detail.cover
                            decodeWidth: 240
                        }
                    }
                    Column {
                        anchors.bottom: parent.bottom
                        width: parent.width - (page.tv ? 140 : 92)
                        spacing: 6
                        Text {
                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                            objectName: "seriesTitle"
                            width: parent.width
                            text: BidiText.logical(detail.title)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: page.tv ? 30 : 20
                            font.bold: true
                        }
                        Row {
                            anchors.left: parent.left // the right in a right-to-left layout
                            visible: detail.imdbRating.length > 0
                            spacing: 8
                            Rectangle {
                                width: chipText.implicitWidth + 16
                                height: chipText.implicitHeight + 6
                                radius: 6
                                color: "#FFC107"
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: "★ " + detail.imdbRating + "/10"
                                    textFormat: Text.PlainText
                                    color: "black"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 12
                                    font.bold: true
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: detail.imdbVotes
                                textFormat: Text.PlainText
                                color: AppTheme.fieldLabel
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                        Row {
                            anchors.left: parent.left // the right in a right-to-left layout
                            visible: detail.filledStars >= 0
                            spacing: 2
                            Repeater {
                                model: 5
                                Text {
                                    required property int index
                                    text: index < detail.filledStars ? "★" : "☆"
                                    color: "#FFC107"
                                    font.pixelSize: 14
                                }
                            }
                            Text {
                                leftPadding: 6
                                text: detail.ratingText
                                textFormat: Text.PlainText
                                color: AppTheme.fieldLabel
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                            }
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                            visible: text.length > 0
                            width: parent.width
                            text: BidiText.logical(detail.genres)
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: AppTheme.primary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                        Text {
                            anchors.left: parent.left // the right in a right-to-left layout
                            visible: text.length > 0
                            text: detail.year
                            textFormat: Text.PlainText
                            color: AppTheme.fieldLabel
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
            }

            Text {
                horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                objectName: "overview"
                visible: text.length > 0
                x: page.tv ? 24 : 12
                width: parent.width - 2 * x
                text: BidiText.logical(detail.overview)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.3
            }
            Column {
                visible: detail.director.length > 0 || detail.cast.length > 0
                x: page.tv ? 24 : 12
                width: parent.width - 2 * x
                spacing: 4
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    visible: text.length > 0
                    width: parent.width
                    text: BidiText.logical(detail.director)
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    visible: text.length > 0
                    width: parent.width
                    text: BidiText.logical(detail.cast)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }

            // Season chips and the season recording
            Flickable {
                objectName: "seasonRow"
                visible: detail.seasons.length > 0
                x: page.tv ? 24 : 12
                width: parent.width - 2 * x
                height: 40
                contentWidth: Math.max(width, seasonChips.implicitWidth)
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: seasonChips
                    anchors.left: parent.left // the right in a right-to-left layout, under the back button
                    spacing: 8
                    Repeater {
                        model: detail.seasons
                        Item {
                            id: seasonChip
                            required property string modelData
                            required property int index
                            readonly property bool chosen: modelData === detail.selectedSeason
                            objectName: "season" + index
                            activeFocusOnTab: true
                            width: seasonLabel.implicitWidth + 28
                            height: 36
                            function activate() { detail.selectedSeason = seasonChip.modelData }
                            Keys.onPressed: (event) => {
                                if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
                                    event.accepted = true
                                    seasonChip.activate()
                                }
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 18
                                color: seasonChip.chosen ? page.accent(0.2) : AppTheme.surface
                                border.width: seasonChip.activeFocus ? 2 : 1
                                border.color: seasonChip.activeFocus ? "white"
                                            : seasonChip.chosen ? AppTheme.primary : AppTheme.fieldOutline
                            }
                            Text {
                                id: seasonLabel
                                anchors.centerIn: parent
                                text: BidiText.logical(seasonChip.modelData)
                                textFormat: Text.PlainText
                                color: seasonChip.chosen ? AppTheme.primary : AppTheme.onSurface
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: seasonChip.chosen ? Font.DemiBold : Font.Normal
                            }
                            TapHandler { onTapped: seasonChip.activate() }
                        }
                    }
                    TVFocusable {
                        objectName: "recordSeason"
                        width: recordSeasonRow.implicitWidth + 24
                        height: 36
                        borderRadius: 18
                        onTap: detail.recordSeason()
                        Rectangle {
                            anchors.fill: parent
                            radius: 18
                            color: AppTheme.surface
                            border.color: AppTheme.fieldOutline
                            Row {
                                id: recordSeasonRow
                                anchors.centerIn: parent
                                spacing: 6
                                Text { text: "⏺"; color: AppTheme.secondary; font.pixelSize: 14 }
                                Text {
                                    text: "Record season"
                                    color: AppTheme.onSurface
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // One episode: tap plays it with the rest of its season queued. The recording buttons sit
    // beside the row's tap areas, not inside them, so a tap on one never also plays.
    component EpisodeRowItem: Item {
        id: row
        required property int index
        required property int number
        required property string title
        required property string duration
        required property bool watched
        required property bool downloaded
        required property bool downloading
        required property real progress
        required property string progressLabel
        objectName: "episode" + index
        x: page.tv ? 24 : 12
        width: list.width - 2 * x
        height: 64
        activeFocusOnTab: true

        function activate() { detail.play(row.index) }

        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
                event.accepted = true
                row.activate()
            }
        }

        Rectangle {
            id: rowFrame
            anchors.fill: parent
            anchors.bottomMargin: 4
            radius: 10
            color: row.activeFocus ? page.accent(0.08) : "transparent"
            border.width: row.activeFocus ? 2.5 : 0
            border.color: AppTheme.primary

            MouseArea {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: trailing.left
                onClicked: row.activate()
            }
            MouseArea {
                anchors.fill: playIcon
                anchors.margins: -8
                onClicked: row.activate()
            }

            Rectangle {
                id: badge
                objectName: "episodeBadge"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 8
                color: row.watched ? page.accent(0.2) : AppTheme.surface
                Text {
                    anchors.centerIn: parent
                    text: row.watched ? "✓" : row.number
                    textFormat: Text.PlainText
                    color: row.watched ? AppTheme.primary : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                }
            }
            Column {
                anchors.left: badge.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    width: parent.width
                    text: BidiText.logical(row.title)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    width: parent.width
                    visible: row.duration.length > 0
                    text: row.duration
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            Text {
                id: playIcon
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "▶"
                color: AppTheme.primary
                font.pixelSize: 18
            }
            Row {
                id: trailing
                anchors.right: playIcon.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Text {
                    objectName: "savedMark"
                    visible: row.downloaded
                    anchors.verticalCenter: parent.verticalCenter
                    text: "✔"
                    color: "#4CAF50"
                    font.pixelSize: 20
                }
                TVFocusable {
                    objectName: "recordingButton"
                    visible: !row.downloaded && row.downloading
                    anchors.verticalCenter: parent.verticalCenter
                    width: progressRow.implicitWidth + 12
                    height: 32
                    borderRadius: 8
                    onTap: detail.openDownloadMenu(row.index)
                    Row {
                        id: progressRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.progressLabel
                            textFormat: Text.PlainText
                            color: AppTheme.primary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 11
                        }
                        Item {
                            width: 22
                            height: 22
                            anchors.verticalCenter: parent.verticalCenter
                            Canvas {
                                id: ring
                                anchors.fill: parent
                                property real value: row.progress
                                onValueChanged: requestPaint()
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.lineWidth = 2.5
                                    ctx.strokeStyle = AppTheme.primary
                                    ctx.beginPath()
                                    const end = value > 0 ? value * 2 * Math.PI : 1.2 * Math.PI
                                    ctx.arc(11, 11, 9, -Math.PI / 2, -Math.PI / 2 + end)
                                    ctx.stroke()
                                }
                                RotationAnimator on rotation {
                                    from: 0; to: 360; duration: 1000
                                    loops: Animation.Infinite
                                    running: ring.visible && ring.value <= 0
                                }
                            }
                            Rectangle {
                                anchors.centerIn: parent
                                width: 6; height: 6
                                color: AppTheme.primary
                            }
                        }
                    }
                }
                TVFocusable {
                    objectName: "recordButton"
                    visible: !row.downloaded && !row.downloading
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    borderRadius: 16
                    onTap: detail.record(row.index)
                    Text {
                        anchors.centerIn: parent
                        text: "⏺"
                        color: "#9E9E9E"
                        font.pixelSize: 18
                    }
                }
            }
        }
    }
}
