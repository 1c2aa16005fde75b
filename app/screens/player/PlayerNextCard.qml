import QtQuick
import Quendal

// The next-episode card of an episode's last 40 s; its countdown only mirrors the time left.
Rectangle {
    id: card
    objectName: "playerNextCard"
    required property PlayerScreenState session
    width: 360
    height: col.implicitHeight + 32
    radius: 14
    color: "#e6181818"
    border.color: "#33ffffff"

    function focusPlayNext() { playNext.forceActiveFocus() }
    // A dialog or sheet over the player keeps its focus; the card only shows.
    Component.onCompleted: if (!session.keysBlocked()) focusPlayNext()

    Column {
        id: col
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 8
        Text {
            objectName: "playerNextHeading"
            text: card.session.overlay.nextCardHeading
            color: "#ccffffff"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        Text {
            width: parent.width
            text: BidiText.logical(card.session.overlay.nextEpisodeTitle)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Row {
            spacing: 10
            TVFocusable {
                id: playNext
                objectName: "playerPlayNext"
                width: playNextRow.implicitWidth + 28; height: 40
                borderRadius: 20
                onTap: card.session.overlay.playNextFromCard()
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.primary
                    Row {
                        id: playNextRow
                        anchors.centerIn: parent
                        spacing: 6
                        PlayerIcon { name: "play"; font.pixelSize: 16; color: AppTheme.onPrimary }
                        Text { text: "Play next"; color: AppTheme.onPrimary; font.family: AppTheme.fontFamily; font.pixelSize: 15 }
                    }
                }
            }
            TVFocusable {
                objectName: "playerDismissNext"
                width: dismissText.implicitWidth + 28; height: 40
                borderRadius: 20
                onTap: card.session.overlay.dismissNextCard()
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: "#33ffffff"
                    Text { id: dismissText; anchors.centerIn: parent; text: "Dismiss"; color: "white"; font.family: AppTheme.fontFamily; font.pixelSize: 15 }
                }
            }
        }
    }
}
