#include "base/clock.h"
#include "l10n/app_strings.h"
#include "screens/guide/epg_rows_model.h"
#include "services/ui/notification_service.h"
#include "services/ui/ui_host.h"

#include "epg_fixture.h"
#include "fake_notifications.h"
#include "fake_xtream_server.h"
#include "model_check.h"

#include <QtTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

std::atomic<int> scheduledLines{0};
QtMessageHandler previousHandler = nullptr;

// Counts the reminder service's "Scheduled EPG reminder" lines: each is one reminder armed.
void countScheduled(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Scheduled EPG reminder #")))
        ++scheduledLines;
    if (previousHandler)
        previousHandler(type, context, message);
}

QVariantMap block(const EpgScreenState& state, int row, int index)
{
    return state.rows()->programBlocks(row).at(index).toMap();
}

} // namespace

class TestEpgReminders : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeNotifications> notifications_;
    std::unique_ptr<epg_fixture::Home> home_;
    std::unique_ptr<FakeXtreamServer> provider_;
    std::shared_ptr<XtreamService> service_;
    QStringList snacks_;
    QDateTime now_;

private Q_SLOTS:
    void initTestCase()
    {
        notifications_ = std::make_unique<FakeNotifications>();
        QVERIFY(notifications_->isRunning());
        previousHandler = qInstallMessageHandler(countScheduled);
        connect(UiHost::instance(), &UiHost::snackChanged, this, [this] {
            if (UiHost::instance()->snackVisible())
                snacks_ << UiHost::instance()->snackText();
        });
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        notifications_.reset();
    }
    void init()
    {
        home_ = std::make_unique<epg_fixture::Home>();
        NotificationService::resetForTest();
        UiHost::resetForTests();
        // A minute into a half-hour slot: the provider's second programme starts in 29 minutes.
        const qint64 slotStart = QDateTime::currentSecsSinceEpoch() / 1800 * 1800;
        now_ = QDateTime::fromSecsSinceEpoch(slotStart + 60);
        Clock::setManual(now_);
        provider_ = std::make_unique<FakeXtreamServer>();
        provider_->setNowSecs(slotStart + 60);
        service_ = makeService<XtreamService>(provider_->config());
        snacks_.clear();
        notifications_->shown.clear();
        scheduledLines = 0;
    }
    void cleanup()
    {
        // A left tab's last requests still land here first: without the provider they would
        // retry on the stopped clock for ever.
        for (qsizetype seen = -1; seen != provider_->requests().size();) {
            seen = provider_->requests().size();
            QTest::qWait(100);
        }
        QTRY_COMPARE(provider_->http().openConnections(), 0);
        NotificationService::resetForTest();
        UiHost::resetForTests();
        service_.reset();
        provider_.reset();
        Clock::reset();
        home_.reset();
    }

    void bellSetOnceAndKeptAcrossVisits()
    {
        auto guide = epg_fixture::openGuide(service_.get());
        QVERIFY(guide->channelCount() > 0);
        QVERIFY(epg_fixture::waitGuide(*guide, 0));
        const QVariantMap onAir = block(*guide, 0, 0);
        QVERIFY(onAir.value("onAir").toBool());
        QVERIFY(!onAir.value("bell").toBool()); // already started
        QVariantMap next = block(*guide, 0, 1);
        QVERIFY(next.value("bell").toBool());
        QVERIFY(!next.value("bellSet").toBool());

        guide->scheduleReminder(0, 1);
        const EpgProgram p = *guide->rows()->program(0, 1);
        QTRY_COMPARE(snacks_.size(), 1);
        QCOMPARE(snacks_, QStringList{QStringLiteral("Reminder set for \"%1\" at %2").arg(p.title, p.timeRange())});
        QVERIFY(block(*guide, 0, 1).value("bellSet").toBool());
        const qint64 streamId = guide->rows()->channels().at(0).streamId;
        const int id = epg_timeline::reminderId(p, epg_timeline::reminderKey(streamId, p));
        QTRY_VERIFY(NotificationService::isScheduled(ReminderKind::programme, id));
        QCOMPARE(scheduledLines.load(), 1);
        UiHost::resetForTests(); // the clock stands still: a later snack bar would wait behind this one
        snacks_.clear();

        // A second tap on the bell does nothing.
        guide->scheduleReminder(0, 1);
        QTest::qWait(50);
        QCOMPARE(scheduledLines.load(), 1);
        QCOMPARE(snacks_.size(), 0);

        // The tab is left and opened again: the bell still shows set, and a tap schedules nothing.
        guide.reset();
        auto again = epg_fixture::openGuide(service_.get());
        QVERIFY(epg_fixture::waitGuide(*again, 0));
        QVERIFY(block(*again, 0, 1).value("bellSet").toBool());
        QVERIFY(!block(*again, 0, 2).value("bellSet").toBool());
        again->scheduleReminder(0, 1);
        QTest::qWait(50);
        QCOMPARE(scheduledLines.load(), 1);
        QCOMPARE(snacks_.size(), 0);

        // Fifteen minutes before the start it shows, once.
        Clock::advance(14min - 1s);
        QTest::qWait(50);
        QCOMPARE(notifications_->shown.size(), 0);
        Clock::advance(2s);
        QTRY_COMPARE(notifications_->shown.size(), 1);
        QCOMPARE(notifications_->shown.first().summary, QStringLiteral("Starting Soon: ") + p.title);
        QTest::qWait(50);
        QCOMPARE(notifications_->shown.size(), 1);
    }

    // Without a notification service the bell stays off and the snack bar says why; once the
    // service is back, the same bell sets the reminder.
    void reminderRefusedIsNotShownAsSet()
    {
        auto guide = epg_fixture::openGuide(service_.get());
        QVERIFY(epg_fixture::waitGuide(*guide, 0));
        const EpgProgram p = *guide->rows()->program(0, 1);
        const int id =
            epg_timeline::reminderId(p, epg_timeline::reminderKey(guide->rows()->channels().at(0).streamId, p));
        QVERIFY(notifications_->setProvided(false));
        guide->scheduleReminder(0, 1);
        guide->scheduleReminder(0, 1); // a second tap while the first is unanswered asks nothing more
        QTRY_COMPARE(snacks_.size(), 1);
        QCOMPARE(snacks_.first(), app_strings::tr(QStringLiteral("guide.reminderFailed")));
        QVERIFY(!block(*guide, 0, 1).value("bellSet").toBool());
        QVERIFY(!NotificationService::isScheduled(ReminderKind::programme, id));
        QCOMPARE(scheduledLines.load(), 0);

        QVERIFY(notifications_->setProvided(true));
        UiHost::resetForTests();
        snacks_.clear();
        // A refusal of the first round may still be on its way back, and the bell asks nothing while
        // one is; tapping again until then is what a user does.
        const QString set = QStringLiteral("Reminder set for \"%1\" at %2").arg(p.title, p.timeRange());
        const auto tapped = [&] {
            guide->scheduleReminder(0, 1);
            return snacks_.contains(set);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(tapped(), qPrintable(snacks_.join(QStringLiteral(" | "))), 15000);
        QVERIFY(block(*guide, 0, 1).value("bellSet").toBool());
        QVERIFY(NotificationService::isScheduled(ReminderKind::programme, id));
    }

    // Bells and titles as the rows draw them, for programmes the provider seldom sends.
    void bells_data()
    {
        QTest::addColumn<int>("startMin"); // from now
        QTest::addColumn<int>("lengthMin");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("bell");
        QTest::addColumn<QString>("shownTitle");
        QTest::newRow("future") << 40 << 30 << "Film" << true << "Film";
        QTest::newRow("future, no title") << 40 << 30 << "" << false << "No Title";
        QTest::newRow("started") << -5 << 30 << "Film" << false << "Film";
        QTest::newRow("over") << -60 << 30 << "Film" << false << "Film";
    }
    void bells()
    {
        QFETCH(int, startMin);
        QFETCH(int, lengthMin);
        QFETCH(QString, title);
        QFETCH(bool, bell);
        QFETCH(QString, shownTitle);
        EpgRowsModel rows;
        checkModel(&rows);
        rows.setWindow(epg_timeline::window(now_));
        LiveStream channel;
        channel.streamId = 7;
        channel.rawName = QStringLiteral("Seven");
        rows.setChannels({channel});
        EpgProgram p;
        p.title = title;
        p.start = now_.addSecs(startMin * 60);
        p.end = p.start.addSecs(lengthMin * 60);
        rows.setGuide(7, {p});
        const QVariantMap b = rows.programBlocks(0).at(0).toMap();
        QCOMPARE(b.value("bell").toBool(), bell);
        QCOMPARE(b.value("title").toString(), shownTitle);
        QCOMPARE(b.value("onAir").toBool(), startMin < 0 && startMin + lengthMin > 0);
    }
};

QTEST_GUILESS_MAIN(TestEpgReminders)
#include "tst_epg_reminders.moc"
