import QtQuick
import Quendal

// The app's busy mark: a cyan arc turning on the dark background. The toolkit's own indicator
// takes its colours from the platform style, which knows nothing of the theme.
Item {
    id: spinner
    property color color: AppTheme.primary
    property real thickness: 4
    property bool running: true
    implicitWidth: 48
    implicitHeight: 48
    visible: running

    Canvas {
        id: arc
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - spinner.thickness
            ctx.lineWidth = spinner.thickness
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.18)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = spinner.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
