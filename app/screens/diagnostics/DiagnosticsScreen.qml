import QtQuick
import QtQuick.Controls
import Quendal

// The connection diagnostics of one provider record: the rows fill in as the checks run; the
// report can be copied for support and the run started again. Pushed by the settings screen. Its
// texts are English whatever the UI language, as the check rows and the report are.
// A focus scope, so that the focus the stack gives the pushed screen goes on to "Run again".
FocusScope {
    id: screen
    objectName: "diagnosticsScreen"

    // The XtreamConfig under test (or an object with its four fields).
    property var config

    readonly property DiagnosticsScreenState diagnostics: diag
    readonly property bool tv: TvLayout.active
    readonly property real margin: tv ? 48 : 16
    readonly property color green: "#4CAF50"
    readonly property color orange: "#FF9800"
    readonly property color red: "#FF5252"

    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    DiagnosticsScreenState {
        id: diag
        config: screen.config
        Component.onCompleted: initState()
    }

    function toneOf(checkState) {
        return checkState === "pass" ? green : checkState === "warn" ? orange : checkState === "fail" ? red
                                                                                                      : AppTheme.fieldLabel
    }

    // A round control in the title bar showing one symbol.
    component BarButton: TVFocusable {
        id: button
        property string glyph
        property string tooltip
        borderRadius: 22
        opacity: enabled ? 1 : 0.35
        Rectangle {
            width: 44
            height: 44
            radius: 22
            color: AppTheme.glassFill
            border.color: AppTheme.glassBorder
            Text {
                anchors.centerIn: parent
                text: button.glyph
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: button.tap()
            }
        }
        ToolTip.visible: tooltip !== "" && (area.containsMouse || activeFocus)
        ToolTip.text: tooltip
    }

    Item {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: screen.margin
        anchors.rightMargin: screen.margin
        anchors.topMargin: screen.tv ? 32 : 16
        height: 48

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            BarButton {
                id: backButton
                objectName: "backButton"
                anchors.verticalCenter: parent.verticalCenter
                glyph: AppLocale.backArrow
                onTap: UiHost.closeScreen()
            }
            Text {
                objectName: "diagnosticsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: "Connection Diagnostics"
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: screen.tv ? 28 : 22
                font.weight: Font.Bold
            }
        }
        BarButton {
            id: copyButton
            objectName: "copyButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\u2398"
            tooltip: "Copy report"
            enabled: diag.canCopy
            onTap: diag.copyReport()
        }
    }

    Rectangle {
        id: banner
        objectName: "failureBanner"
        visible: diag.showBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.topMargin: 16
        height: visible ? bannerText.implicitHeight + 28 : 0
        color: Qt.rgba(1, 0.32, 0.32, 0.15)
        border.color: Qt.rgba(1, 0.32, 0.32, 0.45)
        Text {
            id: bannerText
            objectName: "bannerText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: screen.margin
            anchors.rightMargin: screen.margin
            text: "A check failed above. The first red item is usually the real problem \u2014 the details tell you what to fix (firewall, VPN, wrong URL, or provider)."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#FFCDD2"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
        }
    }

    ListView {
        id: list
        objectName: "checkList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: banner.visible ? banner.bottom : titleBar.bottom
        anchors.bottom: runButton.top
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        anchors.leftMargin: screen.margin
        anchors.rightMargin: screen.margin
        clip: true
        model: diag.checks
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "checkRow" + index
            width: ListView.view.width
            height: Math.max(64, texts.implicitHeight + 24)

            Item {
                id: mark
                width: 32
                height: 32
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                LoadingSpinner {
                    anchors.fill: parent
                    thickness: 3
                    running: row.modelData.state === "running"
                }
                Text {
                    anchors.centerIn: parent
                    visible: row.modelData.state !== "running"
                    text: row.modelData.state === "pass" ? "\u2714" : row.modelData.state === "warn" ? "\u26A0" : "\u2716"
                    textFormat: Text.PlainText
                    color: screen.toneOf(row.modelData.state)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
            }
            Column {
                id: texts
                anchors.left: mark.right
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    width: parent.width
                    text: row.modelData.name // fixed text: the checks' own names
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: screen.tv ? 18 : 16
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    visible: row.modelData.detail !== ""
                    text: row.modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: screen.toneOf(row.modelData.state)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: AppTheme.glassBorder
            }
        }
    }

    TVFocusable {
        id: runButton
        objectName: "runButton"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: screen.margin
        anchors.rightMargin: screen.margin
        anchors.bottomMargin: screen.tv ? 32 : 16
        height: 52
        borderRadius: 14
        enabled: !diag.running
        autofocus: true
        onTap: diag.runAgain()
        Rectangle {
            width: runButton.width
            height: runButton.height
            radius: 14
            color: diag.running ? AppTheme.surface : AppTheme.primary
            Row {
                anchors.centerIn: parent
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u21BB"
                    textFormat: Text.PlainText
                    color: diag.running ? AppTheme.fieldLabel : AppTheme.background
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "runButtonText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: diag.running ? "Running\u2026" : "Run again"
                    textFormat: Text.PlainText
                    color: diag.running ? AppTheme.fieldLabel : AppTheme.background
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: runButton.enabled
                onClicked: runButton.tap()
            }
        }
    }
}
