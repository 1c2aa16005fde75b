import QtQuick
import Quendal

// A round dark translucent button with a white glyph, for the mini player's card.
Rectangle {
    id: button

    property string glyph
    property int size: 34
    signal activated()

    width: size
    height: size
    radius: size / 2
    color: tap.pressed ? "#CC000000" : "#99000000"

    Text {
        anchors.centerIn: parent
        text: button.glyph
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: button.size * 0.45
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        onClicked: button.activated()
    }
}
