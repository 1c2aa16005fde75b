import QtQuick
import Quendal

// A titled list of check rows over a working set of keys; Save finishes with the set (a key
// ticked joins at the end), Cancel with undefined.
SettingsDialogFrame {
    id: dialog
    objectName: "checkDialog"

    property var keys: []
    property var labels: []
    property var chosen: []

    signal finished(var result)

    function toggle(key) {
        const set = dialog.chosen.slice()
        const at = set.indexOf(key)
        if (at >= 0)
            set.splice(at, 1)
        else
            set.push(key)
        dialog.chosen = set
    }

    buttons: ["Cancel", "Save"]
    onButtonChosen: (index) => finished(index === 0 ? undefined : dialog.chosen)
    Component.onCompleted: if (list.count > 0) list.itemAt(0).forceActiveFocus()

    Flickable {
        id: flick
        width: parent.width
        height: Math.min(rows.implicitHeight, (dialog.parent ? dialog.parent.height : 640) - 200)
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: rows
            width: flick.width
            Repeater {
                id: list
                model: dialog.keys
                delegate: TVFocusable {
                    id: row
                    required property string modelData
                    required property int index
                    readonly property bool ticked: dialog.chosen.indexOf(modelData) >= 0
                    objectName: "check_" + modelData
                    width: rows.width
                    height: 44
                    borderRadius: 8
                    onTap: dialog.toggle(modelData)
                    onActiveFocusChanged: if (activeFocus) {
                        if (y < flick.contentY)
                            flick.contentY = y
                        else if (y + height > flick.contentY + flick.height)
                            flick.contentY = y + height - flick.height
                    }
                    KeyNavigation.up: index > 0 ? list.itemAt(index - 1) : null
                    KeyNavigation.down: index + 1 < list.count ? list.itemAt(index + 1) : dialog.lastButton
                    Item {
                        width: row.width
                        height: row.height
                        Rectangle {
                            id: box
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 4
                            color: row.ticked ? AppTheme.primary : "transparent"
                            border.color: row.ticked ? AppTheme.primary : AppTheme.fieldLabel
                            border.width: 2
                            Text {
                                anchors.centerIn: parent
                                visible: row.ticked
                                text: "\u2713"
                                textFormat: Text.PlainText
                                color: AppTheme.onPrimary
                                font.pixelSize: 14
                                font.bold: true
                            }
                        }
                        Text {
                            anchors.left: box.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: dialog.labels[row.index] || row.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                        }
                    }
                    TapHandler { onTapped: row.tap() }
                }
            }
        }
    }
}
