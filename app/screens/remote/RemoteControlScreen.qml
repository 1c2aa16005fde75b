import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quendal

// The phone's remote: the connect pane until a screen is connected, then the remote pane.
Rectangle {
    id: screen
    objectName: "remoteControlScreen"

    property string pairingCode
    readonly property alias remoteState: remote

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    RemoteControlScreenState {
        id: remote
        pairingCode: screen.pairingCode
        Component.onCompleted: initState()
    }

    component RoundButton: Button {
        id: round
        property string command
        property string glyph
        property int size: 56
        objectName: command ? "remote_" + command : ""
        width: size
        height: size
        implicitWidth: size
        implicitHeight: size
        Layout.preferredWidth: size
        Layout.preferredHeight: size
        ToolTip.visible: hovered && text.length > 0
        ToolTip.text: text
        onClicked: if (command) remote.send(command)
        contentItem: Text {
            text: round.glyph
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: AppTheme.onSurface
            font.pixelSize: round.size * 0.4
        }
        background: Rectangle {
            radius: width / 2
            color: round.down ? AppTheme.primary : AppTheme.card
            border.color: round.activeFocus ? AppTheme.primary : AppTheme.glassBorder
        }
    }

    component Label15: Text {
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        wrapMode: Text.Wrap
    }

    // Top bar
    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: AppTheme.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            ToolButton {
                text: AppLocale.backArrow
                palette.buttonText: AppTheme.onSurface
                font.pixelSize: 22
                onClicked: UiHost.closeScreen()
            }
            Text {
                objectName: "remoteTitle"
                Layout.fillWidth: true
                text: BidiText.logical(remote.title)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
            }
            ToolButton {
                objectName: "disconnectButton"
                visible: remote.connected
                text: "\u26D3"
                palette.buttonText: AppTheme.onSurface
                font.pixelSize: 22
                ToolTip.visible: hovered
                ToolTip.text: "Disconnect"
                onClicked: remote.disconnect()
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: pane.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: pane
            x: Math.max(16, (screen.width - width) / 2)
            y: 24
            width: Math.min(480, screen.width - 32)
            spacing: 16

            // ---- connect pane ----
            ColumnLayout {
                objectName: "connectPane"
                visible: !remote.connected
                Layout.fillWidth: true
                spacing: 16

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "\uD83C\uDFAE"
                    font.pixelSize: 64
                }
                Label15 {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Control Quendal on your TV, Mac or PC"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                Label15 {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "On the big screen open Settings → Phone remote, then scan the code it shows."
                    color: AppTheme.fieldHint
                }
                Rectangle {
                    objectName: "statusBox"
                    visible: remote.status.length > 0
                    Layout.fillWidth: true
                    implicitHeight: statusText.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.15)
                    Label15 {
                        id: statusText
                        objectName: "statusText"
                        anchors.fill: parent
                        anchors.margins: 12
                        text: remote.status
                    }
                }
                Button {
                    objectName: "scanButton"
                    Layout.fillWidth: true
                    text: "\u25A3  Scan pairing code"
                    enabled: !remote.busy
                    onClicked: remote.scan()
                }
                BusyIndicator {
                    objectName: "busySpinner"
                    visible: remote.busy
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                Label15 {
                    visible: remote.saved.length > 0
                    text: "Paired screens"
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: remote.saved
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        objectName: "savedScreen" + index
                        Layout.fillWidth: true
                        enabled: !remote.busy
                        onClicked: remote.reconnectTo(index)
                        contentItem: RowLayout {
                            spacing: 12
                            Text { text: "\uD83D\uDCFA"; font.pixelSize: 24 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Label15 { text: BidiText.logical(modelData.name); Layout.fillWidth: true }
                                Label15 { text: modelData.address; color: AppTheme.fieldHint; font.pixelSize: 13 }
                            }
                            ToolButton {
                                text: "\uD83D\uDDD1"
                                enabled: true
                                onClicked: remote.forget(index)
                            }
                        }
                    }
                }
            }

            // ---- remote pane ----
            ColumnLayout {
                objectName: "remotePane"
                visible: remote.connected
                Layout.fillWidth: true
                spacing: 20

                Rectangle {
                    objectName: "savedNotice"
                    visible: remote.savedNotice.length > 0
                    Layout.fillWidth: true
                    implicitHeight: noticeText.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(0.9, 0.45, 0.45, 0.18)
                    Label15 {
                        id: noticeText
                        anchors.fill: parent
                        anchors.margins: 12
                        text: remote.savedNotice
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Text { text: remote.screenPlaying ? "\u25B6" : "\uD83D\uDCFA"; font.pixelSize: 28; color: AppTheme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label15 { text: remote.connectedTo; font.pixelSize: 12; color: AppTheme.fieldHint }
                        Text {
                            objectName: "nowPlaying"
                            Layout.fillWidth: true
                            text: remote.nowPlaying
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 17
                        }
                    }
                }

                // D-pad
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 220
                    height: 220
                    radius: 110
                    color: AppTheme.surface
                    border.color: AppTheme.glassBorder
                    RoundButton { command: "up"; text: "Up"; glyph: "\u25B2"; anchors.horizontalCenter: parent.horizontalCenter; y: 8 }
                    RoundButton { command: "down"; text: "Down"; glyph: "\u25BC"; anchors.horizontalCenter: parent.horizontalCenter; y: parent.height - height - 8 }
                    RoundButton { command: "left"; text: "Left"; glyph: "\u25C0"; anchors.verticalCenter: parent.verticalCenter; x: 8 }
                    RoundButton { command: "right"; text: "Right"; glyph: "\u25B6"; anchors.verticalCenter: parent.verticalCenter; x: parent.width - width - 8 }
                    RoundButton { command: "ok"; text: "OK"; glyph: "OK"; size: 80; anchors.centerIn: parent }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 24
                    RoundButton { command: "back"; text: "Back"; glyph: "\u21A9" }
                    RoundButton { command: "home"; text: "Home"; glyph: "\u2302" }
                    RoundButton { objectName: "searchButton"; text: "Search"; glyph: "\uD83D\uDD0D"; onClicked: typeDialog.open() }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 24
                    RoundButton { command: "seek_backward"; text: "Back 10s"; glyph: "\u23EA" }
                    RoundButton {
                        objectName: "playPauseButton"
                        command: "play_pause"
                        size: 72
                        text: remote.screenPlaying ? "Pause" : "Play"
                        glyph: remote.screenPlaying ? "\u23F8" : "\u25B6"
                    }
                    RoundButton { command: "seek_forward"; text: "Forward 30s"; glyph: "\u23E9" }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    RoundButton { command: "previous"; text: "Previous"; glyph: "\u23EE"; size: 48 }
                    RoundButton { command: "volume_down"; text: "Volume down"; glyph: "\u2212"; size: 48 }
                    RoundButton { command: "mute"; text: "Mute"; glyph: "\uD83D\uDD07"; size: 48 }
                    RoundButton { command: "volume_up"; text: "Volume up"; glyph: "+"; size: 48 }
                    RoundButton { command: "next"; text: "Next"; glyph: "\u23ED"; size: 48 }
                }
                Button {
                    objectName: "typeButton"
                    Layout.fillWidth: true
                    text: "\u2328  Type on the big screen"
                    onClicked: typeDialog.open()
                }
                Button {
                    objectName: "playlistButton"
                    Layout.fillWidth: true
                    text: "Send a playlist to this screen"
                    onClicked: playlistDialog.open()
                }
            }
        }
    }

    Dialog {
        id: typeDialog
        objectName: "typeDialog"
        title: "Type on the big screen"
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 32)
        standardButtons: Dialog.Cancel
        onOpened: { typeField.text = ""; typeField.forceActiveFocus() }
        function send(text) {
            close()
            remote.sendText(text)
        }
        TextField {
            id: typeField
            objectName: "typeField"
            width: parent.width
            placeholderText: "Search or type…"
            onAccepted: typeDialog.send(text)
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "typeSend"
                text: "Send"
                DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole
                onClicked: typeDialog.send(typeField.text)
            }
            onRejected: typeDialog.close()
        }
    }

    Dialog {
        id: playlistDialog
        objectName: "playlistDialog"
        title: "Send a playlist"
        modal: true
        anchors.centerIn: parent
        width: Math.min(460, screen.width - 32)
        onOpened: urlField.forceActiveFocus()
        ColumnLayout {
            width: parent.width
            spacing: 10
            TextField { id: urlField; objectName: "playlistUrl"; Layout.fillWidth: true; placeholderText: "Playlist URL" }
            TextField { id: userField; objectName: "playlistUser"; Layout.fillWidth: true; placeholderText: "Username (optional)" }
            TextField {
                id: passField
                objectName: "playlistPassword"
                Layout.fillWidth: true
                placeholderText: "Password (optional)"
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            }
            Label15 {
                Layout.fillWidth: true
                text: "Sent encrypted, only to the screen you paired with."
                color: AppTheme.fieldHint
                font.pixelSize: 13
            }
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "playlistSend"
                text: "Send"
                DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole
                onClicked: {
                    if (urlField.text.trim().length === 0)
                        return
                    playlistDialog.close()
                    remote.sendPlaylist(urlField.text, userField.text, passField.text)
                    urlField.text = ""; userField.text = ""; passField.text = ""
                }
            }
            onRejected: playlistDialog.close()
        }
    }
}
