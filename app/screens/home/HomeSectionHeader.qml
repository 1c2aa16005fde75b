import QtQuick
import Quendal

// A home section's header: its icon (or a red live dot), the title in bold, and on the right a
// pointer-only link (see all, or the history's clear link) that is no D-pad target.
Item {
    id: header

    property string title
    property string glyph
    property bool liveIndicator: false
    property string linkText: AppStrings.tr("common.seeAll")
    signal linkClicked()

    height: 30

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Rectangle {
            visible: header.liveIndicator
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: "#FF3B30"
        }
        Text {
            visible: !header.liveIndicator && header.glyph.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: header.glyph
            textFormat: Text.PlainText
            color: AppTheme.primary
            font.family: "Noto Color Emoji"
            font.pixelSize: 18
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: BidiText.logical(header.title)
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.bold: true
        }
    }
    Text {
        objectName: "headerLink"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: header.linkText
        textFormat: Text.PlainText
        color: AppTheme.primary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: header.linkClicked()
        }
    }
}
