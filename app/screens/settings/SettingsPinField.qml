import QtQuick
import Quendal

// A centred PIN field: obscured with "•", at most four characters, a numeric keypad where there is one.
TVTextField {
    width: 160
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    input.echoMode: TextInput.Password
    input.passwordCharacter: "\u2022"
    input.maximumLength: 4
    input.inputMethodHints: Qt.ImhDigitsOnly
    input.horizontalAlignment: TextInput.AlignHCenter
    input.font.pixelSize: 22
    input.font.letterSpacing: 8
}
