import QtQuick
import QtQuick.Shapes
import Quendal

// The Guide tab of the home shell: a grid of every channel's programmes around the moment the tab
// opened, a red line at that moment, details on Select and reminders from the bells. Both
// directions are virtualised: only the rows on screen exist, and their items are reused.
FocusScope {
    id: screen
    objectName: "epgScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    readonly property alias guide: guideState
    readonly property int windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool tvLayout: TvLayout.active
    readonly property int columnWidth: tvLayout ? 200 : 120
    readonly property int rowHeight: 56
    readonly property color nowRed: "#FF3B30"
    // Right to left, the channels stand on the right and time runs leftwards. The time header and
    // the grid are drawn mirrored (their offsets and the blocks' places stay as in a left-to-right
    // layout) and each label and block is turned back, so that its text reads as it should.
    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property real gridX: mirrored ? 0 : columnWidth
    readonly property real columnX: mirrored ? width - columnWidth : 0
    property bool syncing: false

    // Each list of a pair follows the other's offset.
    function follow(from, to, property) {
        if (syncing)
            return
        syncing = true
        to[property] = from[property]
        syncing = false
    }

    function maxContentX() {
        return Math.max(0, gridFlick.contentWidth - gridFlick.width)
    }

    function scrollToNow(animate) {
        const target = Math.min(guideState.scrollTarget(windowWidth), maxContentX())
        nowAnimation.stop()
        if (animate) {
            nowAnimation.to = target
            nowAnimation.start()
        } else {
            gridFlick.contentX = target
        }
    }

    function reportViewport() {
        const first = Math.floor(rowsList.contentY / rowHeight)
        const last = Math.floor((rowsList.contentY + Math.max(1, rowsList.height) - 1) / rowHeight)
        guideState.setViewport(first, last)
    }

    // Up and Down go to the programme of the next row that runs at the same time (the middle of
    // what shows of the block left). Rows out of view have no items: the row is brought into
    // view first. False when there is no such row, so the key goes on to the focus navigator.
    function focusRow(row, atX) {
        if (row < 0 || row >= rowsList.count)
            return false
        rowsList.positionViewAtIndex(row, ListView.Contain)
        const item = rowsList.itemAtIndex(row)
        if (!item)
            return false
        const best = nearestBlock(item, atX)
        if (best)
            best.forceActiveFocus()
        return true // a row still loading keeps the focus where it is
    }
    function nearestBlock(rowItem, atX) {
        let best = null
        let bestDistance = Number.MAX_VALUE
        for (let i = 0; i < rowItem.children.length; ++i) {
            const c = rowItem.children[i]
            if (!c.objectName || !c.objectName.startsWith("epgBlock_"))
                continue
            const d = atX < c.x ? c.x - atX : (atX > c.x + c.width ? atX - c.x - c.width : 0)
            if (d < bestDistance) {
                best = c
                bestDistance = d
            }
        }
        return best
    }
    // Down from the top bar enters the grid at the first row wholly in view that has its
    // programmes, at the programme on air. Left to geometry, the nearest element below the back
    // arrow can be the tab bar: the programmes start right of the channel names.
    function enterGrid() {
        if (!grid.visible || rowsList.count === 0)
            return false
        const atX = Math.max(gridFlick.contentX, Math.min(guideState.nowOffset, gridFlick.contentX + gridFlick.width))
        const top = rowsList.contentY, bottom = rowsList.contentY + rowsList.height
        let first = Math.ceil(top / rowHeight)
        let last = Math.min(rowsList.count - 1, Math.floor(bottom / rowHeight) - 1)
        if (last < first) { // no row wholly in view: the ones cut
            first = Math.floor(top / rowHeight)
            last = Math.min(rowsList.count - 1, Math.floor((bottom - 1) / rowHeight))
        }
        for (let row = first; row <= last; ++row) {
            const item = rowsList.itemAtIndex(row)
            const best = item ? nearestBlock(item, atX) : null
            if (best) {
                best.forceActiveFocus()
                return true
            }
        }
        return true // the rows in view are still loading
    }
    function visibleMiddle(block) {
        const left = Math.max(block.x, gridFlick.contentX)
        const right = Math.min(block.x + block.width, gridFlick.contentX + gridFlick.width)
        return right > left ? (left + right) / 2 : block.x + block.width / 2
    }

    // Keys move focus block by block; the grid follows so the focused block is in view.
    function reveal(block, row) {
        const view = gridFlick.width
        const left = block.x, right = block.x + block.width
        if (left < gridFlick.contentX || block.width > view)
            gridFlick.contentX = Math.max(0, Math.min(maxContentX(), left - 16))
        else if (right > gridFlick.contentX + view)
            gridFlick.contentX = Math.min(maxContentX(), right - view + 16)
        rowsList.positionViewAtIndex(row, ListView.Contain)
    }

    EpgScreenState {
        id: guideState
        service: screen.service
        onChannelsLoaded: Qt.callLater(() => {
            screen.scrollToNow(false)
            screen.reportViewport()
        })
    }
    // The shell sets the service right after making the tab; loading starts once it has. The
    // window's width is known by then, so the TV layout can put focus on the back arrow.
    Component.onCompleted: Qt.callLater(() => {
        guideState.initState()
        if (screen.tvLayout)
            backButton.forceActiveFocus()
    })

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }
    // Wheel events stop here, never scrolling the screens around the guide.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Component {
        id: tvIcon
        Text {
            text: "\u{1F4FA}"
            font.family: "Noto Color Emoji"
            font.pixelSize: screen.tvLayout ? 22 : 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64

        TVFocusable {
            id: backButton
            objectName: "epgBack"
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            width: 44
            height: 44
            borderRadius: 8
            onTap: screen.backRequested()
            Keys.onDownPressed: (event) => { event.accepted = screen.enterGrid() }
            Text {
                anchors.centerIn: parent
                text: AppLocale.backArrow
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 26
            }
        }
        Row {
            anchors { left: backButton.right; leftMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u{1F4C5}"
                font.family: "Noto Color Emoji"
                font.pixelSize: 20
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Program Guide"
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
        }
        TVFocusable {
            id: nowButton
            objectName: "epgNow"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            width: nowRow.implicitWidth + 24
            height: 40
            borderRadius: 8
            onTap: screen.scrollToNow(true)
            Keys.onDownPressed: (event) => { event.accepted = screen.enterGrid() }
            Row {
                id: nowRow
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u{1F4CD}"
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 16
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Now"
                    color: screen.nowRed
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }

        LoadingSpinner {
            objectName: "epgSpinner"
            anchors.centerIn: parent
            running: guideState.loading
        }
        Text {
            objectName: "epgEmpty"
            anchors.centerIn: parent
            visible: !guideState.loading && guideState.channelCount === 0
            text: "No channels available"
            color: "#9A9AB0"
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
        }

        Item {
            id: grid
            objectName: "epgGrid"
            anchors.fill: parent
            visible: !guideState.loading && guideState.channelCount > 0

            Rectangle {
                id: corner
                x: screen.columnX
                width: screen.columnWidth
                height: 40
                color: AppTheme.surface
                Text {
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    text: "Channel"
                    color: "#9A9AB0"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }

            Flickable {
                id: headerFlick
                objectName: "epgHeader"
                x: screen.gridX
                transform: TimeAxis { target: headerFlick }
                width: parent.width - screen.columnWidth
                height: 40
                contentWidth: guideState.totalTimelineWidth
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                onContentXChanged: screen.follow(headerFlick, gridFlick, "contentX")

                Rectangle {
                    width: headerFlick.contentWidth
                    height: 40
                    color: AppTheme.surface
                }
                Repeater {
                    model: guideState.timeSlots
                    Item {
                        id: slot
                        required property int index
                        required property string modelData
                        x: index * 120
                        width: 120
                        height: 40
                        transform: TimeAxis { target: slot }
                        Rectangle { width: 1; height: parent.height; color: "#22FFFFFF" }
                        Text {
                            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                            text: parent.modelData
                            color: "#C8C8D8"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
            }

            ListView {
                id: channelList
                objectName: "epgChannels"
                x: screen.columnX
                y: 40
                width: screen.columnWidth
                height: parent.height - 40
                model: guideState.rows
                clip: true
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                onContentYChanged: screen.follow(channelList, rowsList, "contentY")

                delegate: Rectangle {
                    id: cell
                    required property int index
                    required property string name
                    required property string icon
                    readonly property int logoSize: screen.tvLayout ? 32 : 24
                    width: channelList.width
                    height: screen.rowHeight
                    color: index % 2 === 1 ? "#0E0E24" : "#0A0A1C"

                    // Anchored, not placed: in a right-to-left layout the logo and the name swap sides.
                    Item {
                        id: logo
                        anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                        width: cell.logoSize
                        height: cell.logoSize
                        TvNetworkImage {
                            anchors.fill: parent
                            imageUrl: cell.icon
                            fit: Image.PreserveAspectFit
                            decodeWidth: 240
                            errorWidget: tvIcon
                        }
                        Loader {
                            anchors.fill: parent
                            active: cell.icon.length === 0
                            sourceComponent: tvIcon
                        }
                    }
                    Text {
                        objectName: "epgChannelName_" + cell.index
                        horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                        anchors { left: logo.right; leftMargin: 8; right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                        text: BidiText.logical(cell.name)
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: screen.tvLayout ? 13 : 11
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }

            Flickable {
                id: gridFlick
                objectName: "epgGridScroll"
                x: screen.gridX
                transform: TimeAxis { target: gridFlick }
                y: 40
                width: parent.width - screen.columnWidth
                height: parent.height - 40
                contentWidth: guideState.totalTimelineWidth
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                onContentXChanged: screen.follow(gridFlick, headerFlick, "contentX")

                NumberAnimation {
                    id: nowAnimation
                    target: gridFlick
                    property: "contentX"
                    duration: 400
                    easing.type: Easing.OutCubic
                }

                // The slot lines run down the whole grid once, not once per row.
                Repeater {
                    model: guideState.timeSlots.length
                    Rectangle {
                        required property int index
                        x: index * 120
                        width: 1
                        height: gridFlick.height
                        color: "#14FFFFFF"
                    }
                }

                ListView {
                    id: rowsList
                    objectName: "epgRows"
                    width: guideState.totalTimelineWidth
                    height: gridFlick.height
                    model: guideState.rows
                    reuseItems: true
                    keyNavigationEnabled: false // the blocks move between rows themselves
                    boundsBehavior: Flickable.StopAtBounds
                    onContentYChanged: {
                        screen.follow(rowsList, channelList, "contentY")
                        screen.reportViewport()
                    }
                    onHeightChanged: screen.reportViewport()

                    delegate: Item {
                        id: programRow
                        required property int index
                        required property bool loaded
                        required property var programs
                        width: rowsList.width
                        height: screen.rowHeight

                        Rectangle {
                            anchors.fill: parent
                            visible: programRow.index % 2 === 1
                            color: "#08FFFFFF"
                        }
                        Text {
                            id: rowLoading
                            x: gridFlick.contentX + 16
                            transform: TimeAxis { target: rowLoading }
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !programRow.loaded
                            text: "Loading..."
                            color: "#6A6A80"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }

                        Repeater {
                            model: programRow.programs

                            TVFocusable {
                                id: block
                                required property int index
                                required property var modelData
                                readonly property bool onAir: modelData.onAir
                                objectName: "epgBlock_" + programRow.index + "_" + index
                                x: modelData.left
                                y: 2
                                width: Math.max(1, modelData.width)
                                height: 52
                                borderRadius: 4
                                transform: TimeAxis { target: block }
                                onTap: guideState.showProgramDetails(programRow.index, block.index)
                                onActiveFocusChanged: if (activeFocus) screen.reveal(block, programRow.index)
                                Keys.onUpPressed: (event) => {
                                    event.accepted = screen.focusRow(programRow.index - 1, screen.visibleMiddle(block))
                                }
                                Keys.onDownPressed: (event) => {
                                    event.accepted = screen.focusRow(programRow.index + 1, screen.visibleMiddle(block))
                                }

                                Rectangle {
                                    anchors.fill: parent
                                    radius: 4
                                    clip: true
                                    color: block.onAir ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.15)
                                                       : "#16162E"
                                    border.width: block.onAir ? 1 : 0.5
                                    border.color: block.onAir ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.4)
                                                              : "#30FFFFFF"

                                    // Starts where the bell does not: the two swap sides right to left.
                                    Column {
                                        anchors { left: parent.left; leftMargin: 8 }
                                        y: 7
                                        width: parent.width - 16 - (bell.visible ? bell.width + 4 : 0)
                                        spacing: 3
                                        Text {
                                            objectName: "epgTitle_" + programRow.index + "_" + block.index
                                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                                            width: parent.width
                                            text: BidiText.logical(block.modelData.title)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: block.onAir ? AppTheme.primary : "#E4E4F0"
                                            font.family: AppTheme.fontFamily
                                            font.pixelSize: 13
                                            font.weight: block.onAir ? Font.DemiBold : Font.Normal
                                        }
                                        Text {
                                            width: parent.width
                                            text: block.modelData.timeRange
                                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                                            elide: Text.ElideRight
                                            color: "#8A8AA0"
                                            font.family: AppTheme.fontFamily
                                            font.pixelSize: 11
                                        }
                                        Rectangle {
                                            visible: block.onAir
                                            width: parent.width
                                            height: 2
                                            color: "#33FFFFFF"
                                            Rectangle {
                                                width: parent.width * Math.max(0, Math.min(1, block.modelData.progress))
                                                height: 2
                                                color: AppTheme.primary
                                            }
                                        }
                                    }

                                    // Pointer only: with keys, Select opens the details.
                                    Item {
                                        id: bell
                                        objectName: "epgBell_" + programRow.index + "_" + block.index
                                        readonly property bool set: block.modelData.bellSet
                                        visible: block.modelData.bell
                                        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                                        width: 20
                                        height: 20
                                        Shape {
                                            anchors.fill: parent
                                            ShapePath {
                                                fillColor: bell.set ? AppTheme.primary : "transparent"
                                                strokeColor: bell.set ? AppTheme.primary : "#8A8AA0"
                                                strokeWidth: 1.5
                                                PathSvg {
                                                    path: "M10 2.5 C6.9 2.5 5 4.9 5 7.8 L5 11.5 L3 14 L17 14 L15 11.5 L15 7.8 C15 4.9 13.1 2.5 10 2.5 Z M8 15.5 A2 2 0 0 0 12 15.5 Z"
                                                }
                                            }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            anchors.margins: -4
                                            onClicked: guideState.scheduleReminder(programRow.index, block.index)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "epgNowLine"
                    x: guideState.nowOffset
                    width: 2
                    height: gridFlick.height
                    color: screen.nowRed
                }
            }
        }
    }

    // Turns an item about its middle when the layout is mirrored: the time axis, and each label
    // and block on it back again.
    component TimeAxis: Scale {
        required property Item target
        xScale: screen.mirrored ? -1 : 1
        origin.x: target.width / 2
    }
}
