import QtQuick
import Quendal

// The part both layouts share: the mode tabs, the fields of the current mode, the error box,
// the Connect button and, on the phone, the link that makes this device a remote.
Column {
    id: form

    required property LoginScreenState loginState
    property bool tvLayout: true
    readonly property string emoji: "Noto Color Emoji"

    spacing: 14

    function focusCurrentTab() { tabs.itemAt(form.loginState.mode).forceActiveFocus() }

    Row {
        id: tabBar
        width: parent.width
        spacing: 8

        Repeater {
            id: tabs
            model: [
                { key: "login.url", icon: "🔗" },
                { key: "login.xtream", icon: "🔑" },
                { key: "login.file", icon: "📁" }
            ]

            TVFocusable {
                id: tab
                required property int index
                required property var modelData
                readonly property bool current: form.loginState.mode === index

                objectName: "modeTab" + index
                width: (tabBar.width - 2 * tabBar.spacing) / 3
                height: 44
                borderRadius: 10
                onTap: form.loginState.mode = index

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    objectName: "modeTabFill"
                    // (the ring's content item is this fill's parent, not the tab)
                    color: tab.current ? AppTheme.primary : AppTheme.fieldFill
                    // White when focused: the accent ring would vanish on the accent fill.
                    border.color: tab.activeFocus ? "white" : tab.current ? AppTheme.primary : AppTheme.fieldOutline
                    border.width: tab.activeFocus ? 2 : 1

                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            text: tab.modelData.icon
                            font.family: form.emoji
                            font.pixelSize: 15
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: AppStrings.tr(tab.modelData.key)
                            textFormat: Text.PlainText
                            color: tab.current ? AppTheme.onPrimary : AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }

    // URL mode
    Text {
        visible: form.loginState.mode === LoginScreenState.UrlMode
        width: parent.width
        text: AppStrings.tr("login.pasteUrl")
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    LoginField {
        objectName: "urlField"
        visible: form.loginState.mode === LoginScreenState.UrlMode
        width: parent.width
        tvLayout: form.tvLayout
        label: AppStrings.tr("login.playlistUrl")
        hintText: "http://host:port/get.php?username=X&password=Y&type=m3u_plus"
        lines: form.tvLayout ? 2 : 6
        text: form.loginState.urlText
        onEdited: (text) => form.loginState.urlText = text
        onSubmitted: form.loginState.connectPressed()
    }

    // Xtream mode: the labels stay English in every language.
    Repeater {
        model: [
            { name: "serverField", label: "Server URL", hint: "http://provider.example:8080", secret: false },
            { name: "usernameField", label: "Username", hint: "", secret: false },
            { name: "passwordField", label: "Password", hint: "", secret: true }
        ]

        LoginField {
            required property int index
            required property var modelData

            objectName: modelData.name
            visible: form.loginState.mode === LoginScreenState.XtreamMode
            width: form.width
            tvLayout: form.tvLayout
            label: modelData.label
            hintText: modelData.hint
            secret: modelData.secret
            text: index === 0 ? form.loginState.serverText
                              : index === 1 ? form.loginState.usernameText : form.loginState.passwordText
            onEdited: (text) => {
                if (index === 0)
                    form.loginState.serverText = text
                else if (index === 1)
                    form.loginState.usernameText = text
                else
                    form.loginState.passwordText = text
            }
            onSubmitted: form.loginState.connectPressed()
        }
    }

    // File mode
    Text {
        visible: form.loginState.mode === LoginScreenState.FileMode
        width: parent.width
        text: "Import a local M3U playlist file"
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }
    TVFocusable {
        id: fileTile
        objectName: "fileTile"
        visible: form.loginState.mode === LoginScreenState.FileMode
        width: parent.width
        height: 110
        borderRadius: 12
        onTap: picker.pick()

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: AppTheme.fieldFill
            border.color: AppTheme.fieldOutline
            border.width: 1

            Column {
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 6
                readonly property bool picked: form.loginState.filePath.length > 0

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: parent.picked ? "✅" : "📤"
                    font.family: form.emoji
                    font.pixelSize: 26
                }
                Text {
                    objectName: "fileTileName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: parent.picked ? form.loginState.fileName : "Browse for M3U file"
                    textFormat: Text.PlainText
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    visible: !parent.picked
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Supports .m3u and .m3u8 files"
                    textFormat: Text.PlainText
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }

    Rectangle {
        objectName: "errorBox"
        visible: form.loginState.error.length > 0
        width: parent.width
        height: errorRow.implicitHeight + 20
        radius: 10
        color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.12)
        border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.5)

        Row {
            id: errorRow
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8
            Text {
                id: errorIcon
                text: "⚠️"
                font.family: form.emoji
                font.pixelSize: 14
            }
            Text {
                objectName: "errorText"
                width: parent.width - errorIcon.width - parent.spacing
                text: form.loginState.error
                textFormat: Text.PlainText
                color: AppTheme.error
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }

    TVFocusable {
        id: connectButton
        objectName: "connectButton"
        width: parent.width
        height: form.tvLayout ? 50 : 48
        borderRadius: 12
        onTap: form.loginState.connectPressed()

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: AppTheme.primary
            opacity: form.loginState.loading ? 0.6 : 1
            border.color: "white"
            border.width: connectButton.activeFocus ? 2 : 0

            LoadingSpinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                thickness: 3
                color: AppTheme.onPrimary
                running: form.loginState.loading
            }
            Text {
                anchors.centerIn: parent
                visible: !form.loginState.loading
                text: AppStrings.tr("login.connect")
                textFormat: Text.PlainText
                color: AppTheme.onPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
            }
        }
    }

    TVFocusable {
        objectName: "remoteLink"
        visible: !form.tvLayout
        anchors.horizontalCenter: parent.horizontalCenter
        width: remoteRow.implicitWidth + 24
        height: 40
        borderRadius: 10
        opacity: form.loginState.loading ? 0.5 : 1
        onTap: form.loginState.openRemoteControl()

        Row {
            id: remoteRow
            anchors.centerIn: parent
            spacing: 8
            Text {
                text: "📱"
                font.family: form.emoji
                font.pixelSize: 15
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: AppStrings.tr("login.useAsRemote")
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // The open-file dialog comes from its own file, so a platform without one fails only here.
    Loader {
        id: picker
        active: false
        width: 0
        height: 0
        function pick() {
            active = false
            setSource(ScreenUrls.loginFilePicker)
            active = true
        }
        onStatusChanged: {
            if (status === Loader.Error) {
                form.loginState.filePickFailed("the file dialog could not be opened")
                active = false
            }
        }
        onLoaded: item.open()
        Connections {
            target: picker.item
            ignoreUnknownSignals: true
            function onPicked(url) { form.loginState.filePicked(url); picker.active = false }
            function onCancelled() { picker.active = false }
        }
    }
}
