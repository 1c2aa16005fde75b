/*
 * Runs NotificationService against a D-Bus daemon started just for this test and checks which
 * reminders it schedules, when they fire and what the desktop is sent. Time comes from a manual
 * Clock, but D-Bus calls still travel through the real event loop, so a test advances the clock
 * and then spins the loop. FakeNotifications records each Notify call, and the tests compare that
 * list and isScheduled() with what they expect. The bus and the fake's registration last for the
 * whole run; service state, home, clock and list start afresh for each test.
 */
#include "base/clock.h"
#include "services/ui/notification_service.h"
#include "test_home.h"
#include "wait_task.h"

#include <QDBusConnection>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Expected texts depend on this time of day: a programme 600 s later has to read "starts at
// 19:10".
const QDateTime kStart(QDate(2026, 6, 1), QTime(19, 0, 0));

// One Notify call as it arrived, without icon and actions; answered is the id the fake gave back,
// which a later call may name in replacesId.
struct Shown {
    QString app;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout;
    uint answered;
};

// Stands in for the desktop's notification server, on a connection of its own (the fixture of that
// name keeps less of each call).
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Shown> shown;
    // Raised before use, so the first id handed out is 42. init() does not set it back, so tests
    // compare with Shown::answered and not with fixed numbers.
    uint nextId = 41;

public Q_SLOTS:
    uint Notify(const QString& app, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int timeout)
    {
        // As a real server does, a replacement keeps the id it names, and only a call with 0 gets
        // a new one.
        const uint id = replacesId ? replacesId : ++nextId;
        shown.append({app, replacesId, summary, body, hints, timeout, id});
        return id;
    }
    // Qt D-Bus sends the return value as the first out argument and the non-const references after
    // it, which gives the four strings of the reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

} // namespace

class TestReminders : public QObject {
    Q_OBJECT
    QProcess bus_;
    FakeNotifications fake_;
    // Held by pointer because the connection can only be made once the daemon has printed its
    // address.
    std::unique_ptr<QDBusConnection> server_;
    std::unique_ptr<TestHome> home_;

    void schedule(QCoro::Task<> task) { waitTask(std::move(task)); }
    // Polls while the event loop runs, since a Notify call reaches the fake only through the loop,
    // some time after Clock::advance() returns.
    void expectShown(int count) { QTRY_COMPARE(fake_.shown.size(), count); }

private Q_SLOTS:
    void initTestCase()
    {
        // A private bus: nothing else on it owns the notification name.
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus_.waitForStarted());
        // The daemon prints its address on standard output as one line; waiting for the whole line
        // avoids reading half an address.
        QTRY_VERIFY(bus_.canReadLine());
        const QByteArray address = bus_.readLine().trimmed();
        // Has to be set before anything in the process first uses sessionBus(): Qt opens that
        // connection once and keeps it, so a later change would leave the service on another bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        server_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake-notifications")));
        QVERIFY(server_->isConnected());
        // The object is exported before the name is claimed, so whoever finds the name also finds
        // Notify behind it.
        QVERIFY(server_->registerObject(kPath, &fake_, QDBusConnection::ExportAllSlots));
        QVERIFY(server_->registerService(kService));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase()
    {
        // Dropping the handle does not close a named connection; disconnectFromBus() does, and it
        // runs while the daemon is still up.
        server_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        bus_.terminate();
        bus_.waitForFinished();
    }
    void init()
    {
        // The home is made before the service is reset and, in cleanup(), removed after it, so
        // both resets run with a test home in place.
        home_ = std::make_unique<TestHome>();
        NotificationService::resetForTest();
        Clock::setManual(kStart);
        fake_.shown.clear();
    }
    void cleanup()
    {
        NotificationService::resetForTest();
        home_.reset();
    }

