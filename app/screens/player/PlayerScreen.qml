import QtQuick
import Quendal

// The player: the video with its subtitles, then the volume overlay, the next-episode card, the
// loading indicator, the error panel and the controls, bottom to top. Keys go first to the focused
// control, then to the player's key map (which consumes only Escape and back), then to focus movement.
Rectangle {
    id: screen
    objectName: "playerScreen"

    property string title
    property string url
    property var playlist: []
    property int startIndex: 0
    property string icon
    property int startPositionMs: 0
    property int seriesId: 0
    property var liveStreamId: undefined
    property XtreamService service

    readonly property alias session: playerState
    color: "black"
    focus: true

    PlayerScreenState {
        id: playerState
        title: screen.title
        url: screen.url
        playlist: screen.playlist
        startIndex: screen.startIndex
        icon: screen.icon
        startPositionMs: screen.startPositionMs
        seriesId: screen.seriesId
        liveStreamId: screen.liveStreamId
        service: screen.service
        screen: screen
        onFocusRequested: screen.forceActiveFocus()
    }

    Keys.onPressed: (event) => { event.accepted = playerState.handleKey(event.key, false, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = playerState.handleKey(event.key, true, event.isAutoRepeat) }

    // Pointer movement shows hidden controls; the cursor hides with them.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: playerState.overlay.controlsVisible ? Qt.ArrowCursor : Qt.BlankCursor
        onPositionChanged: playerState.overlay.pointerHover()
    }

    MpvVideoItem {
        id: video
        objectName: "playerVideo"
        anchors.fill: parent
        engine: playerState.engine
    }

    // The subtitle line the engine reports, at the size chosen in the Audio & Subtitles sheet.
    // While the controls show it stands above their bottom strip, which would cover it.
    Rectangle {
        objectName: "playerSubtitle"
        readonly property PlayerTracks tracks: playerState.tracks
        readonly property real clearance: controlsLoader.item ? controlsLoader.item.bottomStripHeight + 8 : 24
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: clearance }
        width: Math.min(subtitleLine.implicitWidth, screen.width - 32) + 16
        height: subtitleLine.implicitHeight + 8
        visible: tracks.subtitleText.length > 0
        color: "#AA000000"
        radius: 4
        Text {
            id: subtitleLine
            anchors.centerIn: parent
            width: Math.min(implicitWidth, screen.width - 32)
            text: parent.tracks.subtitleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            lineHeight: 1.4
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: parent.tracks.subtitleFontSize
        }
    }

    // Taps toggle the controls; a vertical drag sets the volume.
    Item {
        anchors.fill: parent
        TapHandler { onTapped: playerState.overlay.toggleControls() }
        DragHandler {
            id: volumeDrag
            target: null
            xAxis.enabled: false
            property real lastY: 0
            onActiveChanged: {
                if (active) {
                    lastY = 0
                    playerState.overlay.volumeDragStart()
                } else {
                    playerState.overlay.volumeDragEnd()
                }
            }
            onTranslationChanged: {
                if (!active)
                    return
                playerState.overlay.volumeDragUpdate(translation.y - lastY, screen.height)
                lastY = translation.y
            }
        }
    }

    // The layers that can hold focus sit in one scope: when a focused control goes with its
    // layer, focus stays here and keys still reach the key map above.
    FocusScope {
        id: layers
        anchors.fill: parent

        Loader {
            active: playerState.overlay.volumeOverlayVisible
            anchors { right: parent.right; bottom: parent.bottom; rightMargin: 32; bottomMargin: playerState.overlay.controlsVisible ? 170 : 48 }
            sourceComponent: PlayerVolumeOverlay { session: playerState }
        }

        Loader {
            active: playerState.overlay.showNextEpisodeCard
            anchors { right: parent.right; bottom: parent.bottom; rightMargin: 28; bottomMargin: playerState.overlay.controlsVisible ? 190 : 40 }
            width: Math.min(360, screen.width - 56)
            sourceComponent: PlayerNextCard { session: playerState }
        }

        Column {
            objectName: "playerLoading"
            anchors.centerIn: parent
            spacing: 12
            visible: playerState.loading

            LoadingSpinner { anchors.horizontalCenter: parent.horizontalCenter }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading..."
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
            }
        }

        Loader {
            active: playerState.hasError
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 480)
            sourceComponent: PlayerErrorPanel { session: playerState }
        }

        Loader {
            id: controlsLoader
            active: playerState.overlay.controlsShown
            anchors.fill: parent
            sourceComponent: PlayerControls { session: playerState }
        }
    }

    Component.onCompleted: playerState.initState()
    Component.onDestruction: playerState.dispose()
}
