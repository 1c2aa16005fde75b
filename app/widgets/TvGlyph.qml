import QtQuick
import Quendal

// The stand-in for a channel without a logo, or whose logo failed.
Text {
    text: "📺"
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.family: "Noto Color Emoji"
    font.pixelSize: 32
    fontSizeMode: Text.Fit
}
