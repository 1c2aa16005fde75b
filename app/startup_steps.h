// The steps of the start-up sequence, each a callable, so that each service takes its place as it
// lands and tests can put recording stand-ins in theirs.
#pragma once

#include "models/playlist_config.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class IPTVAppState;

struct StartupSteps {
    using Step = std::function<QCoro::Task<void>()>;

    Step loadLocale;            // 1 the UI language
    Step initProfiles;          // 2 the active profile id
    Step migrateLegacyPlaylist; // 3 the single-playlist record of older versions
    Step purgeBundledPlaylists; // 4
    Step migrateM3uToPanel;     // 5
    Step cleanExpiredDownloads; // 6 started, not awaited
    std::function<void(const QString&)> setLangFilterMode; // 7 "setting_lang_filter", "" when absent
    Step purgeLegacyWarningKey; // 8 started
    Step autoBackup;            // 9 started
    Step loadRuntimeConfig;     // 10 started
    std::function<QCoro::Task<std::optional<PlaylistConfig>>()> getActivePlaylist; // 11
};

namespace startup_steps {
// The steps as the app runs them; 4 and 5 are the state's own.
StartupSteps standard(IPTVAppState& state);
} // namespace startup_steps
