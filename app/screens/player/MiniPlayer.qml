import QtQuick
import Quendal

// The floating card of the mini player: the handed-over video with its own small controls.
// Taps toggle the controls and drags move the card; it takes no keys.
Item {
    id: card
    objectName: "miniPlayer"

    property MpvVideoItem controller
    property QtObject engine
    property string title

    width: 280
    height: 170
    x: mini.left
    y: mini.top
    z: 1000

    MiniPlayerState {
        id: mini
        engine: card.engine
    }

    function keepInside() {
        if (card.parent)
            mini.place(card.parent.width, card.parent.height)
    }

    Connections {
        target: card.parent
        function onWidthChanged() { card.keepInside() }
        function onHeightChanged() { card.keepInside() }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        radius: 10
        border.color: "#40FFFFFF"
        border.width: 1
        clip: true

        Item {
            id: holder
            objectName: "miniPlayerVideo"
            anchors.fill: parent
            anchors.margins: 1
        }
    }

    // The engine's subtitle line over the video, sized for the card; above the title and the
    // progress row while the controls show.
    Rectangle {
        objectName: "miniPlayerSubtitle"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
        anchors.bottomMargin: mini.controlsShown ? 44 : 8
        width: Math.min(subtitleLine.implicitWidth, card.width - 20) + 8
        height: subtitleLine.implicitHeight + 4
        visible: mini.subtitleText.length > 0
        color: "#AA000000"
        radius: 3
        Text {
            id: subtitleLine
            anchors.centerIn: parent
            width: Math.min(implicitWidth, card.width - 20)
            text: mini.subtitleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        property point last
        property bool moved: false
        onPressed: (mouse) => { last = mapToItem(card.parent, mouse.x, mouse.y); moved = false }
        onPositionChanged: (mouse) => {
            const p = mapToItem(card.parent, mouse.x, mouse.y)
            const dx = p.x - last.x, dy = p.y - last.y
            if (!moved && Math.abs(dx) + Math.abs(dy) < 4)
                return
            moved = true
            last = p
            mini.drag(dx, dy, card.parent.width, card.parent.height)
        }
        onReleased: if (moved) mini.endDrag()
        onClicked: if (!moved) mini.tap()
    }

    Item {
        objectName: "miniPlayerControls"
        anchors.fill: parent
        visible: mini.controlsShown

        Rectangle { anchors.fill: parent; radius: 10; color: "#66000000" }

        MiniPlayerButton {
            objectName: "miniPlayerExpand"
            anchors { top: parent.top; left: parent.left; margins: 6 }
            glyph: "⤢"
            onActivated: mini.expand()
        }
        MiniPlayerButton {
            objectName: "miniPlayerClose"
            anchors { top: parent.top; right: parent.right; margins: 6 }
            glyph: "✕"
            onActivated: mini.close()
        }
        Row {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -8
            spacing: 14
            MiniPlayerButton { glyph: "↺"; onActivated: mini.seekBy(-10000) }
            MiniPlayerButton {
                objectName: "miniPlayerPlayPause"
                glyph: mini.playing ? "❚❚" : "▶"
                size: 44
                onActivated: mini.togglePause()
            }
            MiniPlayerButton { glyph: "↻"; onActivated: mini.seekBy(10000) }
        }
        Column {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
            spacing: 2
            Text {
                width: parent.width
                text: BidiText.logical(card.title)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
            Row {
                width: parent.width
                spacing: 6
                Text { id: pos; text: mini.positionText; color: "white"; font.pixelSize: 10; font.family: AppTheme.fontFamily }
                Rectangle {
                    width: parent.width - pos.width - dur.width - 12
                    height: 3
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#55FFFFFF"
                    Rectangle { width: parent.width * mini.progress; height: parent.height; color: AppTheme.primary }
                }
                Text { id: dur; text: mini.durationText; color: "white"; font.pixelSize: 10; font.family: AppTheme.fontFamily }
            }
        }
    }

    Component.onCompleted: {
        if (controller) {
            // Assignments, not bindings: the screen the view came from is about to go.
            controller.parent = holder
            controller.anchors.fill = holder
            controller.engine = card.engine
            controller.visible = true
        }
        keepInside()
    }
}
