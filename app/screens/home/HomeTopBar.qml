import QtQuick
import Qt5Compat.GraphicalEffects
import Quendal

// The Home tab's top bar: the product mark and name over the playlist name, then the profile
// chip and the search, recording, saved-content, refresh and settings buttons.
Item {
    id: bar

    property HomeScreenState home
    property bool tvLayout: true
    property IPTVAppState appState

    readonly property alias profiles: profileState

    height: tvLayout ? 72 : 60

    HomeTopBarState {
        id: profileState
        home: bar.home
    }

    function openScreen(url, props) {
        bar.home.navigate(url, props)
    }

    component TopButton: TVFocusable {
        id: btn
        property string glyph
        borderRadius: 10
        Rectangle {
            width: bar.tvLayout ? 44 : 34
            height: width
            radius: 10
            color: AppTheme.glassFill
            border.color: AppTheme.glassBorder
            Text {
                anchors.centerIn: parent
                text: btn.glyph
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: "Noto Color Emoji"
                font.pixelSize: bar.tvLayout ? 20 : 17
            }
            MouseArea {
                anchors.fill: parent
                onClicked: btn.tap()
            }
        }
    }

    Row {
        id: brand
        anchors.left: parent.left
        anchors.leftMargin: bar.tvLayout ? 32 : 16
        anchors.verticalCenter: parent.verticalCenter
        objectName: "brand"
        // What the buttons leave, on whichever side they stand.
        width: Math.max(0, Math.min(implicitWidth, bar.width - actions.width - anchors.leftMargin
                                                   - actions.anchors.rightMargin - 12))
        clip: true
        spacing: bar.tvLayout ? 12 : 8

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: bar.tvLayout ? 40 : 30
            height: width
            RectangularGlow {
                anchors.fill: mark
                glowRadius: AppTheme.glow.blur / 2
                cornerRadius: mark.radius + glowRadius
                color: AppTheme.glow.color
            }
            Rectangle {
                id: mark
                objectName: "productMark"
                anchors.fill: parent
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppTheme.primary }
                    GradientStop { position: 1; color: "#2979FF" }
                }
                Text {
                    anchors.centerIn: parent
                    text: "\uD83D\uDCFA"
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: bar.tvLayout ? 20 : 16
                    color: "white"
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Row {
                objectName: "productName"
                LayoutMirroring.enabled: false // one word in two colours: its letters read left to right
                Text {
                    text: "Quen"
                    textFormat: Text.PlainText
                    color: AppTheme.appBarTitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: bar.tvLayout ? 24 : 18
                    font.weight: Font.ExtraBold
                }
                Text {
                    text: "dal"
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: bar.tvLayout ? 24 : 18
                    font.weight: Font.Light
                }
            }
            Text {
                objectName: "playlistName"
                horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                visible: text.length > 0
                width: Math.max(0, brand.width - 60)
                text: bar.home ? BidiText.logical(bar.home.playlistName) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: bar.tvLayout ? 32 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: bar.tvLayout ? 10 : 4

        TVFocusable {
            id: chip
            objectName: "profileChip"
            anchors.verticalCenter: parent.verticalCenter
            borderRadius: 20
            onTap: profileState.showProfilePicker()
            Rectangle {
                width: chipRow.implicitWidth + (bar.tvLayout ? 24 : 16)
                height: bar.tvLayout ? 40 : 34
                radius: height / 2
                color: AppTheme.glassFill
                border.color: AppTheme.glassBorder
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.home && bar.home.profileLoaded ? bar.home.activeProfileAvatar : "\uD83D\uDC64"
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 16
                    }
                    Text {
                        objectName: "profileName"
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.home && bar.home.profileLoaded ? BidiText.logical(bar.home.activeProfileName) : "Profile"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, bar.tvLayout ? 160 : 56)
                        color: AppTheme.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: chip.tap()
                }
            }
        }
        TopButton {
            objectName: "searchButton"
            glyph: "\uD83D\uDD0D"
            onTap: bar.openScreen(ScreenUrls.searchScreen, { service: bar.home.service })
        }
        RecordingIndicator {
            anchors.verticalCenter: parent.verticalCenter
            onTap: bar.openScreen(ScreenUrls.downloadsScreen, { service: bar.home.service })
        }
        TopButton {
            objectName: "savedButton"
            glyph: "\uD83C\uDF9E"
            onTap: bar.openScreen(ScreenUrls.downloadsScreen, { service: bar.home.service })
        }
        TopButton {
            objectName: "refreshButton"
            glyph: bar.home && bar.home.refreshing ? "\u23F3" : "\uD83D\uDD04"
            onTap: bar.home.refreshCatalog()
        }
        TopButton {
            objectName: "settingsButton"
            glyph: "\u2699\uFE0F"
            onTap: bar.openScreen(ScreenUrls.settingsScreen, { service: bar.home.service, appState: bar.appState,
                                                               userInfo: profileState.userInfo() })
        }
    }
}
