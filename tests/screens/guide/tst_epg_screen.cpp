#include "base/clock.h"
#include "services/ui/app_locale.h"
#include "services/ui/notification_service.h"
#include "services/ui/ui_host.h"

#include "epg_fixture.h"
#include "fake_notifications.h"
#include "fake_xtream_server.h"
#include "model_check.h"
#include "qml_harness.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

qreal num(QQuickItem* item, const char* property) { return item->property(property).toReal(); }

// The delegates a list has made: only the rows on screen (and a few beside) exist.
int madeRows(QQuickItem* list)
{
    auto* content = list->property("contentItem").value<QQuickItem*>();
    int n = 0;
    for (QQuickItem* child : content->childItems())
        n += child->isVisible() ? 1 : 0;
    return n;
}

} // namespace

class TestEpgScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<epg_fixture::Home> home_;
    std::unique_ptr<FakeXtreamServer> provider_;
    std::shared_ptr<XtreamService> service_;
    std::unique_ptr<QmlHarness> harness_;
    std::unique_ptr<FakeNotifications> notifications_; // a bell sets its reminder only where one answers

    EpgScreenState* open(bool withChannels)
    {
        if (withChannels)
            epg_fixture::syncChannels(*service_);
        harness_ = std::make_unique<QmlHarness>();
        if (!harness_->load(epg_fixture::kScreenQml))
            return nullptr;
        QQuickItem* screen = harness_->item("epgScreen");
        auto* guide = screen->property("guide").value<EpgScreenState*>();
        if (guide)
            checkModel(guide->rows()); // as the view reads it, from the first channel on
        screen->setProperty("service", QVariant::fromValue(service_.get()));
        return guide;
    }

