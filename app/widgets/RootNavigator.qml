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
        const item = stack.push(component, properties)
        return item !== before ? item : null
    }

    // Pops `item` and everything above it.
    function popScreen(item) {
        for (let i = 1; i < stack.depth; ++i) {
            if (stack.get(i, StackView.DontLoad) === item) {
                stack.pop(stack.get(i - 1, StackView.DontLoad))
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
        if (!focused || !stack.holds(screen, focused))
            screen.forceActiveFocus()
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
