import QtQuick
import QtQuick.Controls
import Quendal

// The Home tab: the top bar over one scrolling column of the resume card, continue watching,
// favourites, the quick tiles, the load's progress and the three featured rows.
FocusScope {
    id: page
    objectName: "homePage"

    property HomeScreenState home
    property IPTVAppState appState
    property bool tvLayout: TvLayout.active

    readonly property bool nothingToShow: home.featuredLive.count === 0 && home.featuredMovies.count === 0
                                          && home.featuredSeries.count === 0
    readonly property real margin: tvLayout ? 32 : 16
    readonly property alias controller: pageState

    HomePageState {
        id: pageState
        home: page.home
    }

    // Home focus lands on the first quick tile.
    function focusFirst() {
        quickRow.forceFocusFirst()
        flick.contentY = 0
        return true
    }

    // Keeps the focused element of the column in view as the D-pad moves through the rows.
    function inColumn(item) {
        for (let p = item; p; p = p.parent) {
            if (p === column)
                return true
        }
        return false
    }
    function reveal(item) {
        if (!item || !inColumn(item))
            return
        const top = item.mapToItem(column, 0, 0).y
        const bottom = top + item.height
        const slack = 24
        if (top - slack < flick.contentY)
            flick.contentY = Math.max(0, top - slack - 36)
        else if (bottom + slack > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom + slack - flick.height)
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { page.reveal(page.Window.window.activeFocusItem) }
    }

    // Up and Down go from row to row in page order. Rows below the fold are clipped away, so the
    // focus navigator alone would pass over them to the tab bar. At either end the key goes on
    // to it (the top bar above, the tab bar below).
    readonly property var rowOrder: [resumeCard, historyRow, favoritesRow, quickRow, retryButton, moviesList,
                                     seriesList, liveList]
    function holds(outer, item) {
        for (let p = item; p; p = p.parent) {
            if (p === outer)
                return true
        }
        return false
    }
    // The tile of `row` nearest across to `from`, among those in the row's own view.
    function nearestTile(row, from) {
        if (row.contentItem === undefined)
            return row.activeFocusOnTab ? row : null
        const fromX = from.mapToItem(null, from.width / 2, 0).x
        let best = null
        let bestDistance = Number.MAX_VALUE
        const tiles = row.contentItem.children
        for (let i = 0; i < tiles.length; ++i) {
            const tile = tiles[i]
            if (!tile.activeFocusOnTab || !tile.visible || tile.width <= 0)
                continue
            if (tile.x + tile.width <= row.contentX || tile.x >= row.contentX + row.width)
                continue
            const d = Math.abs(tile.mapToItem(null, tile.width / 2, 0).x - fromX)
            if (d < bestDistance) {
                best = tile
                bestDistance = d
            }
        }
        return best
    }
    function moveRow(step) {
        const focused = page.Window.window ? page.Window.window.activeFocusItem : null
        const from = focused ? rowOrder.findIndex(r => page.holds(r, focused)) : -1
        if (from < 0)
            return false
        for (let i = from + step; i >= 0 && i < rowOrder.length; i += step) {
            const tile = rowOrder[i].visible ? nearestTile(rowOrder[i], focused) : null
            if (tile) {
                tile.forceActiveFocus()
                return true
            }
        }
        // Above the first row is the top bar: the page stands at its top at once, so that the
        // navigator measures from where the row will be rather than from a scroll under way.
        if (step < 0) {
            scrollBehavior.enabled = false
            flick.contentY = 0
            scrollBehavior.enabled = true
        }
        return false
    }

    HomeTopBar {
        id: topBar
        objectName: "homeTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        home: page.home
        appState: page.appState
        tvLayout: page.tvLayout
    }

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Behavior on contentY { id: scrollBehavior; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Column {
            id: column
            x: page.margin
            y: 8
            width: flick.width - 2 * page.margin
            spacing: page.tvLayout ? 22 : 16
            Keys.onUpPressed: (event) => { event.accepted = page.moveRow(-1) }
            Keys.onDownPressed: (event) => { event.accepted = page.moveRow(1) }

            HomeResumeCard {
                id: resumeCard
                objectName: "resumeCard"
                visible: page.home.showResume && page.home.resumeUrl.length > 0
                cardWidth: column.width
                channelName: pageState.cleanName(page.home.resumeName)
                onTap: pageState.openResume()
                onCloseRequested: page.home.dismissResume()
            }

            // Continue watching.
            Column {
                objectName: "continueSection"
                visible: page.home.history.count > 0
                width: column.width
                spacing: 10
                HomeSectionHeader {
                    width: parent.width
                    title: AppStrings.tr("home.continueWatching")
                    linkText: AppStrings.tr("common.clear")
                    onLinkClicked: page.home.clearHistory()
                }
                HomeRowView {
                    id: historyRow
                    objectName: "continueRow"
                    width: parent.width
                    height: (page.tvLayout ? 180 : 145) + 8
                    spacing: page.tvLayout ? 12 : 10
                    model: page.home.history
                    delegate: ContinueWatchingCard {
                        required property int index
                        required property var model
                        name: model.name
                        image: model.image
                        hasBadge: model.hasBadge
                        badge: model.badge
                        caption: model.caption
                        progress: model.progress
                        objectName: "continueCard" + index
                        y: 4
                        tileWidth: page.tvLayout ? 320 : 260
                        tileHeight: page.tvLayout ? 180 : 145
                        onActiveFocusChanged: if (activeFocus) historyRow.currentIndex = index
                        onTap: pageState.openHistory(index)
                        onMenuRequested: pageState.showWatchMenu(index)
                    }
                }
            }

            // Favourites: its see-all link has no target.
            Column {
                objectName: "favoritesSection"
                visible: page.home.favorites.count > 0
                width: column.width
                spacing: 10
                HomeSectionHeader {
                    width: parent.width
                    title: "Favorites"
                    glyph: "\u2764\uFE0F"
                }
                HomeRowView {
                    id: favoritesRow
                    objectName: "favoritesRow"
                    width: parent.width
                    height: (page.tvLayout ? 80 : 65) + 8
                    spacing: 8
                    model: page.home.favorites
                    delegate: HomeLogoTile {
                        required property int index
                        required property var model
                        name: model.name
                        image: model.image
                        objectName: "favoriteTile" + index
                        y: 4
                        tileWidth: page.tvLayout ? 150 : 110
                        tileHeight: page.tvLayout ? 80 : 65
                        fallbackGlyph: model.kind === "movie" ? "\uD83C\uDFAC" : "\uD83D\uDCFA"
                        onActiveFocusChanged: if (activeFocus) favoritesRow.currentIndex = index
                        onTap: pageState.openFavorite(index)
                    }
                }
            }

            // Quick access.
            HomeRowView {
                id: quickRow
                objectName: "quickRow"
                width: column.width
                height: (page.tvLayout ? 100 : 72) + 8
                spacing: 10
                interactive: false
                model: [
                    { label: "Live TV", glyph: "\uD83D\uDCFA", tint: "#00E5FF" },
                    { label: "Movies", glyph: "\uD83C\uDFAC", tint: "#FF9800" },
                    { label: "Series", glyph: "\uD83C\uDF9E", tint: "#4CAF50" },
                    { label: "Guide", glyph: "\uD83D\uDCC5", tint: "#B388FF" },
                    { label: "Search", glyph: "\uD83D\uDD0D", tint: "#FFD54F" }
                ]
                delegate: TVFocusable {
                    id: quick
                    required property var modelData
                    required property int index
                    objectName: "quickTile" + index
                    y: 4
                    borderRadius: 12
                    onActiveFocusChanged: if (activeFocus) quickRow.currentIndex = index
                    onTap: pageState.openQuick(index)
                    Rectangle {
                        width: page.tvLayout ? 160 : 100
                        height: page.tvLayout ? 100 : 72
                        radius: 12
                        color: AppTheme.card
                        border.color: AppTheme.glassBorder
                        Column {
                            anchors.centerIn: parent
                            spacing: page.tvLayout ? 8 : 4
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: page.tvLayout ? 40 : 30
                                height: width
                                radius: width / 2
                                color: Qt.rgba(Qt.color(quick.modelData.tint).r, Qt.color(quick.modelData.tint).g,
                                               Qt.color(quick.modelData.tint).b, 0.18)
                                Text {
                                    anchors.centerIn: parent
                                    text: quick.modelData.glyph
                                    textFormat: Text.PlainText
                                    font.family: "Noto Color Emoji"
                                    font.pixelSize: page.tvLayout ? 20 : 15
                                    color: quick.modelData.tint
                                }
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: quick.modelData.label
                                textFormat: Text.PlainText
                                color: AppTheme.onSurface
                                font.family: AppTheme.fontFamily
                                font.pixelSize: page.tvLayout ? 14 : 12
                                font.bold: true
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: quick.tap()
                        }
                    }
                }
            }

            // The start-up load while nothing can be shown yet.
            Column {
                objectName: "loadingBlock"
                visible: page.home.loading && page.nothingToShow
                width: parent.width
                spacing: 12
                topPadding: 24
                LoadingSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.home.statusText.length > 0 ? page.home.statusText : "Loading playlist..."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: page.home.statusIsError ? AppTheme.error : AppTheme.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                }
            }

            // A load that ended with nothing and an error: what went wrong and a second try.
            Column {
                objectName: "errorBlock"
                visible: page.home.canRetry
                width: parent.width
                spacing: 12
                Text {
                    objectName: "errorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.home.statusText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.error
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                }
                TVFocusable {
                    id: retryButton
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    onTap: page.home.retry()
                    Rectangle {
                        width: retryLabel.implicitWidth + 40
                        height: retryLabel.implicitHeight + 20
                        radius: 8
                        color: "transparent"
                        border.color: AppTheme.primary
                        Text {
                            id: retryLabel
                            anchors.centerIn: parent
                            text: "Retry"
                            textFormat: Text.PlainText
                            color: AppTheme.primary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.home.retry()
                        }
                    }
                }
            }

            // Progress of a sync while the page already has something to show.
            Row {
                objectName: "statusRow"
                visible: page.home.statusText.length > 0 && !page.home.statusIsError
                spacing: 10
                LoadingSpinner {
                    width: 18
                    height: 18
                    thickness: 2
                }
                Text {
                    text: page.home.statusText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }

            Column {
                objectName: "moviesRow"
                visible: page.home.featuredMovies.count > 0
                width: column.width
                spacing: 10
                HomeSectionHeader {
                    width: parent.width
                    title: AppStrings.tr("home.trending")
                    glyph: "\uD83D\uDD25"
                    onLinkClicked: pageState.selectTab(HomeScreenState.MoviesTab)
                }
                HomeRowView {
                    id: moviesList
                    width: parent.width
                    height: (page.tvLayout ? 260 : 195) + 8
                    spacing: page.tvLayout ? 12 : 8
                    model: page.home.featuredMovies
                    delegate: HomePosterTile {
                        required property int index
                        required property var model
                        name: model.name
                        image: model.image
                        objectName: "movieTile" + index
                        y: 4
                        tileWidth: page.tvLayout ? 140 : 110
                        tileHeight: page.tvLayout ? 260 : 195
                        onActiveFocusChanged: if (activeFocus) moviesList.currentIndex = index
                        onTap: pageState.openMovie(index)
                    }
                }
            }

            Column {
                objectName: "seriesRow"
                visible: page.home.featuredSeries.count > 0
                width: column.width
                spacing: 10
                HomeSectionHeader {
                    width: parent.width
                    title: AppStrings.tr("home.popular")
                    glyph: "\uD83D\uDDC2\uFE0F"
                    onLinkClicked: pageState.selectTab(HomeScreenState.SeriesTab)
                }
                HomeRowView {
                    id: seriesList
                    width: parent.width
                    height: (page.tvLayout ? 260 : 195) + 8
                    spacing: page.tvLayout ? 12 : 8
                    model: page.home.featuredSeries
                    delegate: HomePosterTile {
                        required property int index
                        required property var model
                        name: model.name
                        image: model.image
                        hasBadge: model.hasBadge
                        badge: model.badge
                        objectName: "seriesTile" + index
                        y: 4
                        placeholderGlyph: "\uD83D\uDCFA"
                        tileWidth: page.tvLayout ? 140 : 110
                        tileHeight: page.tvLayout ? 260 : 195
                        onActiveFocusChanged: if (activeFocus) seriesList.currentIndex = index
                        onTap: pageState.openSeries(index)
                    }
                }
            }

            Column {
                objectName: "liveRow"
                visible: page.home.featuredLive.count > 0
                width: column.width
                spacing: 10
                HomeSectionHeader {
                    width: parent.width
                    title: AppStrings.tr("home.liveNow")
                    liveIndicator: true
                    onLinkClicked: pageState.selectTab(HomeScreenState.LiveTab)
                }
                HomeRowView {
                    id: liveList
                    width: parent.width
                    height: (page.tvLayout ? 80 : 65) + 8
                    spacing: 8
                    model: page.home.featuredLive
                    delegate: HomeLogoTile {
                        required property int index
                        required property var model
                        name: model.name
                        image: model.image
                        objectName: "liveTile" + index
                        y: 4
                        tileWidth: page.tvLayout ? 150 : 110
                        tileHeight: page.tvLayout ? 80 : 65
                        onActiveFocusChanged: if (activeFocus) liveList.currentIndex = index
                        onTap: pageState.openLive(index)
                    }
                }
            }
        }
    }
}
