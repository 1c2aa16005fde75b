import QtQuick
import Quendal

// The first-run notice. Only "I Agree" closes it: back and Escape are taken here, before the
// dialog host would dismiss the dialog with them.
Rectangle {
    id: dialog
    objectName: "disclaimerDialog"

    property var loginState // the LoginScreenState that shows the dialog
    readonly property bool tvLayout: TvLayout.active

    signal finished(var result)

    // The dialog's onAgree: store the choice; only once it is stored does the dialog close.
    function agree() {
        if (loginState && loginState.agreeDisclaimer())
            finished(true)
    }

    width: Math.min(tvLayout ? 500 : 380, (parent ? parent.width : 500) - 32)
    // The body scrolls when the whole would pass 85 % of the window's height.
    height: Math.min(48 + title.height + body.implicitHeight + agreeButton.height + 32,
                     (parent ? parent.height : 600) * 0.85)
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true
    // The host focuses the dialog itself; the button is what takes the keys.
    onActiveFocusChanged: if (activeFocus) agreeButton.forceActiveFocus()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)
            event.accepted = true
    }

    Item {
        anchors.fill: parent
        anchors.margins: 24

        Row {
            id: title
            spacing: 10
            Text {
                text: "ℹ️"
                font.family: "Noto Color Emoji"
                font.pixelSize: 22
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Disclaimer Notice"
                textFormat: Text.PlainText
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Flickable {
            y: title.height + 16
            width: parent.width
            height: parent.height - y - 16 - agreeButton.height
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Text {
                id: body
                width: parent.width
                text: "Quendal is a media player only. It provides, hosts, and supplies no channels, streams, or media of any kind, and is not affiliated with any content provider. Quendal does not endorse the use of illegal content sources.\n\n"
                      + "To watch anything, you add your own playlist from a service you are authorized to use. You are responsible for the content you access and for complying with the laws of your country.\n\n"
                      + "By continuing, you agree to our Terms of Service and Privacy Policy."
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                wrapMode: Text.Wrap
            }
        }

        TVFocusable {
            id: agreeButton
            objectName: "agreeButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: agreeLabel.implicitWidth + 40
            height: 44
            borderRadius: 10
            focus: true
            onTap: dialog.agree()

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: AppTheme.primary
                Text {
                    id: agreeLabel
                    anchors.centerIn: parent
                    text: "I Agree"
                    textFormat: Text.PlainText
                    color: AppTheme.onPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
        }
    }
}
