import QtQuick
import Quendal

// The parental PIN prompt. Finishes once: with the typed text when the fourth character arrives
// or Unlock is chosen, with false for Cancel. Back and Escape are the dialog host's (dismissed).
// The field has the focus when the dialog host focuses the dialog.
FocusScope {
    id: dialog

    property bool answered: false

    signal finished(var result)

    function submit() {
        if (answered)
            return
        answered = true
        finished(field.text)
    }
    function cancel() {
        if (answered)
            return
        answered = true
        finished(false)
    }

    width: Math.min(360, (parent ? parent.width : 360) - 48)
    height: column.implicitHeight + 48

    Rectangle {
        anchors.fill: parent
        radius: AppTheme.cornerRadius
        color: AppTheme.surface
        border.color: AppTheme.glassBorder
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Row {
            spacing: 10
            Text {
                text: "\u{1F512}"
                font.pixelSize: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "pinTitle"
                text: "Parental Lock"
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            width: parent.width
            text: "Enter PIN to access this content."
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        TVTextField {
            id: field
            objectName: "pinField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            focus: true
            hintText: "----"
            input.echoMode: TextInput.Password
            input.passwordCharacter: "\u2022"
            input.maximumLength: 4
            input.inputMethodHints: Qt.ImhDigitsOnly
            input.horizontalAlignment: TextInput.AlignHCenter
            input.font.pixelSize: 22
            input.font.letterSpacing: 8
            onTextChanged: if (text.length === 4) dialog.submit()
            onMoveDown: unlockButton.forceActiveFocus()
        }
        Row {
            anchors.right: parent.right
            spacing: 12

            TVFocusable {
                id: cancelButton
                objectName: "cancelButton"
                borderRadius: 8
                KeyNavigation.right: unlockButton
                KeyNavigation.up: field
                onTap: dialog.cancel()
                PinDialogLabel { text: "Cancel" }
            }
            TVFocusable {
                id: unlockButton
                objectName: "unlockButton"
                borderRadius: 8
                KeyNavigation.left: cancelButton
                KeyNavigation.up: field
                onTap: dialog.submit()
                PinDialogLabel { text: "Unlock"; filled: true }
            }
        }
    }
}
