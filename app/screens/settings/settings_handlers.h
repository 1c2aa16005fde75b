// What the app root hands a settings screen, and the screen its sections: the logout and the
// switch of the active playlist.
#pragma once

#include "models/playlist_config.h"

#include <QCoroTask>

#include <functional>

struct SettingsHandlers {
    using Logout = std::function<QCoro::Task<void>()>;
    using PlaylistChanged = std::function<QCoro::Task<void>(PlaylistConfig)>;
    Logout logout;
    PlaylistChanged playlistChanged;
};
