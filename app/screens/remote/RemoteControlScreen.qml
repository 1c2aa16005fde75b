import QtQuick
import Quendal

// A placeholder until the phone remote lands; back (or the button) returns.
Rectangle {
    id: screen
    objectName: "remoteControlScreen"

    property string pairingCode

    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 20

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Phone remote"
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 24
        }
        TVFocusable {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 44
            autofocus: true
            onTap: UiHost.closeScreen()
            Text {
                anchors.centerIn: parent
                text: AppStrings.tr("common.close")
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }
        }
    }
}
