// Next-episode autoplay: one switch shown by the settings screen and by the player, kept under
// two keys (the player's own and the settings row's), both of which backups carry.
#pragma once

namespace autoplay_setting {

// The player's key when it is stored, else the settings row's, else on.
bool isOn();

// Writes both keys in one write; false when it did not reach the disk (Preferences::lastError).
bool store(bool on);

} // namespace autoplay_setting
