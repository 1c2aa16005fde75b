import QtQuick
import Quendal

// One labelled field of the login form. On the TV layout Down and Up leave the field for the
// next and the previous control in traversal order, and Left and Right stay with it; on the
// phone layout the arrows are the editor's. Return submits.
FocusScope {
    id: root

    property string label
    property string hintText
    property string text
    property int lines: 1 // more than one: the text wraps over that many lines
    property bool secret: false
    property bool tvLayout: true
    readonly property Item editor: lines > 1 ? area : line

    signal edited(string text)
    signal submitted()

    activeFocusOnTab: true
    implicitWidth: 360
    implicitHeight: caption.implicitHeight + 6 + frame.height

    onActiveFocusChanged: if (activeFocus && !editor.activeFocus) editor.forceActiveFocus()

    function leave(forward) {
        const next = root.nextItemInFocusChain(forward)
        editor.focus = false
        if (next && next !== root)
            next.forceActiveFocus()
    }

    function handleKey(event) {
        event.accepted = false
        if (TvKeys.isEnter(event.key)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                root.submitted()
        } else if (root.tvLayout && (event.key === Qt.Key_Down || event.key === Qt.Key_Up)) {
            event.accepted = true
            root.leave(event.key === Qt.Key_Down)
        }
    }

    // What the editor did not use of Left and Right (the caret at an end) stays here too.
    Keys.onPressed: (event) => {
        event.accepted = root.tvLayout && (event.key === Qt.Key_Left || event.key === Qt.Key_Right)
    }

    Text {
        id: caption
        width: parent.width // so a right-to-left label starts at the right
        text: root.label
        textFormat: Text.PlainText
        visible: text.length > 0
        color: AppTheme.fieldLabel
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }

    Rectangle {
        id: frame
        y: caption.visible ? caption.height + 6 : 0
        width: parent.width
        height: (root.lines > 1 ? metrics.height * root.lines : metrics.height) + 24
        radius: AppTheme.cornerRadius
        color: AppTheme.fieldFill
        border.width: root.editor.activeFocus ? 1.5 : 0.5
        border.color: root.editor.activeFocus ? AppTheme.primary : AppTheme.fieldOutline

        FontMetrics {
            id: metrics
            font: line.font
        }

        TextInput {
            id: line
            objectName: "editor"
            visible: root.lines === 1
            focus: visible
            anchors.fill: parent
            anchors.margins: 12
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            text: root.text
            echoMode: root.secret ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            color: AppTheme.onSurface
            selectionColor: AppTheme.primary
            selectedTextColor: AppTheme.onPrimary
            selectByMouse: true
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            onTextChanged: if (visible && text !== root.text) root.edited(text)
            Keys.onPressed: (event) => root.handleKey(event)
        }

        TextEdit {
            id: area
            objectName: "editor"
            visible: root.lines > 1
            focus: visible
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            text: root.text
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            color: AppTheme.onSurface
            selectionColor: AppTheme.primary
            selectedTextColor: AppTheme.onPrimary
            selectByMouse: true
            font: line.font
            onTextChanged: if (visible && text !== root.text) root.edited(text)
            Keys.onPressed: (event) => root.handleKey(event)
        }

        Text {
            anchors.fill: parent
            anchors.margins: 12
            visible: root.text.length === 0
            text: root.hintText
            textFormat: Text.PlainText
            color: AppTheme.fieldHint
            font: line.font
            wrapMode: Text.WrapAnywhere
            verticalAlignment: root.lines > 1 ? Text.AlignTop : Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: root.lines
        }
    }
}
