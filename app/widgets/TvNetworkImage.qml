import QtQuick
import Quendal

// A poster or logo from the network, decoded at `decodeWidth` and centred in its box. While it
// loads the caller's placeholder shows (none: nothing); when it fails, the caller's error item.
Item {
    id: root

    property string imageUrl
    property int fit: Image.PreserveAspectCrop // cover; Image.PreserveAspectFit for contain
    property int decodeWidth: 240
    // A tint drawn over the image (source-over), e.g. black at 30 % to darken it.
    property color color: "transparent"
    property Component placeholder: null
    property Component errorWidget: null

    readonly property alias status: image.status

    Image {
        id: image
        anchors.fill: parent
        source: ImageLoader.source(root.imageUrl)
        sourceSize.width: root.decodeWidth
        fillMode: root.fit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        asynchronous: true
        // ImageCache is the one decoded cache, with its byte cap.
        cache: false
        clip: root.fit === Image.PreserveAspectCrop
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    Rectangle {
        anchors.centerIn: parent
        width: image.paintedWidth
        height: image.paintedHeight
        color: root.color
        visible: image.status === Image.Ready && root.color.a > 0
    }

    Loader {
        objectName: "placeholder"
        anchors.fill: parent
        active: root.placeholder !== null && image.status === Image.Loading
        sourceComponent: root.placeholder
    }

    Loader {
        objectName: "errorWidget"
        anchors.fill: parent
        active: root.errorWidget !== null
                && (image.status === Image.Error || (image.status === Image.Null && root.imageUrl.length > 0))
        sourceComponent: root.errorWidget
    }
}
