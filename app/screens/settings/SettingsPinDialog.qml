import QtQuick
import Quendal

// "Set PIN" / "Change PIN", or with `removing` "Remove PIN". Save and Remove are the state's to
// check; the dialog closes when it reports the PIN stored or removed, and stays open otherwise.
SettingsDialogFrame {
    id: dialog
    objectName: "pinDialog"

    property bool isChange: false
    property bool removing: false
    property SettingsFamily settings

    signal finished(var result)

    title: removing ? "Remove PIN" : isChange ? "Change PIN" : "Set PIN"
    buttons: removing ? ["Cancel", "Remove"] : ["Cancel", "Save"]
    danger: removing ? 1 : -1
    contentWidth: 320
    onButtonChosen: (index) => {
        if (index === 0)
            finished(false)
        else if (removing)
            settings.removePin(removeField.text)
        else
            settings.savePin(isChange, currentField.text, newField.text, confirmField.text)
    }

    Connections {
        target: dialog.settings
        function onPinSaved() { if (!dialog.removing) dialog.finished(true) }
        function onPinRemoved() { if (dialog.removing) dialog.finished(true) }
    }

    Text {
        width: parent.width
        visible: dialog.removing
        text: "Enter your current PIN to remove it."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
    }
    SettingsPinField {
        id: removeField
        objectName: "removePinField"
        visible: dialog.removing
        hintText: "PIN"
        autofocus: dialog.removing
        onMoveDown: dialog.lastButton.forceActiveFocus()
    }
    SettingsPinField {
        id: currentField
        objectName: "currentPinField"
        visible: dialog.isChange && !dialog.removing
        hintText: "Current PIN"
        autofocus: dialog.isChange && !dialog.removing
        onMoveDown: newField.forceActiveFocus()
    }
    SettingsPinField {
        id: newField
        objectName: "newPinField"
        visible: !dialog.removing
        hintText: "New PIN"
        autofocus: !dialog.isChange && !dialog.removing
        onMoveDown: confirmField.forceActiveFocus()
    }
    SettingsPinField {
        id: confirmField
        objectName: "confirmPinField"
        visible: !dialog.removing
        hintText: "Confirm PIN"
        onMoveDown: dialog.lastButton.forceActiveFocus()
    }
}
