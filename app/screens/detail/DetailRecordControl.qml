import QtQuick
import Quendal

// Saved, recording (opens the menu) or the record dot.
Item {
    id: control
    required property DetailScreenState detail
    property var row
    property int index
    implicitWidth: row.saved ? 26 : row.recording ? recordingRow.implicitWidth + 6 : 30
    implicitHeight: 30
    // Takes the press on a control, so the row or card under it does not play as well (the
    // control's own tap handler still sees it); the saved mark is no control.
    MouseArea {
        anchors.fill: parent
        enabled: !control.row.saved
    }
    Text {
        visible: control.row.saved
        anchors.centerIn: parent
        text: "✔"
        color: DetailPalette.green
        font.pixelSize: 18
    }
    TVFocusable {
        objectName: "recordingControl" + control.index
        visible: !control.row.saved && control.row.recording
        anchors.fill: parent
        borderRadius: 15
        onTap: control.detail.openDownloadMenu(control.index)
        Row {
            id: recordingRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.row.recLabel
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: 11
            }
            Item {
                width: 22
                height: 22
                LoadingSpinner {
                    anchors.fill: parent
                    thickness: 2
                    running: control.row.recording && control.row.recFraction <= 0
                    visible: running
                }
                Rectangle {
                    // the known fraction as a filling ring
                    anchors.fill: parent
                    visible: control.row.recFraction > 0
                    radius: 11
                    color: "transparent"
                    border.width: 2
                    border.color: DetailPalette.tint(AppTheme.primary, 0.3 + 0.7 * control.row.recFraction)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    radius: 3
                    color: AppTheme.primary
                }
            }
        }
    }
    TVFocusable {
        objectName: "recordButton" + control.index
        visible: !control.row.saved && !control.row.recording
        anchors.fill: parent
        borderRadius: 15
        onTap: control.detail.recordEpisode(control.index)
        Rectangle {
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 6
            color: "#8E8E93"
        }
    }
}
