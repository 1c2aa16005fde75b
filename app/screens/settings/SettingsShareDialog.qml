import QtQuick
import Quendal

// "Share Playlist": the sharing link as a QR code, the playlist's name and who it signs in as.
SettingsDialogFrame {
    id: dialog
    objectName: "shareDialog"

    property string link
    property string name
    property string account

    signal finished(var result)

    title: "Share Playlist"
    buttons: ["Close"]
    contentWidth: 300
    onButtonChosen: finished(true)
    Component.onCompleted: lastButton.forceActiveFocus()

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 220 + 20
        height: 220 + 20
        radius: 12
        color: "white"
        QrCodeItem {
            objectName: "shareQr"
            anchors.centerIn: parent
            width: 220
            height: 220
            text: dialog.link
        }
    }
    Text {
        width: parent.width
        text: BidiText.logical(dialog.name)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    Text {
        width: parent.width
        text: dialog.account
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}
