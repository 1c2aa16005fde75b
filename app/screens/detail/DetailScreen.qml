import QtQuick
import Quendal

// The detail page of one movie or series: artwork, metadata, cast, content warnings, and for a
// series its seasons with progress and recordings. Phone layout up to 800 pixels wide, TV above.
// A focus scope: the stack gives the pushed page the focus, and the scope hands it on to the
// element that took it (Play in the TV layout) instead of keeping it itself.
FocusScope {
    id: page
    objectName: "detailScreen"

    property string title
    property string streamUrl
    property string cover
    property double resumePositionMs: 0
    property double seriesId: 0
    property string rawName
    property XtreamService service

    readonly property bool tv: TvLayout.active
    readonly property alias state: detail
    readonly property color red: DetailPalette.red
    readonly property color cyan: AppTheme.primary
    readonly property color green: DetailPalette.green

    focus: true

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    DetailScreenState {
        id: detail
        title: page.title
        streamUrl: page.streamUrl
        cover: page.cover
        resumePositionMs: page.resumePositionMs
        seriesId: page.seriesId
        rawName: page.rawName
        service: page.service
    }
    Component.onCompleted: detail.initState()
    Component.onDestruction: detail.dispose()

    function tint(c, alpha) {
        return DetailPalette.tint(c, alpha)
    }

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: page.tv ? tvLayout : phoneLayout
    }

    Component {
        id: phoneLayout
        DetailPhoneLayout {
            detail: page.state
        }
    }
    Component {
        id: tvLayout
        DetailTvLayout {
            detail: page.state
        }
    }
}
