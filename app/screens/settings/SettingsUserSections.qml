import QtQuick
import Quendal

// The Playlists, Profiles, Parental Controls and Content Warnings cards. A card whose rows depend
// on what its loader reads shows them once it has read it.
Column {
    id: sections

    property SettingsPlaylists playlists
    property SettingsFamily family
    property SettingsContent content

    spacing: 24

    SettingsSection {
        objectName: "playlistsSection"
        title: "Playlists"
        Repeater {
            model: sections.playlists.playlists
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
                onActivated: sections.playlists.switchPlaylist(modelData.id)
                // The switch and the menu take focus and taps of their own.
                TVFocusable {
                    id: enabledSwitch
                    objectName: "playlistSwitch"
                    borderRadius: 12
                    onTap: sections.playlists.togglePlaylist(modelData.id)
                    SettingsSwitchFace { on: modelData.enabled }
                    MouseArea { anchors.fill: parent; onClicked: enabledSwitch.tap() }
                }
                TVFocusable {
                    id: menuButton
                    objectName: "playlistMenu"
                    x: enabledSwitch.width + 12
                    anchors.verticalCenter: enabledSwitch.verticalCenter
                    borderRadius: 14
                    onTap: sections.playlists.showPlaylistMenu(modelData.id)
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
            onActivated: sections.playlists.addPlaylist()
            visible: sections.playlists.canAddPlaylist
            icon: "\u2795"
            title: "Add Playlist"
            titleColor: AppTheme.primary
            subtitle: sections.playlists.playlistCountText
        }
    }

    SettingsSection {
        objectName: "profilesSection"
        title: "Profiles"
        Repeater {
            model: sections.family.profiles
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
                        onClicked: sections.family.deleteProfile(modelData.id)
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
            onActivated: sections.family.showAddProfileDialog()
            visible: sections.family.canAddProfile
            icon: "\u2795"
            title: "Add Profile"
            titleColor: AppTheme.primary
            subtitle: sections.family.profileCountText
        }
    }

    SettingsSection {
        objectName: "parentalSection"
        title: "Parental Controls"
        SettingsTile {
            objectName: "pinRow"
            onActivated: sections.family.showSetPinDialog()
            visible: sections.family.parentalLoaded
            icon: "\uD83D\uDD11"
            title: sections.family.hasPin ? "Change PIN" : "Set PIN"
            subtitle: sections.family.hasPin ? "PIN is set" : "No PIN set"
        }
        SettingsTile {
            objectName: "parentalLockRow"
            onActivated: sections.family.toggleParental()
            visible: sections.family.parentalLoaded && sections.family.hasPin
            icon: sections.family.parentalEnabled ? "\uD83D\uDD12" : "\uD83D\uDD13"
            title: "Enable Parental Lock"
            hasSwitch: true
            switchOn: sections.family.parentalEnabled
        }
        SettingsTile {
            objectName: "lockedCategoriesRow"
            onActivated: sections.family.showLockedCategoriesDialog()
            visible: sections.family.parentalLoaded && sections.family.hasPin
            icon: "\uD83D\uDCC2"
            title: "Locked Categories"
            trailing: sections.family.lockedText
        }
        SettingsTile {
            objectName: "removePinRow"
            onActivated: sections.family.showRemovePinDialog()
            visible: sections.family.parentalLoaded && sections.family.hasPin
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
            onActivated: sections.content.toggleShowWarnings()
            icon: "\u26A0\uFE0F"
            title: "Show Content Warnings"
            subtitle: "Display content advisory warnings on detail pages"
            hasSwitch: true
            switchShown: sections.content.warningsLoaded
            switchOn: sections.content.showWarnings
        }
        SettingsTile {
            objectName: "synopsisLanguageRow"
            onActivated: sections.content.showMetadataLanguageDialog()
            plain: true
            icon: "\uD83C\uDFAC"
            title: "Synopsis language"
            subtitle: "TMDB synopsis, genres and cast \u2022 " + sections.content.metadataLanguageLabel
            trailing: sections.content.metadataLanguageLabel
        }
        SettingsTile {
            objectName: "filterModeRow"
            onActivated: sections.content.showFilterModeDialog()
            icon: "\uD83D\uDEE1\uFE0F"
            title: "Filter Mode"
            trailing: sections.content.filterModeText
        }
        SettingsTile {
            objectName: "customCategoriesRow"
            onActivated: sections.content.showCustomCategoriesDialog()
            visible: sections.content.customMode
            icon: "\u2611\uFE0F"
            title: "Custom Categories"
            trailing: sections.content.customCountText
        }
    }
}
