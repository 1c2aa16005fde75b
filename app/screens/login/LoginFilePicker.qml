import QtQuick
import QtQuick.Dialogs

// The platform's open-file dialog for one file of any type.
FileDialog {
    signal picked(url file)
    signal cancelled()

    fileMode: FileDialog.OpenFile
    onAccepted: picked(selectedFile)
    onRejected: cancelled()
}
