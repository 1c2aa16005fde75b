// The Movies tab in the app's root (navigator and dialog host) on a 1280 x 720 window, over a
// fake provider; for the tab's view tests and screenshots.
#pragma once

#include "fake_xtream_server.h"
#include "screens/movies/vod_screen.h"
#include "ui_scene.h"

#include <QtTest>

#include <memory>

struct VodScene {
    std::unique_ptr<FakeXtreamServer> provider = std::make_unique<FakeXtreamServer>();
    std::shared_ptr<XtreamService> service = makeService<XtreamService>(provider->config());
    std::unique_ptr<UiScene> scene = std::make_unique<UiScene>();
    QQuickItem* screen = nullptr;
    VodScreenState* state = nullptr;

    // Shows the tab and waits until the database's `movies` are listed.
    bool start(int movies)
    {
        static const QByteArray qml = "import QtQuick\n"
                                      "import Quendal\n"
                                      "TVNavigationRoot {\n"
                                      "    id: root\n"
                                      "    property var nav\n"
                                      "    property XtreamService service\n"
                                      "    focus: true\n"
                                      "    RootNavigator {\n"
                                      "        anchors.fill: parent\n"
                                      "        focus: true\n"
                                      "        navigator: root.nav\n"
                                      "        initialItem: VodScreen { service: root.service }\n"
                                      "    }\n"
                                      "}\n";
        scene->window()->resize(1280, 720);
        if (!QTest::qWaitForWindowExposed(scene->window()))
            return false;
        QQuickItem* root = scene->make(qml, {{QStringLiteral("nav"), QVariant::fromValue(&scene->navigator())},
                                             {QStringLiteral("service"), QVariant::fromValue(service.get())}});
        if (!root)
            return false;
        root->setZ(-1); // below the dialog host, as in the app's window
        for (QQuickItem* layer : scene->window()->contentItem()->childItems())
            layer->setSize(scene->window()->size()); // the host was made for the first size
        root->forceActiveFocus();
        screen = scene->find(QStringLiteral("vodScreen"));
        state = screen ? screen->property("browser").value<VodScreenState*>() : nullptr;
        return state && QTest::qWaitFor([&] {
                   return !state->loadingCategories() && !state->loadingMovies() && state->movies()->rowCount() == movies
                       && scene->find(QStringLiteral("movieCard%1").arg(movies - 1));
               }, 20000);
    }
    QQuickItem* dialog() const { return scene->find(QStringLiteral("movieDetailDialog")); }
};
