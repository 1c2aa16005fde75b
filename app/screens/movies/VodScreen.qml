import QtQuick
import Quendal

// The Movies tab: the category panel, the search field with the count and sort chips, and the
// grid of posters, read page by page as it scrolls.
Item {
    id: screen
    objectName: "vodScreen"

    property XtreamService service
    // Asks the home shell to handle a back request as if back had been pressed.
    signal backRequested()

    readonly property bool tvLayout: TvLayout.active
    readonly property int columns: tvLayout ? 6 : 2
    readonly property alias browser: vodState

    function focusFirstCategory() {
        if (categoryList.count > 0) {
            categoryList.positionViewAtBeginning()
            const first = categoryList.itemAtIndex(0)
            if (first)
                first.forceActiveFocus()
        } else {
            FocusNavigator.move(screen.Window.activeFocusItem || screen, FocusNavigator.Left)
        }
    }
    function focusCard(index) {
        if (index < 0 || index >= grid.count)
            return false
        grid.positionViewAtIndex(index, GridView.Contain)
        const card = grid.itemAtIndex(index)
        if (card)
            card.forceActiveFocus()
        return card !== null
    }
    function focusFirstMovie() {
        if (grid.count > 0)
            focusCard(0)
        else
            FocusNavigator.move(searchField, FocusNavigator.Down)
    }
    function focusSearch() {
        searchField.forceActiveFocus()
        Qt.callLater(() => { if (searchField.activeFocus) Qt.inputMethod.show() })
    }
    function nearEnd() {
        return grid.contentHeight > 0 && grid.contentY + grid.height >= grid.contentHeight - 600
    }

    Keys.onBackPressed: screen.backRequested()
    Keys.onEscapePressed: screen.backRequested()

    VodScreenState {
        id: vodState
        service: screen.service
        tvLayout: screen.tvLayout
        onInitialFocusRequested: Qt.callLater(() => {
            if (categoryList.count > 0 && categoryList.itemAtIndex(0))
                categoryList.itemAtIndex(0).forceActiveFocus()
        })
        onSearchCleared: searchField.text = ""
    }
    Component.onCompleted: vodState.initState()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#0B0B1E" }
            GradientStop { position: 1; color: AppTheme.background }
        }
    }

    Item {
        id: panel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: screen.tvLayout ? 260 : 130

        Row {
            id: panelHeader
            x: 16
            y: 16
            height: 40
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "🎬"
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: screen.tvLayout ? 20 : 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Movies"
                textFormat: Text.PlainText
                maximumLineCount: 1
                color: AppTheme.appBarTitle
                font.family: AppTheme.fontFamily
                font.pixelSize: screen.tvLayout ? 20 : 14
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            id: panelDivider
            anchors.top: panelHeader.bottom
            anchors.topMargin: 8
            width: parent.width
            height: 1
            color: AppTheme.glassBorder
        }
        LoadingSpinner {
            objectName: "categorySpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: vodState.loadingCategories
            running: visible
        }
        ListView {
            id: categoryList
            objectName: "categoryList"
            anchors.top: panelDivider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            visible: !vodState.loadingCategories
            keyNavigationEnabled: false
            model: vodState.categories
            // The row's roles come through `model`: a role named like the tile's own `name`
            // would shadow it and leave the row blank.
            delegate: TVCategoryTile {
                required property int index
                required property var model
                objectName: "categoryTile" + index
                width: categoryList.width
                name: model.name
                large: screen.tvLayout
                selected: model.categoryId === vodState.selectedCategoryId
                onTap: vodState.selectCategory(index)
                onMoveRight: screen.focusSearch()
            }
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: AppTheme.glassBorder
        }
    }

    Item {
        id: content
        anchors.left: panel.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 16

        TVTextField {
            id: searchField
            objectName: "searchField"
            width: parent.width
            hintText: AppStrings.tr("browse.searchMovies")
            prefixIcon: Component {
                Text {
                    text: "🔍"
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 14
                }
            }
            suffixIcon: vodState.searchQuery.length > 0 ? clearButton : null
            onChanged: (text) => vodState.filterStreams(text)
            onMoveDown: screen.focusFirstMovie()
            leftAction: screen.focusFirstCategory
        }
        Component {
            id: clearButton
            Text {
                objectName: "clearSearch"
                text: "✕"
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.pixelSize: 16
                TapHandler {
                    onTapped: {
                        searchField.text = ""
                        vodState.filterStreams("")
                    }
                }
            }
        }

        Row {
            id: countLine
            anchors.top: searchField.bottom
            anchors.topMargin: 12
            spacing: 10
            height: 36
            Text {
                objectName: "countText"
                anchors.verticalCenter: parent.verticalCenter
                text: vodState.countText
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Repeater {
                model: [{ key: "name", label: AppStrings.tr("sort.name") },
                        { key: "rating", label: AppStrings.tr("sort.rating") },
                        { key: "date", label: AppStrings.tr("sort.new") }]
                TVFocusable {
                    id: chip
                    required property var modelData
                    readonly property bool active: vodState.sortBy === modelData.key
                    objectName: "sortChip_" + modelData.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: chipLabel.implicitWidth + 24
                    height: 30
                    borderRadius: 15
                    onTap: vodState.sort(modelData.key)
                    Rectangle {
                        anchors.fill: parent
                        radius: 15
                        color: chip.active ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.2) : "transparent"
                        border.width: 1
                        border.color: chip.activeFocus ? "white" : chip.active ? AppTheme.primary : AppTheme.glassBorder
                        Text {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: chip.modelData.label + (chip.active ? (vodState.sortAsc ? " ↑" : " ↓") : "")
                            textFormat: Text.PlainText
                            color: chip.active ? AppTheme.primary : AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }

        LoadingSpinner {
            objectName: "movieSpinner"
            anchors.centerIn: grid
            width: 40
            height: 40
            visible: vodState.loadingMovies
            running: visible
        }

        GridView {
            id: grid
            objectName: "movieGrid"
            anchors.top: countLine.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            visible: !vodState.loadingMovies
            keyNavigationEnabled: false
            cacheBuffer: 200
            cellWidth: width / screen.columns
            cellHeight: cellWidth / (screen.tvLayout ? 0.55 : 0.6)
            model: vodState.movies
            onContentYChanged: if (screen.nearEnd()) vodState.loadMore()
            onCountChanged: if (vodState.hasMore && screen.nearEnd()) Qt.callLater(vodState.loadMore)

            delegate: TVFocusable {
                id: card
                required property int index
                required property string name
                required property string streamIcon
                required property int stars
                readonly property bool marked: index === vodState.focusedIndex
                objectName: "movieCard" + index
                width: grid.cellWidth - 12
                height: grid.cellHeight - 12
                borderRadius: 10
                onTap: vodState.showDetails(index)
                onActiveFocusChanged: if (activeFocus) vodState.focusedIndex = index
                // Runs after the focusable's own handler: keys it leaves alone are left as that
                // handler decided, so Enter, which has just opened the dialog, is not passed on
                // to the root to press the dialog's Play as well.
                Keys.onPressed: (event) => {
                    if (TvKeys.isStart(event.key, LayoutMirroring.enabled) && index % 6 === 0 && screen.tvLayout) {
                        event.accepted = true
                        screen.focusFirstCategory()
                    } else if (event.key === Qt.Key_Down && index + screen.columns < grid.count) {
                        event.accepted = screen.focusCard(index + screen.columns)
                    } else if (event.key === Qt.Key_Up && index >= screen.columns) {
                        event.accepted = screen.focusCard(index - screen.columns)
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: AppTheme.card
                    border.width: card.marked ? 2 : 0
                    border.color: AppTheme.primary
                    Behavior on border.width { NumberAnimation { duration: 150 } }

                    Item {
                        id: poster
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: cardText.top
                        anchors.margins: 2
                        clip: true
                        TvNetworkImage {
                            anchors.fill: parent
                            visible: card.streamIcon.length > 0
                            imageUrl: card.streamIcon
                            decodeWidth: 240
                            placeholder: Component {
                                Rectangle {
                                    color: "#1A1A33"
                                    LoadingSpinner { anchors.centerIn: parent; width: 18; height: 18; thickness: 2 }
                                }
                            }
                            errorWidget: movieBox
                        }
                        Loader {
                            anchors.fill: parent
                            active: card.streamIcon.length === 0
                            sourceComponent: movieBox
                        }
                    }
                    Column {
                        id: cardText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 6
                        spacing: 2
                        Text {
                            objectName: "cardStars"
                            visible: card.stars >= 0
                            text: "★".repeat(Math.max(0, card.stars)) + "☆".repeat(Math.max(0, 5 - card.stars))
                            textFormat: Text.PlainText
                            color: "#FFC107"
                            font.pixelSize: 11
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
                            width: parent.width
                            text: BidiText.logical(card.name)
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: card.marked ? AppTheme.primary : AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: screen.tvLayout ? 13 : 11
                            Behavior on color { ColorAnimation { duration: 150 } }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: movieBox
        Rectangle {
            color: "#1A1A33"
            Text {
                anchors.centerIn: parent
                text: "🎬"
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: 28
            }
        }
    }
}
