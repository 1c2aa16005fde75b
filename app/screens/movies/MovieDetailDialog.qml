import QtQuick
import Qt5Compat.GraphicalEffects
import Quendal

// One movie over the browser's grid: poster, title, tags, languages, ratings, warnings, synopsis,
// director and cast, with Play and Record. Finishes with "play" for Play; back and Escape are
// the dialog host's.
FocusScope {
    id: dialog
    objectName: "movieDetailDialog"

    property var stream: ({})
    property bool isTv: true
    property real posterWidth: 120
    property real posterHeight: 180
    property string url
    property XtreamService service
    readonly property alias detail: detailState

    signal finished(var result)

    readonly property real screenWidth: parent ? parent.width : 1280
    readonly property real screenHeight: parent ? parent.height : 720
    readonly property color accent: AppTheme.primary
    readonly property color green: "#00E676"

    width: Math.min(isTv ? 760 : 460, screenWidth - 2 * (isTv ? 80 : 16))
    height: Math.min(body.implicitHeight + actions.implicitHeight + 64, screenHeight * 0.86, screenHeight - 48)
    // While the saved-content screen is open above the dialog, the dialog and its scrim step aside.
    onParentChanged: if (parent) parent.visible = Qt.binding(() => !detailState.covered)

    MovieDetailDialogState {
        id: detailState
        stream: dialog.stream
        url: dialog.url
        service: dialog.service
        onCoveredChanged: if (!covered) playButton.forceActiveFocus()
    }
    Component.onCompleted: {
        detailState.initState()
        if (isTv)
            playButton.forceActiveFocus()
    }
    Component.onDestruction: detailState.dispose()

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: AppTheme.surface
        border.color: AppTheme.glassBorder
    }

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actions.top
        anchors.margins: 24
        anchors.bottomMargin: 16
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: scroller.width
            spacing: 16

            Row {
                spacing: 16
                width: parent.width

                Rectangle {
                    id: posterBox
                    objectName: "detailPoster"
                    width: dialog.posterWidth
                    height: dialog.posterHeight
                    radius: 14
                    color: "#1A1A33"
                    // Clipping cuts square corners; the mask rounds the image with its box.
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: posterBox.width; height: posterBox.height; radius: posterBox.radius }
                    }
                    TvNetworkImage {
                        id: posterImage
                        anchors.fill: parent
                        imageUrl: detailState.posterUrl
                        decodeWidth: 240
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: posterImage.status !== Image.Ready
                        text: "🎬"
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 32
                    }
                }

                Column {
                    width: parent.width - dialog.posterWidth - parent.spacing
                    spacing: 8

                    Text {
                        horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                        objectName: "detailTitle"
                        width: parent.width
                        text: BidiText.logical(detailState.title)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: AppTheme.appBarTitle
                        font.family: AppTheme.fontFamily
                        font.pixelSize: dialog.isTv ? 24 : 18
                        font.weight: Font.DemiBold
                    }
                    Rectangle {
                        objectName: "certBadge"
                        visible: detailState.certification.length > 0
                        width: certText.implicitWidth + 12
                        height: certText.implicitHeight + 6
                        radius: 4
                        color: Qt.rgba(detailState.certColor.r, detailState.certColor.g, detailState.certColor.b, 0.18)
                        border.color: Qt.rgba(detailState.certColor.r, detailState.certColor.g, detailState.certColor.b, 0.7)
                        Text {
                            id: certText
                            anchors.centerIn: parent
                            text: detailState.certification
                            textFormat: Text.PlainText
                            color: detailState.certColor
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 6
                        visible: detailState.versionChips.length > 0
                        Repeater {
                            model: detailState.versionChips
                            Rectangle {
                                required property string modelData
                                objectName: "versionChip"
                                width: chipText.implicitWidth + 12
                                height: chipText.implicitHeight + 6
                                radius: 4
                                color: Qt.rgba(dialog.accent.r, dialog.accent.g, dialog.accent.b, 0.15)
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    textFormat: Text.PlainText
                                    color: dialog.accent
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                        objectName: "languagesLine"
                        width: parent.width
                        visible: text.length > 0
                        text: detailState.probingLanguages ? "Checking audio & subtitle languages…" : detailState.languagesText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: !detailState.probingLanguages && detailState.languagesEnglish ? dialog.green : AppTheme.fieldLabel
                        font.pixelSize: 13
                    }
                    Loader {
                        objectName: "ratings"
                        active: detailState.ratings.kind !== "none"
                        sourceComponent: detailState.ratings.kind === "imdb" ? imdbRating : starRating
                    }
                    Flow {
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: detailState.facts
                            Text {
                                required property string modelData
                                text: modelData
                                textFormat: Text.PlainText
                                color: AppTheme.fieldLabel
                                font.pixelSize: 13
                            }
                        }
                    }
                    ContentWarningTags {
                        width: parent.width
                        warnings: detailState.warnings
                        onChipTapped: (index) => detailState.showWarningDetail(index)
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                visible: detailState.overview.length > 0
                Text {
                    text: "Synopsis"
                    textFormat: Text.PlainText
                    color: AppTheme.appBarTitle
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    objectName: "overview"
                    width: parent.width
                    text: BidiText.logical(detailState.overview)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 10
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.pixelSize: 14
                }
            }
            Text {
                horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                objectName: "director"
                width: parent.width
                visible: detailState.director.length > 0
                text: AppStrings.tr("detail.director", { name: BidiText.logical(detailState.director) })
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.fieldLabel
                font.pixelSize: 14
            }
            Column {
                width: parent.width
                spacing: 8
                visible: detailState.cast.length > 0
                Text {
                    text: AppStrings.tr("detail.cast")
                    textFormat: Text.PlainText
                    color: AppTheme.appBarTitle
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                ListView {
                    objectName: "castList"
                    width: parent.width
                    height: 130
                    orientation: ListView.Horizontal
                    spacing: 12
                    clip: true
                    interactive: true
                    model: detailState.cast
                    delegate: Column {
                        required property var modelData
                        width: 80
                        spacing: 4
                        Rectangle {
                            id: photoBox
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 68
                            height: 68
                            radius: 34
                            color: "#1A1A33"
                            layer.enabled: true
                            layer.effect: OpacityMask {
                                maskSource: Rectangle { width: 68; height: 68; radius: 34 }
                            }
                            TvNetworkImage {
                                id: photo
                                anchors.fill: parent
                                imageUrl: parent.parent.modelData.profileUrl
                                decodeWidth: 80
                            }
                            Text {
                                anchors.centerIn: parent
                                visible: photo.status !== Image.Ready
                                text: "👤"
                                textFormat: Text.PlainText
                                font.family: "Noto Color Emoji"
                                font.pixelSize: 26
                            }
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: BidiText.logical(parent.modelData.name)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.pixelSize: 11
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            visible: text.length > 0
                            text: BidiText.logical(parent.modelData.character)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.fieldHint
                            font.pixelSize: 10
                        }
                    }
                }
            }
        }
    }

    // Play, Record and the recording bar stay in view under the scrolling part, so the button
    // that holds focus is always on screen.
    Column {
        id: actions
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        spacing: 12

        Row {
            width: parent.width
            spacing: 12

            TVFocusable {
                id: playButton
                objectName: "playButton"
                width: (parent.width - parent.spacing) / 2
                height: 48
                borderRadius: 10
                KeyNavigation.right: recordButton
                onTap: dialog.finished("play")
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: dialog.accent
                    Text {
                        anchors.centerIn: parent
                        text: "▶  " + AppStrings.tr("detail.play")
                        textFormat: Text.PlainText
                        color: AppTheme.onPrimary
                        font.pixelSize: 16
                        font.bold: true
                    }
                }
            }
            TVFocusable {
                id: recordButton
                objectName: "recordButton"
                readonly property string recordState: detailState.recordState
                readonly property color tint: recordState === "saved" ? dialog.green : dialog.accent
                width: (parent.width - parent.spacing) / 2
                height: 48
                borderRadius: 10
                enabled: recordState !== "saved"
                KeyNavigation.left: playButton
                onTap: detailState.recordAction()
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: "transparent"
                    border.width: 1.5
                    border.color: recordButton.tint
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: recordButton.recordState !== "recording"
                            text: recordButton.recordState === "saved" ? "✔"
                                : recordButton.recordState === "paused" ? "▶" : "●"
                            textFormat: Text.PlainText
                            color: recordButton.tint
                            font.pixelSize: 16
                        }
                        // The ring shows the share received; it spins while nothing is known yet.
                        Item {
                            objectName: "recordRing"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            visible: recordButton.recordState === "recording"
                            Canvas {
                                id: ring
                                anchors.fill: parent
                                readonly property real progress: detailState.downloadProgress
                                readonly property real shown: progress > 0 ? Math.min(progress, 1) : 0.25
                                readonly property color tint: recordButton.tint
                                onShownChanged: requestPaint()
                                onTintChanged: requestPaint()
                                onProgressChanged: if (progress > 0) rotation = 0
                                onPaint: {
                                    const ctx = getContext("2d")
                                    const r = width / 2 - 2
                                    ctx.reset()
                                    ctx.lineWidth = 2
                                    ctx.strokeStyle = Qt.rgba(tint.r, tint.g, tint.b, 0.25)
                                    ctx.beginPath()
                                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                                    ctx.stroke()
                                    ctx.strokeStyle = tint
                                    ctx.beginPath()
                                    ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * shown)
                                    ctx.stroke()
                                }
                                RotationAnimation on rotation {
                                    running: ring.visible && ring.progress <= 0
                                    from: 0; to: 360; duration: 1200; loops: Animation.Infinite
                                }
                            }
                            Rectangle {
                                anchors.centerIn: parent
                                width: 6
                                height: 6
                                radius: 3
                                color: dialog.accent
                            }
                        }
                        Text {
                            objectName: "recordLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: detailState.recordLabel
                            textFormat: Text.PlainText
                            color: recordButton.tint
                            font.pixelSize: 16
                            font.bold: true
                        }
                    }
                }
            }
        }

        Row {
            objectName: "recordingStatusBar"
            width: parent.width
            spacing: 8
            visible: detailState.statusBarShown
            Text {
                id: infoIcon
                anchors.verticalCenter: parent.verticalCenter
                text: "ⓘ"
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.pixelSize: 14
            }
            Text {
                objectName: "downloadMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - infoIcon.width - manageButton.width - 2 * parent.spacing
                text: detailState.downloadMessage
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.fieldLabel
                font.pixelSize: 13
            }
            TVFocusable {
                id: manageButton
                objectName: "manageRecordings"
                width: manageText.implicitWidth + 16
                height: 32
                borderRadius: 6
                onTap: detailState.manageRecordings()
                Text {
                    id: manageText
                    anchors.centerIn: parent
                    text: "☰  Manage recordings"
                    textFormat: Text.PlainText
                    color: dialog.accent
                    font.pixelSize: 13
                }
            }
        }
    }

    Component {
        id: imdbRating
        Row {
            spacing: 8
            Rectangle {
                width: imdbText.implicitWidth + 14
                height: imdbText.implicitHeight + 6
                radius: 4
                color: "#F5C518"
                Text {
                    id: imdbText
                    anchors.centerIn: parent
                    text: "★ " + detailState.ratings.value + "/10"
                    textFormat: Text.PlainText
                    color: "black"
                    font.pixelSize: 13
                    font.bold: true
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: detailState.ratings.votes
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.pixelSize: 12
            }
        }
    }
    Component {
        id: starRating
        Text {
            text: "★".repeat(detailState.ratings.stars) + "☆".repeat(5 - detailState.ratings.stars)
                  + "  " + detailState.ratings.value
            textFormat: Text.PlainText
            color: "#FFC107"
            font.pixelSize: 14
        }
    }
}
