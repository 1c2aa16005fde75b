import QtQuick
import Quendal

// The Audio & Subtitles sheet: three tabs over one page area. A track choice closes the sheet; a
// size choice keeps it open. The tab row takes Left and Right; Up from a page's top goes to it.
FocusScope {
    id: sheet
    objectName: "playerTracksSheet"

    property PlayerTracks tracks
    property int tab: 0
    readonly property bool tv: TvLayout.active
    readonly property bool rtl: LayoutMirroring.enabled

    signal finished(var result)

    width: parent ? parent.width : 800
    height: parent ? parent.height : 600

    function focusPage() {
        if (tab === 0) audioList.forceActiveFocus()
        else if (tab === 1) subtitleList.forceActiveFocus()
        else sizeRow.forceActiveFocus()
    }
    function showTab(index) {
        tab = Math.max(0, Math.min(2, index))
    }
    function chooseAudio(id) {
        tracks.chooseAudio(id)
        finished(true)
    }
    function chooseSubtitle(id) {
        tracks.chooseSubtitle(id)
        finished(true)
    }
    function isChoose(event) {
        return !event.isAutoRepeat && TvKeys.isActivation(event.key)
    }

    Component.onCompleted: audioList.forceActiveFocus()

    Rectangle {
        id: panel
        objectName: "playerTracksPanel"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.min(tabRow.height + 300 + 40, sheet.height * 0.75)
        radius: 18
        color: "#E6000000"
        border.color: AppTheme.glassBorder
        MouseArea { anchors.fill: parent }

        FocusScope {
            id: tabRow
            objectName: "playerTracksTabs"
            anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 12 }
            height: 48
            activeFocusOnTab: true

            Keys.onPressed: (event) => {
                const step = TvKeys.lineStep(event.key, sheet.rtl)
                if (step !== 0) {
                    sheet.showTab(sheet.tab + step)
                    event.accepted = true
                } else if (event.key === Qt.Key_Down || sheet.isChoose(event)) {
                    sheet.focusPage()
                    event.accepted = true
                }
            }

            Row {
                anchors.centerIn: parent
                spacing: 8
                Repeater {
                    model: ["Audio", "Subtitles", "Size"]
                    Rectangle {
                        required property int index
                        required property string modelData
                        readonly property bool selected: sheet.tab === index
                        objectName: "playerTracksTab" + index
                        width: Math.max(120, tabLabel.implicitWidth + 36)
                        height: 40
                        radius: 20
                        color: selected ? "#2600E5FF" : "transparent"
                        border.color: selected && tabRow.activeFocus ? AppTheme.primary : "transparent"
                        border.width: 2
                        Text {
                            id: tabLabel
                            anchors.centerIn: parent
                            text: parent.modelData
                            color: parent.selected ? AppTheme.primary : "#B0B0C0"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: sheet.tv ? 17 : 15
                            font.weight: parent.selected ? Font.DemiBold : Font.Normal
                        }
                        Rectangle {
                            anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
                            visible: parent.selected
                            width: parent.width - 32; height: 2
                            color: AppTheme.primary
                        }
                        TapHandler {
                            onTapped: {
                                sheet.showTab(parent.index)
                                sheet.focusPage()
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: page
            anchors { top: tabRow.bottom; left: parent.left; right: parent.right; margins: 16 }
            height: Math.min(300, panel.height - tabRow.height - 40)

            // ---- Audio ----
            ListView {
                id: audioList
                objectName: "playerAudioList"
                anchors.fill: parent
                visible: sheet.tab === 0
                clip: true
                model: sheet.tracks ? sheet.tracks.audioEntries : []
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up && currentIndex <= 0) {
                        tabRow.forceActiveFocus()
                        event.accepted = true
                    } else if (sheet.isChoose(event) && count > 0) {
                        event.accepted = true
                        sheet.chooseAudio(model[currentIndex].id)
                    }
                }
                delegate: PlayerTrackEntry {
                    width: ListView.view.width
                    tv: sheet.tv
                    label: modelData.label
                    current: modelData.current
                    highlighted: ListView.isCurrentItem && audioList.activeFocus
                    onChosen: sheet.chooseAudio(modelData.id)
                }
                Text {
                    objectName: "playerNoAudio"
                    anchors.centerIn: parent
                    visible: audioList.count === 0
                    text: "No audio tracks available"
                    color: "#B0B0C0"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
            }

            // ---- Subtitles: "Off", then the tracks, then the note when there are none ----
            ListView {
                id: subtitleList
                objectName: "playerSubtitleList"
                anchors.fill: parent
                visible: sheet.tab === 1
                clip: true
                model: sheet.tracks ? [{ id: "no", label: "Off", current: sheet.tracks.subtitleOff }]
                                      .concat(sheet.tracks.subtitleEntries) : []
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up && currentIndex <= 0) {
                        tabRow.forceActiveFocus()
                        event.accepted = true
                    } else if (sheet.isChoose(event) && count > 0) {
                        event.accepted = true
                        sheet.chooseSubtitle(model[currentIndex].id)
                    }
                }
                delegate: PlayerTrackEntry {
                    width: ListView.view.width
                    tv: sheet.tv
                    label: modelData.label
                    current: modelData.current
                    highlighted: ListView.isCurrentItem && subtitleList.activeFocus
                    onChosen: sheet.chooseSubtitle(modelData.id)
                }
                footer: Text {
                    objectName: "playerSubtitleNote"
                    width: subtitleList.width
                    visible: text.length > 0
                    topPadding: 24
                    bottomPadding: 8
                    text: sheet.tracks ? sheet.tracks.subtitleNote : ""
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "#B0B0C0"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                }
            }

            // ---- Size ----
            Column {
                anchors.fill: parent
                visible: sheet.tab === 2
                spacing: 18

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Subtitle Font Size"
                    color: AppTheme.appBarTitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 520)
                    height: 110
                    radius: 12
                    color: "#26FFFFFF"
                    Text {
                        objectName: "playerSubtitlePreview"
                        anchors.centerIn: parent
                        text: "Sample Subtitle Text"
                        color: "white"
                        style: Text.Raised
                        styleColor: "#CC000000"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16 * (sheet.tracks ? sheet.tracks.subtitleScale : 1)
                    }
                }
                FocusScope {
                    id: sizeRow
                    objectName: "playerSizeChips"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: chips.width
                    height: chips.height
                    property int focusIndex: sheet.tracks ? sheet.tracks.subtitleSizeIndex : 2

                    Keys.onPressed: (event) => {
                        const step = TvKeys.lineStep(event.key, sheet.rtl)
                        if (step !== 0) {
                            focusIndex = Math.max(0, Math.min(5, focusIndex + step))
                            event.accepted = true
                        } else if (event.key === Qt.Key_Up) {
                            tabRow.forceActiveFocus()
                            event.accepted = true
                        } else if (sheet.isChoose(event)) {
                            sheet.tracks.subtitleSizeIndex = focusIndex
                            event.accepted = true
                        }
                    }

                    Row {
                        id: chips
                        spacing: 10
                        Repeater {
                            model: sheet.tracks ? sheet.tracks.subtitleSizeNames : []
                            Rectangle {
                                required property int index
                                required property string modelData
                                readonly property bool chosen: sheet.tracks.subtitleSizeIndex === index
                                readonly property bool focusedChip: sizeRow.activeFocus && sizeRow.focusIndex === index
                                objectName: "playerSizeChip" + index
                                width: sheet.tv ? 64 : 48
                                height: 40
                                radius: 10
                                color: chosen ? AppTheme.primary : "#1FFFFFFF"
                                border.color: focusedChip ? (chosen ? "white" : AppTheme.primary) : "transparent"
                                border.width: 2
                                Text {
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    color: parent.chosen ? "black" : "#D0D0DA"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 15
                                    font.bold: parent.chosen
                                }
                                TapHandler {
                                    onTapped: {
                                        sizeRow.focusIndex = parent.index
                                        sheet.tracks.subtitleSizeIndex = parent.index
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
