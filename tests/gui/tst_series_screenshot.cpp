#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "gl_driver.h"
#include "qml_harness.h"
#include "screens/series/series_detail_screen.h"
#include "screens/series/series_screen.h"
#include "services/db/db_service.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kBrowser = "import QtQuick\nimport Quendal\n"
                            "TVNavigationRoot { SeriesScreen { objectName: \"screen\"; anchors.fill: parent } }\n";
const QByteArray kDetail = "import QtQuick\nimport Quendal\n"
                           "TVNavigationRoot { SeriesDetailScreen { objectName: \"page\"; anchors.fill: parent;"
                           " service: testService; series: testSeries } }\n";

bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

// How many pixels of the shot are in the accent colour: the focus ring, chips, selected rows.
int accentPixels(const QImage& shot)
{
    int n = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            n += isAccent(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
}

QImage shoot(QmlHarness& h, const QString& name)
{
    QTest::qWait(400); // animations and a few frames
    const QImage shot = h.view()->grabWindow();
    const QString path = testArtifactDir() + QLatin1Char('/') + name;
    if (!shot.save(path))
        qWarning("could not save %s", qPrintable(path));
    qInfo().noquote() << "screenshot:" << path;
    return shot;
}

} // namespace

class TestSeriesScreenshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void browser()
    {
        db_fixture::Home home;
        QList<SeriesInfo> list;
        for (int i = 1; i <= 30; ++i) {
            SeriesInfo s = db_fixture::series(i, QStringLiteral("Series number %1").arg(i));
            s.categoryId = QString::number(1 + i % 3);
            s.rating = QString::number(i % 10);
            list << s;
        }
        waitTask(DbService::syncSeries(list));
        waitTask(DbService::syncCategories({db_fixture::category(QStringLiteral("1"), QStringLiteral("Drama")),
                                            db_fixture::category(QStringLiteral("2"), QStringLiteral("Comedy")),
                                            db_fixture::category(QStringLiteral("3"), QStringLiteral("Kids"))},
                                           QStringLiteral("series")));
        QmlHarness h;
        QVERIFY(h.load(kBrowser, QSize(1280, 720)));
        auto* state = h.item("screen")->property("state").value<SeriesScreenState*>();
        QTRY_VERIFY_WITH_TIMEOUT(state->allLoaded() && !state->loadingSeries(), 30000);
        QTRY_VERIFY(h.item("seriesTile0"));
        QTRY_VERIFY(h.item("firstCategory")->hasActiveFocus()); // the screen's own first focus
        h.item("seriesTile0")->forceActiveFocus();
        QTRY_VERIFY(h.item("seriesTile0")->hasActiveFocus());
        // The focus border grows in over 150 ms; a loaded machine draws it late.
        auto* poster = h.item("seriesTile0")->findChild<QQuickItem*>(QStringLiteral("poster"));
        QVERIFY(poster);
        QTRY_COMPARE_WITH_TIMEOUT(poster->property("border").value<QObject*>()->property("width").toReal(), 2.0, 10000);
        const QImage shot = shoot(h, QStringLiteral("series_browser.png"));
        QVERIFY(!shot.isNull());
        QVERIFY(accentPixels(shot) > 200);
    }

    void detail()
    {
        TestHome home;
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        SeriesInfo s;
        s.seriesId = 3;
        s.name = provider.catalogue().seriesName(2);
        s.plot = QStringLiteral("Three seasons of the demo catalogue, five episodes each.");
        s.genre = QStringLiteral("Drama, Mystery");
        s.rating = QStringLiteral("7");
        s.releaseDate = QStringLiteral("2021-03-04");
        QmlHarness h;
        h.view()->engine()->rootContext()->setContextProperty(QStringLiteral("testService"), service.get());
        h.view()->engine()->rootContext()->setContextProperty(QStringLiteral("testSeries"), QVariant::fromValue(s));
        QVERIFY(h.load(kDetail, QSize(1280, 720)));
        auto* page = h.item("page")->property("state").value<SeriesDetailScreenState*>();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 30000);
        QCOMPARE(page->seasonLabels().size(), 3);
        QTRY_VERIFY(h.item("episode0"));
        h.item("episode0")->forceActiveFocus();
        const QImage shot = shoot(h, QStringLiteral("series_detail.png"));
        QVERIFY(!shot.isNull());
        QVERIFY(accentPixels(shot) > 200);
    }
};

QTEST_MAIN(TestSeriesScreenshot)
#include "tst_series_screenshot.moc"
