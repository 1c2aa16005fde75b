import QtQuick
import Quendal

// The root of the UI: holds the root key bindings, and scrolls whatever takes the focus into view.
// Arrows (repeats too) move focus to the nearest element that way; Select, Return, Enter and
// Space run the focused element's activate action. Keys an element below used (a text field,
// the player, a grid moving its own current item) never reach it. Every list, grid, row and page
// of the window, dialogs included, brings its focused element in whole, however it got the focus.
// Arabic lays everything out right to left, here and in the dialogs above (DialogHost).
FocusScope {
    id: root

    LayoutMirroring.enabled: AppLocale.rightToLeft
    LayoutMirroring.childrenInherit: true

    Keys.onPressed: (event) => {
        event.accepted = FocusNavigator.handleRootKey(root, event.key, event.modifiers)
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { FocusNavigator.show(root.Window.activeFocusItem) }
    }
}
