import QtQuick
import Quendal

// The open-file dialog for one backup file; finishes with its URL, or undefined when none was chosen.
Item {
    id: dialog
    objectName: "backupFilePicker"

    signal finished(var result)

    LoginFilePicker {
        id: picker
        title: "Restore from Backup"
        nameFilters: ["Backup files (*.json)"]
        onPicked: (file) => dialog.finished(file)
        onCancelled: dialog.finished(undefined)
    }
    Component.onCompleted: picker.open()
}
