import QtQuick
import Quendal

// The Playlists, Profiles, Parental Controls and Content Warnings cards. A card whose rows depend
// on what its loader reads shows them once it has read it.
Column {
    id: sections

    property SettingsScreenState settings

    spacing: 24

    SettingsSection {
        objectName: "playlistsSection"
        title: "Playlists"
        Repeater {
            model: sections.settings.playlists
            SettingsTile {
                required property var modelData
                required property int index
                objectName: "playlist" + index
                icon: modelData.active ? "\u25B6" : "\u2713"
                iconSize: 18
                title: modelData.name
                titleColor: modelData.active ? AppTheme.primary : AppTheme.onSurface
                subtitle: modelData.server
                subtitleLines: 1
                badge: modelData.active ? "Active" : ""
                onActivated: sections.settings.switchPlaylist(modelData.id)
                // The switch and the menu take focus and taps of their own.
                TVFocusable {
                    id: enabledSwitch
                    objectName: "playlistSwitch"
                    borderRadius: 12
                    onTap: sections.settings.togglePlaylist(modelData.id)
                    SettingsSwitchFace { on: modelData.enabled }
                    MouseArea { anchors.fill: parent; onClicked: enabledSwitch.tap() }
                }
                TVFocusable {
                    id: menuButton
                    objectName: "playlistMenu"
                    x: enabledSwitch.width + 12
                    anchors.verticalCenter: enabledSwitch.verticalCenter
                    borderRadius: 14
                    onTap: sections.settings.showPlaylistMenu(modelData.id)
                    Text {
                        width: 28
                        height: 28
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: "\u22EE"
                        textFormat: Text.PlainText
                        color: AppTheme.fieldLabel
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 20
                        font.bold: true
                    }
                    MouseArea { anchors.fill: parent; onClicked: menuButton.tap() }
                }
            }
        }
        SettingsTile {
            objectName: "addPlaylistRow"
            onActivated: sections.settings.addPlaylist()
            visible: sections.settings.canAddPlaylist
            icon: "\u2795"
            title: "Add Playlist"
            titleColor: AppTheme.primary
            subtitle: sections.settings.playlistCountText
        }
    }

    SettingsSection {
        objectName: "profilesSection"
        title: "Profiles"
        Repeater {
            model: sections.settings.profiles
            SettingsTile {
                required property var modelData
                required property int index
                objectName: "profile" + index
                icon: modelData.avatar
                iconSize: 26
                title: modelData.name
                titleColor: modelData.active ? AppTheme.primary : AppTheme.onSurface
                subtitle: modelData.isKid ? "Kids Profile" : ""
                subtitleColor: "#FF9800"
                badge: modelData.active ? "Active" : ""
                Text {
                    objectName: "deleteProfile"
                    visible: modelData.canDelete
                    color: AppTheme.error
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.visible
                        onClicked: sections.settings.deleteProfile(modelData.id)
                    }
                    text: "\uD83D\uDDD1"
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 18
                }
            }
        }
        SettingsTile {
            objectName: "addProfileRow"
            onActivated: sections.settings.showAddProfileDialog()
            visible: sections.settings.canAddProfile
            icon: "\u2795"
            title: "Add Profile"
            titleColor: AppTheme.primary
            subtitle: sections.settings.profileCountText
        }
    }

    SettingsSection {
        objectName: "parentalSection"
        title: "Parental Controls"
        SettingsTile {
            objectName: "pinRow"
            onActivated: sections.settings.showSetPinDialog()
            visible: sections.settings.parentalLoaded
            icon: "\uD83D\uDD11"
            title: sections.settings.hasPin ? "Change PIN" : "Set PIN"
            subtitle: sections.settings.hasPin ? "PIN is set" : "No PIN set"
        }
        SettingsTile {
            objectName: "parentalLockRow"
            onActivated: sections.settings.toggleParental()
            visible: sections.settings.parentalLoaded && sections.settings.hasPin
            icon: sections.settings.parentalEnabled ? "\uD83D\uDD12" : "\uD83D\uDD13"
            title: "Enable Parental Lock"
            hasSwitch: true
            switchOn: sections.settings.parentalEnabled
        }
        SettingsTile {
            objectName: "lockedCategoriesRow"
            onActivated: sections.settings.showLockedCategoriesDialog()
            visible: sections.settings.parentalLoaded && sections.settings.hasPin
            icon: "\uD83D\uDCC2"
            title: "Locked Categories"
            trailing: sections.settings.lockedText
        }
        SettingsTile {
            objectName: "removePinRow"
            onActivated: sections.settings.showRemovePinDialog()
            visible: sections.settings.parentalLoaded && sections.settings.hasPin
            icon: "\uD83D\uDDD1"
            title: "Remove PIN"
            titleColor: AppTheme.error
        }
    }

    SettingsSection {
        objectName: "warningsSection"
        title: "Content Warnings"
        SettingsTile {
            objectName: "showWarningsRow"
            onActivated: sections.settings.toggleShowWarnings()
            icon: "\u26A0\uFE0F"
            title: "Show Content Warnings"
            subtitle: "Display content advisory warnings on detail pages"
            hasSwitch: true
            switchShown: sections.settings.warningsLoaded
            switchOn: sections.settings.showWarnings
        }
        SettingsTile {
            objectName: "synopsisLanguageRow"
            onActivated: sections.settings.showMetadataLanguageDialog()
            plain: true
            icon: "\uD83C\uDFAC"
            title: "Synopsis language"
            subtitle: "TMDB synopsis, genres and cast \u2022 " + sections.settings.metadataLanguageLabel
            trailing: sections.settings.metadataLanguageLabel
        }
        SettingsTile {
            objectName: "filterModeRow"
            onActivated: sections.settings.showFilterModeDialog()
            icon: "\uD83D\uDEE1\uFE0F"
            title: "Filter Mode"
            trailing: sections.settings.filterModeText
        }
        SettingsTile {
            objectName: "customCategoriesRow"
            onActivated: sections.settings.showCustomCategoriesDialog()
            visible: sections.settings.customMode
            icon: "\u2611\uFE0F"
            title: "Custom Categories"
            trailing: sections.settings.customCountText
        }
    }
}
