import QtQuick
import Quendal

// One row of a browser's category panel: selected and focused looks, an optional badge, and a
// hand-off on the arrow toward the content (Right; Left when the layout is mirrored).
Item {
    id: root

    property string name
    property bool selected: false
    property bool large: false
    property string badge

    signal tap()
    signal moveRight()

    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property bool badgeShown: large && badge.length > 0

    activeFocusOnTab: true
    implicitWidth: 240
    implicitHeight: large ? 44 : 32

    function activate() {
        root.tap()
    }

    function accent(alpha) {
        return Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, alpha)
    }

    Keys.onPressed: (event) => {
        event.accepted = false
        if (event.isAutoRepeat)
            return
        if (TvKeys.isActivation(event.key)) {
            event.accepted = true
            root.tap()
        } else if (TvKeys.isEnd(event.key, mirrored)) {
            event.accepted = true
            root.moveRight()
        }
    }

    Rectangle {
        objectName: "tileBackground"
        anchors.fill: parent
        color: root.selected ? root.accent(0.10)
             : root.activeFocus ? root.accent(0.05) : "transparent"
    }

    Rectangle {
        id: bar
        objectName: "tileBar"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 3
        color: root.selected ? AppTheme.primary
             : root.activeFocus ? root.accent(0.5) : "transparent"
    }

    Row {
        anchors.left: bar.right
        anchors.leftMargin: root.large ? 14 : 10
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Rectangle {
            objectName: "tileBadge"
            visible: root.badgeShown
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 10
            height: badgeText.implicitHeight + 4
            radius: 4
            color: root.accent(0.20)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: root.badge
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }

        Text {
            objectName: "tileLabel"
            width: parent.width - (root.badgeShown ? parent.children[0].width + parent.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: BidiText.logical(root.name)
            textFormat: Text.PlainText
            // Set, so that it mirrors: a Latin name starts on the right in a right-to-left panel.
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.selected || root.activeFocus ? AppTheme.primary : AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: root.large ? 14 : 11
            font.weight: root.selected ? Font.DemiBold : Font.Normal
        }
    }

    TapHandler {
        onTapped: root.activate()
    }
}
