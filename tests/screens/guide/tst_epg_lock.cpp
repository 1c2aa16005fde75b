/*
 * Opens the guide against a fake provider after locking one category, and compares its rows with
 * the stream ids expected from the channel list the service returned before the lock was set. The
 * data rows cross two channel sources with three lock states. init() gives each data row a new
 * Home and starts the profile service on it, and cleanup() drops that Home again.
 */
#include "models/profile.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include "epg_fixture.h"
#include "fake_xtream_server.h"

#include <QSet>
#include <QtTest>

#include <memory>

// The guide lies outside the PIN gate: while the lock is on, or the profile is a kids profile,
// channels of locked categories are not rows of it, whether the channels come from the database
// or straight from the provider.
class TestEpgLock : public QObject {
    Q_OBJECT
    std::unique_ptr<epg_fixture::Home> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<epg_fixture::Home>();
        waitTask(ProfileService::init());
    }
    void cleanup() { home_.reset(); }

    void lockedCategoriesLeftOut_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("fromDatabase");
        QTest::addColumn<bool>("hidden");
        // Two sources times three states make six rows; hidden is true when either the lock or the
        // kids profile applies.
        for (const bool fromDb : {true, false}) {
            const char* source = fromDb ? "database" : "provider";
            QTest::addRow("%s, lock on", source) << true << false << fromDb << true;
            QTest::addRow("%s, kids profile, lock off", source) << false << true << fromDb << true;
            QTest::addRow("%s, lock off", source) << false << false << fromDb << false;
        }
    }
    void lockedCategoriesLeftOut()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(bool, fromDatabase);
        QFETCH(bool, hidden);

        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        const QList<LiveStream> all = waitTask(service->getLiveStreams(std::nullopt));
        QVERIFY(all.size() > 10);
        // Taking the category from a listed channel ensures that the lock has at least one channel
        // to hide.
        const QString locked = all.first().categoryId;
        QVERIFY(!locked.isEmpty());
        if (fromDatabase)
            QCOMPARE(epg_fixture::syncChannels(*service), qint64(all.size()));

        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        waitTask(ParentalService::lockCategory(locked));
        // The PIN and the locked category stay set here, so these rows test the switch itself, not
        // a lack of locked categories.
        if (!lockOn)
            waitTask(ParentalService::setEnabled(false));
        if (kids) {
            Profile child;
            child.id = QStringLiteral("kid");
            child.name = QStringLiteral("Kid");
            child.isKid = true;
            QVERIFY(waitTask(ProfileService::addProfile(child)));
            waitTask(ProfileService::setActive(child.id));
        }

        QList<qint64> expected;
        for (const LiveStream& c : all)
            if (!hidden || c.categoryId != locked)
                expected << c.streamId;
        // If all channels shared the locked category, an empty guide would pass unnoticed.
        QVERIFY(expected.size() > 0);

        auto guide = epg_fixture::openGuide(service.get());
        QList<qint64> rows;
        for (const LiveStream& c : guide->rows()->channels())
            rows << c.streamId;
        QCOMPARE(QSet<qint64>(rows.begin(), rows.end()), QSet<qint64>(expected.begin(), expected.end()));
        // The sets ignore repeats: rows 1, 2, 2 equal 1, 2 as sets, but the sizes 3 and 2 differ.
        QCOMPARE(rows.size(), expected.size());

        // Nor is a hidden channel's guide asked for.
        QVERIFY(epg_fixture::waitGuide(*guide, guide->channelCount() - 1));
        // Counting waits until nothing is in flight, so the total must be exactly one request per
        // expected channel.
        QTRY_COMPARE(guide->inFlight(), 0);
        QCOMPARE(provider.count(QStringLiteral("get_short_epg")), expected.size());
    }
};

QTEST_GUILESS_MAIN(TestEpgLock)
#include "tst_epg_lock.moc"
