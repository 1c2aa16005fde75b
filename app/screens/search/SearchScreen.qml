import QtQuick
import Quendal

// The global search screen: a phone layout with a text field, and a TV layout with an on-screen
// keyboard beside the hits. Text also comes from a hardware keyboard and from a paired phone.
Rectangle {
    id: screen
    objectName: "searchScreen"

    property XtreamService service
    // The active account; the hits' pages read it from the service.
    property var config: null
    readonly property bool tv: TvLayout.active

    color: AppTheme.background
    focus: true
    Keys.onEscapePressed: UiHost.closeScreen()
    Keys.onBackPressed: UiHost.closeScreen()
    // Enter right after hardware typing moves into the hits; otherwise it is the focused key's.
    Keys.onPressed: (event) => {
        if (tv && TvKeys.isEnter(event.key) && searchState.typingPhysically()) {
            event.accepted = true
            searchState.focusSearchContent()
        }
    }

    SearchScreenState {
        id: searchState
        service: screen.service
        screenItem: screen
        tvLayout: screen.tv
        onFocusContentRequested: (firstResult) => {
            const row = firstResult ? results.itemAtIndex(0) : null
            const chip = typeChips.itemAt(0)
            if (row)
                row.forceActiveFocus()
            else if (chip)
                chip.forceActiveFocus()
        }
        onQueryChanged: {
            if (field.text !== searchState.query) {
                field.text = searchState.query
                field.input.cursorPosition = field.text.length
            }
        }
    }
    Component.onCompleted: searchState.initState()
    Component.onDestruction: searchState.dispose()

    // The navigator focuses the screen itself: hand focus on to the element last focused here,
    // or to the layout's first one ("A" on the TV, the field on a phone).
    property Item lastFocus: null
    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === screen)
                return true
        }
        return false
    }
    function restoreFocus() {
        if (Window.activeFocusItem !== screen)
            return
        const target = lastFocus && lastFocus.visible ? lastFocus : (tv ? keyboard.firstKey : field)
        if (target)
            target.forceActiveFocus()
    }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(restoreFocus)
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            const item = screen.Window.activeFocusItem
            if (item && item !== screen && screen.holds(item))
                screen.lastFocus = item
        }
    }

    readonly property string hint: searchState.hasDb ? (tv ? "Search all content…" : "Search all content...")
                                               : (tv ? "Search (syncing catalog…)" : "Search (syncing catalog...)")

    component Glyph: Text {
        textFormat: Text.PlainText
        font.family: "Noto Color Emoji"
        font.pixelSize: 18
        verticalAlignment: Text.AlignVCenter
    }

    TVFocusable {
        id: back
        objectName: "backButton"
        // Anchored rather than placed, so that a right-to-left layout mirrors the whole screen.
        anchors.left: parent.left
        anchors.leftMargin: screen.tv ? 32 : 16
        y: screen.tv ? 24 : 14
        borderRadius: 10
        onTap: UiHost.closeScreen()
        Rectangle {
            width: screen.tv ? 48 : 42
            height: width
            radius: 10
            color: AppTheme.glassFill
            border.color: AppTheme.glassBorder
            Text {
                anchors.centerIn: parent
                text: AppLocale.backArrow
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
            }
        }
    }

    // Phone: the query field.
    TVTextField {
        id: field
        objectName: "searchField"
        visible: !screen.tv
        enabled: visible
        anchors.left: back.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: back.verticalCenter
        tvLayout: true // arrows leave the field, so Down reaches the chips and the hits
        hintText: screen.hint
        prefixIcon: Component { Glyph { text: "🔍"; font.pixelSize: 16 } }
        suffixIcon: searchState.query.length > 0 ? clearButton : null
        onChanged: (text) => searchState.editQuery(text)
        onMoveDown: searchState.focusSearchContent()
    }
    Component {
        id: clearButton
        Text {
            objectName: "clearButton"
            text: "✕"
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.pixelSize: 16
            TapHandler { onTapped: searchState.clearText() }
        }
    }

    // TV: the search box, which only shows the query.
    Rectangle {
        id: box
        objectName: "searchBox"
        visible: screen.tv
        anchors.left: back.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.verticalCenter: back.verticalCenter
        height: 52
        radius: AppTheme.cornerRadius
        color: AppTheme.fieldFill
        border.color: AppTheme.fieldOutline
        Glyph {
            id: boxIcon
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "🔍"
        }
        Text {
            objectName: "searchBoxText"
            horizontalAlignment: Text.AlignLeft // set, so that it mirrors
            anchors.left: boxIcon.right
            anchors.leftMargin: 12
            anchors.right: boxCount.visible ? boxCount.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: searchState.query.length > 0 ? searchState.query : screen.hint
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: searchState.query.length > 0 ? AppTheme.onSurface : AppTheme.fieldHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
        }
        Text {
            id: boxCount
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: results.count > 0
            text: results.count + " results"
            textFormat: Text.PlainText
            color: AppTheme.fieldLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
        }
    }

    SearchKeyboard {
        id: keyboard
        objectName: "searchKeyboard"
        search: searchState
        visible: screen.tv
        enabled: visible
        anchors.left: parent.left
        anchors.leftMargin: 32
        y: back.y + back.height + 24
        width: 330
        height: screen.height - y - 24
    }
    Rectangle {
        visible: screen.tv
        anchors.left: keyboard.right
        anchors.leftMargin: 20
        y: keyboard.y
        width: 1
        height: keyboard.height
        color: AppTheme.glassBorder
    }

    Item {
        id: body
        anchors.left: screen.tv ? keyboard.right : parent.left
        anchors.leftMargin: screen.tv ? 41 : 16
        anchors.right: parent.right
        anchors.rightMargin: screen.tv ? 32 : 16
        y: back.y + back.height + (screen.tv ? 24 : 14)
        height: screen.height - y - 16

        Item {
            id: typeRow
            width: parent.width
            height: screen.tv ? 38 : 32
            Row {
                anchors.left: parent.left // the start side, facing the count
                spacing: 8
                Repeater {
                    id: typeChips
                    model: ["All", "Live", "Movies", "Series"]
                    delegate: SearchChip {
                        required property string modelData
                        required property int index
                        objectName: "typeChip" + index
                        tv: screen.tv
                        label: modelData
                        selected: searchState.type === index
                        onTap: searchState.selectType(index)
                    }
                }
            }
            Text {
                objectName: "shownCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: results.count > 0
                text: results.count
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }

        ListView {
            id: contentChips
            objectName: "contentChips"
            y: typeRow.height + 10
            width: parent.width
            height: screen.tv ? 40 : 34
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: searchState.contentChips
            readonly property var emblems: ({ "LGBTQ+": "🏳", "Violence": "🩸", "Sexual Content": "🔞",
                                              "Nudity": "👁", "Substance Use": "🍷", "Abuse": "⚠" })
            delegate: SearchChip {
                required property string modelData
                required property int index
                readonly property bool on: searchState.hiddenCategories.indexOf(modelData) >= 0
                objectName: "contentChip" + index
                tv: screen.tv
                selected: on
                label: (on ? "🚫 " : "") + contentChips.emblems[modelData] + " " + modelData
                onTap: searchState.toggleContentFilter(modelData)
            }
        }

        Item {
            id: area
            y: contentChips.y + contentChips.height + 14
            width: parent.width
            height: parent.height - y
            readonly property bool typed: searchState.query.length >= 2

            // Searching also while the typed text's search is still to come: an empty list is
            // "No results" only once that search has given it.
            LoadingSpinner {
                objectName: "searchSpinner"
                anchors.centerIn: parent
                running: searchState.loading || (area.typed && results.count === 0 && !searchState.settled)
            }
            Text {
                objectName: "noResults"
                anchors.centerIn: parent
                visible: searchState.settled && area.typed && results.count === 0
                text: "No results"
                textFormat: Text.PlainText
                color: AppTheme.fieldLabel
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
            }
            Column {
                anchors.centerIn: parent
                visible: !searchState.loading && !area.typed
                spacing: 12
                Glyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "🔍"
                    font.pixelSize: 56
                    opacity: 0.5
                }
                Text {
                    objectName: "idleText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: searchState.hasDb ? "Type to search" : "Catalog is syncing..."
                    textFormat: Text.PlainText
                    color: AppTheme.fieldLabel
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                }
            }
            Text {
                id: relaxed
                objectName: "relaxedLine"
                visible: !searchState.loading && area.typed && results.count > 0 && searchState.relaxedQuery.length > 0
                width: parent.width
                height: visible ? implicitHeight + 10 : 0
                text: "No exact match — showing results for \"" + searchState.relaxedQuery + "\""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.fieldHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.italic: true
            }
            ListView {
                id: results
                objectName: "resultsList"
                visible: !searchState.loading && area.typed && count > 0
                y: relaxed.height
                width: parent.width
                height: parent.height - y
                clip: true
                spacing: 8
                model: searchState.results
                delegate: SearchResultRow {
                    required property int index
                    required title
                    required subtitle
                    required icon
                    required kind
                    required versionLabel
                    objectName: "resultRow" + index
                    width: results.width
                    tv: screen.tv
                    onTap: searchState.openHit(index)
                }
            }
        }
    }
}
