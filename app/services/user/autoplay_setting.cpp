/*
 * Reads one switch from two keys and writes both together, so they agree after a store.
 */
#include "autoplay_setting.h"

#include "base/pref_keys.h"
#include "base/preferences.h"

namespace autoplay_setting {

namespace {
} // namespace

bool isOn()
{
    // A stored false returns here too; only an absent value falls through.
    if (const auto player = Preferences::getBool(pref::kAutoplayNextEpisode))
        return *player;
    return Preferences::getBool(pref::kAutoplayNext).value_or(pref::kAutoplayNextDefault);
}

bool store(bool on)
{
    return Preferences::setValues(
        {{pref::kAutoplayNextEpisode, Preferences::Value(on)}, {pref::kAutoplayNext, Preferences::Value(on)}});
}

} // namespace autoplay_setting
