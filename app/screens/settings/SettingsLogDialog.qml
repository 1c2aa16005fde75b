import QtQuick
import QtQuick.Controls
import Quendal

// "Debug Logs": the log's text, selectable, opened at its end. "Clear" finishes with "clear".
SettingsDialogFrame {
    id: dialog
    objectName: "logDialog"

    property string text
    property SettingsGeneral settings
    readonly property bool empty: text.trim().length === 0

    signal finished(var result)

    title: "Debug Logs"
    buttons: ["Copy all", "Clear", "Close"]
    danger: 1
    contentWidth: Math.min(600, (parent ? parent.width : 648) - 96)
    onButtonChosen: (index) => {
        if (index === 0) {
            if (settings)
                settings.copyLogs(text)
        } else {
            finished(index === 1 ? "clear" : undefined)
        }
    }
    Component.onCompleted: lastButton.forceActiveFocus()

    Rectangle {
        width: parent.width
        height: Math.min(420, (dialog.parent ? dialog.parent.height : 640) - 220)
        radius: 8
        color: AppTheme.background
        border.color: AppTheme.glassBorder

        Text {
            objectName: "noLogs"
            anchors.centerIn: parent
            visible: dialog.empty
            text: "No log entries yet."
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        ScrollView {
            id: scroller
            anchors.fill: parent
            anchors.margins: 8
            visible: !dialog.empty
            clip: true
            TextEdit {
                id: logText
                objectName: "logText"
                width: scroller.availableWidth
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: dialog.empty ? "" : dialog.text
                color: AppTheme.onSurface
                font.family: "monospace"
                font.pointSize: 11
                onTextChanged: TextSpacing.setLineHeight(textDocument, 1.4)
                Component.onCompleted: TextSpacing.setLineHeight(textDocument, 1.4)
            }
            // Opens at the end, where the newest lines are.
            Component.onCompleted: Qt.callLater(() => {
                const flick = scroller.contentItem
                if (flick && flick.contentHeight > flick.height)
                    flick.contentY = flick.contentHeight - flick.height
            })
        }
    }
}
