// The player's key map as data: which action a key-down or key-repeat runs, live or on demand.
#pragma once

namespace player_keys {

enum class Action {
    Ignored,
    SelectOrToggle,   // controls shown: play/pause everywhere; hidden: show them
    SeekBack,         // by the skip setting
    SeekForward,
    SeekBackFast,     // by the accelerated step of a held key
    SeekForwardFast,
    PreviousItem,
    NextItem,
    ToggleControls,
    FocusBottomRow,
    ToggleFullscreen,
    ToggleMute,
    VolumeUp,
    VolumeDown,
    Back,             // leaves full screen first, then the player
};

enum class Phase { Down, Repeat };

Action actionFor(int key, bool live, Phase phase);

// The seek step of the repeat numbered `repeatCount` (1 for the first repeat after a key-down).
int acceleratedStep(int repeatCount, int skipSeconds);

// Keys the player answers itself, so nothing above it (the navigator's Escape) acts on them too.
bool isBackKey(int key);

} // namespace player_keys
