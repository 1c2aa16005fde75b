import QtQuick
import Quendal

// The detail page of one movie or series: artwork, metadata, cast, content warnings, and for a
// series its seasons with progress and recordings. Phone layout up to 800 pixels wide, TV above.
Rectangle {
    id: page
    objectName: "detailScreen"

    property string title
    property string streamUrl
    property string cover
    property double resumePositionMs: 0
    property double seriesId: 0
    property string rawName
    property XtreamService service

    readonly property bool tv: TvLayout.active
    readonly property alias state: detail
    readonly property color red: "#E50914"
    readonly property color cyan: AppTheme.primary
    readonly property color green: "#00E676"

    color: AppTheme.background
    focus: true

    DetailScreenState {
        id: detail
        title: page.title
        streamUrl: page.streamUrl
        cover: page.cover
        resumePositionMs: page.resumePositionMs
        seriesId: page.seriesId
        rawName: page.rawName
        service: page.service
    }
    Component.onCompleted: detail.initState()
    Component.onDestruction: detail.dispose()

    function tint(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: page.tv ? tvLayout : phoneLayout
    }

    // ---- shared pieces ----

    component MetaLine: Row {
        property int genreCount: 2
        property string genreJoin: ", "
        property bool withRuntime: false
        spacing: 10
        visible: detail.hasImdb
        Text {
            visible: detail.ratingStr.length > 0
            text: "★ " + detail.ratingStr
            textFormat: Text.PlainText
            color: "#FFC107"
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.bold: true
        }
        Text {
            visible: text.length > 0
            text: detail.yearStr
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Text {
            visible: parent.withRuntime && text.length > 0
            text: detail.runtimeStr
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Text {
            visible: parent.genreCount === 2 && text.length > 0
            text: detail.genres.slice(0, 2).join(", ")
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }

    // The tag line; activatable only when a rating is known.
    component WarningLine: TVFocusable {
        id: line
        readonly property bool activatable: detail.warnings.activatable === true
        objectName: "warningLine"
        visible: detail.warnings.kind !== "none"
        activeFocusOnTab: activatable
        enabled: activatable
        borderRadius: 6
        implicitHeight: tags.implicitHeight
        onTap: if (activatable) detail.showFullAdvisory()
        ContentWarningTags {
            id: tags
            width: line.width
            warnings: detail.warnings
        }
    }

    component PlayButton: TVFocusable {
        id: playButton
        property string label
        property int buttonHeight: 48
        objectName: "playButton"
        implicitHeight: buttonHeight
        borderRadius: 8
        onTap: detail.playContinue()
        Rectangle {
            width: playButton.width
            height: playButton.buttonHeight
            radius: 8
            color: page.red
            Text {
                anchors.centerIn: parent
                text: "▶  " + playButton.label
                textFormat: Text.PlainText
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
        }
    }

    component CastRow: Column {
        spacing: 8
        visible: detail.cast.length > 0
        Text {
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
            model: detail.cast
            delegate: TVFocusable {
                id: castCard
                required property var modelData
                required property int index
                objectName: "castCard" + index
                width: 76
                height: 132
                borderRadius: 10
                onTap: detail.showActorMovies(modelData.name)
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
                        text: castCard.modelData.name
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
                        text: castCard.modelData.character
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

    component SeasonSelector: ListView {
        objectName: "seasonSelector"
        height: 36
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        visible: detail.seasons.length > 0
        model: detail.seasons
        delegate: TVFocusable {
            id: chip
            required property string modelData
            required property int index
            readonly property bool chosen: modelData === detail.selectedSeason
            objectName: "seasonChip" + index
            width: chipLabel.implicitWidth + 28
            height: 36
            borderRadius: 18
            onTap: detail.selectedSeason = modelData
            Rectangle {
                width: chip.width
                height: 36
                radius: 18
                color: chip.chosen ? page.cyan : "#2A2A2E"
                border.width: chip.activeFocus ? 2 : 0
                border.color: "white"
                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: chip.modelData
                    textFormat: Text.PlainText
                    color: chip.chosen ? "#101014" : "#A0A0A8"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.bold: chip.chosen
                }
            }
        }
    }

    // The number box of a row or card: a green check once watched.
    component EpisodeBox: Rectangle {
        property var row
        width: 36
        height: 36
        radius: 8
        color: row.watched ? page.tint(page.green, 0.15) : "#2A2A2E"
        Text {
            anchors.centerIn: parent
            text: parent.row.watched ? "✓" : parent.row.number
            color: parent.row.watched ? page.green : parent.row.current ? page.cyan : "#A0A0A8"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.bold: true
        }
    }

    // Saved, recording (opens the menu) or the record dot.
    component RecordControl: Item {
        id: control
        property var row
        property int index
        implicitWidth: row.saved ? 26 : row.recording ? recordingRow.implicitWidth + 6 : 30
        implicitHeight: 30
        // Takes the press on a control, so the row or card under it does not play as well (the
        // control's own tap handler still sees it); the saved mark is no control.
        MouseArea {
            anchors.fill: parent
            enabled: !control.row.saved
        }
        Text {
            visible: control.row.saved
            anchors.centerIn: parent
            text: "✔"
            color: page.green
            font.pixelSize: 18
        }
        TVFocusable {
            objectName: "recordingControl" + control.index
            visible: !control.row.saved && control.row.recording
            anchors.fill: parent
            borderRadius: 15
            onTap: detail.openDownloadMenu(control.index)
            Row {
                id: recordingRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.row.recLabel
                    textFormat: Text.PlainText
                    color: page.cyan
                    font.pixelSize: 11
                }
                Item {
                    width: 22
                    height: 22
                    LoadingSpinner {
                        anchors.fill: parent
                        thickness: 2
                        running: control.row.recording && control.row.recFraction <= 0
                        visible: running
                    }
                    Rectangle {
                        // the known fraction as a filling ring
                        anchors.fill: parent
                        visible: control.row.recFraction > 0
                        radius: 11
                        color: "transparent"
                        border.width: 2
                        border.color: page.tint(page.cyan, 0.3 + 0.7 * control.row.recFraction)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 6
                        height: 6
                        radius: 3
                        color: page.cyan
                    }
                }
            }
        }
        TVFocusable {
            objectName: "recordButton" + control.index
            visible: !control.row.saved && !control.row.recording
            anchors.fill: parent
            borderRadius: 15
            onTap: detail.recordEpisode(control.index)
            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                color: "#8E8E93"
            }
        }
    }

    component ProgressStrip: Rectangle {
        property var row
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        visible: row.inProgress || row.current
        width: parent.width * row.fraction
        height: 3
        color: page.red
    }

    // ---- phone ----

    Component {
        id: phoneLayout
        Flickable {
            objectName: "phoneLayout"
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
                        visible: detail.artwork.length > 0
                        imageUrl: detail.artwork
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
                            text: detail.heading
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 24
                            font.bold: true
                        }
                        MetaLine {}
                        WarningLine {
                            width: parent.width
                        }
                    }
                }

                PlayButton {
                    x: 16
                    width: parent.width - 32
                    label: detail.playLabelPhone
                }

                Text {
                    objectName: "overview"
                    visible: text.length > 0
                    x: 16
                    width: parent.width - 32
                    text: detail.overview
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
                    text: detail.director
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                CastRow {
                    x: 16
                    width: parent.width - 32
                }

                Item {
                    visible: detail.seasons.length > 0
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
                        onTap: detail.recordSeason()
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
                                    color: page.red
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
                SeasonSelector {
                    x: 16
                    width: parent.width - 32
                }
                Repeater {
                    model: detail.episodes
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
                        color: modelData.current ? page.tint(page.cyan, 0.10) : "#1C1C20"
                        border.width: modelData.current ? 1 : 0
                        border.color: page.tint(page.cyan, 0.4)
                        // Under the record control, which keeps its presses (a tap handler here
                        // would see those too and play as well).
                        MouseArea {
                            anchors.fill: parent
                            onClicked: detail.playEpisode(phoneRow.index)
                        }
                        EpisodeBox {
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
                            text: phoneRow.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: phoneRow.modelData.current ? page.cyan : "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                        Row {
                            id: phoneTrail
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            RecordControl {
                                anchors.verticalCenter: parent.verticalCenter
                                row: phoneRow.modelData
                                index: phoneRow.index
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: phoneRow.modelData.current ? "▶" : "▷"
                                color: phoneRow.modelData.current ? page.red : page.cyan
                                font.pixelSize: 22
                            }
                        }
                        ProgressStrip {
                            row: phoneRow.modelData
                        }
                    }
                }
                LoadingSpinner {
                    objectName: "detailSpinner"
                    visible: detail.loading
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
    }

    // ---- TV ----

    Component {
        id: tvLayout
        Item {
            objectName: "tvLayout"
            Item {
                anchors.fill: parent
                visible: detail.artwork.length > 0
                TvNetworkImage {
                    anchors.fill: parent
                    imageUrl: detail.artwork
                    decodeWidth: 480
                    color: "#B3000000"
                }
                Rectangle {
                    anchors.fill: parent
                    color: page.tint(AppTheme.background, 0.85)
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
                            width: 44
                            height: 44
                            borderRadius: 22
                            onTap: UiHost.closeScreen()
                            Rectangle {
                                anchors.fill: parent
                                radius: 22
                                color: "#33FFFFFF"
                                Text {
                                    anchors.centerIn: parent
                                    text: page.LayoutMirroring.enabled ? "→" : "←"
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
                                    visible: detail.artwork.length === 0
                                    text: "🎬"
                                    font.pixelSize: 30
                                }
                                TvNetworkImage {
                                    anchors.fill: parent
                                    visible: detail.artwork.length > 0
                                    imageUrl: detail.artwork
                                    decodeWidth: 480
                                }
                            }
                            Column {
                                width: parent.width - 104
                                spacing: 6
                                Text {
                                    objectName: "heading"
                                    width: parent.width
                                    text: detail.heading
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: "white"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 22
                                    font.bold: true
                                }
                                MetaLine {
                                    genreCount: 0
                                    withRuntime: true
                                }
                                Text {
                                    visible: text.length > 0
                                    width: parent.width
                                    text: detail.genres.slice(0, 3).join(" / ")
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: AppTheme.fieldLabel
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                }
                                WarningLine {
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
                    PlayButton {
                        width: parent.width
                        buttonHeight: 40
                        autofocus: true
                        label: detail.playLabelTv
                    }
                    TVFocusable {
                        objectName: "removeFromHistory"
                        width: parent.width
                        height: 32
                        borderRadius: 8
                        onTap: detail.removeFromHistory()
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
                readonly property string content: detail.episodes.length > 0 ? "episodes"
                    : detail.loading ? "loading" : detail.loadFailed ? "failed"
                    : detail.isSeries ? "empty" : "movie"

                SeasonSelector {
                    width: parent.width
                }
                ListView {
                    objectName: "episodeCards"
                    visible: rightArea.content === "episodes"
                    width: parent.width
                    height: parent.height - (detail.seasons.length > 0 ? 50 : 0)
                    spacing: 6
                    clip: true
                    model: visible ? detail.episodes : []
                    delegate: TVFocusable {
                        id: card
                        required property var modelData
                        required property int index
                        objectName: "episodeCard" + index
                        width: ListView.view.width
                        height: 64
                        borderRadius: 10
                        tapAnywhere: false
                        onTap: detail.playEpisode(index)
                        Rectangle {
                            width: card.width
                            height: 64
                            radius: 10
                            clip: true
                            color: card.modelData.current ? page.tint(page.cyan, 0.15) : "#1C1C20"
                            MouseArea {
                                anchors.fill: parent
                                onClicked: card.activate() // not on the record control, which keeps its presses
                            }
                            EpisodeBox {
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
                                    text: card.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: card.modelData.current ? page.cyan : "white"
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
                                        color: page.red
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
                                RecordControl {
                                    anchors.verticalCenter: parent.verticalCenter
                                    row: card.modelData
                                    index: card.index
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "▷"
                                    color: card.modelData.current ? page.red : page.cyan
                                    font.pixelSize: 22
                                }
                            }
                            ProgressStrip {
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
                        onTap: detail.retryLoad()
                        Text {
                            id: retryText
                            anchors.centerIn: parent
                            text: "⟳  " + AppStrings.tr("detail.retry")
                            color: page.cyan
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
                            text: detail.overview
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
                            text: detail.director
                            textFormat: Text.PlainText
                            color: AppTheme.fieldLabel
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                        CastRow {
                            width: parent.width
                            visible: detail.hasImdb && detail.cast.length > 0
                        }
                    }
                }
            }
        }
    }
}
