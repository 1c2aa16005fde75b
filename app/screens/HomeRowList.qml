import QtQuick
import Quendal

// One featured row of the home page as a plain list of titles; hidden while it is empty.
Column {
    id: row

    property string title
    property HomeRowModel rows
    readonly property int count: rows ? rows.count : 0

    function forceFocusFirst() {
        list.currentIndex = 0
        list.positionViewAtBeginning()
        if (list.currentItem)
            list.currentItem.forceActiveFocus()
    }

    visible: count > 0
    spacing: 8

    Text {
        text: row.title
        textFormat: Text.PlainText
        color: AppTheme.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.bold: true
    }

    ListView {
        id: list
        width: row.width
        height: 44
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        model: row.rows
        keyNavigationEnabled: false

        delegate: TVFocusable {
            required property string title
            required property int index
            borderRadius: 8
            onActiveFocusChanged: if (activeFocus) list.currentIndex = index

            Rectangle {
                width: Math.min(label.implicitWidth + 28, 260)
                height: 40
                radius: 8
                color: AppTheme.card
                Text {
                    id: label
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    verticalAlignment: Text.AlignVCenter
                    text: title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
    }
}
