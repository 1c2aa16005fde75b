#include "settings_screen.h"

#include "settings_content.h"
#include "settings_family.h"
#include "settings_general.h"
#include "settings_playback.h"
#include "settings_playlists.h"

namespace {
SettingsScreenState::LogoutHandler& appLogout()
{
    static auto* handler = new SettingsScreenState::LogoutHandler;
    return *handler;
}

SettingsScreenState::PlaylistHandler& appPlaylistChanged()
{
    static auto* handler = new SettingsScreenState::PlaylistHandler;
    return *handler;
}
} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent)
    : QObject(parent)
    , playback_(new SettingsPlayback(this))
    , playlists_(new SettingsPlaylists(*this))
    , family_(new SettingsFamily(this))
    , content_(new SettingsContent(this))
    , general_(new SettingsGeneral(*this))
{
}

SettingsScreenState::~SettingsScreenState() = default;

void SettingsScreenState::setAppHandlers(LogoutHandler logout, PlaylistHandler playlistChanged)
{
    appLogout() = std::move(logout);
    appPlaylistChanged() = std::move(playlistChanged);
}

SettingsScreenState::LogoutHandler SettingsScreenState::logoutHandler() const
{
    return onLogout ? onLogout : appLogout();
}

SettingsScreenState::PlaylistHandler SettingsScreenState::playlistHandler() const
{
    return onPlaylistChanged ? onPlaylistChanged : appPlaylistChanged();
}

void SettingsScreenState::initState()
{
    if (started_)
        return;
    started_ = true;
    family_->startLoaders();
    playback_->startLoaders();
    content_->startLoaders();
    general_->startLoaders();
    playlists_->startLoaders();
}
