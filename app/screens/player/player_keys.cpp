/*
 * Maps keys to actions as a plain function of key, live state and phase, then carries the action
 * out on the player's state. handleKey() first settles whether the player is open, then releases,
 * then whether something on top takes the keys, and only then looks up the action. The repeat
 * count it keeps makes a held arrow seek in growing steps. Its result tells whether the key is
 * claimed, not whether something happened.
 */
#include "player_keys.h"

#include <QtCore/qnamespace.h>

namespace player_keys {

bool isBackKey(int key) { return key == Qt::Key_Escape || key == Qt::Key_Back; }

Action actionFor(int key, bool live, Phase phase)
{
    // A held key does nothing except seek on demand. Holding F or M therefore toggles once, and a
    // held arrow on a live stream moves one item only.
    if (phase == Phase::Repeat) {
        if (live)
            return Action::Ignored;
        if (key == Qt::Key_Right)
            return Action::SeekForwardFast;
        if (key == Qt::Key_Left)
            return Action::SeekBackFast;
        return Action::Ignored;
    }
    switch (key) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter: return Action::SelectOrToggle;
    case Qt::Key_Left: return live ? Action::PreviousItem : Action::SeekBack;
    case Qt::Key_Right: return live ? Action::NextItem : Action::SeekForward;
    case Qt::Key_Up: return live ? Action::PreviousItem : Action::ToggleControls;
    case Qt::Key_Down: return Action::FocusBottomRow;
    case Qt::Key_F: return Action::ToggleFullscreen;
    case Qt::Key_M: return Action::ToggleMute;
    case Qt::Key_Equal:
    case Qt::Key_Plus: // the keypad's plus arrives as Key_Plus with the keypad modifier
        return Action::VolumeUp;
    case Qt::Key_Minus: return Action::VolumeDown;
    case Qt::Key_Escape:
    case Qt::Key_Back: return Action::Back;
    // Any key not listed, such as a letter without a shortcut, toggles the controls.
    default: return Action::ToggleControls;
    }
}

int acceleratedStep(int repeatCount, int skipSeconds)
{
    // With a skip of 10 s, repeats 1 to 5 move 10 s each, 6 to 12 move 30 s and from 13 on 60 s.
    if (repeatCount > 12)
        return 60;
    if (repeatCount > 5)
        return 30;
    return skipSeconds;
}

} // namespace player_keys

// The key side of the player's state.
#include "player_overlay.h"
#include "player_screen.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

bool PlayerScreenState::keysBlocked() const
{
    if (overlay_->modalOpen() || !UiHost::openDialogs().isEmpty())
        return true;
    // A sheet or screen of the player's own on top of it.
    const Navigator* nav = UiHost::navigator();
    // With no navigator or no known screen, nothing counts as lying on top and the keys go
    // through.
    return nav && screen_ && nav->currentScreen() != screen_;
}

int PlayerScreenState::_acceleratedSkipSec()
{
    // Counted before use, so the first repeat after a press is number 1. Each call advances the
    // count, so call it once per repeat event.
    ++keyRepeatCount_;
    return player_keys::acceleratedStep(keyRepeatCount_, skipSeconds_);
}

bool PlayerScreenState::handleKey(int key, bool release, bool autoRepeat)
{
    using player_keys::Action;
    const bool mine = player_keys::isBackKey(key);
    // Before opening and after disposal even the back keys are left to others.
    if (!opened_ || disposed_)
        return false;
    if (release) {
        // X11 reports a held key as release/press pairs, both flagged: only a real release ends it.
        if (!autoRepeat)
            keyRepeatCount_ = 0;
        // Answered before the keysBlocked() test, so the release of a back key is claimed even
        // with a dialog on top.
        return mine;
    }
    if (keysBlocked())
        return false; // the dialog on top answers its own Escape
    const auto phase = autoRepeat ? player_keys::Phase::Repeat : player_keys::Phase::Down;
    // A new press starts from the small step again, even if the last release never reached the
    // player.
    if (!autoRepeat)
        keyRepeatCount_ = 0;
    switch (player_keys::actionFor(key, currentIsLive(), phase)) {
    case Action::Ignored: break;
    case Action::SelectOrToggle:
        if (overlay_->controlsVisible())
            togglePlayPauseEverywhere();
        else
            overlay_->toggleControls();
        break;
    case Action::SeekBack: overlay_->seekBy(-skipSeconds_); break;
    case Action::SeekForward: overlay_->seekBy(skipSeconds_); break;
    case Action::SeekBackFast: overlay_->seekBy(-_acceleratedSkipSec()); break;
    case Action::SeekForwardFast: overlay_->seekBy(_acceleratedSkipSec()); break;
    case Action::PreviousItem: playPrev(); break;
    case Action::NextItem: playNext(); break;
    case Action::ToggleControls: overlay_->toggleControls(); break;
    case Action::FocusBottomRow: overlay_->focusBottomControls(); break;
    case Action::ToggleFullscreen: overlay_->toggleFullscreen(); break;
    case Action::ToggleMute: overlay_->toggleMute(); break;
    case Action::VolumeUp: overlay_->nudgeVolume(5); break;
    case Action::VolumeDown: overlay_->nudgeVolume(-5); break;
    case Action::Back:
        if (overlay_->fullscreen())
            overlay_->toggleFullscreen();
        else
            exitPlayer();
        break;
    }
    // True only for back keys: a held Escape maps to Ignored but is still claimed, while the other
    // keys run their action and return false.
    return mine;
}
