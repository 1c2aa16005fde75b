import QtQuick
import Quendal

// The content-warning line of a title: nothing, one tag, an age badge over one chip per display
// category, a dimmed text, or one line of a badge and coloured topic chips that wraps as needed.
// Chips answer a tap only; they take no focus.
Column {
    id: root

    // { kind: "none" | "tag" | "badge" | "text" | "line", text, color,
    //   chips: [{ label, highlighted }] or, for "line", [{ label, color }], chevron }
    property var warnings: ({ kind: "none" })

    signal chipTapped(int index)

    spacing: 6
    visible: warnings.kind !== "none"

    Rectangle {
        objectName: "warningBadge"
        visible: root.warnings.kind === "tag" || root.warnings.kind === "badge"
        readonly property color tint: root.warnings.color || "#8E8E93"
        width: badgeText.implicitWidth + 12
        height: badgeText.implicitHeight + 6
        radius: 4
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.7)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: root.warnings.text || ""
            textFormat: Text.PlainText
            color: parent.tint
            font.pixelSize: 12
            font.bold: true
        }
    }
    Flow {
        width: root.width
        spacing: 6
        visible: root.warnings.kind === "badge"
        Repeater {
            model: root.warnings.chips || []
            Rectangle {
                required property int index
                required property var modelData
                objectName: "warningChip" + index
                width: label.implicitWidth + 14
                height: label.implicitHeight + 8
                radius: 12
                color: modelData.highlighted ? "#55FF3B30" : "#22FFFFFF"
                border.color: modelData.highlighted ? "#FF3B30" : "#33FFFFFF"
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: parent.modelData.label
                    textFormat: Text.PlainText
                    color: parent.modelData.highlighted ? "white" : AppTheme.fieldLabel
                    font.pixelSize: 12
                }
                TapHandler {
                    onTapped: root.chipTapped(parent.index)
                }
            }
        }
    }
    Text {
        objectName: "warningText"
        visible: root.warnings.kind === "text"
        text: visible ? root.warnings.text : ""
        textFormat: Text.PlainText
        color: "#808E8E93"
        font.pixelSize: 11
    }
    Flow {
        objectName: "warningLine"
        width: root.width
        spacing: 6
        visible: root.warnings.kind === "line"
        Rectangle {
            objectName: "lineBadge"
            readonly property color tint: root.warnings.color || "#8E8E93"
            width: lineBadgeText.implicitWidth + 12
            height: lineBadgeText.implicitHeight + 6
            radius: 4
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
            border.width: 1.5
            border.color: tint
            Text {
                id: lineBadgeText
                anchors.centerIn: parent
                text: root.warnings.text || ""
                textFormat: Text.PlainText
                color: parent.tint
                font.pixelSize: 12
                font.bold: true
            }
        }
        Repeater {
            model: root.warnings.kind === "line" ? root.warnings.chips : []
            Rectangle {
                required property int index
                required property var modelData
                readonly property color tint: modelData.color
                objectName: "lineChip" + index
                width: lineChipText.implicitWidth + 12
                height: lineChipText.implicitHeight + 6
                radius: 4
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
                Text {
                    id: lineChipText
                    objectName: "lineChipText"
                    anchors.centerIn: parent
                    text: parent.modelData.label
                    textFormat: Text.PlainText
                    color: parent.tint
                    font.pixelSize: 12
                }
            }
        }
        Text {
            visible: root.warnings.chevron === true
            height: lineBadgeText.implicitHeight + 6
            verticalAlignment: Text.AlignVCenter
            text: AppLocale.forwardChevron
            color: "#98989D"
            font.pixelSize: 16
        }
    }
}
