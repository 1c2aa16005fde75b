import QtQuick
import Quendal

// The content advisory of a title: its age label and the flagged warnings by display category,
// with how many viewers reported each.
Rectangle {
    id: sheet
    objectName: "advisorySheet"

    // { age, color, groups: [{ emoji, label, reports }] }
    property var advisory: ({ age: "", color: "#8E8E93", groups: [] })
    signal finished(var result)

    readonly property color tint: advisory.color

    width: Math.min(560, parent ? parent.width : 560)
    height: column.implicitHeight + 32
    radius: 16
    color: AppTheme.surface
    focus: true

    Component.onCompleted: Qt.callLater(() => {
        if (!sheet.parent)
            return
        sheet.anchors.centerIn = undefined
        sheet.anchors.bottom = sheet.parent.bottom
        sheet.anchors.horizontalCenter = sheet.parent.horizontalCenter
    })

    Column {
        id: column
        x: 20
        y: 16
        width: parent.width - 40
        spacing: 10

        Item {
            width: parent.width
            height: 32
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Content Advisory"
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.bold: true
            }
            Rectangle {
                objectName: "advisoryAge"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: ageText.implicitWidth + 16
                height: ageText.implicitHeight + 8
                radius: 6
                color: Qt.rgba(sheet.tint.r, sheet.tint.g, sheet.tint.b, 0.2)
                Text {
                    id: ageText
                    anchors.centerIn: parent
                    text: sheet.advisory.age
                    textFormat: Text.PlainText
                    color: sheet.tint
                    font.pixelSize: 13
                    font.bold: true
                }
            }
        }
        Text {
            text: "Community-sourced content information"
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        Repeater {
            model: sheet.advisory.groups
            Item {
                required property var modelData
                required property int index
                objectName: "advisoryGroup" + index
                width: column.width
                height: 34
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.emoji + "  " + parent.modelData.label
                    textFormat: Text.PlainText
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.reports
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 6
            text: "Community-sourced content data"
            color: "#66FFFFFF"
            font.family: AppTheme.fontFamily
            font.pixelSize: 10
        }
    }
}
