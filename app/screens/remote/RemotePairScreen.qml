import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quendal

// The big screen's pairing page: a QR code with its countdown, then who paired, and the phones.
Rectangle {
    id: screen
    objectName: "remotePairScreen"

    property string name
    // The settings open it to pair a remote; the login screen titles it as its own card.
    property string title: "Use your phone as a remote"
    readonly property alias pairState: pair

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    RemotePairScreenState {
        id: pair
        name: screen.name
        Component.onCompleted: initState()
    }

    component Message: ColumnLayout {
        property string glyph
        property string text
        property color tint
        Layout.fillWidth: true
        spacing: 12
        Text { Layout.alignment: Qt.AlignHCenter; text: glyph; color: tint; font.pixelSize: 48 }
        Text {
            objectName: "pairMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: tint
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
        }
    }

    // As wide as the column and wrapped inside it: a longer line never widens the column, which
    // would push its middle off the screen's.
    component Line: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: AppTheme.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            ToolButton {
                objectName: "pairBack"
                text: AppLocale.backArrow
                palette.buttonText: AppTheme.onSurface
                font.pixelSize: 22
                onClicked: UiHost.closeScreen()
            }
            Text {
                objectName: "pairTitle"
                horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                Layout.fillWidth: true
                text: screen.title // fixed text: the opener's
                textFormat: Text.PlainText
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        flickableDirection: Flickable.VerticalFlick
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: (screen.width - width) / 2
            y: 24
            width: Math.min(520, screen.width - 32)
            spacing: 16

            Message {
                visible: pair.error.length > 0
                glyph: "\u26A0"
                text: pair.error
                tint: "#e57373"
            }
            Message {
                visible: pair.error.length === 0 && pair.pairedName.length > 0
                glyph: "\u2714"
                text: pair.pairedMessage
                tint: "#81c784"
            }
            Message {
                visible: pair.error.length === 0 && pair.pairedName.length === 0 && pair.expired
                glyph: "\u23F2"
                text: "This code has expired."
                tint: "#9e9e9e"
            }
            Message {
                visible: pair.error.length === 0 && pair.pairedName.length === 0 && !pair.expired && pair.closedEarly
                glyph: "\u23F2"
                text: "This code was closed after too many wrong attempts."
                tint: "#9e9e9e"
            }
            BusyIndicator {
                visible: pair.error.length === 0 && pair.pairedName.length === 0 && !pair.expired
                         && !pair.closedEarly && pair.ticketText.length === 0
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            ColumnLayout {
                objectName: "qrBlock"
                visible: pair.error.length === 0 && pair.pairedName.length === 0 && !pair.expired
                         && !pair.closedEarly && pair.ticketText.length > 0
                Layout.fillWidth: true
                spacing: 12
                Line { text: "In Quendal on your phone, tap Remote → Scan" }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 240 + 32
                    height: 240 + 32
                    radius: 12
                    color: "white"
                    QrCodeItem {
                        objectName: "pairQr"
                        anchors.centerIn: parent
                        width: 240
                        height: 240
                        text: pair.ticketText
                    }
                }
                Line { objectName: "pairAddress"; text: pair.address; color: AppTheme.fieldHint }
                Line { objectName: "pairCountdown"; text: pair.countdown }
                Line { text: "Both devices must be on the same Wi-Fi."; color: AppTheme.fieldHint }
                // For a phone without a camera: the code's text, to paste there.
                Button {
                    objectName: "pairCopy"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Copy code"
                    onClicked: pair.copyCode()
                }
                // Its place is kept while it is hidden, so nothing moves when it appears.
                Line {
                    objectName: "pairCopied"
                    opacity: pair.copied ? 1 : 0
                    text: "Code copied. On your phone, tap Remote → Scan and paste it there."
                    color: AppTheme.fieldHint
                }
            }
            Button {
                objectName: "pairAgain"
                visible: pair.pairedName.length > 0 || pair.expired || pair.closedEarly || pair.error.length > 0
                Layout.alignment: Qt.AlignHCenter
                text: "\u21BB  " + (pair.pairedName.length > 0 ? "Pair another phone" : "Show a new code")
                onClicked: pair.pairAgain()
            }
            Text {
                visible: pair.devices.length > 0
                text: "Paired phones"
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Repeater {
                model: pair.devices
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "pairedPhone" + index
                    Layout.fillWidth: true
                    spacing: 12
                    Text { text: "\uD83D\uDCF1"; font.pixelSize: 24 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Text {
                            text: BidiText.logical(modelData.name)
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                        }
                        Text {
                            text: modelData.paired
                            textFormat: Text.PlainText
                            color: AppTheme.fieldHint
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                    Button {
                        objectName: "removePhone" + index
                        text: "Remove"
                        palette.buttonText: "#e57373"
                        onClicked: pair.remove(modelData.id)
                    }
                }
            }
        }
    }
}