    void resumeReminder_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("body"); // empty: none scheduled
        // 6,000,000 - 3,000,000 ms leaves 3,000,000 ms, which is 50 minutes.
        QTest::newRow("half way") << qint64(6'000'000) << qint64(3'000'000) << "Dune - 50 min remaining";
        // 2,730,000 ms are left, 45.5 minutes, and the text has to say 46: the half minute is not
        // cut off.
        QTest::newRow("45:30 left") << qint64(5'730'000) << qint64(3'000'000) << "Dune - 46 min remaining";
        // 900,000 of 1,000,000 is exactly 90 %, and that already counts as watched to the end.
        QTest::newRow("at 90 %") << qint64(1'000'000) << qint64(900'000) << "";
        QTest::newRow("at the start") << qint64(1'000'000) << qint64(0) << "";
        QTest::newRow("no duration") << qint64(0) << qint64(50'000) << "";
    }
    void resumeReminder()
    {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, positionMs);
        QFETCH(QString, body);
        const QString title = QStringLiteral("Dune");
        schedule(NotificationService::scheduleResumeReminder(durationMs, positionMs, title));
        const int id = NotificationService::resumeId(title);
        QCOMPARE(NotificationService::isScheduled(ReminderKind::resume, id), !body.isEmpty());
        // Resume ids are derived from the title and have to fall in 50000 to 149999.
        QVERIFY(id >= 50000 && id < 150000);
        // Stops one second short of the 24 hours; the last second then has to set the reminder
        // off, which pins the delay from both sides.
        Clock::advance(24h - 1s);
        // That nothing arrives cannot be polled for, so the loop gets 20 ms in which a call sent
        // too early would show up.
        QTest::qWait(20);
        QCOMPARE(fake_.shown.size(), 0);
        Clock::advance(1s);
        if (body.isEmpty()) {
            QTest::qWait(20);
            QCOMPARE(fake_.shown.size(), 0);
            return;
        }
        expectShown(1);
        const Shown& n = fake_.shown.first();
        QCOMPARE(n.app, QStringLiteral("Quendal"));
        // Nothing was shown under this id since the reset, so there is nothing to replace.
        QCOMPARE(n.replacesId, 0u);
        QCOMPARE(n.summary, QStringLiteral("Continue Watching"));
        QCOMPARE(n.body, body);
        // In the notification protocol -1 leaves the display time to the server.
        QCOMPARE(n.timeout, -1);
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-quendal.resume_reminders"));
        QCOMPARE(n.hints.value(QStringLiteral("x-quendal-channel-name")).toString(), QStringLiteral("Resume Watching"));
        QVERIFY(!NotificationService::isScheduled(ReminderKind::resume, id));
    }

    void expiryReminder()
    {
        // The reminder is due two hours before expiry. With 90 minutes left that moment was 18:30,
        // already past at 19:00, so none is kept.
        schedule(NotificationService::scheduleExpiryReminder(kStart.addSecs(90 * 60), QStringLiteral("Soon gone")));
        QVERIFY(!NotificationService::isScheduled(ReminderKind::expiry,
                                                  NotificationService::expiryId(QStringLiteral("Soon gone"))));

        // Five hours left minus the two hours of warning puts the reminder three hours from now,
        // at 22:00.
        schedule(NotificationService::scheduleExpiryReminder(kStart.addSecs(5 * 3600), QStringLiteral("Alien")));
        QVERIFY(NotificationService::isScheduled(ReminderKind::expiry,
                                                 NotificationService::expiryId(QStringLiteral("Alien"))));
        Clock::advance(3h - 1s);
        QTest::qWait(20);
        QCOMPARE(fake_.shown.size(), 0);
        Clock::advance(1s);
        expectShown(1);
        QCOMPARE(fake_.shown[0].summary, QStringLiteral("Download Expiring Soon"));
        QCOMPARE(fake_.shown[0].body, QStringLiteral("Alien will expire in 2 hours"));
        QCOMPARE(fake_.shown[0].hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("x-quendal.expiry_reminders"));
    }

