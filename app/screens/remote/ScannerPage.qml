import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Quendal

// A black page over the camera that closes with the first code it reads, or with nothing on back.
// Without a camera it says so and takes the code's text pasted instead.
Rectangle {
    id: page
    objectName: "scannerPage"

    color: "black"
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    readonly property bool hasCamera: devices.videoInputs.length > 0

    MediaDevices { id: devices }
    CaptureSession {
        camera: Camera {
            active: page.hasCamera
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

    ColumnLayout {
        objectName: "pastePane"
        visible: !page.hasCamera
        anchors.centerIn: parent
        width: Math.min(440, page.width - 32)
        spacing: 16
        Text {
            objectName: "noCameraText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "No camera found on this device. On the big screen choose Copy code, then paste the code here."
            textFormat: Text.PlainText
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
        }
        TextField {
            id: pasteField
            objectName: "pasteField"
            Layout.fillWidth: true
            placeholderText: "quendal://pair?…"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            onAccepted: pastePair.clicked()
        }
        Button {
            id: pastePair
            objectName: "pastePair"
            Layout.alignment: Qt.AlignHCenter
            text: "Pair"
            enabled: pasteField.text.trim().length > 0
            onClicked: UiHost.closeScreen(pasteField.text.trim())
        }
    }

    Row {
        x: 8
        y: 8
        spacing: 8
        ToolButton {
            objectName: "scannerBack"
            text: AppLocale.backArrow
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
