import QtQuick
import QtQuick.Controls
import Quendal

// The Home tab's body: the catalogue load's progress or error, the resume card and the featured
// rows. Everything it shows comes from `home`; the rows are plain lists for now.
FocusScope {
    id: page
    objectName: "homePage"

    property HomeScreenState home
    property bool tvLayout: width > 800

    readonly property bool nothingToShow: home.featuredLive.count === 0 && home.featuredMovies.count === 0
                                          && home.featuredSeries.count === 0

    // Home focus lands on the first entry of the first row that has one.
    function focusFirst() {
        for (const row of [liveRow, moviesRow, seriesRow]) {
            if (row.count > 0) {
                row.forceFocusFirst()
                return true
            }
        }
        return false
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 48
        clip: true

        Column {
            id: column
            x: page.tvLayout ? 48 : 16
            y: 24
            width: parent.width - 2 * x
            spacing: 20

            Column {
                spacing: 2
                Text {
                    text: "Quendal"
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: page.tvLayout ? 32 : 24
                    font.bold: true
                }
                Text {
                    objectName: "playlistName"
                    text: page.home.playlistName
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    color: AppTheme.fieldHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }

            // The start-up load while nothing can be shown yet.
            Column {
                objectName: "loadingBlock"
                visible: page.home.loading && page.nothingToShow
                width: parent.width
                spacing: 12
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

            // The last live channel, offered for a few seconds.
            Text {
                objectName: "resumeCard"
                visible: page.home.showResume
                text: "Continue watching " + page.home.resumeName
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
            }

            HomeRowList {
                id: liveRow
                objectName: "liveRow"
                title: AppStrings.tr("home.liveNow")
                rows: page.home.featuredLive
                width: parent.width
            }
            HomeRowList {
                id: moviesRow
                objectName: "moviesRow"
                title: AppStrings.tr("home.trending")
                rows: page.home.featuredMovies
                width: parent.width
            }
            HomeRowList {
                id: seriesRow
                objectName: "seriesRow"
                title: AppStrings.tr("home.popular")
                rows: page.home.featuredSeries
                width: parent.width
            }
        }
    }
}
