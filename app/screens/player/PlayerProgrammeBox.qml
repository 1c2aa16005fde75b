import QtQuick
import Quendal

// The live channel's now and next, from the state's `programmeBox` map (empty: nothing).
Rectangle {
    id: box
    objectName: "playerProgrammeBox"
    property var box: ({})
    readonly property bool hasNow: box.nowTitle !== undefined
    readonly property bool hasNext: box.nextTitle !== undefined
    visible: hasNow || hasNext
    height: visible ? col.implicitHeight + 16 : 0
    radius: 8
    color: "#99000000"

    Column {
        id: col
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 6
        Row {
            visible: box.hasNow
            width: parent.width
            spacing: 6
            Text { text: "NOW  "; color: AppTheme.primary; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold }
            Text {
                width: parent.width - 160
                text: box.hasNow ? BidiText.logical(box.box.nowTitle) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Text { text: box.hasNow ? box.box.nowRange : ""; color: "#ccffffff"; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
        }
        Rectangle {
            visible: box.hasNow
            width: parent.width; height: 3; radius: 1.5
            color: "#44ffffff"
            Rectangle {
                width: parent.width * (box.hasNow ? box.box.nowProgress : 0)
                height: parent.height; radius: 1.5
                color: AppTheme.primary
            }
        }
        Row {
            visible: box.hasNext
            width: parent.width
            spacing: 6
            Text { text: "NEXT  "; color: "#ccffffff"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold }
            Text {
                width: parent.width - 160
                text: box.hasNext ? BidiText.logical(box.box.nextTitle) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Text { text: box.hasNext ? box.box.nextAt : ""; color: "#ccffffff"; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
        }
    }
}
