import QtQuick
import Quendal

// The login screen wider than 800: the brand panel and the form panel, 2 : 3. The pairing
// card has the first focus: typing a URL with a remote is the slow way.
FocusScope {
    id: layout

    required property LoginScreenState loginState
    readonly property string emoji: "Noto Color Emoji"

    Row {
        anchors.fill: parent

        Item {
            id: brand
            width: parent.width * 2 / 5
            height: parent.height

            Column {
                anchors.centerIn: parent
                spacing: 14

                LoginAppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 96
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Quendal"
                    textFormat: Text.PlainText
                    color: AppTheme.appBarTitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 44
                    font.weight: Font.Bold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: AppStrings.tr("login.streamMedia")
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                }
            }
        }

        Flickable {
            id: scroller
            width: parent.width * 3 / 5
            height: parent.height
            contentWidth: width
            contentHeight: Math.max(height, panel.implicitHeight + 96)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // The focused control stays in view when the panel is taller than the window.
            function reveal(item) {
                if (!item || contentHeight <= height)
                    return
                let p = item
                while (p && p !== panel)
                    p = p.parent
                if (!p)
                    return
                const top = item.mapToItem(panel, 0, 0).y + panel.y
                const bottom = top + item.height
                if (top - 16 < contentY)
                    contentY = Math.max(0, top - 16)
                else if (bottom + 16 > contentY + height)
                    contentY = Math.min(contentHeight - height, bottom + 16 - height)
            }
            Connections {
                target: layout.Window.window
                function onActiveFocusItemChanged() { scroller.reveal(layout.Window.activeFocusItem) }
            }

            Column {
                id: panel
                x: 48
                y: Math.max(48, (scroller.height - implicitHeight) / 2)
                width: Math.min(560, scroller.width - 96)
                spacing: 16

                Text {
                    width: parent.width // so a right-to-left heading starts at the right
                    text: AppStrings.tr("login.addPlaylist")
                    textFormat: Text.PlainText
                    color: AppTheme.appBarTitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: AppStrings.tr("login.remotePairHint")
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }

                TVFocusable {
                    id: pairingCard
                    objectName: "pairingCard"
                    width: parent.width
                    height: 84
                    focus: true
                    borderRadius: 14
                    onTap: layout.loginState.openPairScreen()

                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: AppTheme.card
                        border.color: AppTheme.glassBorder

                        Text {
                            id: qr
                            anchors.left: parent.left
                            anchors.leftMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            text: "▦"
                            color: AppTheme.primary
                            font.pixelSize: 36
                        }
                        Column {
                            anchors.left: qr.right
                            anchors.leftMargin: 16
                            anchors.right: chevron.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                width: parent.width
                                text: AppStrings.tr("login.addFromPhone")
                                textFormat: Text.PlainText
                                color: AppTheme.onSurface
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: AppStrings.tr("login.addFromPhoneSub")
                                textFormat: Text.PlainText
                                color: AppTheme.fieldLabel
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Text {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            text: AppLocale.forwardChevron
                            color: AppTheme.fieldLabel
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 30
                        }
                    }
                }

                Row {
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        width: (parent.width - orLabel.width - 2 * parent.spacing) / 2
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: AppTheme.fieldOutline
                    }
                    Text {
                        id: orLabel
                        text: AppStrings.tr("login.orManually")
                        textFormat: Text.PlainText
                        color: AppTheme.fieldHint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                    }
                    Rectangle {
                        width: (parent.width - orLabel.width - 2 * parent.spacing) / 2
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: AppTheme.fieldOutline
                    }
                }

                LoginForm {
                    width: parent.width
                    loginState: layout.loginState
                    tvLayout: true
                }
            }
        }
    }
}
