import QtQuick
import Quendal

// The saved-content screen: every saved or saving title with its progress and controls, the
// storage used against the limit, and "Clear All". Pushed by the top bar and the movie dialog.
Rectangle {
    id: screen
    objectName: "downloadsScreen"

    // Handed on to the player when a saved item is played.
    property XtreamService service
    readonly property alias downloads: saved
    readonly property bool tv: TvLayout.active

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()

    DownloadsScreenState {
        id: saved
        service: screen.service
    }
    Component.onCompleted: saved.initState()
    Component.onDestruction: saved.dispose()

    readonly property color orange: "#FF9800"
    readonly property color red: "#FF5252"

    function toneColor(tone) {
        return tone === "orange" ? orange : tone === "red" ? red : tone === "accent" ? AppTheme.primary
                                                                                      : AppTheme.fieldLabel
    }

    component Glyph: Text {
        textFormat: Text.PlainText
        font.family: "Noto Color Emoji"
        font.pixelSize: 16
        verticalAlignment: Text.AlignVCenter
    }

    // A small TV-focusable button showing a glyph.
    component RowButton: TVFocusable {
        id: button
        property string glyph
        property color tint: AppTheme.onSurface
        borderRadius: 10
        Rectangle {
            width: screen.tv ? 44 : 36
            height: width
            radius: 10
            color: AppTheme.glassFill
            border.color: AppTheme.glassBorder
            Text {
                anchors.centerIn: parent
                text: button.glyph
                textFormat: Text.PlainText
                color: button.tint
                font.family: AppTheme.fontFamily
                font.pixelSize: screen.tv ? 20 : 17
            }
            MouseArea {
                anchors.fill: parent
                onClicked: button.tap()
            }
        }
    }

    Column {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: screen.tv ? 32 : 16
        spacing: 14

        // Header
        Item {
            width: parent.width
            height: 48
            Row {
                anchors.left: parent.left // the right in a right-to-left layout
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                RowButton {
                    objectName: "backButton"
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: AppLocale.backArrow
                    onTap: UiHost.closeScreen()
                }
                Glyph {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uD83C\uDF9E"
                    font.pixelSize: 22
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Saved Content"
                    textFormat: Text.PlainText
                    color: AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: screen.tv ? 28 : 22
                    font.weight: Font.Bold
                }
            }
            TVFocusable {
                id: clearAll
                objectName: "clearAllButton"
                visible: saved.items.count > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                borderRadius: 18
                onTap: saved.clearAll()
                Rectangle {
                    width: clearText.implicitWidth + 28
                    height: 36
                    radius: 18
                    color: Qt.rgba(1, 0.32, 0.32, 0.15)
                    border.color: screen.red
                    Text {
                        id: clearText
                        anchors.centerIn: parent
                        text: "Clear All"
                        textFormat: Text.PlainText
                        color: screen.red
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: clearAll.tap()
                    }
                }
            }
        }

        // Storage card
        Rectangle {
            objectName: "storageCard"
            width: parent.width
            height: 74
            radius: 14
            color: AppTheme.card
            Column {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 10
                Item {
                    width: parent.width
                    height: 20
                    Row {
                        anchors.left: parent.left // the right in a right-to-left layout
                        spacing: 8
                        Glyph { text: "\uD83D\uDCBE" }
                        Text {
                            objectName: "storageText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: saved.storageText
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 6
                        visible: saved.speedText.length > 0
                        Glyph { text: "\u26A1" }
                        Text {
                            objectName: "totalSpeed"
                            anchors.verticalCenter: parent.verticalCenter
                            text: saved.speedText
                            textFormat: Text.PlainText
                            color: AppTheme.primary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 8
                    radius: 4
                    color: AppTheme.surface
                    Rectangle {
                        objectName: "storageBar"
                        anchors.left: parent.left // the right in a right-to-left layout
                        width: parent.width * saved.storageFraction
                        height: parent.height
                        radius: 4
                        color: saved.storageNearlyFull ? screen.red : AppTheme.primary
                    }
                }
            }
        }

        Row {
            anchors.left: parent.left // the right in a right-to-left layout
            spacing: 8
            Glyph { text: "\u23F0"; font.pixelSize: 14 }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Time-shift recordings auto-expire for your convenience."
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.glassBorder
        }
    }

    LoadingSpinner {
        anchors.centerIn: body
        running: saved.loading
    }

    Column {
        objectName: "emptyState"
        anchors.centerIn: body
        visible: !saved.loading && saved.items.count === 0
        spacing: 10
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\uD83C\uDF9E"
            font.pixelSize: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No saved content"
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Save movies or episodes for offline viewing.\nContent will be available for a limited time."
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        Text {
            objectName: "listError"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: saved.listError !== ""
            text: saved.listError
            textFormat: Text.PlainText
            color: AppTheme.error
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
    }

    ListView {
        id: body
        objectName: "downloadList"
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: screen.tv ? 32 : 16
        anchors.rightMargin: screen.tv ? 32 : 16
        clip: true
        spacing: 10
        keyNavigationEnabled: false
        visible: !saved.loading
        model: saved.items
        // Pulling the list down reloads it.
        onDragEnded: if (contentY < originY - 80) saved.reload()
        delegate: DownloadRowItem {}
    }

    component DownloadRowItem: Rectangle {
        id: row
        objectName: "downloadRow_" + model.downloadId
        required property var model
        required property int index
        width: ListView.view.width
        height: (screen.tv ? 70 : 50) + 24
        radius: 12
        color: AppTheme.card
        border.color: model.rowState === "failed" ? screen.red : "transparent"
        border.width: model.rowState === "failed" ? 1 : 0

        Rectangle {
            id: poster
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: screen.tv ? 100 : 70
            height: screen.tv ? 70 : 50
            radius: 8
            color: AppTheme.surface
            clip: true
            TvNetworkImage {
                anchors.fill: parent
                visible: row.model.icon.length > 0
                imageUrl: row.model.icon
                decodeWidth: 240
                errorWidget: Component { Glyph { text: "\uD83C\uDFAC"; horizontalAlignment: Text.AlignHCenter } }
            }
            Glyph {
                anchors.centerIn: parent
                visible: row.model.icon.length === 0
                text: "\uD83C\uDFAC"
                font.pixelSize: 22
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            RowButton {
                objectName: "pauseButton"
                visible: row.model.rowState === "transferring"
                glyph: "\u23F8"
                onTap: saved.pause(row.model.downloadId)
            }
            RowButton {
                objectName: "resumeButton"
                visible: row.model.rowState === "paused"
                glyph: "\u25B6"
                tint: AppTheme.primary
                onTap: saved.resume(row.model.downloadId)
            }
            RowButton {
                objectName: "retryButton"
                visible: row.model.rowState === "failed"
                glyph: "\u21BB"
                tint: AppTheme.primary
                onTap: saved.retry(row.model.downloadId)
            }
            RowButton {
                objectName: "playButton"
                visible: row.model.rowState === "saved"
                glyph: "\u25B6"
                tint: AppTheme.primary
                onTap: saved.play(row.model.downloadId)
            }
            RowButton {
                objectName: "restartButton"
                visible: row.model.rowState === "paused" || row.model.rowState === "failed"
                glyph: "\u27F2"
                onTap: saved.restart(row.model.downloadId)
            }
            RowButton {
                objectName: "cancelButton"
                visible: row.model.rowState === "transferring" || row.model.rowState === "queued"
                glyph: "\u2715"
                onTap: saved.cancel(row.model.downloadId)
            }
            RowButton {
                objectName: "deleteButton"
                visible: row.model.rowState !== "transferring"
                glyph: "\uD83D\uDDD1"
                tint: screen.red
                onTap: saved.remove(row.model.downloadId)
            }
        }

        Column {
            anchors.left: poster.right
            anchors.leftMargin: 14
            anchors.right: buttons.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                width: parent.width
                text: BidiText.logical(row.model.title)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: screen.tv ? 17 : 15
                font.weight: Font.DemiBold
            }
            // A thin bar: the latest fraction, or a moving segment while the size is unknown.
            Rectangle {
                objectName: "progressBar"
                visible: row.model.rowState === "transferring"
                width: parent.width
                height: 4
                radius: 2
                color: AppTheme.surface
                clip: true
                Rectangle {
                    visible: !row.model.indeterminate
                    width: parent.width * row.model.fraction
                    height: parent.height
                    radius: 2
                    color: screen.toneColor(row.model.tone)
                }
                Rectangle {
                    id: sweep
                    visible: row.model.indeterminate
                    width: parent.width / 4
                    height: parent.height
                    radius: 2
                    color: screen.toneColor(row.model.tone)
                    NumberAnimation on x {
                        running: sweep.visible
                        from: -sweep.width
                        to: sweep.parent.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
            Text {
                objectName: "rowLine"
                visible: row.model.rowState !== "saved"
                width: parent.width
                text: row.model.line
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: row.model.rowState === "queued" ? 1 : 2
                elide: Text.ElideRight
                color: screen.toneColor(row.model.tone)
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            Row {
                visible: row.model.rowState === "saved"
                spacing: 6
                Text {
                    text: row.model.sizeText
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
                Glyph {
                    text: "\u23F0"
                    font.pixelSize: 12
                    color: row.model.expired ? screen.red : AppTheme.fieldLabel
                }
                Text {
                    objectName: "countdown"
                    text: row.model.countdown
                    textFormat: Text.PlainText
                    color: row.model.expired ? screen.red : AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }
}
