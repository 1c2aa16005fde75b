import QtQuick
import Quendal

// The player's icons, by name, drawn from the fonts every install carries.
Text {
    property string name
    readonly property var glyphs: ({
        "play": "▶", "pause": "⏸", "back": AppLocale.backArrow, "close": "✕", "cast": "📡", "castOn": "📡",
        "heart": "♡", "heartOn": "♥", "pip": "⧉", "external": "🖵", "fullscreen": "⛶",
        "fullscreenExit": "🗗", "muted": "🔇", "low": "🔈", "mid": "🔉", "high": "🔊",
        "skipBack": "⟲", "skipForward": "⟳", "previous": "⏮", "next": "⏭", "list": "☰",
        "record": "⏺", "subtitles": "💬", "speed": "⏩", "fit": "⛶", "sleep": "☾",
        "autoplay": "🔁", "refresh": "↻", "error": "⚠"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    color: "white"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.family: AppTheme.fontFamily
    font.pixelSize: 24
}
