import QtQuick
import QtQuick.Controls
import Quendal

// "New Profile": a name, an avatar (pointer taps), the kids switch, and Cancel / Create. Create
// stays open on a blank name or a full store; it closes once the profile was stored. `bar` is the
// opener: the home top bar or the settings screen, each with avatars, createProfile() and
// profileCreated.
Rectangle {
    id: dialog
    objectName: "addProfileDialog"

    property QtObject bar
    property string avatar: bar ? bar.avatars[0] : "\uD83D\uDC64"
    signal finished(var result)

    readonly property color accent: AppTheme.primary
    function tint(alpha) { return Qt.rgba(accent.r, accent.g, accent.b, alpha) }
    function create() {
        if (bar)
            bar.createProfile(nameField.text, dialog.avatar, kidsSwitch.checked)
    }

    width: 300 + 48
    height: column.implicitHeight + 48
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    Connections {
        target: dialog.bar
        function onProfileCreated() { dialog.finished(true) }
    }

    Column {
        id: column
        x: 24
        y: 24
        width: 300
        spacing: 12

        Text {
            text: "New Profile"
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.bold: true
        }
        TVTextField {
            id: nameField
            objectName: "profileNameField"
            width: parent.width
            hintText: "Profile name"
            autofocus: true
        }
        Text {
            text: "Choose Avatar"
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: dialog.bar ? dialog.bar.avatars : []
                delegate: Rectangle {
                    id: tile
                    required property string modelData
                    readonly property bool chosen: dialog.avatar === modelData
                    width: 48
                    height: 48
                    radius: 10
                    color: chosen ? dialog.tint(0.2) : AppTheme.glassFill
                    border.color: chosen ? dialog.accent : AppTheme.glassBorder
                    border.width: chosen ? 2.5 : 1
                    Text {
                        anchors.centerIn: parent
                        text: tile.modelData
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 24
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.avatar = tile.modelData
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 40
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Kids Profile"
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            Switch {
                id: kidsSwitch
                objectName: "kidsSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                activeFocusOnTab: true
                // Select and Enter toggle it on key-down, as every TV element acts.
                Keys.onPressed: (event) => {
                    if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
                        toggle()
                        event.accepted = true
                    }
                }
            }
        }
        Text {
            visible: kidsSwitch.checked
            width: parent.width
            wrapMode: Text.Wrap
            text: "Locked categories will always be hidden for this profile."
            textFormat: Text.PlainText
            color: "#FF9800"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Repeater {
                model: ["Cancel", "Create"]
                delegate: TVFocusable {
                    id: action
                    required property string modelData
                    required property int index
                    objectName: "addProfile" + modelData
                    borderRadius: 8
                    onTap: index === 0 ? dialog.finished(undefined) : dialog.create()
                    Text {
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 8
                        bottomPadding: 8
                        text: action.modelData
                        textFormat: Text.PlainText
                        color: action.index === 1 ? dialog.accent : AppTheme.fieldLabel
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                        MouseArea {
                            anchors.fill: parent
                            onClicked: action.tap()
                        }
                    }
                }
            }
        }
    }
}
