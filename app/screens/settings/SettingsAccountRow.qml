import QtQuick
import Quendal

// A read-only line of the Account card: the label on the left, muted; the value right-aligned in
// medium weight, at most two lines. Not a focus stop.
Item {
    id: row

    property string label
    property string value
    property string tone // "good", "bad" or "" for the default colour

    width: parent ? parent.width : 0
    height: Math.max(40, valueText.implicitHeight + 16)

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }
    Text {
        id: valueText
        objectName: "accountValue"
        anchors.left: labelText.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 2
        elide: Text.ElideRight
        color: row.tone === "good" ? "#4CAF50" : row.tone === "bad" ? AppTheme.error : AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Medium
    }
}
