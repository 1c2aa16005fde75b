import QtQuick
import Quendal

// The warnings of one display category with how many viewers agreed; "Done" closes it.
Rectangle {
    id: dialog
    objectName: "warningDetailDialog"

    property string title
    property var items: [] // [{ description, share, text }]

    signal finished(var result)

    width: 320 + 48
    height: column.implicitHeight + 48
    radius: AppTheme.cornerRadius
    color: AppTheme.surface
    border.color: AppTheme.glassBorder
    focus: true

    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
            event.accepted = true
            dialog.finished(true)
        }
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Text {
            width: 320
            text: BidiText.logical(dialog.title)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.appBarTitle
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Repeater {
            model: dialog.items
            Column {
                required property var modelData
                width: 320
                spacing: 4
                Text {
                    width: parent.width
                    text: BidiText.logical(parent.modelData.description)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurface
                    font.pixelSize: 14
                }
                Rectangle {
                    width: parent.width
                    height: 4
                    radius: 2
                    color: "#33FFFFFF"
                    Rectangle {
                        width: parent.width * parent.parent.modelData.share
                        height: parent.height
                        radius: 2
                        color: AppTheme.primary
                    }
                }
                Text {
                    objectName: "agreeText"
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.pixelSize: 12
                }
            }
        }
        TVFocusable {
            objectName: "doneButton"
            anchors.right: parent.right
            width: done.implicitWidth + 28
            height: 36
            borderRadius: 8
            onTap: dialog.finished(true)
            Text {
                id: done
                anchors.centerIn: parent
                text: "Done"
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: 15
                font.bold: true
            }
        }
    }
}
