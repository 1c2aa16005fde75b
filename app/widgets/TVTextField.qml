import QtQuick
import Quendal

// The browsers' search field. On the TV layout (window wider than 800) the arrow keys, repeats
// included, leave the field instead of moving the caret, and submitting it moves down; on the
// phone layout it is a plain field. "Left" is the side the layout starts on: the Right arrow in
// a mirrored (right-to-left) layout.
FocusScope {
    id: root

    property alias text: input.text
    property alias input: input
    property string hintText
    property Component prefixIcon: null
    property Component suffixIcon: null
    property bool autofocus: false
    property bool tvLayout: TvLayout.active
    // Run when focus leaves toward the start side; null means an ordinary move that way.
    property var leftAction: null

    signal changed(string text)
    signal moveDown()

    readonly property bool mirrored: LayoutMirroring.enabled

    activeFocusOnTab: true
    implicitWidth: 320
    implicitHeight: Math.max(44, hint.implicitHeight + 16)

    // Leaves the field in a screen direction (FocusNavigator.Up, Down, Left or Right).
    function moveFocus(direction) {
        Qt.inputMethod.hide()
        input.focus = false
        deferred.direction = direction
        deferred.restart()
    }

    Component.onCompleted: if (autofocus) forceActiveFocus()
    onActiveFocusChanged: if (activeFocus && !input.activeFocus) input.focus = true

    // The move runs after the current frame, and not at all once the field is gone.
    Timer {
        id: deferred
        property int direction: FocusNavigator.Down
        interval: 0
        onTriggered: {
            const startSide = root.mirrored ? FocusNavigator.Right : FocusNavigator.Left
            if (direction === FocusNavigator.Down)
                root.moveDown()
            else if (direction === startSide && typeof root.leftAction === "function")
                root.leftAction()
            else
                FocusNavigator.move(root, direction)
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: AppTheme.cornerRadius
        color: AppTheme.fieldFill
        border.width: input.activeFocus ? 1.5 : 0.5
        border.color: input.activeFocus ? AppTheme.primary : AppTheme.fieldOutline
    }

    Loader {
        id: prefix
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.prefixIcon
        active: root.prefixIcon !== null
    }

    Loader {
        id: suffix
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.suffixIcon
        active: root.suffixIcon !== null
    }

    TextInput {
        id: input
        anchors.left: prefix.active ? prefix.right : parent.left
        anchors.leftMargin: 12
        anchors.right: suffix.active ? suffix.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        focus: true
        clip: true
        color: AppTheme.onSurface
        selectionColor: AppTheme.primary
        selectedTextColor: AppTheme.onPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: root.tvLayout ? 16 : 14
        EnterKey.type: root.tvLayout ? Qt.EnterKeySearch : Qt.EnterKeyDefault
        onTextEdited: root.changed(text)

        Keys.onPressed: (event) => {
            event.accepted = false
            if (!root.tvLayout) {
                // A one-line field keeps every arrow: Up and Down go to its start and end.
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    event.accepted = true
                    input.cursorPosition = event.key === Qt.Key_Up ? 0 : input.length
                }
                return
            }
            const direction = FocusNavigator.directionFor(event.key)
            if (direction >= 0) {
                event.accepted = true
                if (!event.isAutoRepeat || !deferred.running)
                    root.moveFocus(direction)
            } else if (TvKeys.isEnter(event.key) && !event.isAutoRepeat) {
                event.accepted = true
                root.moveFocus(FocusNavigator.Down)
            }
        }

        Text {
            id: hint
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text.length === 0
            text: root.hintText
            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
            textFormat: Text.PlainText
            color: AppTheme.fieldHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
