#include "autoplay_setting.h"

#include "base/preferences.h"

namespace autoplay_setting {

namespace {
QString playerKey() { return QStringLiteral("autoplay_next_episode"); }
QString settingsKey() { return QStringLiteral("setting_autoplay_next"); }
} // namespace

bool isOn()
{
    if (const auto player = Preferences::getBool(playerKey()))
        return *player;
    return Preferences::getBool(settingsKey()).value_or(true);
}

bool store(bool on)
{
    return Preferences::setValues({{playerKey(), Preferences::Value(on)}, {settingsKey(), Preferences::Value(on)}});
}

} // namespace autoplay_setting
