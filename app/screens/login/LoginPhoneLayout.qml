import QtQuick
import Quendal

// The login screen 800 wide or narrower: one centred card, at most 400 wide, that scrolls in a
// short window and then keeps its lower end (the Connect button) in view.
FocusScope {
    id: layout

    required property LoginScreenState loginState

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 2 * 56)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)
        onHeightChanged: contentY = Math.max(0, contentHeight - height)

        Column {
            id: card
            width: Math.min(400, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(56, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 14

            LoginAppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 72
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Quendal"
                textFormat: Text.PlainText
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 32
                font.weight: Font.Bold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: layout.loginState.addMode ? AppStrings.tr("common.add") : AppStrings.tr("login.getStarted")
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            Item { width: 1; height: 4 }

            LoginForm {
                id: form
                width: parent.width
                loginState: layout.loginState
                tvLayout: false
            }
        }
    }

    // The keyboard starts on the current mode's tab.
    Component.onCompleted: form.focusCurrentTab()
}
