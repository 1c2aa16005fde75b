import QtQuick
import Quendal

// One programme of the guide: its title, time range, whether it is on air, and its description.
// The one action, Close, answers on Select, Enter and Return like a tap.
Rectangle {
    id: dialog
    objectName: "epgProgramDialog"

    property string title
    property string timeRange
    property bool onAir: false
    property real progress: 0
    property string description

    signal finished(var result)

    width: Math.min(520, (parent ? parent.width : 520) - 48)
    height: column.implicitHeight + 48
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        if (TvKeys.isActivation(event.key)) {
            event.accepted = true
            dialog.finished(0)
        }
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Text {
            width: parent.width
            text: BidiText.logical(dialog.title)
            textFormat: Text.PlainText
            color: AppTheme.appBarTitle
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u{1F552}"
                font.family: "Noto Color Emoji"
                font.pixelSize: 15
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.timeRange
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            Rectangle {
                objectName: "epgLiveBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.onAir
                width: live.implicitWidth + 12
                height: live.implicitHeight + 4
                radius: 4
                color: "#FF3B30"
                Text {
                    id: live
                    anchors.centerIn: parent
                    text: "LIVE"
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }
        Rectangle {
            visible: dialog.onAir
            width: parent.width
            height: 3
            radius: 1.5
            color: "#33FFFFFF"
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, dialog.progress))
                height: parent.height
                radius: 1.5
                color: AppTheme.primary
            }
        }
        Text {
            width: parent.width
            visible: dialog.description.length > 0
            text: BidiText.logical(dialog.description)
            textFormat: Text.PlainText
            color: "#C8C8D8"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: "epgDialogClose"
            anchors.right: parent.right
            width: closeLabel.implicitWidth + 32
            height: closeLabel.implicitHeight + 20
            radius: 8
            color: AppTheme.primary
            Text {
                id: closeLabel
                anchors.centerIn: parent
                text: "Close"
                color: AppTheme.onPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: dialog.finished(0)
            }
        }
    }
}
