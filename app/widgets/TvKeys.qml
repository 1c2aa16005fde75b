pragma Singleton
import QtQml

// The keys that act on the focused element, as TVFocusable takes them: Select, Return and the
// keypad's Enter. Return and Enter alone are the ones that also submit a text field. And the one
// key map of every grid, panel and row: the arrows along a line go toward its start or its end,
// so a mirrored (right-to-left) layout swaps Left and Right; pass the item's
// LayoutMirroring.enabled. Up and Down are never swapped.
QtObject {
    function isStart(key, mirrored) {
        return key === (mirrored ? Qt.Key_Right : Qt.Key_Left)
    }
    function isEnd(key, mirrored) {
        return key === (mirrored ? Qt.Key_Left : Qt.Key_Right)
    }
    // -1 toward the start of the line, 1 toward its end, 0 for any other key.
    function lineStep(key, mirrored) {
        return isStart(key, mirrored) ? -1 : isEnd(key, mirrored) ? 1 : 0
    }
    function isEnter(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter
    }
    function isActivation(key) {
        return key === Qt.Key_Select || isEnter(key)
    }
}
