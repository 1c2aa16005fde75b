import QtQuick
import Quendal

// The season chips of a series; the chosen one is filled.
ListView {
    id: seasonSelector
    required property DetailScreenState detail
    objectName: "seasonSelector"
    height: 36
    orientation: ListView.Horizontal
    spacing: 8
    clip: true
    visible: seasonSelector.detail.seasons.length > 0
    model: seasonSelector.detail.seasons
    delegate: TVFocusable {
        id: chip
        required property string modelData
        required property int index
        readonly property bool chosen: modelData === seasonSelector.detail.selectedSeason
        objectName: "seasonChip" + index
        width: chipLabel.implicitWidth + 28
        height: 36
        borderRadius: 18
        onTap: seasonSelector.detail.selectedSeason = modelData
        Rectangle {
            width: chip.width
            height: 36
            radius: 18
            color: chip.chosen ? AppTheme.primary : "#2A2A2E"
            border.width: chip.activeFocus ? 2 : 0
            border.color: "white"
            Text {
                id: chipLabel
                anchors.centerIn: parent
                text: BidiText.logical(chip.modelData)
                textFormat: Text.PlainText
                color: chip.chosen ? "#101014" : "#A0A0A8"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.bold: chip.chosen
            }
        }
    }
}
