import QtQuick
import QtQuick.Controls
import Quendal

// The controls overlay: top bar, stream information, transport, the seek or live row, the
// programme box and the bottom action row. Everything it shows comes from `session`.
Item {
    id: controls
    objectName: "playerControls"
    required property PlayerScreenState session
    readonly property bool tv: TvLayout.active
    // From the screen's bottom edge to the top of the seek row and the bottom row.
    readonly property real bottomStripHeight: height - bottom.y

    function focusBottomRow() {
        for (let i = 0; i < tiles.count; ++i) {
            const t = tiles.itemAt(i)
            if (t && t.tileId === session.overlay.bottomFocusTile) {
                t.forceActiveFocus()
                return
            }
        }
    }

    Connections {
        target: controls.session.overlay
        function onBottomFocusRequested() { controls.focusBottomRow() }
    }

    // Dark at the top, clear through the middle, darkest at the bottom.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#b3000000" }
            GradientStop { position: 0.25; color: "#00000000" }
            GradientStop { position: 0.6; color: "#00000000" }
            GradientStop { position: 1.0; color: "#e6000000" }
        }
    }

    Column {
        id: top
        anchors { top: parent.top; left: parent.left; right: parent.right; margins: 16 }
        spacing: 8

        Item {
            width: parent.width
            height: 48
            PlayerIconButton {
                id: backButton
                objectName: "playerBack"
                anchors.left: parent.left
                icon: "back"
                onActivated: controls.session.exitPlayer()
            }
            Text {
                objectName: "playerTitle"
                anchors { left: backButton.right; right: topButtons.left; verticalCenter: parent.verticalCenter; margins: 12 }
                horizontalAlignment: Text.AlignHCenter
                text: BidiText.logical(controls.session.displayTitle)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: controls.tv ? 24 : 18
                font.weight: Font.DemiBold
            }
            Row {
                id: topButtons
                anchors.right: parent.right
                spacing: 4
                PlayerIconButton {
                    objectName: "playerCast"
                    visible: !controls.session.isLocalFile
                    icon: controls.session.overlay.castConnected ? "castOn" : "cast"
                    iconColor: controls.session.overlay.castConnected ? AppTheme.primary : "white"
                    onActivated: controls.session.openCastPicker()
                }
                PlayerIconButton {
                    objectName: "playerFavorite"
                    icon: controls.session.itemState.isFavorite ? "heartOn" : "heart"
                    iconColor: controls.session.itemState.isFavorite ? "#e53935" : "white"
                    onActivated: controls.session.openMenu("favorite")
                }
                PlayerIconButton {
                    objectName: "playerPip"
                    icon: "pip"
                    onActivated: controls.session.enterPip()
                }
                PlayerIconButton {
                    objectName: "playerExternal"
                    icon: "external"
                    tooltip: "Play on TV (external display)"
                    onActivated: controls.session.openMenu("externalDisplay")
                }
                PlayerIconButton {
                    objectName: "playerFullscreen"
                    icon: controls.session.overlay.fullscreen ? "fullscreenExit" : "fullscreen"
                    tooltip: "Fullscreen (F)"
                    onActivated: controls.session.overlay.toggleFullscreen()
                }
                PlayerIconButton {
                    objectName: "playerClose"
                    icon: "close"
                    onActivated: controls.session.exitPlayer()
                }
            }
        }

        Rectangle {
            objectName: "playerStreamInfo"
            visible: controls.session.overlay.streamInfo !== ""
            width: Math.min(infoText.implicitWidth + 16, parent.width)
            height: infoText.implicitHeight + 8
            radius: 6
            color: "#99000000"
            Text {
                id: infoText
                anchors.centerIn: parent
                width: parent.width - 16
                text: controls.session.overlay.streamInfo
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#ddffffff"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
    }

    // Time runs left to right in every language, as on every media player: back and previous on
    // the left, the seek bar filling from the left, the position before the duration.
    Row {
        id: transport
        objectName: "playerTransport"
        anchors.centerIn: parent
        spacing: controls.tv ? 28 : 16
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        PlayerIconButton {
            objectName: "playerSkipBack"
            visible: !controls.session.isLive
            icon: "skipBack"
            size: 56
            onActivated: controls.session.overlay.seekBy(-controls.session.skipSeconds)
        }
        PlayerIconButton {
            objectName: "playerPrevChannel"
            visible: controls.session.channelButtons
            icon: "previous"
            size: 56
            onActivated: controls.session.playPrev()
        }
        PlayerIconButton {
            objectName: "playerPrevEpisode"
            visible: controls.session.hasEpisodeQueue
            enabled_: controls.session.prevEnabled
            icon: "previous"
            tooltip: "Previous episode"
            size: 56
            onActivated: { controls.session.playPrev(); controls.session.overlay.showControls() }
        }
        PlayerIconButton {
            objectName: "playerPlayPause"
            icon: controls.session.playing ? "pause" : "play"
            size: 80
            onActivated: { controls.session.togglePlayPauseEverywhere(); controls.session.overlay.showControls() }
        }
        PlayerIconButton {
            objectName: "playerSkipForward"
            visible: !controls.session.isLive
            icon: "skipForward"
            size: 56
            onActivated: controls.session.overlay.seekBy(controls.session.skipSeconds)
        }
        PlayerIconButton {
            objectName: "playerNextChannel"
            visible: controls.session.channelButtons
            icon: "next"
            size: 56
            onActivated: controls.session.playNext()
        }
        PlayerIconButton {
            objectName: "playerNextEpisode"
            visible: controls.session.hasEpisodeQueue
            enabled_: controls.session.nextEnabled
            icon: "next"
            tooltip: "Next episode"
            size: 56
            onActivated: { controls.session.playNext(); controls.session.overlay.showControls() }
        }
    }

    Column {
        id: bottom
        objectName: "playerBottomStrip"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 10

        Row {
            objectName: "playerLiveRow"
            visible: controls.session.isLive
            width: parent.width
            spacing: 8
            Rectangle { width: 10; height: 10; radius: 5; color: "#e53935"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "LIVE"
                color: "#e53935"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Text {
                width: parent.width - 80
                visible: text !== ""
                text: BidiText.logical(controls.session.liveTitle)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }
        }

        Row {
            objectName: "playerSeekRow"
            visible: !controls.session.isLive
            width: parent.width
            spacing: 12
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            Text {
                id: speedText
                visible: text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: controls.session.overlay.speedLabel
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: controls.tv ? 18 : 15
            }
            Slider {
                id: seek
                objectName: "playerSeekSlider"
                width: parent.width - timeText.width - (speedText.visible ? speedText.width + 12 : 0) - 12
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                from: 0; to: 1
                value: controls.session.overlay.sliderValue
                onPressedChanged: {
                    if (pressed) {
                        controls.session.overlay.scrubStart(value)
                    } else {
                        controls.session.overlay.scrubEnd()
                        value = Qt.binding(() => controls.session.overlay.sliderValue)
                    }
                }
                onMoved: controls.session.overlay.scrubMove(value)
            }
            Text {
                id: timeText
                objectName: "playerTime"
                anchors.verticalCenter: parent.verticalCenter
                text: controls.session.overlay.timeText
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
        }

        PlayerProgrammeBox {
            width: Math.min(parent.width, 640)
            box: controls.session.programmeBox
        }

        Row {
            id: bottomRow
            objectName: "playerBottomRow"
            spacing: 6
            Repeater {
                id: tiles
                model: controls.session.overlay.bottomTiles
                delegate: PlayerTile {
                    id: t
                    required property var modelData
                    tileId: modelData.id
                    icon: modelData.icon
                    label: modelData.label
                    transferRunning: modelData.transferRunning === true
                    progress: modelData.progress !== undefined ? modelData.progress : 0
                    tv: controls.tv
                    onActivated: controls.session.overlay.runTile(tileId)

                    // The volume tile: a slider above it while hovered, the wheel steps by 5.
                    HoverHandler {
                        enabled: t.tileId === "volume"
                        onHoveredChanged: controls.session.overlay.volumeHover = hovered || volumeSlider.hovered || volumeSlider.pressed
                    }
                    WheelHandler {
                        enabled: t.tileId === "volume"
                        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                        onWheel: (event) => controls.session.overlay.wheelVolume(event.angleDelta.y)
                    }
                    Slider {
                        id: volumeSlider
                        objectName: "playerVolumeSlider"
                        visible: t.tileId === "volume" && (controls.session.overlay.volumeHover || pressed)
                        orientation: Qt.Vertical
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        anchors.bottom: parent.top
                        anchors.horizontalCenter: parent.horizontalCenter
                        height: 120
                        from: 0; to: 100
                        value: controls.session.overlay.volume
                        onPressedChanged: pressed ? controls.session.overlay.volumeSliderStart() : controls.session.overlay.volumeSliderEnd()
                        onMoved: controls.session.overlay.setVolume(value)
                        onHoveredChanged: controls.session.overlay.volumeHover = hovered || pressed
                    }
                }
            }
        }
    }
}
