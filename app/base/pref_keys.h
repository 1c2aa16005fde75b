// Every preference key, spelt exactly as "preferences.json" stores it, with its default where the
// code has one. Stored files and backups rely on these strings: never change one.
#pragma once

#include <QLatin1String>
#include <QString>

namespace pref {

// Playlists, profiles and backups.
inline constexpr QLatin1String kPlaylists{"playlists_list"};
inline constexpr QLatin1String kLegacyXtreamConfig{"xtream_config"}; // moved into kPlaylists, then removed
inline constexpr QLatin1String kProfiles{"profiles_list"};
inline constexpr QLatin1String kActiveProfile{"active_profile_id"};
inline constexpr QLatin1String kActiveProfileDefault{"default"};
inline constexpr QLatin1String kLastAutoBackup{"last_auto_backup_ms"};
inline constexpr qint64 kLastAutoBackupDefault = 0;
inline constexpr QLatin1String kLastSync{"last_sync_timestamp"};
inline constexpr qint64 kLastSyncDefault = 0;

// The settings screen's rows.
inline constexpr QLatin1String kBufferSize{"setting_buffer_size"};
inline constexpr qint64 kBufferSizeDefault = 32; // MB
inline constexpr QLatin1String kSkipDuration{"setting_skip_duration"};
inline constexpr qint64 kSkipDurationDefault = 10; // seconds
inline constexpr QLatin1String kAutoplayNext{"setting_autoplay_next"};
inline constexpr bool kAutoplayNextDefault = true;
inline constexpr QLatin1String kResumeLastChannel{"setting_resume_last_channel"};
inline constexpr bool kResumeLastChannelDefault = true;
inline constexpr QLatin1String kEpgUpdateInterval{"setting_epg_update_interval"};
inline constexpr qint64 kEpgUpdateIntervalDefault = 12; // hours
inline constexpr QLatin1String kEpgPastDays{"setting_epg_past_days"};
inline constexpr qint64 kEpgPastDaysDefault = 3;
inline constexpr QLatin1String kConfirmExit{"setting_confirm_exit"};
inline constexpr bool kConfirmExitDefault = true;
inline constexpr QLatin1String kLangFilter{"setting_lang_filter"}; // "" when absent
inline constexpr QLatin1String kMetadataLanguage{"metadata_language"};
inline constexpr QLatin1String kMetadataLanguageDefault{"auto"};
inline constexpr QLatin1String kAppLocale{"app_ui_locale"};

// The player.
inline constexpr QLatin1String kLastLiveUrl{"last_live_channel_url"};
inline constexpr QLatin1String kLastLiveName{"last_live_channel_name"};
inline constexpr QLatin1String kPlayerVolume{"player_volume"};
inline constexpr double kPlayerVolumeDefault = 100.0;
inline constexpr QLatin1String kAutoplayNextEpisode{"autoplay_next_episode"}; // wins over kAutoplayNext
inline constexpr QLatin1String kTrackAudioPrefix{"track_audio_"};
inline constexpr QLatin1String kTrackSubPrefix{"track_sub_"};
inline QString trackAudio(const QString& scope) { return kTrackAudioPrefix + scope; }
inline QString trackSub(const QString& scope) { return kTrackSubPrefix + scope; }

// Downloads.
inline constexpr QLatin1String kDownloads{"downloads_metadata"};
inline constexpr QLatin1String kDownloadStorageLimit{"download_storage_limit_gb"};
inline constexpr double kDownloadStorageLimitDefault = 10.0; // GB
inline constexpr QLatin1String kDownloadExpiryHours{"download_expiry_hours"};
inline constexpr qint64 kDownloadExpiryHoursDefault = 48;
inline constexpr QLatin1String kDownloadProbeAddress{"download_probe_address"};
inline constexpr QLatin1String kDownloadProbeAddressDefault{"1.1.1.1:443"};
inline constexpr QLatin1String kDownloadDisclaimerShown{"download_disclaimer_shown"};
inline constexpr bool kDownloadDisclaimerShownDefault = false;

// Parental control.
inline constexpr QLatin1String kParentalPin{"parental_pin"};
inline constexpr QLatin1String kParentalEnabled{"parental_enabled"};
inline constexpr bool kParentalEnabledDefault = false;
inline constexpr QLatin1String kParentalLocked{"parental_locked_categories"};
inline constexpr QLatin1String kParentalLockedPrimary{"parental_locked_primary"};
inline constexpr QLatin1String kParentalLockedPositions{"parental_locked_positions"};

// Content warnings and title metadata.
inline constexpr QLatin1String kContentWarningShow{"content_warning_show"};
inline constexpr bool kContentWarningShowDefault = true;
inline constexpr QLatin1String kContentWarningMode{"content_warning_mode"};
inline constexpr qint64 kContentWarningModeDefault = 0;
inline constexpr QLatin1String kContentWarningCustom{"content_warning_custom"};
inline constexpr QLatin1String kLegacyWarningsApiKey{"ddd_api_key"}; // only ever deleted
inline constexpr QLatin1String kContentWarningPrefix{"cw_"};
inline QString contentWarning(const QString& id) { return kContentWarningPrefix + id; }
inline constexpr QLatin1String kLangProbePrefix{"lang_probe_"};
inline QString langProbe(const QString& id) { return kLangProbePrefix + id; }
inline constexpr QLatin1String kEnrichmentUrl{"metadata_worker_url"};
inline constexpr QLatin1String kUpdateSkipBuild{"update_skip_build"};
inline constexpr qint64 kUpdateSkipBuildDefault = -1;

// Casting.
inline constexpr QLatin1String kDlnaGroup{"dlna_ssdp_group"};
inline constexpr QLatin1String kDlnaGroupDefault{"239.255.255.250"};
inline constexpr QLatin1String kDlnaPort{"dlna_ssdp_port"};
inline constexpr qint64 kDlnaPortDefault = 1900;
inline constexpr QLatin1String kMdnsGroup{"cast_mdns_group"};
inline constexpr QLatin1String kMdnsGroupDefault{"224.0.0.251"};
inline constexpr QLatin1String kMdnsPort{"cast_mdns_port"};
inline constexpr qint64 kMdnsPortDefault = 5353;

// The phone remote.
inline constexpr QLatin1String kRemoteBindAddress{"remote_host_bind_address"};
inline constexpr QLatin1String kRemoteFirstPort{"remote_host_first_port"};
inline constexpr QLatin1String kRemotePortCount{"remote_host_port_count"};
inline constexpr QLatin1String kRemoteDevices{"remote_paired_devices"};
inline constexpr QLatin1String kRemoteSavedScreens{"remote_saved_screens"};
inline constexpr QLatin1String kRemoteClientId{"remote_client_id"};

// The ranges the settings screens offer (the recordings' limit and expiry, which no backup
// carries, keep what they hold). The store brings a number outside one inside, on every
// write and every read: a backup or a file from elsewhere may hold anything (a buffer of 10^15 MB,
// a skip of -5 s).
struct Range {
    QLatin1String key;
    double min;
    double max;
};
inline constexpr Range kRanges[] = {
    {kBufferSize, 16, 64},       {kSkipDuration, 5, 30},
    {kEpgUpdateInterval, 6, 24}, {kEpgPastDays, 0, 7}, // 0 keeps no past programmes, as earlier versions could store
    {kPlayerVolume, 0, 100},     {kContentWarningMode, 0, 3},
};
inline const Range* rangeOf(const QString& key)
{
    for (const Range& r : kRanges)
        if (key == r.key)
            return &r;
    return nullptr;
}

// Per-profile lists sit under "<profile id>_<suffix>".
inline constexpr QLatin1String kFavoritesSuffix{"favorites"};
inline constexpr QLatin1String kWatchHistorySuffix{"watch_history"};
inline QString profileList(const QString& profileId, QLatin1String suffix)
{
    return profileId + QLatin1Char('_') + suffix;
}

} // namespace pref
