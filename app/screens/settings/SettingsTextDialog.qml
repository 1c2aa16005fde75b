import QtQuick
import Quendal

// One text field under a title, with Cancel and Save. Save finishes with the trimmed text; a
// blank one keeps the dialog open.
SettingsDialogFrame {
    id: dialog
    objectName: "textDialog"

    property string text
    property string hint

    signal finished(var result)

    function save() {
        const value = field.text.trim()
        if (value.length > 0)
            finished(value)
    }

    buttons: ["Cancel", "Save"]
    onButtonChosen: (index) => index === 0 ? finished(undefined) : save()

    TVTextField {
        id: field
        objectName: "dialogField"
        width: parent.width
        text: dialog.text
        hintText: dialog.hint
        autofocus: true
        input.onAccepted: dialog.save()
        onMoveDown: dialog.lastButton.forceActiveFocus()
    }
}
