import QtQuick
import QtQuick.Controls
import Quendal

// The top bar's recording pill: a ring and how many recordings run or wait. It takes no room
// while there is no job; a tap opens the saved content (not a TV focus component).
Item {
    id: indicator
    objectName: "recordingIndicator"

    readonly property int activeCount: recording.activeCount
    signal tap()

    visible: recording.activeCount > 0
    width: visible ? pill.width : 0
    height: visible ? pill.height : 0

    RecordingIndicatorState { id: recording }
    Component.onCompleted: recording.start()
    Component.onDestruction: recording.stop()

    readonly property color tone: recording.spinning ? AppTheme.primary : "#9E9E9E"

    Rectangle {
        id: pill
        visible: indicator.visible
        width: row.implicitWidth + 20
        height: 32
        radius: height / 2
        color: Qt.rgba(indicator.tone.r, indicator.tone.g, indicator.tone.b, 0.15)
        border.color: Qt.rgba(indicator.tone.r, indicator.tone.g, indicator.tone.b, 0.5)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            // The ring: an open arc spinning while something transfers, a full still ring otherwise.
            Canvas {
                id: ring
                objectName: "recordingRing"
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                property bool open: recording.spinning
                property color tone: indicator.tone
                onOpenChanged: requestPaint()
                onToneChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = tone
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 1.5, 0, open ? Math.PI * 1.5 : Math.PI * 2)
                    ctx.stroke()
                }
                RotationAnimation on rotation {
                    running: ring.open && indicator.visible
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                objectName: "recordingLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: recording.label
                textFormat: Text.PlainText
                color: indicator.tone
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        MouseArea {
            id: touch
            anchors.fill: parent
            hoverEnabled: true
            onClicked: indicator.tap()
        }
        ToolTip.visible: touch.containsMouse
        ToolTip.text: recording.tooltip
        ToolTip.delay: 400
    }
}
