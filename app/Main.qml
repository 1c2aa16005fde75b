import QtQuick
import QtQuick.Controls
import Quendal

// The app root: the navigator whose first screen is the spinner, the login screen or the home
// shell, with the snack bars and dialogs above it.
Rectangle {
    id: root

    required property IPTVAppState app

    color: AppTheme.background

    // Arabic lays everything out right to left; the arrows move focus geometrically. The screens
    // make room for the mini player's card, which floats above them.
    TVNavigationRoot {
        anchors.fill: parent
        anchors.topMargin: UiHost.pageInsetTop
        anchors.bottomMargin: UiHost.pageInsetBottom
        focus: true
        enabled: dialogs.openCount === 0

        RootNavigator {
            id: navigator
            anchors.fill: parent
            focus: true
            navigator: root.app.navigator
            initialItem: rootContent
        }
    }

    // What the root shows. The home shell is keyed by the service: a new service makes a new
    // home shell, and everything under the old one goes with it.
    Item {
        id: rootContent

        property int shownView: -1
        property XtreamService shownService: null

        function rebuild() {
            const view = root.app.view
            const service = root.app.service
            if (view === shownView && (view !== IPTVAppState.Home || service === shownService))
                return
            shownView = view
            shownService = view === IPTVAppState.Home ? service : null
            content.source = ""
            if (view === IPTVAppState.Spinner)
                content.sourceComponent = spinner
            else if (view === IPTVAppState.Login)
                content.setSource(ScreenUrls.loginScreen,
                                  { addMode: false, loginHandler: root.app.loginHandler })
            else
                content.setSource(ScreenUrls.homeScreen,
                                  { appState: root.app, service: service, playlistName: root.app.playlistName })
        }

        Loader {
            id: content
            anchors.fill: parent
            focus: true
            onLoaded: item.forceActiveFocus()
        }

        Connections {
            target: root.app
            function onRootChanged() { rootContent.rebuild() }
        }

        Component.onCompleted: rebuild()
    }

    Component {
        id: spinner

        Rectangle {
            objectName: "spinner"
            color: AppTheme.background

            LoadingSpinner {
                anchors.centerIn: parent
            }
        }
    }

    SnackBarHost {
    }

    DialogHost {
        id: dialogs
        anchors.fill: parent
    }
}
