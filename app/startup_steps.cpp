/*
 * Binds each start-up step to the service or state method that does the work and hands the set
 * back. Nothing runs here: a step starts when the caller invokes it, so order and waiting are the
 * caller's business.
 */
#include "startup_steps.h"

#include "iptv_app.h"
#include "services/downloads/download_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/runtime_config.h"
#include "services/ui/app_locale.h"
#include "services/user/backup_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"

// Two of the steps hold `state` by reference, so it must outlive the returned set.
StartupSteps startup_steps::standard(IPTVAppState& state)
{
    StartupSteps s;
    s.loadLocale = [] { return AppLocale::load(); };
    s.initProfiles = [] { return ProfileService::init(); };
    // Awaiting inside its own coroutine makes the step a void task, whatever the call itself
    // yields.
    s.migrateLegacyPlaylist = []() -> QCoro::Task<void> { co_await PlaylistManager::migrateFromLegacy(); };
    s.purgeBundledPlaylists = [&state] { return state.purgeBundledPlaylists(); };
    s.migrateM3uToPanel = [&state] { return state.migrateM3uToPanel(); };
    s.cleanExpiredDownloads = []() -> QCoro::Task<void> { co_await DownloadService::cleanExpired(); };
    // The one step without a task: there is nothing to await.
    s.setLangFilterMode = [](const QString& mode) { ContentLangFilter::setMode(mode); };
    s.purgeLegacyWarningKey = [] { return ContentWarningService::purgeLegacyApiKey(); };
    s.autoBackup = []() -> QCoro::Task<void> { co_await BackupService::autoBackup(); };
    s.loadRuntimeConfig = []() -> QCoro::Task<void> { co_await RuntimeConfig::load(); };
    s.getActivePlaylist = [] { return PlaylistManager::getActive(); };
    return s;
}