    void programmeReminder()
    {
        // Ten minutes ahead: shown at once with the start time.
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("Arte"), 12, QStringLiteral("News"),
                                                          kStart.addSecs(600)));
        expectShown(1);
        QCOMPARE(fake_.shown[0].summary, QStringLiteral("Starting Soon: News"));
        QCOMPARE(fake_.shown[0].body, QStringLiteral("Arte - starts at 19:10"));
        QVERIFY(!NotificationService::isScheduled(ReminderKind::programme, 12));

        // Already started: nothing.
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("Arte"), 13, QStringLiteral("Old"),
                                                          kStart.addSecs(-60)));
        QVERIFY(!NotificationService::isScheduled(ReminderKind::programme, 13));

        // An hour ahead: fifteen minutes before the start.
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("BBC One"), 99999, QStringLiteral("Film"),
                                                          kStart.addSecs(3600)));
        // 99999 also lies in the range of the resume ids; programme ids come from the caller and
        // are not limited to a range of their own.
        QVERIFY(NotificationService::isScheduled(ReminderKind::programme, 99999));
        // The start is 60 minutes away and the warning 15, so the reminder is due after 45.
        Clock::advance(45min - 1s);
        QTest::qWait(20);
        // Still only "News", which also shows that the programme already under way sent nothing.
        QCOMPARE(fake_.shown.size(), 1);
        Clock::advance(1s);
        expectShown(2);
        QCOMPARE(fake_.shown[1].summary, QStringLiteral("Starting Soon: Film"));
        QCOMPARE(fake_.shown[1].body, QStringLiteral("BBC One - starts in 15 minutes"));
        QCOMPARE(fake_.shown[1].hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("x-quendal.epg_reminders"));
        // The protocol sends urgency as a byte, where 1 is normal.
        QCOMPARE(fake_.shown[1].hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(1));
    }

    // Nothing cancels a reminder: the same item scheduled twice fires twice, and the newer
    // notification replaces the older one on screen under the same id.
    void sameKindAndIdFiresTwiceAndReplaces()
    {
        // Due times from 19:00: "First" and "Clash" after 45 minutes, "Second" after 1 h 45 min,
        // and the resume reminder for "X" after 24 hours. The three advances below pass them in
        // that order.
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("A"), 7, QStringLiteral("First"),
                                                          kStart.addSecs(3600)));
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("A"), 7, QStringLiteral("Second"),
                                                          kStart.addSecs(7200)));
        // The same number under another kind is another reminder.
        const int shared = NotificationService::resumeId(QStringLiteral("X"));
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("B"), shared, QStringLiteral("Clash"),
                                                          kStart.addSecs(3600)));
        schedule(NotificationService::scheduleResumeReminder(1'000'000, 500'000, QStringLiteral("X")));
        QVERIFY(NotificationService::isScheduled(ReminderKind::programme, shared));
        QVERIFY(NotificationService::isScheduled(ReminderKind::resume, shared));
        Clock::advance(45min);
        expectShown(2);
        // "First" fired under the same kind and id, and that must not clear the mark of the one
        // still pending.
        QVERIFY(NotificationService::isScheduled(ReminderKind::programme, 7)); // "Second" still waits
        Clock::advance(1h);
        expectShown(3);
        QVERIFY(!NotificationService::isScheduled(ReminderKind::programme, 7));
        Clock::advance(24h);
        expectShown(4);
        QTest::qWait(20);
        QCOMPARE(fake_.shown.size(), 4);
        QStringList summaries;
        for (const Shown& n : fake_.shown)
            summaries << n.summary;
        // Two reminders due at the same moment may arrive in either order, so the first pair is
        // compared as a set and "First" is found by its text. The later two have a fixed order.
        QCOMPARE(QSet<QString>(summaries.begin(), summaries.begin() + 2),
                 (QSet<QString>{QStringLiteral("Starting Soon: First"), QStringLiteral("Starting Soon: Clash")}));
        QCOMPARE(summaries.mid(2),
                 (QStringList{QStringLiteral("Starting Soon: Second"), QStringLiteral("Continue Watching")}));
        const auto first = std::find_if(fake_.shown.begin(), fake_.shown.end(),
                                        [](const Shown& n) { return n.summary.endsWith(QLatin1String("First")); });
        QCOMPARE(fake_.shown[2].replacesId, first->answered);
        QCOMPARE(fake_.shown[2].answered, first->answered);
        QCOMPARE(fake_.shown[3].replacesId, 0u); // the resume kind has ids of its own

        // Shown again under the same kind and id: the server is asked to replace the one before.
        schedule(NotificationService::scheduleEpgReminder(QStringLiteral("A"), 7, QStringLiteral("Third"),
                                                          kStart.addSecs(92700 + 600)));
        expectShown(5);
        QCOMPARE(fake_.shown[4].summary, QStringLiteral("Starting Soon: Third"));
        QCOMPARE(fake_.shown[4].replacesId, first->answered);
    }

    // Two of one item due at the same moment both show; the second waits for the first's id.
    void sameItemDueTogetherShowsTwice()
    {
        for (int i = 0; i < 2; ++i)
            schedule(NotificationService::scheduleResumeReminder(1'000'000, 500'000, QStringLiteral("Dune")));
        Clock::advance(24h);
        expectShown(2);
        QCOMPARE(fake_.shown[0].replacesId, 0u);
        // If both calls went out without waiting for a reply, the second would carry 0 here as
        // well.
        QCOMPARE(fake_.shown[1].replacesId, fake_.shown[0].answered);
    }

    void initFailurePropagatesAndIsRetried()
    {
        // With the name gone the service finds no notification server. This relies on init()
        // having reset the service, as earlier tests have already used it.
        QVERIFY(server_->unregisterService(kService));
        // The position is half way, a case that is normally scheduled, so the missing entry below
        // comes from the failure and not from the rules on position.
        QVERIFY_THROWS_EXCEPTION(std::exception, schedule(NotificationService::scheduleResumeReminder(
                                                     1'000'000, 500'000, QStringLiteral("Y"))));
        QVERIFY(!NotificationService::isScheduled(ReminderKind::resume,
                                                  NotificationService::resumeId(QStringLiteral("Y"))));
        // The other tests share this registration, made once in initTestCase(), so the name has to
        // be claimed again here.
        QVERIFY(server_->registerService(kService));
        schedule(NotificationService::scheduleResumeReminder(1'000'000, 500'000, QStringLiteral("Y")));
        QVERIFY(
            NotificationService::isScheduled(ReminderKind::resume, NotificationService::resumeId(QStringLiteral("Y"))));
    }
};

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"
