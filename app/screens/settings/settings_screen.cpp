/*
 * Builds the five settings sections as children of the screen, passes them the root's handlers and
 * starts their loaders once.
 */
#include "settings_screen.h"

#include "settings_content.h"
#include "settings_family.h"
#include "settings_general.h"
#include "settings_playback.h"
#include "settings_playlists.h"

// The sections are created in declaration order: general_ takes three earlier ones, and two hold a
// reference to `handlers`, which must exist first.
SettingsScreenState::SettingsScreenState(QObject* parent)
    : QObject(parent)
    , playback_(new SettingsPlayback(this))
    , playlists_(new SettingsPlaylists(this, handlers))
    , family_(new SettingsFamily(this))
    , content_(new SettingsContent(this))
    , general_(new SettingsGeneral(this, handlers, {playback_, content_, family_}))
{
}

SettingsScreenState::~SettingsScreenState() = default;

void SettingsScreenState::setHandlersValue(const QVariant& value)
{
    // Assigned in place, so the sections' references see the new handlers.
    handlers = value.value<SettingsHandlers>();
    Q_EMIT handlersChanged();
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
