import QtQuick
import Qt5Compat.GraphicalEffects
import Quendal

// The Series tab of the home shell: the category panel, the search field, the sort chips and the
// poster grid of the chosen category. Choosing a series opens its page.
Rectangle {
    id: screen
    objectName: "seriesScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    readonly property bool tv: TvLayout.active
    readonly property int columns: tv ? 6 : 2
    readonly property alias state: browser
    readonly property bool mirrored: LayoutMirroring.enabled

    gradient: Gradient {
        GradientStop { position: 0; color: AppTheme.surface }
        GradientStop { position: 1; color: AppTheme.background }
    }

    SeriesScreenState {
        id: browser
        service: screen.service
        onInitialFocusRequested: initialFocus.restart()
    }
    Component.onCompleted: browser.initState()

    // After the frame that shows the panel's rows.
    Timer {
        id: initialFocus
        interval: 0
        onTriggered: {
            const row = categoryList.itemAtIndex(0)
            if (row && row.visible)
                row.forceActiveFocus()
        }
    }
    Timer {
        id: showKeyboard
        interval: 0
        onTriggered: if (search.activeFocus) Qt.inputMethod.show()
    }

    function focusFirstCategory(from) {
        if (categoryList.count > 0) {
            categoryList.positionViewAtBeginning()
            const row = categoryList.itemAtIndex(0)
            if (row) {
                row.forceActiveFocus()
                return
            }
        }
        FocusNavigator.move(from || search, FocusNavigator.Left)
    }
    function focusFirstSeries() {
        if (browser.filtered.count > 0) {
            focusTile(0)
            return
        }
        FocusNavigator.move(search, FocusNavigator.Down)
    }
    function focusSearch() {
        search.forceActiveFocus()
        showKeyboard.restart()
    }
    function focusTile(index) {
        grid.positionViewAtIndex(index, GridView.Contain)
        const cell = grid.itemAtIndex(index)
        if (cell)
            cell.body.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Back || event.key === Qt.Key_Escape)) {
            event.accepted = true
            screen.backRequested()
        }
    }

    Row {
        anchors.fill: parent

        // Category panel
        Item {
            id: panel
            width: screen.tv ? 260 : 120
            height: parent.height

            Row {
                id: panelHeader
                x: 16
                height: screen.tv ? 64 : 48
                spacing: 10
                Text {
                    visible: screen.tv
                    anchors.verticalCenter: parent.verticalCenter
                    text: "📺"
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 22
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Series"
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    color: AppTheme.appBarTitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: screen.tv ? 22 : 16
                    font.weight: Font.DemiBold
                }
            }
            Rectangle {
                id: headerDivider
                anchors.top: panelHeader.bottom
                width: parent.width
                height: 1
                color: AppTheme.fieldOutline
            }
            LoadingSpinner {
                objectName: "categorySpinner"
                anchors.centerIn: parent
                running: browser.loadingCategories
            }
            ListView {
                id: categoryList
                objectName: "categoryList"
                anchors.top: headerDivider.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                visible: !browser.loadingCategories
                keyNavigationEnabled: false
                model: browser.categories
                delegate: TVCategoryTile {
                    required property var modelData
                    required property int index
                    objectName: index === 0 ? "firstCategory" : "category" + index
                    width: categoryList.width
                    name: modelData.name
                    selected: modelData.id === browser.selectedCategoryId
                    large: screen.tv
                    onTap: browser.selectCategory(index)
                    onMoveRight: screen.focusSearch()
                }
            }
        }
        Rectangle {
            width: 1
            height: parent.height
            color: AppTheme.fieldOutline
        }

        // Search, sort and grid
        Item {
            width: parent.width - panel.width - 1
            height: parent.height

            Row {
                id: searchRow
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 16
                TVTextField {
                    id: search
                    objectName: "seriesSearch"
                    width: parent.width - (countLabel.visible ? countLabel.width + parent.spacing : 0)
                    hintText: screen.tv ? AppStrings.tr("browse.searchSeries") : AppStrings.tr("browse.search")
                    prefixIcon: Component {
                        Text { text: "🔍"; font.family: "Noto Color Emoji"; font.pixelSize: 16 }
                    }
                    leftAction: function() { screen.focusFirstCategory(search) }
                    onChanged: (text) => browser.filter(text)
                    onMoveDown: screen.focusFirstSeries()
                }
                Text {
                    id: countLabel
                    objectName: "seriesCount"
                    visible: screen.tv
                    anchors.verticalCenter: parent.verticalCenter
                    text: browser.filtered.count + " series"
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }

            Item {
                id: sortRow
                x: 16
                anchors.top: searchRow.bottom
                anchors.topMargin: 10
                width: parent.width - 32
                height: 36
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: browser.filtered.count + " series"
                    textFormat: Text.PlainText
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SortChip { objectName: "sortName"; label: AppStrings.tr("sort.name"); key: "name" }
                    SortChip { objectName: "sortRating"; label: AppStrings.tr("sort.rating"); key: "rating" }
                    SortChip { objectName: "sortNew"; label: AppStrings.tr("sort.new"); key: "date" }
                }
            }

            LoadingSpinner {
                objectName: "seriesSpinner"
                anchors.centerIn: grid
                running: browser.loadingSeries
            }

            GridView {
                id: grid
                objectName: "seriesGrid"
                readonly property real mainGap: screen.tv ? 16 : 12
                readonly property real crossGap: screen.tv ? 12 : 8
                readonly property real ratio: screen.tv ? 0.55 : 0.6
                anchors.top: sortRow.bottom
                anchors.topMargin: 10
                anchors.bottom: parent.bottom
                x: 16
                width: parent.width - 32 + crossGap
                clip: true
                visible: !browser.loadingSeries
                keyNavigationEnabled: false
                cacheBuffer: 200
                cellWidth: Math.floor(width / screen.columns)
                cellHeight: (cellWidth - crossGap) / ratio + mainGap
                model: browser.filtered
                delegate: SeriesTile {}
            }
        }
    }

    // A sort choice: active while its key is the sort in force, with the direction's arrow.
    component SortChip: Item {
        id: chip
        property string label
        property string key
        readonly property bool active: browser.sortBy === key
        activeFocusOnTab: true
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32

        function activate() { browser.sort(chip.key) }

        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
                event.accepted = true
                chip.activate()
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: chip.active ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.2) : "transparent"
            border.width: chip.activeFocus ? 2 : 1
            border.color: chip.activeFocus ? "white" : chip.active ? AppTheme.primary : AppTheme.fieldOutline
        }
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                text: chip.label
                textFormat: Text.PlainText
                color: chip.active ? AppTheme.primary : AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: chip.active ? Font.DemiBold : Font.Normal
            }
            Text {
                visible: chip.active
                text: browser.sortAsc ? "↑" : "↓"
                color: AppTheme.primary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        TapHandler { onTapped: chip.activate() }
    }

    // One poster of the grid. Left on the first column goes to the panel; Up and Down move a whole
    // row, scrolling the lazily built grid so that the next row exists.
    component SeriesTile: Item {
        id: cell
        required property int index
        required property string name
        required property string cover
        required property bool showsStars
        required property int filledStars
        readonly property alias body: body
        width: grid.cellWidth
        height: grid.cellHeight

        Item {
            id: body
            objectName: "seriesTile" + cell.index
            width: grid.cellWidth - grid.crossGap
            height: grid.cellHeight - grid.mainGap
            activeFocusOnTab: true
            readonly property bool focusedTile: browser.focusedIndex === cell.index && activeFocus

            function activate() { browser.showSeriesDetail(cell.index) }

            onActiveFocusChanged: if (activeFocus) browser.focusedIndex = cell.index

            Keys.onPressed: (event) => {
                if (TvKeys.isActivation(event.key)) {
                    if (!event.isAutoRepeat)
                        body.activate()
                    event.accepted = true
                } else if (TvKeys.isStart(event.key, screen.mirrored) && cell.index % 6 === 0) {
                    event.accepted = true
                    screen.focusFirstCategory(body)
                } else if (event.key === Qt.Key_Down && cell.index + screen.columns < grid.count) {
                    event.accepted = true
                    screen.focusTile(cell.index + screen.columns)
                } else if (event.key === Qt.Key_Up && cell.index - screen.columns >= 0) {
                    event.accepted = true
                    screen.focusTile(cell.index - screen.columns)
                }
            }

            RectangularGlow {
                anchors.fill: poster
                anchors.margins: -AppTheme.glow.spread
                glowRadius: AppTheme.glow.blur
                spread: 0
                cornerRadius: poster.radius + glowRadius
                color: AppTheme.glow.color
                opacity: body.focusedTile ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
            Rectangle {
                id: poster
                objectName: "poster"
                width: parent.width
                anchors.top: parent.top
                anchors.bottom: info.top
                anchors.bottomMargin: 6
                radius: 10
                color: AppTheme.card
                clip: true
                border.width: body.focusedTile ? 2 : 0
                border.color: AppTheme.primary
                Behavior on border.width { NumberAnimation { duration: 150 } }

                Component {
                    id: placeholder
                    Rectangle {
                        color: AppTheme.card
                        Text {
                            anchors.centerIn: parent
                            text: "📺"
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 32
                        }
                    }
                }
                TvNetworkImage {
                    anchors.fill: parent
                    anchors.margins: poster.border.width
                    visible: cell.cover.length > 0
                    imageUrl: cell.cover
                    decodeWidth: 240
                    placeholder: placeholder
                    errorWidget: placeholder
                }
                Loader {
                    anchors.fill: parent
                    anchors.margins: poster.border.width
                    active: cell.cover.length === 0
                    sourceComponent: placeholder
                }
            }

            Column {
                id: info
                anchors.bottom: parent.bottom
                width: parent.width
                spacing: 2
                Row {
                    // Keeps its line when empty, so posters of a row end level.
                    opacity: cell.showsStars ? 1 : 0
                    spacing: 1
                    Repeater {
                        model: 5
                        Text {
                            required property int index
                            text: index < cell.filledStars ? "★" : "☆"
                            color: "#FFC107"
                            font.pixelSize: 11
                        }
                    }
                }
                Text {
                    horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                    width: parent.width
                    height: implicitHeight
                    text: BidiText.logical(cell.name)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: body.focusedTile ? AppTheme.primary : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: screen.tv ? 13 : 12
                }
            }
            TapHandler { onTapped: body.activate() }
        }
    }
}
