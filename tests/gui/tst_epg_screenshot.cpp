#include "epg_fixture.h"
#include "fake_xtream_server.h"
#include "gl_driver.h"
#include "qml_harness.h"

#include <QtTest>

#include <memory>

namespace {

bool isNowRed(QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }

} // namespace

class TestEpgScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    // The guide on a real display: channels, programme blocks, the time header and the now line.
    void grid()
    {
        epg_fixture::Home home;
        FakeXtreamServer provider(DemoSize{2000, 10, 2});
        auto service = makeService<XtreamService>(provider.config());
        epg_fixture::syncChannels(*service);
        QmlHarness h;
        QVERIFY(h.load(epg_fixture::kScreenQml, QSize(1280, 720)));
        QQuickItem* screen = h.item("epgScreen");
        screen->setProperty("service", QVariant::fromValue(service.get()));
        auto* guide = screen->property("guide").value<EpgScreenState*>();
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 60000);
        for (int row = 0; row < 10; ++row)
            QVERIFY(epg_fixture::waitGuide(*guide, row));
        QTest::qWait(400); // logos fail over to the TV icon, a few frames settle

        const QImage shot = h.view()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString path = testArtifactDir() + QStringLiteral("/epg_grid.png");
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        // The now line sits where the state says, in the middle of the visible grid.
        QQuickItem* line = h.item("epgNowLine");
        const QPointF p = line->mapToScene({1, line->height() - 4});
        const QColor c = shot.pixelColor((p * shot.devicePixelRatio()).toPoint());
        QVERIFY2(isNowRed(c), qPrintable(c.name()));
        const qreal gridLeft = h.item("epgGridScroll")->mapToScene({0, 0}).x();
        QVERIFY(qAbs(p.x() - (gridLeft + (1280 - 200) / 2.0)) < 4);
    }
};

QTEST_MAIN(TestEpgScreenshot)
#include "tst_epg_screenshot.moc"
