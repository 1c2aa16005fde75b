import QtQuick
import Quendal

// One hit: its image or type icon, the title with the version tag, the kind line and a play mark.
TVFocusable {
    id: row

    property string title
    property string subtitle
    property string icon
    property string kind
    property string versionLabel
    property bool tv: true

    borderRadius: 12
    height: tv ? 76 : 64

    readonly property string kindGlyph: kind === "live" ? "📡" : kind === "series" ? "📺" : "🎬"

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: row.activeFocus ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18)
                               : AppTheme.glassFill
        border.color: AppTheme.glassBorder

        Rectangle {
            id: thumb
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: row.tv ? 96 : 80
            height: row.tv ? 56 : 46
            radius: 8
            color: AppTheme.card
            clip: true

            Component {
                id: glyph
                Text {
                    text: row.kindGlyph
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 24
                }
            }
            Loader {
                anchors.centerIn: parent
                active: row.icon.length === 0
                sourceComponent: glyph
            }
            TvNetworkImage {
                anchors.fill: parent
                visible: row.icon.length > 0
                imageUrl: row.icon
                decodeWidth: 480
                errorWidget: glyph
            }
        }

        Column {
            anchors.left: thumb.right
            anchors.leftMargin: 14
            anchors.right: play.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Row {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "hitTitle"
                    width: Math.min(implicitWidth, parent.width - (tag.visible ? tag.width + 8 : 0))
                    text: BidiText.logical(row.title)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: row.tv ? 17 : 15
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    id: tag
                    visible: row.versionLabel.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: tagText.implicitWidth + 12
                    height: tagText.implicitHeight + 4
                    radius: 4
                    color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.2)
                    Text {
                        id: tagText
                        anchors.centerIn: parent
                        text: row.versionLabel
                        textFormat: Text.PlainText
                        color: AppTheme.primary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                }
            }
            Text {
                width: parent.width
                text: BidiText.logical(row.subtitle)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: row.tv ? 14 : 12
            }
        }

        Text {
            id: play
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "▶"
            textFormat: Text.PlainText
            color: row.activeFocus ? AppTheme.primary : AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
        }
    }
}
