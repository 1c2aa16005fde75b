import QtQuick
import QtQuick.Controls
import Quendal

// The home shell: the selected tab's body over the bottom bar (a focusable tab bar in the TV
// layout, a standard navigation bar on a phone-sized window). Only the selected tab exists.
FocusScope {
    id: screen
    objectName: "homeScreen"

    property IPTVAppState appState
    property XtreamService service
    property string playlistName
    readonly property bool tvLayout: TvLayout.active
    readonly property HomeScreenState home: homeState
    readonly property Item currentTab: body.item

    readonly property var tabs: [
        { key: "nav.home", glyph: "\u2302", url: ScreenUrls.homePage },
        { key: "nav.live", glyph: "\uD83D\uDCFA", url: ScreenUrls.liveScreen },
        { key: "nav.movies", glyph: "\uD83C\uDFAC", url: ScreenUrls.vodScreen },
        { key: "nav.series", glyph: "\uD83D\uDDA5", url: ScreenUrls.seriesScreen },
        { key: "nav.guide", glyph: "\uD83D\uDCC5", url: ScreenUrls.epgScreen }
    ]

    function back() {
        homeState.handleBack()
    }

    // A focus attempt on the first home tile, unless something else already holds focus: the
    // shell, the scopes above it and the tab's own scope only hold it for a child.
    function focusHome() {
        const win = screen.Window.window
        const holder = win ? win.activeFocusItem : null
        if (holder && holder !== body && holder !== body.item && !screen.isOrIsInside(holder))
            return
        if (homeState.tabIndex === HomeScreenState.HomeTab && body.item && body.item.focusFirst)
            body.item.focusFirst()
    }
    function isOrIsInside(item) {
        for (let p = screen; p; p = p.parent) {
            if (p === item)
                return true
        }
        return false
    }

    function loadTab() {
        const tab = tabs[homeState.tabIndex]
        if (homeState.tabIndex === HomeScreenState.HomeTab)
            body.setSource(tab.url, { home: homeState, appState: screen.appState })
        else
            body.setSource(tab.url, { service: homeState.service })
    }

    focus: true

    HomeScreenState {
        id: homeState
        service: screen.service
        playlistName: screen.playlistName
        onTabIndexChanged: screen.loadTab()
        onHomeFocusAttempted: screen.focusHome()
        onExitRequested: {
            const win = screen.Window.window
            if (win)
                win.close()
        }
    }

    Keys.onEscapePressed: (event) => { event.accepted = true; screen.back() }
    Keys.onBackPressed: (event) => { event.accepted = true; screen.back() }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    Loader {
        id: body
        objectName: "tabBody"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: screen.tvLayout ? tvBar.top : phoneBar.top
        focus: true
        onLoaded: {
            if (homeState.tabIndex === HomeScreenState.HomeTab)
                item.tvLayout = Qt.binding(() => screen.tvLayout)
            else
                item.backRequested.connect(screen.back)
        }
        Component.onCompleted: {
            homeState.initState() // the shell starts before its first tab loads
            screen.loadTab()
        }
    }

    // TV layout: five focusable items; only Select and Enter pick a tab, other keys pass on.
    Rectangle {
        id: tvBar
        objectName: "tvTabBar"
        visible: screen.tvLayout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? 56 : 0
        color: AppTheme.surface

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: AppTheme.glassBorder
        }

        Row {
            anchors.fill: parent
            Repeater {
                model: screen.tabs
                delegate: Item {
                    id: tvItem
                    required property var modelData
                    required property int index
                    readonly property bool selected: homeState.tabIndex === index
                    objectName: "tvTab" + index
                    width: tvBar.width / screen.tabs.length
                    height: tvBar.height
                    activeFocusOnTab: true

                    Keys.onPressed: (event) => {
                        event.accepted = false
                        if (!event.isAutoRepeat && TvKeys.isActivation(event.key)) {
                            homeState.tabIndex = index
                            event.accepted = true
                        }
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 4
                        radius: 10
                        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18)
                        border.color: AppTheme.primary
                        border.width: 2
                        opacity: tvItem.activeFocus ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tvItem.modelData.glyph
                            textFormat: Text.PlainText
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 20
                            color: tvItem.selected ? AppTheme.primary : AppTheme.fieldHint
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: AppStrings.tr(tvItem.modelData.key)
                            textFormat: Text.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.bold: tvItem.selected
                            color: tvItem.selected ? AppTheme.primary : AppTheme.fieldHint
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: homeState.tabIndex = tvItem.index
                    }
                }
            }
        }
    }

    // Phone layout: a standard navigation bar with the same items.
    TabBar {
        id: phoneBar
        objectName: "phoneTabBar"
        visible: !screen.tvLayout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? implicitHeight : 0
        currentIndex: homeState.tabIndex
        background: Rectangle { color: AppTheme.surface }

        Repeater {
            model: screen.tabs
            delegate: TabButton {
                required property var modelData
                required property int index
                objectName: "phoneTab" + index
                text: modelData.glyph + "\n" + AppStrings.tr(modelData.key)
                font.family: AppTheme.fontFamily
                palette.buttonText: homeState.tabIndex === index ? AppTheme.primary : AppTheme.fieldHint
                palette.brightText: AppTheme.primary
                focusPolicy: Qt.NoFocus
                onClicked: homeState.tabIndex = index
            }
        }
    }
}