private Q_SLOTS:
    void initTestCase()
    {
        notifications_ = std::make_unique<FakeNotifications>();
        QVERIFY(notifications_->isRunning());
    }
    void cleanupTestCase() { notifications_.reset(); }
    void init()
    {
        home_ = std::make_unique<epg_fixture::Home>();
        UiHost::resetForTests();
        NotificationService::resetForTest();
        provider_ = std::make_unique<FakeXtreamServer>(DemoSize{20000, 10, 2});
        service_ = makeService<XtreamService>(provider_->config());
    }
    void cleanup()
    {
        harness_.reset();
        // A closed guide's last requests finish first (the answer is still read and kept): a
        // task left waiting on the provider, a retry or the database at exit is a leak. The quiet
        // spell outlasts a retry's wait.
        for (qsizetype seen = -1; seen != provider_->requests().size();) {
            seen = provider_->requests().size();
            QTest::qWait(1000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(provider_->http().openConnections(), 0, 60000); // an answer under load
        UiHost::resetForTests();
        NotificationService::resetForTest();
        service_.reset();
        provider_.reset();
        home_.reset();
    }

    // 20,000 rows: the grid opens on the now line, both pairs of lists stay level, and only the
    // rows on screen are made.
    void gridOpensAtNow()
    {
        EpgScreenState* guide = open(true);
        QVERIFY(guide);
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 60000);
        QCOMPARE(guide->channelCount(), 20000);
        QQuickItem* grid = harness_->item("epgGridScroll");
        QQuickItem* header = harness_->item("epgHeader");
        QQuickItem* rows = harness_->item("epgRows");
        QQuickItem* channels = harness_->item("epgChannels");
        QVERIFY(harness_->item("epgGrid")->isVisible());
        QCOMPARE(num(grid, "contentWidth"), qreal(guide->totalTimelineWidth()));
        QTRY_COMPARE(num(grid, "contentX"), qreal(guide->scrollTarget(1280)));
        QCOMPARE(num(header, "contentX"), num(grid, "contentX"));
        QCOMPARE(num(harness_->item("epgNowLine"), "x"), qreal(guide->nowOffset()));
        QCOMPARE(guide->timeSlots().size() * 120, guide->totalTimelineWidth());

        QTRY_VERIFY_WITH_TIMEOUT(harness_->item("epgBlock_0_0"), 60000);
        QVERIFY(madeRows(rows) < 40);
        QVERIFY(madeRows(channels) < 40);

        // Scrolling one list moves its partner; the rows now in view are asked for next.
        channels->setProperty("contentY", 56 * 12000);
        QCOMPARE(num(rows, "contentY"), qreal(56 * 12000));
        const qint64 farId = guide->rows()->channels().at(12002).streamId;
        QTRY_VERIFY_WITH_TIMEOUT(guide->rows()->hasGuide(farId), 60000);
        QVERIFY(madeRows(rows) < 40);
        grid->setProperty("contentX", 1000);
        QCOMPARE(num(header, "contentX"), 1000.0);
        header->setProperty("contentX", 400);
        QCOMPARE(num(grid, "contentX"), 400.0);

        // "Now" scrolls back to the now line.
        harness_->click(harness_->item("epgNow"));
        QTRY_COMPARE(num(grid, "contentX"), qreal(guide->scrollTarget(1280)));
    }

    void backArrowAndDetails()
    {
        EpgScreenState* guide = open(true);
        QVERIFY(guide);
        QQuickItem* screen = harness_->item("epgScreen");
        QSignalSpy back(screen, SIGNAL(backRequested()));
        QQuickItem* arrow = harness_->item("epgBack");
        QTRY_VERIFY(arrow->hasActiveFocus()); // first on the TV layout
        harness_->click(arrow);
        QCOMPARE(back.count(), 1);
        harness_->press(Qt::Key_Return);
        harness_->release(Qt::Key_Return);
        QCOMPARE(back.count(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(harness_->item("epgBlock_0_1"), 60000);
        QQuickItem* block = harness_->item("epgBlock_0_1");
        block->forceActiveFocus();
        harness_->press(Qt::Key_Select);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        QCOMPARE(back.count(), 2);
        UiHost::resetForTests();

        // The bell takes the tap for itself: a reminder and its snack bar, no details.
        QQuickItem* bell = harness_->item("epgBell_0_1");
        QVERIFY(bell->isVisible());
        harness_->click(bell);
        QTRY_VERIFY(UiHost::instance()->snackText().startsWith(QLatin1String("Reminder set for \"")));
        QCOMPARE(UiHost::openDialogs().size(), 0);
        QVERIFY(guide->rows()->programBlocks(0).at(1).toMap().value("bellSet").toBool());
    }

    // Down from the top bar lands on the programme on air in the first row wholly in view, not
    // on whatever lies nearest below the button.
    void downFromTheTopBarEntersTheGrid_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("back arrow, rows at the top") << "epgBack" << 0 << "epgBlock_0_0";
        QTest::newRow("back arrow, a row cut at the top") << "epgBack" << 56 * 40 + 20 << "epgBlock_41_0";
        QTest::newRow("now button, rows on a row's edge") << "epgNow" << 56 * 7 << "epgBlock_7_0";
    }
    void downFromTheTopBarEntersTheGrid()
    {
        QFETCH(QString, from);
        QFETCH(int, scrolledTo);
        QFETCH(QString, expected);
        EpgScreenState* guide = open(true);
        QVERIFY(guide);
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 60000);
        QQuickItem* rows = harness_->item("epgRows");
        rows->setProperty("contentY", scrolledTo);
        const QByteArray target = expected.toLatin1();
        QTRY_VERIFY_WITH_TIMEOUT(harness_->item(target.constData()), 60000);
        QQuickItem* start = harness_->item(from.toLatin1().constData());
        start->forceActiveFocus();
        QVERIFY(start->hasActiveFocus());
        harness_->press(Qt::Key_Down);
        harness_->release(Qt::Key_Down);
        QQuickItem* focused = harness_->view()->activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), expected);
    }

    // In both directions each channel shows its name inside the channel column, and no bell
    // lies over a programme's title.
    void namesAndBells_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void namesAndBells()
    {
        QFETCH(QString, language);
        QCoro::waitFor(AppLocale::set(language));
        EpgScreenState* guide = open(true);
        QVERIFY(guide);
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(harness_->item("epgBell_0_1"), 60000);
        QQuickItem* column = harness_->item("epgChannels");
        const QRectF columnRect = column->mapRectToScene(column->boundingRect());
        const auto sceneRect = [](QQuickItem* i) { return i->mapRectToScene(i->boundingRect()); };
        int names = 0, bells = 0;
        for (int row = 0; row < 8; ++row) {
            QQuickItem* name = harness_->item(QStringLiteral("epgChannelName_%1").arg(row).toLatin1().constData());
            QVERIFY(name);
            QVERIFY(!name->property("text").toString().isEmpty());
            QVERIFY(name->property("contentWidth").toReal() > 0);
            const QRectF r = sceneRect(name);
            QVERIFY2(r.width() > 0 && columnRect.contains(r), qPrintable(QStringLiteral("name of row %1").arg(row)));
            ++names;
            for (int i = 0;; ++i) {
                QQuickItem* bell =
                    harness_->item(QStringLiteral("epgBell_%1_%2").arg(row).arg(i).toLatin1().constData());
                if (!bell)
                    break;
                QQuickItem* title =
                    harness_->item(QStringLiteral("epgTitle_%1_%2").arg(row).arg(i).toLatin1().constData());
                QVERIFY(title);
                if (!bell->isVisible())
                    continue;
                QVERIFY2(!sceneRect(bell).intersects(sceneRect(title)), qPrintable(bell->objectName()));
                ++bells;
            }
        }
        QCOMPARE(names, 8);
        QVERIFY(bells > 0);
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    void noChannels()
    {
        provider_->script(QStringLiteral("get_live_streams"), {FakeXtreamServer::body("[]")});
        EpgScreenState* guide = open(false);
        QVERIFY(guide);
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 60000);
        QTRY_VERIFY(harness_->item("epgEmpty")->isVisible());
        QVERIFY(!harness_->item("epgGrid")->isVisible());
    }
};

QTEST_MAIN(TestEpgScreen)
#include "tst_epg_screen.moc"
