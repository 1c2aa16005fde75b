import QtQuick
import Quendal

// "Locked Categories": the locked ids with a remove button each, and a field to lock one more.
// The list is the state's, read again after every change.
SettingsDialogFrame {
    id: dialog
    objectName: "lockedDialog"

    property SettingsFamily settings
    readonly property var locked: settings ? settings.lockedCategories : []

    signal finished(var result)

    function add() {
        const id = idField.text.trim()
        if (id.length === 0)
            return
        settings.lockCategory(id)
        idField.text = ""
    }

    title: "Locked Categories"
    buttons: ["Done"]
    onButtonChosen: finished(true)
    Component.onCompleted: idField.forceActiveFocus()

    Text {
        width: parent.width
        text: "Enter category IDs to lock. Locked categories require a PIN to access."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    Text {
        objectName: "noneLocked"
        visible: dialog.locked.length === 0
        text: "No categories locked."
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }
    Repeater {
        model: dialog.locked
        delegate: Item {
            id: line
            required property string modelData
            required property int index
            objectName: "locked_" + modelData
            width: parent ? parent.width : 0
            height: 40
            Text {
                id: lockGlyph
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "\uD83D\uDD12"
                textFormat: Text.PlainText
                color: "#FF9800"
                font.family: "Noto Color Emoji"
                font.pixelSize: 16
            }
            Text {
                anchors.left: lockGlyph.right
                anchors.leftMargin: 10
                anchors.right: removeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: line.modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            TVFocusable {
                id: removeButton
                objectName: "unlock_" + line.modelData
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                borderRadius: 16
                onTap: dialog.settings.unlockCategory(line.modelData)
                Text {
                    width: 32
                    height: 32
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "\u2715"
                    textFormat: Text.PlainText
                    color: AppTheme.error
                    font.pixelSize: 16
                }
                TapHandler { onTapped: removeButton.tap() }
            }
        }
    }
    Item {
        width: parent.width
        height: 48
        TVTextField {
            id: idField
            objectName: "lockIdField"
            anchors.left: parent.left
            anchors.right: addButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            hintText: "Category ID to lock"
            input.onAccepted: dialog.add()
            onMoveDown: addButton.forceActiveFocus()
        }
        TVFocusable {
            id: addButton
            objectName: "lockAdd"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            borderRadius: 20
            onTap: dialog.add()
            Rectangle {
                width: 40
                height: 40
                radius: 20
                color: AppTheme.primary
                Text {
                    anchors.centerIn: parent
                    text: "+"
                    textFormat: Text.PlainText
                    color: AppTheme.onPrimary
                    font.pixelSize: 22
                    font.bold: true
                }
            }
            TapHandler { onTapped: addButton.tap() }
        }
    }
}
