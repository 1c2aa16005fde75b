import QtQuick
import QtQuick.Shapes
import Quendal

// A small progress ring around a stop square; spins while the progress is still 0.
Item {
    id: ring
    property real progress: 0
    property color color: "white"

    Rectangle {
        anchors.centerIn: parent
        width: parent.width * 0.3; height: width
        color: ring.color
    }
    Shape {
        anchors.fill: parent
        rotation: 0
        RotationAnimation on rotation {
            running: ring.visible && ring.progress <= 0
            from: 0; to: 360; duration: 1200; loops: Animation.Infinite
        }
        ShapePath {
            strokeColor: ring.color
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2
                startAngle: -90
                sweepAngle: ring.progress > 0 ? 360 * Math.min(1, ring.progress) : 90
            }
        }
    }
}
