import QtQuick
import Quendal

// The root of the UI: lays everything out right to left for Arabic, and holds the root key
// bindings. Arrows (repeats too) move focus to the nearest element that way; Select, Return,
// Enter and Space run the focused element's activate action. Keys an element below used
// (a text field, the player, a grid moving its own current item) never reach it.
FocusScope {
    id: root

    LayoutMirroring.enabled: AppLocale.rightToLeft
    LayoutMirroring.childrenInherit: true

    Keys.onPressed: (event) => {
        event.accepted = FocusNavigator.handleRootKey(root, event.key, event.modifiers)
    }
}
