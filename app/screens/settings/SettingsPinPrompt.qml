import QtQuick
import Quendal

// "Enter PIN", asked before the lock goes off and before the locked-category editor opens.
// Finishes with the typed text on Verify, for the state to check, and with false on Cancel.
SettingsDialogFrame {
    id: dialog
    objectName: "pinPrompt"

    signal finished(var result)

    title: "Enter PIN"
    buttons: ["Cancel", "Verify"]
    contentWidth: 320
    onButtonChosen: (index) => finished(index === 0 ? false : field.text)

    SettingsPinField {
        id: field
        objectName: "promptPinField"
        hintText: "PIN"
        autofocus: true
        onMoveDown: dialog.lastButton.forceActiveFocus()
    }
}
