import QtQuick
import Quendal

// The player: the video, a loading indicator and the title. Overlays and controls come later.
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

    MpvVideoItem {
        id: video
        objectName: "playerVideo"
        anchors.fill: parent
        engine: playerState.engine
    }

    // The subtitle line the engine reports, at the size chosen in the Audio & Subtitles sheet.
    Rectangle {
        objectName: "playerSubtitle"
        readonly property PlayerTracks tracks: playerState.tracks
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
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

    Text {
        id: titleText
        anchors { top: parent.top; left: parent.left; right: parent.right; margins: 24 }
        text: playerState.currentTitle
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "white"
        style: Text.Outline
        styleColor: "#99000000"
        font.family: AppTheme.fontFamily
        font.pixelSize: 24
    }

    Column {
        objectName: "playerLoading"
        anchors.centerIn: parent
        spacing: 12
        visible: playerState.loading && !playerState.hasError

        Rectangle {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48; height: 48; radius: 24
            color: "transparent"
            border.color: "white"; border.width: 4
            Rectangle { width: 12; height: 12; radius: 6; color: AppTheme.primary; x: 18; y: -4 }
            RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: spinner.visible }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading..."
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
        }
    }

    Text {
        objectName: "playerError"
        anchors.centerIn: parent
        visible: playerState.hasError
        text: playerState.errorMessage
        textFormat: Text.PlainText
        color: "white"
        font.family: AppTheme.fontFamily
        font.pixelSize: 20
    }

    // Temporary, until the controls' tiles and hooks open them: A the audio and subtitle sheet,
    // E the episode list, Z the sleep timer, D the display mode.
    Keys.onPressed: (event) => {
        const menu = playerState.menu
        if (event.isAutoRepeat || menu.modalOpen)
            return
        switch (event.key) {
        case Qt.Key_A: menu.showAudioSubtitles(); break
        case Qt.Key_E: menu.showPlaylist(); break
        case Qt.Key_Z: menu.showSleepTimerDialog(); break
        case Qt.Key_D: menu.cycleAspect(); break
        default: return
        }
        event.accepted = true
    }
    Keys.onEscapePressed: (event) => { playerState.exitPlayer(); event.accepted = true }
    Keys.onBackPressed: (event) => { playerState.exitPlayer(); event.accepted = true }

    Component.onCompleted: playerState.initState()
    Component.onDestruction: playerState.dispose()
}
