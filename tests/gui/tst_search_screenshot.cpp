// The search screen with hits on a real display: the TV layout with its keyboard and a shortened
// query, and the phone layout with a content chip on.
#include "gl_driver.h"
#include "screens/search/search_screen.h"
#include "search_fixture.h"
#include "services/db/db_service.h"
#include "test_home.h"
#include "ui_scene.h"

#include <QQuickItem>
#include <QtTest>

using namespace db_fixture;

class TestSearchScreenshot : public QObject {
    Q_OBJECT
    std::unique_ptr<SearchWorld> world_;

    void fill()
    {
        waitTask(DbService::syncMovies({movie(1, "Star Wars (1977) FHD"), movie(2, "FR - Starship Troopers MULTI 4K"),
                                        movie(3, "A Star Is Born VOSTFR"), movie(4, "Star"), movie(5, "Stardust TB HD"),
                                        movie(6, "The Very Long Title Of A Star Film That Does Not Fit On One Line")}));
        QList<LiveStream> live{channel(100, "UK: Star Sports 1 HD"), channel(101, "Star Gold")};
        waitTask(DbService::syncLive(live));
        SeriesInfo trek = series(200, "Star Trek: Discovery");
        trek.genre = QStringLiteral("Sci-Fi & Fantasy");
        waitTask(DbService::syncSeries({trek, series(201, "Stargate SG-1")}));
    }

    // The screen alone in the root navigator at `size`, with `text` searched.
    SearchScreenState* show(UiScene& scene, QSize size, const QString& text)
    {
        scene.window()->resize(size);
        if (!QTest::qWaitForWindowExposed(scene.window()))
            return nullptr;
        QQuickItem* root = scene.make("import QtQuick\nimport Quendal\n"
                                      "RootNavigator { property var nav; property XtreamService service;"
                                      " navigator: nav; initialItem: SearchScreen { service: service } }",
                                      {{QStringLiteral("nav"), QVariant::fromValue(&scene.navigator())},
                                       {QStringLiteral("service"), QVariant::fromValue(world_->service.get())}});
        if (!root)
            return nullptr;
        QQuickItem* screen = nullptr;
        if (!QTest::qWaitFor([&] { return (screen = scene.find(QStringLiteral("searchScreen"))) != nullptr; }))
            return nullptr;
        auto* state = screen->findChild<SearchScreenState*>();
        if (!state || !QTest::qWaitFor([&] { return state->dbChecked(); }))
            return nullptr;
        state->editQuery(text);
        if (!QTest::qWaitFor([&] { return !state->loading() && state->visibleResults().size() > 3; }, 10000))
            return nullptr;
        QTest::qWait(800); // images and the list settle
        return state;
    }

    static bool inside(QQuickItem* inner, QQuickItem* outer)
    {
        const QRectF a = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
        const QRectF b = outer->mapRectToScene(QRectF(0, 0, outer->width(), outer->height()));
        return b.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a);
    }

    // Every shown row's title stays inside its row, and the rows inside the window.
    void checkRows(UiScene& scene, int rows)
    {
        for (int i = 0; i < rows; ++i) {
            QQuickItem* row = scene.find(QStringLiteral("resultRow%1").arg(i));
            QVERIFY2(row, qPrintable(QStringLiteral("row %1").arg(i)));
            QQuickItem* title = nullptr;
            for (QQuickItem* it : row->findChildren<QQuickItem*>())
                if (it->objectName() == QLatin1String("hitTitle"))
                    title = it;
            QVERIFY(title);
            QVERIFY2(inside(title, row), qPrintable(title->property("text").toString()));
            QVERIFY(row->mapToScene(QPointF(row->width(), 0)).x() <= scene.window()->width());
        }
    }

private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }
    void init()
    {
        world_ = std::make_unique<SearchWorld>();
        fill();
    }
    void cleanup() { world_.reset(); }

    void tvLayout()
    {
        UiScene scene;
        SearchScreenState* s = show(scene, QSize(1280, 720), QStringLiteral("starx"));
        QVERIFY(s);
        QCOMPARE(s->relaxedQuery(), QStringLiteral("star"));
        QVERIFY(scene.find(QStringLiteral("relaxedLine"))->isVisible());
        QVERIFY(scene.find(QStringLiteral("searchKeyboard"))->isVisible());
        checkRows(scene, 4);
        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        shot.save(testArtifactDir() + QStringLiteral("/search_tv.png"));
    }

    void phoneLayout()
    {
        UiScene scene;
        SearchScreenState* s = show(scene, QSize(420, 860), QStringLiteral("star"));
        QVERIFY(s);
        s->toggleContentFilter(QStringLiteral("Violence"));
        QTest::qWait(300);
        QVERIFY(scene.find(QStringLiteral("searchField"))->isVisible());
        QCOMPARE(scene.find(QStringLiteral("searchField"))->property("text").toString(), QStringLiteral("star"));
        checkRows(scene, 4);
        const QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        shot.save(testArtifactDir() + QStringLiteral("/search_phone.png"));
    }
};

QTEST_MAIN(TestSearchScreenshot)
#include "tst_search_screenshot.moc"
