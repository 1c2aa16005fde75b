import QtQuick
import Quendal

// The Live tab of the home shell: categories on the start side, then the search row above the
// channels of the selected category (a grid of five columns on the TV layout, a list on the phone).
Rectangle {
    id: screen
    objectName: "liveScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    readonly property bool tvLayout: TvLayout.active
    readonly property bool mirrored: LayoutMirroring.enabled

    color: AppTheme.background

    LiveScreenState {
        id: liveState
        service: screen.service
    }

    Component.onCompleted: liveState.initState()

    Connections {
        target: liveState
        // After the next frame, so that the panel's rows exist.
        function onInitialFocusRequested() { Qt.callLater(screen.focusFirstCategory) }
        function onSelectedCategoryChanged() { channelGrid.currentIndex = -1 }
    }

    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)) {
            event.accepted = true
            screen.backRequested()
        }
    }

    function focusRow(view, index) {
        view.forceLayout()
        view.currentIndex = index
        view.positionViewAtIndex(index, ListView.Contain)
        const item = view.itemAtIndex(index)
        if (item)
            item.forceActiveFocus()
        return item !== null
    }

    function focusFirstCategory() {
        if (!screen.visible || liveState.categories.count === 0 || !focusRow(categoryList, 0))
            FocusNavigator.move(search, screen.mirrored ? FocusNavigator.Right : FocusNavigator.Left)
    }

    function focusSearch() {
        search.forceActiveFocus()
        Qt.callLater(() => { if (search.input.activeFocus) Qt.inputMethod.show() })
    }

    function focusFirstStream() {
        const view = screen.tvLayout ? channelGrid : channelList
        if (liveState.channels.count === 0 || !focusRow(view, 0))
            FocusNavigator.move(search, FocusNavigator.Down)
    }

    // ---- the category panel ----
    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: screen.tvLayout ? 280 : 120
        color: AppTheme.surface

        Row {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: screen.tvLayout ? 20 : 10
            spacing: 10
            Text {
                visible: screen.tvLayout
                text: "📡"
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: 22
            }
            Text {
                objectName: "panelTitle"
                text: screen.tvLayout ? "Live TV" : "Live"
                textFormat: Text.PlainText
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: screen.tvLayout ? 22 : 16
                font.weight: Font.DemiBold
            }
        }

        LoadingSpinner {
            objectName: "categorySpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: header.bottom
            anchors.topMargin: 32
            running: liveState.loadingCategories
        }

        ListView {
            id: categoryList
            objectName: "categoryList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            visible: !liveState.loadingCategories
            clip: true
            keyNavigationEnabled: false
            model: liveState.categories
            delegate: TVCategoryTile {
                objectName: "category_" + model.categoryId
                width: categoryList.width
                name: model.name
                badge: model.badge
                large: screen.tvLayout
                selected: model.categoryId === liveState.selectedCategoryId
                onTap: liveState.selectCategory(index)
                onMoveRight: screen.focusSearch()
                Keys.onUpPressed: {
                    if (index > 0)
                        screen.focusRow(categoryList, index - 1)
                    else
                        FocusNavigator.move(this, FocusNavigator.Up)
                }
                Keys.onDownPressed: {
                    if (index + 1 < categoryList.count)
                        screen.focusRow(categoryList, index + 1)
                }
            }
        }
    }

    // ---- search row and channels ----
    Item {
        id: content
        anchors.left: panel.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: screen.tvLayout ? 20 : 8

        Row {
            id: searchRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: 16

            TVTextField {
                id: search
                objectName: "searchField"
                width: searchRow.width - (count.visible ? count.width + searchRow.spacing : 0)
                tvLayout: screen.tvLayout
                hintText: screen.tvLayout ? "Search channels..." : AppStrings.tr("browse.search")
                prefixIcon: Component {
                    Text {
                        text: "🔍"
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 16
                    }
                }
                suffixIcon: liveState.searchQuery.length > 0 ? clearButton : null
                leftAction: function() { screen.focusFirstCategory() }
                onChanged: (text) => liveState.filterStreams(text)
                onMoveDown: screen.focusFirstStream()
            }

            Text {
                id: count
                objectName: "channelCount"
                visible: screen.tvLayout
                anchors.verticalCenter: search.verticalCenter
                text: liveState.channels.count + " channels"
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }

        Component {
            id: clearButton
            Text {
                objectName: "clearSearch"
                text: "✕"
                textFormat: Text.PlainText
                color: AppTheme.fieldHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    onClicked: {
                        search.text = ""
                        liveState.filterStreams("")
                    }
                }
            }
        }

        Item {
            id: channelArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: searchRow.bottom
            anchors.topMargin: screen.tvLayout ? 20 : 8
            anchors.bottom: parent.bottom

            readonly property bool empty: !liveState.loadingStreams && liveState.channels.count === 0

            LoadingSpinner {
                objectName: "channelSpinner"
                anchors.centerIn: parent
                running: liveState.loadingStreams
            }

            Text {
                objectName: "noChannels"
                anchors.centerIn: parent
                visible: channelArea.empty
                text: "No channels"
                textFormat: Text.PlainText
                color: AppTheme.fieldHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }

            GridView {
                id: channelGrid
                objectName: "channelGrid"
                anchors.fill: parent
                visible: screen.tvLayout && !liveState.loadingStreams && !channelArea.empty
                clip: true
                keyNavigationEnabled: false
                cacheBuffer: 200
                cellWidth: width / 5
                cellHeight: cellWidth / 1.1
                model: screen.tvLayout ? liveState.channels : null
                delegate: LiveChannelTile {
                    width: channelGrid.cellWidth
                    height: channelGrid.cellHeight
                    browser: liveState
                    view: channelGrid
                    owner: screen
                }
            }

            ListView {
                id: channelList
                objectName: "channelList"
                anchors.fill: parent
                visible: !screen.tvLayout && !liveState.loadingStreams && !channelArea.empty
                clip: true
                keyNavigationEnabled: false
                model: screen.tvLayout ? null : liveState.channels
                delegate: LiveChannelRow {
                    width: channelList.width
                    browser: liveState
                    view: channelList
                }
            }
        }
    }
}
