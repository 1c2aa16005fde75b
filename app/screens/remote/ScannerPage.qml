import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quendal

// A black page over the camera that closes with the first code it reads, or with nothing on back.
Rectangle {
    id: page
    objectName: "scannerPage"

    color: "black"
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    MediaDevices { id: devices }
    CaptureSession {
        camera: Camera {
            active: devices.videoInputs.length > 0
        }
        videoOutput: output
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    BarcodeScanner {
        videoSink: output.videoSink
        onDetected: (text) => UiHost.closeScreen(text)
    }

    Row {
        x: 8
        y: 8
        spacing: 8
        ToolButton {
            objectName: "scannerBack"
            text: "\u2190"
            palette.buttonText: "white"
            onClicked: UiHost.closeScreen()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Scan the code on your screen"
            textFormat: Text.PlainText
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
        }
    }
}
