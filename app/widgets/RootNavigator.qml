import QtQuick
import QtQuick.Controls
import Quendal

// The root StackView. Screens are pushed and popped only through `navigator` (no named routes);
// these two functions are its hands on the view.
StackView {
    id: stack
    required property Navigator navigator

    focus: true

    // The new screen, or null when it could not be made. (Given a URL that does not load, push
    // keeps an empty entry and answers the old top, so the component is loaded here first.)
    function pushScreen(url, properties) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("could not load " + url + ": " + component.errorString())
            return null
        }
        const before = stack.currentItem
        const window = stack.Window.window
        const holder = window ? window.activeFocusItem : null
        const item = stack.push(component, properties)
        if (item !== before && before && holder && stack.holds(before, holder))
            covered.push({ screen: before, holder: holder })
        return item !== before ? item : null
    }

    // The item that had the focus in each screen when a screen was pushed over it: a person back
    // from the player finds the focus on the channel they chose, as they left it, and the arrows
    // go on from there.
    property var covered: []
    property Item shownAgain: null

    // Pops `item` and everything above it.
    function popScreen(item) {
        for (let i = 1; i < stack.depth; ++i) {
            if (stack.get(i, StackView.DontLoad) === item) {
                const below = stack.get(i - 1, StackView.DontLoad)
                stack.pop(below)
                shownAgain = below
                Qt.callLater(stack.keepFocusInScreen)
                return
            }
        }
    }

    // Focus that falls out of the top screen (its holder deleted under it, as a row removed from
    // its own menu) goes back to that screen, or Back and the arrows would reach nothing. Focus
    // outside the view (a dialog, the mini player) is left alone.
    function keepFocusInScreen() {
        const screen = stack.currentItem
        const window = stack.Window.window
        if (!screen || !window || stack.busy)
            return
        const focused = window.activeFocusItem
        if (focused && focused !== window.contentItem && !stack.holds(stack, focused))
            return
        if (shownAgain === screen) {
            shownAgain = null
            const holder = takeCovered(screen)
            if (holder && holder.visible && stack.holds(screen, holder)) {
                holder.forceActiveFocus()
                return
            }
        }
        if (!focused || !stack.holds(screen, focused))
            screen.forceActiveFocus()
    }
    // The holder kept for `screen`, forgetting it and those of screens no longer in the stack.
    function takeCovered(screen) {
        let holder = null
        const kept = []
        for (const c of covered) {
            if (c.screen === screen)
                holder = c.holder
            else if (c.screen && c.holder && stack.holds(stack, c.screen))
                kept.push(c)
        }
        covered = kept
        return holder
    }
    function holds(outer, item) {
        for (let p = item; p; p = p.parent) {
            if (p === outer)
                return true
        }
        return false
    }
    Connections {
        target: stack.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(stack.keepFocusInScreen) }
    }
    onBusyChanged: if (!busy) keepFocusInScreen()

    // Back and Escape that no screen took close the top screen.
    Keys.onEscapePressed: (event) => { event.accepted = navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = navigator.pop() }

    Component.onCompleted: navigator.attach(stack)
}
