import QtQuick
import Quendal

// One row of a settings card: an icon, a title over an optional subtitle, and trailing text, a
// badge, a switch or an arrow. A wrapped row is a focus stop drawn inside an accent border while it
// has focus; a plain row shows a list highlight instead. Either acts on a key-down of Select or
// Enter (a plain row on Space too) exactly as on a tap; a held key acts once.
Item {
    id: tile

    property string icon
    property string title
    property string subtitle
    property int subtitleLines: 2
    property string trailing
    property color titleColor: AppTheme.onSurface
    property color subtitleColor: AppTheme.fieldLabel
    property color trailingColor: AppTheme.fieldLabel
    property bool trailingStrong: false
    property bool plain: false
    // A switch at the end, showing `switchOn`; hidden while its value is not known yet.
    property bool hasSwitch: false
    property bool switchOn: false
    property bool switchShown: true
    property bool chevron: false
    property bool external: false // an open-in-new-window mark
    property string badge
    property real iconSize: 20
    default property alias extra: extras.data // more trailing controls

    signal activated()

    // What the root's activation keys and the phone remote's "ok" run.
    function activate() {
        tile.activated()
    }

    width: parent ? parent.width : 0
    height: Math.max(60, texts.implicitHeight + 24)
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        const activation = TvKeys.isActivation(event.key)
                           || (tile.plain && event.key === Qt.Key_Space)
        event.accepted = activation
        if (activation && !event.isAutoRepeat)
            tile.activated()
    }
    Keys.onReleased: (event) => { event.accepted = false }

    Rectangle {
        objectName: "tileHighlight"
        anchors.fill: parent
        anchors.margins: 4
        radius: 8
        visible: tile.activeFocus
        color: tile.plain ? "#1FFFFFFF" : "transparent"
        border.width: tile.plain ? 0 : 1.5
        border.color: AppTheme.primary
    }

    Text {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        visible: tile.icon.length > 0
        text: tile.icon
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Noto Color Emoji"
        font.pixelSize: tile.iconSize
    }

    Column {
        id: texts
        anchors.left: glyph.visible ? glyph.right : parent.left
        anchors.leftMargin: 14
        anchors.right: ends.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "tileTitle"
            width: parent.width
            text: BidiText.logical(tile.title)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: tile.titleColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        Text {
            objectName: "tileSubtitle"
            width: parent.width
            visible: text.length > 0
            text: BidiText.logical(tile.subtitle)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: tile.subtitleLines
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: tile.subtitleColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }

    Row {
        id: ends
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            objectName: "tileBadge"
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.badge.length > 0
            width: badgeText.implicitWidth + 16
            height: 22
            radius: 11
            color: "#264CAF50"
            border.color: "#4CAF50"
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: tile.badge
                textFormat: Text.PlainText
                color: "#4CAF50"
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: "tileTrailing"
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            width: Math.min(implicitWidth, tile.width * 0.4)
            text: tile.trailing
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: tile.trailingColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: tile.trailingStrong ? Font.DemiBold : Font.Medium
        }
        Item {
            id: extras
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
            visible: children.length > 0
        }
        // Drawn from the value, never toggled by itself: a tap goes to the row's action, and what
        // it shows is what was stored.
        SettingsSwitchFace {
            objectName: "tileSwitch"
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.hasSwitch
            opacity: tile.switchShown ? 1 : 0
            on: tile.switchOn
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.chevron || tile.external
            text: tile.external ? "\u2197" : AppLocale.forwardChevron
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: tile.external ? 16 : 22
        }
    }

    TapHandler {
        longPressThreshold: 3600 // a slow frame between press and release must not lose the tap
        onTapped: tile.activated()
    }
}
