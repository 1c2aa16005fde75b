import QtQuick
import QtQuick.Controls
import Quendal

// The "Cast to TV" sheet: the cast in progress with its stop button, then the TVs found nearby.
Item {
    id: sheet
    objectName: "castPickerSheet"

    property PlayerScreenState player
    signal finished(var result)

    width: parent ? parent.width : 640
    height: parent ? parent.height : 480

    CastPicker {
        id: picker
        player: sheet.player
        onCloseRequested: sheet.finished(null)
    }

    MouseArea { anchors.fill: parent; onClicked: sheet.finished(null) }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: content.implicitHeight + 40
        color: "#F2181818"
        radius: 16

        MouseArea { anchors.fill: parent } // taps on the sheet stay on it

        Column {
            id: content
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
            spacing: 14

            Text {
                text: "Cast to TV"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.bold: true
            }

            Row {
                objectName: "castingRow"
                visible: picker.castingActive
                spacing: 16
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: picker.castingText
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                }
                Button {
                    objectName: "stopCasting"
                    text: "Stop casting"
                    onClicked: picker.stopCasting()
                }
            }

            Item {
                width: parent.width
                height: 250

                Column {
                    anchors.centerIn: parent
                    spacing: 12
                    visible: picker.searching
                    LoadingSpinner { anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        text: "Searching for devices…"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                    }
                }

                Text {
                    objectName: "noTvs"
                    anchors.centerIn: parent
                    visible: !picker.searching && picker.devices.length === 0
                    horizontalAlignment: Text.AlignHCenter
                    text: "No TVs found.\nMake sure the TV is ON and on the same Wi-Fi."
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                }

                ListView {
                    id: list
                    objectName: "castDevices"
                    anchors.fill: parent
                    clip: true
                    focus: true
                    visible: !picker.searching && picker.devices.length > 0
                    model: picker.devices
                    delegate: ItemDelegate {
                        width: list.width
                        highlighted: ListView.isCurrentItem
                        onClicked: picker.choose(index)
                        Keys.onReturnPressed: picker.choose(index)
                        contentItem: Row {
                            spacing: 14
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.dlna ? "📺" : "📡"
                                font.family: "Noto Color Emoji"
                                font.pixelSize: 24
                            }
                            Column {
                                Text {
                                    text: BidiText.logical(modelData.name)
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 16
                                }
                                Text {
                                    text: modelData.line
                                    color: "#B3FFFFFF"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: picker.discover()
}
