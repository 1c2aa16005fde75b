import QtQuick
import Quendal

// Shows the dialogs UiHost opens, newest on top, each over a scrim that keeps the screens below
// from pointer and key input. Back and Escape dismiss the top dialog; a tap on the scrim does too
// when the dialog allows it. Focus goes back where it was when the dialog closes.
Item {
    id: host

    // Dialogs sit above the navigation root, not in it: they mirror by the same rule.
    LayoutMirroring.enabled: AppLocale.rightToLeft
    LayoutMirroring.childrenInherit: true

    property var frames: ({})
    // Dialogs open now. While any is, the screens below are disabled: pointer handlers of items
    // under the scrim still see a press the scrim took, and would tap what lies below.
    property int openCount: 0

    Component {
        id: frameComponent

        FocusScope {
            id: frame
            property int dialogId
            property bool barrierDismissible
            property Item content
            property Item focusBefore

            anchors.fill: parent
            focus: true

            Rectangle {
                anchors.fill: parent
                color: "#B3000000"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (frame.barrierDismissible) UiHost.dismissDialog(frame.dialogId)
            }

            Keys.onEscapePressed: UiHost.dismissDialog(frame.dialogId)
            Keys.onBackPressed: UiHost.dismissDialog(frame.dialogId)
        }
    }

    Connections {
        target: UiHost

        function onDialogOpened(id, component, properties, barrierDismissible) {
            const frame = frameComponent.createObject(host, {
                dialogId: id,
                barrierDismissible: barrierDismissible,
                focusBefore: host.Window.activeFocusItem
            })
            const loaded = Qt.createComponent(component)
            const content = loaded.status === Component.Ready ? loaded.createObject(frame, properties) : null
            if (!content) {
                console.warn("could not open dialog " + component + ": " + loaded.errorString())
                frame.destroy()
                UiHost.dismissDialog(id)
                return
            }
            content.anchors.centerIn = frame
            if (content.finished)
                content.finished.connect(result => UiHost.finishDialog(id, result))
            frame.content = content
            host.frames[id] = frame
            frame.forceActiveFocus()
            content.forceActiveFocus()
            host.openCount += 1
        }

        function onDialogClosed(id) {
            const frame = host.frames[id]
            if (!frame)
                return
            delete host.frames[id]
            host.openCount -= 1
            const back = frame.focusBefore
            frame.destroy()
            if (back)
                back.forceActiveFocus()
        }
    }
}
