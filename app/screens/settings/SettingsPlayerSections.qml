import QtQuick
import Quendal

// The Player, EPG and Recordings cards: choices written to the preferences at once and read by
// the player, the home shell and the download manager when they next start.
Column {
    id: sections

    property SettingsPlayback playback

    spacing: 24

    SettingsSection {
        objectName: "playerSection"
        title: "Player"
        SettingsTile {
            objectName: "bufferSizeRow"
            icon: "\u26A1"
            title: "Buffer Size"
            trailing: sections.playback.bufferSizeText
            onActivated: sections.playback.changeBufferSize()
        }
        SettingsTile {
            objectName: "metadataCreditRow"
            plain: true
            icon: "\uD83C\uDF9E\uFE0F"
            title: "Metadata by TMDB"
            subtitle: "This product uses the TMDB API but is not endorsed or certified by TMDB."
            external: true
            onActivated: sections.playback.openMetadataSite()
        }
        SettingsTile {
            objectName: "skipRow"
            icon: "\u23E9"
            title: "Skip Forward/Back"
            trailing: sections.playback.skipText
            onActivated: sections.playback.changeSkipDuration()
        }
        SettingsTile {
            objectName: "autoplayRow"
            icon: "\u23ED\uFE0F"
            title: "Auto-play Next Episode"
            hasSwitch: true
            switchShown: sections.playback.settingsLoaded
            switchOn: sections.playback.autoplayNext
            onActivated: sections.playback.toggleAutoplayNext()
        }
        SettingsTile {
            objectName: "resumeChannelRow"
            icon: "\uD83D\uDCFA"
            title: "Resume Last Channel on Start"
            hasSwitch: true
            switchShown: sections.playback.settingsLoaded
            switchOn: sections.playback.resumeLastChannel
            onActivated: sections.playback.toggleResumeLastChannel()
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
            trailing: sections.playback.epgIntervalText
            onActivated: sections.playback.changeEpgUpdateInterval()
        }
        SettingsTile {
            objectName: "pastDaysRow"
            icon: "\uD83D\uDCC5"
            title: "Past Days to Keep"
            trailing: sections.playback.pastDaysText
            onActivated: sections.playback.changeEpgPastDays()
        }
        SettingsTile {
            objectName: "clearEpgRow"
            icon: "\uD83D\uDDD1"
            title: "Clear EPG Data"
            titleColor: AppTheme.error
            onActivated: sections.playback.clearEpgData()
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
            trailing: sections.playback.storageLimitText
            onActivated: sections.playback.changeStorageLimit()
        }
        SettingsTile {
            objectName: "expiryRow"
            icon: "\u23F3"
            title: "Keep Recordings For"
            subtitle: "A finished recording is deleted after this time"
            trailing: sections.playback.expiryText
            onActivated: sections.playback.changeRecordingExpiry()
        }
    }
}
