import QtQuick
import Quendal

// The settings screen, one layout for every window size: a header, a divider and one scrolling
// column of sections. No row has focus when it opens; the first arrow key gives it to one.
FocusScope {
    id: screen
    objectName: "settingsScreen"

    property XtreamService service
    property IPTVAppState appState
    property var userInfo

    readonly property SettingsScreenState settings: state
    readonly property real margin: TvLayout.active ? 48 : 16
    // Only the row that controls another screen depends on the width: it is for phone-sized windows.
    readonly property bool narrow: !TvLayout.active

    focus: true

    SettingsScreenState {
        id: state
        handlers: screen.appState ? screen.appState.settingsHandlers : undefined
        general.service: screen.service
        general.userInfo: screen.userInfo
        Component.onCompleted: initState()
    }

    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()
    // While nothing in the screen has focus, the first arrow gives it to the back control (up, or
    // towards it) or to the first row.
    Keys.onPressed: (event) => {
        event.accepted = false
        const direction = FocusNavigator.directionFor(event.key)
        if (direction < 0)
            return
        if (Window.activeFocusItem !== screen) {
            // Rows out of sight cannot take focus, and a card without any (Account) can hide the
            // next one: scroll towards it until it shows; the root then moves the focus.
            const vertical = event.key === Qt.Key_Down || event.key === Qt.Key_Up
            const from = Window.activeFocusItem
            for (let i = 0; vertical && screen.inList(from) && i < 8 && !FocusNavigator.next(from, direction); ++i) {
                const before = flick.contentY
                const step = (event.key === Qt.Key_Down ? 1 : -1) * flick.height / 2
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, before + step))
                if (flick.contentY === before)
                    break
            }
            return
        }
        event.accepted = true
        const towardsBack = event.key === Qt.Key_Up
                            || TvKeys.isStart(event.key, LayoutMirroring.enabled)
        if (towardsBack)
            backButton.forceActiveFocus()
        else
            languageRow.forceActiveFocus()
    }

    // The focused row stays in view with room for the next one, so the arrows can reach it.
    function inList(item) {
        for (let p = item; p; p = p.parent) {
            if (p === column)
                return true
        }
        return false
    }
    function reveal(item) {
        if (!inList(item))
            return
        const top = item.mapToItem(column, 0, 0).y
        const bottom = top + item.height
        const slack = 96
        if (top - slack < flick.contentY)
            flick.contentY = Math.max(0, top - slack)
        else if (bottom + slack > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom + slack - flick.height)
    }
    // Rows are laid out before each frame: the place is measured again once they have settled.
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            screen.reveal(screen.Window.activeFocusItem)
            Qt.callLater(() => screen.reveal(screen.Window.activeFocusItem))
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    // ---- header ----
    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 72

        TVFocusable {
            id: backButton
            objectName: "settingsBack"
            anchors.left: parent.left
            anchors.leftMargin: screen.margin - 8
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            borderRadius: 22
            onTap: UiHost.closeScreen()
            Text {
                anchors.centerIn: parent
                text: AppLocale.backArrow
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 24
            }
        }
        Text {
            id: gear
            anchors.left: backButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2699\uFE0F"
            textFormat: Text.PlainText
            font.family: "Noto Color Emoji"
            font.pixelSize: 22
        }
        Text {
            objectName: "settingsTitle"
            anchors.left: gear.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Settings"
            textFormat: Text.PlainText
            color: AppTheme.appBarTitle
            font.family: AppTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
            font.letterSpacing: -0.3
        }
    }
    Rectangle {
        id: divider
        anchors { left: parent.left; right: parent.right; top: header.bottom }
        height: 1
        color: AppTheme.glassBorder
    }

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
        contentHeight: column.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            objectName: "settingsColumn"
            // A set x is not mirrored: the cards stand on the side the header starts from.
            x: LayoutMirroring.enabled ? flick.width - width - screen.margin : screen.margin
            y: 24
            width: Math.min(flick.width - 2 * screen.margin, 900)
            spacing: 24
            onHeightChanged: screen.reveal(screen.Window.activeFocusItem)

            SettingsSection {
                title: AppStrings.tr("settings.appLanguage")
                SettingsTile {
                    id: languageRow
                    objectName: "languageRow"
                    onActivated: state.content.showAppLanguageDialog()
                    plain: true
                    icon: "\uD83C\uDF10"
                    title: AppStrings.tr("settings.appLanguage")
                    subtitle: AppStrings.tr("settings.appLanguageSub")
                    trailing: AppLocale.nativeName(AppLocale.code)
                    trailingColor: AppTheme.primary
                    trailingStrong: true
                }
            }

            SettingsUserSections {
                width: parent.width
                playlists: state.playlists
                family: state.family
                content: state.content
            }

            SettingsSection {
                objectName: "accountSection"
                title: "Account"
                Repeater {
                    model: state.general.accountRows
                    SettingsAccountRow {
                        required property var modelData
                        objectName: "account_" + modelData.label
                        label: modelData.label
                        value: modelData.value
                        tone: modelData.tone
                    }
                }
            }

            SettingsPlayerSections {
                width: parent.width
                playback: state.playback
            }

            SettingsSection {
                title: "Phone Remote"
                SettingsTile {
                    objectName: "pairPhoneRow"
                    onActivated: state.general.openRemotePairing()
                    plain: true
                    icon: "\uD83D\uDCF1"
                    title: "Pair a phone as a remote"
                    subtitle: "Show a pairing code for a phone on the same Wi-Fi"
                }
                SettingsTile {
                    objectName: "controlScreenRow"
                    onActivated: state.general.openRemoteControl()
                    visible: screen.narrow
                    plain: true
                    icon: "\uD83D\uDCFA"
                    title: "Control another screen"
                    subtitle: "Scan a code shown on your TV, Mac or PC"
                }
            }

            SettingsSection {
                title: "Playlist Sharing"
                SettingsTile {
                    objectName: "shareQrRow"
                    onActivated: state.general.showShareQrDialog()
                    icon: "\uD83D\uDD33"
                    title: "Share Playlist QR"
                    subtitle: "Generate QR code for current playlist"
                    chevron: true
                }
            }

            SettingsSection {
                title: "Backup & Restore"
                SettingsTile {
                    objectName: "createBackupRow"
                    onActivated: state.general.createBackup()
                    icon: "\uD83D\uDCBE"
                    title: "Create Backup"
                    subtitle: "Export settings, favorites & history"
                    chevron: true
                }
                SettingsTile {
                    objectName: "restoreBackupRow"
                    onActivated: state.general.restoreBackup()
                    icon: "\u267B\uFE0F"
                    title: "Restore from Backup"
                    subtitle: "Import a previously saved backup"
                    chevron: true
                }
            }

            SettingsSection {
                title: "General"
                SettingsTile {
                    objectName: "englishOnlyRow"
                    onActivated: state.content.toggleEnglishOnly()
                    plain: true
                    icon: "\uD83D\uDD24"
                    title: "English content only"
                    subtitle: "Hide AR/FR and other foreign-language versions of movies, series and channels"
                    hasSwitch: true
                    switchOn: state.content.englishOnly
                }
                SettingsTile {
                    objectName: "confirmExitRow"
                    onActivated: state.general.toggleConfirmExit()
                    icon: "\uD83D\uDEAA"
                    title: "Confirm Exit"
                    subtitle: "Double-back to exit app"
                    hasSwitch: true
                    switchShown: state.general.settingsLoaded
                    switchOn: state.general.confirmExit
                }
                SettingsTile {
                    objectName: "versionRow"
                    icon: "\u2139\uFE0F"
                    title: state.general.versionTitle
                    subtitle: state.general.versionSubtitle
                    subtitleLines: 6
                }
                SettingsTile {
                    objectName: "diagnosticsRow"
                    onActivated: state.general.openDiagnostics()
                    icon: "\uD83D\uDCE1"
                    title: "Connection Diagnostics"
                    subtitle: "Test internet, firewall, provider and account \u2014 fixes \"works here but not there\""
                }
                SettingsTile {
                    objectName: "debugLogsRow"
                    onActivated: state.general.showDebugLogs()
                    icon: "\uD83D\uDC1E"
                    title: "Debug Logs"
                    subtitle: "Playlist, playback, recordings and cast diagnostics"
                }
            }

            SettingsSection {
                title: "Legal"
                SettingsTile {
                    objectName: "privacyRow"
                    icon: "\uD83D\uDD0F"
                    title: "Privacy Policy"
                    external: true
                    onActivated: state.general.openPrivacyPolicy()
                }
                SettingsTile {
                    objectName: "termsRow"
                    icon: "\uD83D\uDCC4"
                    title: "Terms of Service"
                    external: true
                    onActivated: state.general.openTermsOfService()
                }
            }

            // Wrapped like the rows, with a border that turns white and thicker while focused.
            Item {
                id: logoutButton
                objectName: "logoutButton"
                width: parent.width
                height: 52
                activeFocusOnTab: true

                function activate() { state.general.logout() }

                Keys.onPressed: (event) => {
                    const activation = TvKeys.isActivation(event.key)
                    event.accepted = activation
                    if (activation && !event.isAutoRepeat)
                        state.general.logout()
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.color: logoutButton.activeFocus ? "white" : AppTheme.error
                    border.width: logoutButton.activeFocus ? 2.5 : 1
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u238B"
                        textFormat: Text.PlainText
                        color: AppTheme.error
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 20
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Logout"
                        textFormat: Text.PlainText
                        color: AppTheme.error
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
                TapHandler {
                    longPressThreshold: 3600
                    onTapped: state.general.logout()
                }
            }
        }
    }
}
