import QtQuick
import Quendal

// The Player, EPG and Recordings cards: choices written to the preferences at once and read by
// the player, the home shell and the download manager when they next start.
Column {
    id: sections

    property SettingsScreenState settings

    spacing: 24

    SettingsSection {
        objectName: "playerSection"
        title: "Player"
        SettingsTile {
            objectName: "bufferSizeRow"
            icon: "\u26A1"
            title: "Buffer Size"
            trailing: sections.settings.bufferSizeText
            onActivated: sections.settings.changeBufferSize()
        }
        SettingsTile {
            objectName: "metadataCreditRow"
            plain: true
            icon: "\uD83C\uDF9E\uFE0F"
            title: "Metadata by TMDB"
            subtitle: "This product uses the TMDB API but is not endorsed or certified by TMDB."
            external: true
            onActivated: sections.settings.openMetadataSite()
        }
        SettingsTile {
            objectName: "skipRow"
            icon: "\u23E9"
            title: "Skip Forward/Back"
            trailing: sections.settings.skipText
            onActivated: sections.settings.changeSkipDuration()
        }
        SettingsTile {
            objectName: "autoplayRow"
            icon: "\u23ED\uFE0F"
            title: "Auto-play Next Episode"
            hasSwitch: true
            switchShown: sections.settings.settingsLoaded
            switchOn: sections.settings.autoplayNext
            onActivated: sections.settings.toggleAutoplayNext()
        }
        SettingsTile {
            objectName: "resumeChannelRow"
            icon: "\uD83D\uDCFA"
            title: "Resume Last Channel on Start"
            hasSwitch: true
            switchShown: sections.settings.settingsLoaded
            switchOn: sections.settings.resumeLastChannel
            onActivated: sections.settings.toggleResumeLastChannel()
        }
        // Shown for what it is, with nothing to choose: Select and Enter do nothing here.
        SettingsTile {
            objectName: "formatRow"
            icon: "\uD83C\uDFA5"
            title: "Preferred Format"
            trailing: "Auto"
        }
    }

    SettingsSection {
        objectName: "epgSection"
        title: "EPG"
        SettingsTile {
            objectName: "epgIntervalRow"
            icon: "\uD83D\uDD04"
            title: "EPG Update Interval"
            trailing: sections.settings.epgIntervalText
            onActivated: sections.settings.changeEpgUpdateInterval()
        }
        SettingsTile {
            objectName: "pastDaysRow"
            icon: "\uD83D\uDCC5"
            title: "Past Days to Keep"
            trailing: sections.settings.pastDaysText
            onActivated: sections.settings.changeEpgPastDays()
        }
        SettingsTile {
            objectName: "clearEpgRow"
            icon: "\uD83D\uDDD1"
            title: "Clear EPG Data"
            titleColor: AppTheme.error
            onActivated: sections.settings.clearEpgData()
        }
    }

    // The download manager's messages send the user here to raise the limit.
    SettingsSection {
        objectName: "recordingsSection"
        title: "Recordings"
        SettingsTile {
            objectName: "storageLimitRow"
            icon: "\uD83D\uDCBD"
            title: "Storage Limit"
            subtitle: "Disk space that saved movies and episodes may take"
            trailing: sections.settings.storageLimitText
            onActivated: sections.settings.changeStorageLimit()
        }
        SettingsTile {
            objectName: "expiryRow"
            icon: "\u23F3"
            title: "Keep Recordings For"
            subtitle: "A finished recording is deleted after this time"
            trailing: sections.settings.expiryText
            onActivated: sections.settings.changeRecordingExpiry()
        }
    }
}
