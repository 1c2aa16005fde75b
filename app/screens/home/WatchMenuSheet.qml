import QtQuick
import Quendal

// The menu of a continue-watching entry, as a sheet at the bottom: finishes with 0 (resume),
// 1 (from the beginning) or 2 (remove).
Rectangle {
    id: sheet
    objectName: "watchMenu"

    property string title
    signal finished(var result)

    readonly property var entries: ["Resume Playing", "Play from Beginning", "Remove from Continue Watching"]

    width: Math.min(560, parent ? parent.width : 560)
    height: column.implicitHeight + 24
    radius: 16
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    // The host centres its dialogs; a sheet sits at the bottom edge instead.
    Component.onCompleted: Qt.callLater(() => {
        if (!sheet.parent)
            return
        sheet.anchors.centerIn = undefined
        sheet.anchors.bottom = sheet.parent.bottom
        sheet.anchors.horizontalCenter = sheet.parent.horizontalCenter
    })

    Column {
        id: column
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 4

        Item {
            width: parent.width
            height: 40
            Text {
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: BidiText.logical(sheet.title)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.bold: true
            }
            TVFocusable {
                id: closeButton
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                borderRadius: 16
                onTap: sheet.finished(undefined)
                Text {
                    width: 32
                    height: 32
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "\u2715"
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.pixelSize: 16
                    MouseArea {
                        anchors.fill: parent
                        onClicked: closeButton.tap()
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.glassBorder
        }
        Repeater {
            model: sheet.entries
            delegate: TVFocusable {
                id: entry
                required property string modelData
                required property int index
                objectName: "watchMenuEntry" + index
                autofocus: index === 0
                borderRadius: 8
                onTap: sheet.finished(index)
                Rectangle {
                    width: column.width
                    height: 46
                    radius: 8
                    color: "transparent"
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData
                        textFormat: Text.PlainText
                        color: entry.index === 2 ? "#FF5252" : AppTheme.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: entry.tap()
                    }
                }
            }
        }
    }
}
