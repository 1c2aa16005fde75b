import QtQuick
import Quendal

// The first-run and add-playlist screen. Everything typed or picked lives in `loginState`, so
// the switch between the TV layout (wider than 800) and the phone layout keeps it.
FocusScope {
    id: screen
    objectName: "loginScreen"

    property bool addMode: false
    // What a verified account is handed to, from whoever opens the screen.
    property var loginHandler
    readonly property bool tvLayout: TvLayout.active
    readonly property LoginScreenState loginState: state_

    LoginScreenState {
        id: state_
        addMode: screen.addMode
        loginHandler: screen.loginHandler
        Component.onCompleted: initState()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(AppTheme.background, 1.35) }
            GradientStop { position: 1; color: AppTheme.background }
        }
    }

    Item {
        id: body
        anchors.fill: parent
        opacity: 0
        NumberAnimation on opacity {
            from: 0
            to: 1
            duration: 800
            easing.type: Easing.OutCubic
        }

        Loader {
            id: layout
            objectName: "loginLayout"
            anchors.fill: parent
            anchors.topMargin: screen.addMode ? 56 : 0
            focus: true
            sourceComponent: screen.tvLayout ? tvComponent : phoneComponent
            onLoaded: if (screen.activeFocus || screen.Window.activeFocusItem === null) item.forceActiveFocus()
        }

        // Add mode: the way back, and on the phone the title.
        Row {
            visible: screen.addMode
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8

            TVFocusable {
                objectName: "backButton"
                width: 44
                height: 44
                borderRadius: 22
                onTap: screen.loginState.goBack()
                Text {
                    anchors.centerIn: parent
                    text: AppLocale.backArrow
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 24
                }
            }
            Text {
                visible: !screen.tvLayout
                anchors.verticalCenter: parent.verticalCenter
                text: AppStrings.tr("login.addPlaylist")
                textFormat: Text.PlainText
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
        }

        // First run: the language pills, for the pointer only.
        Row {
            objectName: "languagePills"
            visible: !screen.addMode
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 6

            Repeater {
                model: [{ code: "en", label: "EN" }, { code: "fr", label: "FR" }, { code: "ar", label: "ع" }]

                Rectangle {
                    required property var modelData
                    readonly property bool current: AppLocale.code === modelData.code

                    objectName: "pill_" + modelData.code
                    width: 44
                    height: 30
                    radius: 15
                    color: current ? AppTheme.primary : AppTheme.glassFill
                    border.color: current ? AppTheme.primary : AppTheme.glassBorder

                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.label
                        textFormat: Text.PlainText
                        color: parent.current ? AppTheme.onPrimary : AppTheme.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: AppLocale.set(parent.modelData.code)
                    }
                }
            }
        }
    }

    Component {
        id: tvComponent
        LoginTvLayout {
            focus: true
            loginState: screen.loginState
        }
    }
    Component {
        id: phoneComponent
        LoginPhoneLayout {
            focus: true
            loginState: screen.loginState
        }
    }

    // The disclaimer waits for the first frame.
    Connections {
        id: firstFrame
        target: screen.Window.window
        enabled: !screen.addMode
        function onFrameSwapped() {
            firstFrame.enabled = false
            Qt.callLater(screen.loginState.checkDisclaimer)
        }
    }
}
