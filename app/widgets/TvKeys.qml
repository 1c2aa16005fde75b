pragma Singleton
import QtQml

// The keys that act on the focused element, as TVFocusable takes them: Select, Return and the
// keypad's Enter. Return and Enter alone are the ones that also submit a text field.
QtObject {
    function isEnter(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter
    }
    function isActivation(key) {
        return key === Qt.Key_Select || isEnter(key)
    }
}
