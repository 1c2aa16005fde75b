#include "startup_steps.h"

#include "iptv_app.h"
#include "services/backup_service.h"
#include "services/content_warning_service.h"
#include "services/download_service.h"
#include "services/playlist_manager.h"
#include "services/profile_service.h"

// Steps 1, 7 and 10 wait for the UI language, the language filter and the runtime configuration:
// each becomes its service's call when that service lands.
StartupSteps startup_steps::standard(IPTVAppState& state)
{
    StartupSteps s;
    s.loadLocale = []() -> QCoro::Task<void> { co_return; };
    s.initProfiles = [] { return ProfileService::init(); };
    s.migrateLegacyPlaylist = []() -> QCoro::Task<void> { co_await PlaylistManager::migrateFromLegacy(); };
    s.purgeBundledPlaylists = [&state] { return state._purgeBundledPlaylists(); };
    s.migrateM3uToPanel = [&state] { return state._migrateM3uToPanel(); };
    s.cleanExpiredDownloads = []() -> QCoro::Task<void> { co_await DownloadService::cleanExpired(); };
    s.setLangFilterMode = [](const QString&) {};
    s.purgeLegacyWarningKey = [] { return ContentWarningService::purgeLegacyApiKey(); };
    s.autoBackup = []() -> QCoro::Task<void> { co_await BackupService::autoBackup(); };
    s.loadRuntimeConfig = []() -> QCoro::Task<void> { co_return; };
    s.getActivePlaylist = [] { return PlaylistManager::getActive(); };
    return s;
}
