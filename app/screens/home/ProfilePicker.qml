import QtQuick
import Quendal

// "Switch Profile": one entry per profile (the active one marked), "Add Profile" while fewer than
// five exist, and "Close". Finishes with { id } for a profile, "add", or nothing.
Rectangle {
    id: dialog
    objectName: "profilePicker"

    property var profiles: []
    property bool canAdd: true
    signal finished(var result)

    readonly property color accent: AppTheme.primary
    function tint(alpha) { return Qt.rgba(accent.r, accent.g, accent.b, alpha) }

    width: 300 + 48
    height: column.implicitHeight + 48
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: 300
        spacing: 8

        Text {
            text: "Switch Profile"
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.bold: true
            bottomPadding: 8
        }

        Repeater {
            model: dialog.profiles
            delegate: TVFocusable {
                id: entry
                required property var modelData
                required property int index
                objectName: "profileEntry" + index
                autofocus: entry.modelData.active
                borderRadius: 10
                onTap: dialog.finished({ id: entry.modelData.id })
                Rectangle {
                    width: column.width
                    height: 60
                    radius: 10
                    color: entry.modelData.active ? dialog.tint(0.15) : "transparent"
                    border.color: entry.modelData.active ? dialog.accent : "transparent"
                    border.width: 1.5
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.avatar
                            textFormat: Text.PlainText
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 30
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: BidiText.logical(entry.modelData.name)
                                textFormat: Text.PlainText
                                width: Math.min(implicitWidth, 190)
                                elide: Text.ElideRight
                                color: entry.modelData.active ? dialog.accent : AppTheme.onSurface
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 16
                                font.bold: entry.modelData.active
                            }
                            Text {
                                visible: entry.modelData.isKid
                                text: "Kids Profile"
                                textFormat: Text.PlainText
                                color: "#FF9800"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 11
                            }
                        }
                    }
                    Text {
                        visible: entry.modelData.active
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2714"
                        textFormat: Text.PlainText
                        color: dialog.accent
                        font.pixelSize: 18
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: entry.tap()
                    }
                }
            }
        }

        TVFocusable {
            id: addEntry
            objectName: "addProfileEntry"
            visible: dialog.canAdd
            borderRadius: 10
            onTap: dialog.finished("add")
            Rectangle {
                width: column.width
                height: 52
                radius: 10
                color: "transparent"
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 30
                        radius: 15
                        color: "transparent"
                        border.color: dialog.accent
                        border.width: 2
                        Text {
                            anchors.centerIn: parent
                            text: "+"
                            textFormat: Text.PlainText
                            color: dialog.accent
                            font.pixelSize: 20
                            font.bold: true
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add Profile"
                        textFormat: Text.PlainText
                        color: dialog.accent
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: addEntry.tap()
                }
            }
        }

        Item {
            width: column.width
            height: 44
            TVFocusable {
                id: closeAction
                objectName: "pickerClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                borderRadius: 8
                onTap: dialog.finished(undefined)
                Text {
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 8
                    bottomPadding: 8
                    text: "Close"
                    textFormat: Text.PlainText
                    color: dialog.accent
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    MouseArea {
                        anchors.fill: parent
                        onClicked: closeAction.tap()
                    }
                }
            }
        }
    }
}
