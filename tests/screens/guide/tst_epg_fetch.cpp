#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "epg_fixture.h"
#include "fake_xtream_server.h"

#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString kShortEpg = QStringLiteral("get_short_epg");

// The stream ids of the guide requests the provider has seen, in order of arrival.
QList<qint64> guideRequests(const FakeXtreamServer& provider)
{
    QList<qint64> out;
    for (const auto& r : provider.requests())
        if (r.query.queryItemValue(QStringLiteral("action")) == kShortEpg)
            out << r.query.queryItemValue(QStringLiteral("stream_id")).toLongLong();
    return out;
}

QSet<qint64> idsOfRows(const EpgScreenState& state, int first, int last)
{
    QSet<qint64> out;
    for (int row = std::max(0, first); row <= std::min(state.channelCount() - 1, last); ++row)
        out.insert(state.rows()->channels().at(row).streamId);
    return out;
}

QSet<qint64> asSet(const QList<qint64>& ids) { return QSet<qint64>(ids.begin(), ids.end()); }

// A request goes out when one of the five before it is answered, and on its own connection, so it
// may reach the server a few places out of turn. Each request seen from `from` on must belong to
// a block that is due within that many places; the last few may already be of the next block.
QString outOfTurn(const QList<qint64>& seen, qsizetype from, const QList<QSet<qint64>>& blocks)
{
    constexpr qsizetype slack = EpgScreenState::kMaxInFlight - 1;
    qsizetype total = 0;
    for (const auto& b : blocks)
        total += b.size();
    for (qsizetype i = 0; i + slack < total; ++i) {
        const qint64 id = seen.at(from + i);
        bool due = false;
        qsizetype start = 0;
        for (const auto& b : blocks) {
            due = due || (b.contains(id) && i >= start - slack && i < start + b.size() + slack);
            start += b.size();
        }
        if (!due)
            return QStringLiteral("request %1 (stream %2) out of turn").arg(i).arg(id);
    }
    return {};
}

} // namespace

class TestEpgFetch : public QObject {
    Q_OBJECT
    std::unique_ptr<epg_fixture::Home> home_;

private Q_SLOTS:
    void init() { home_ = std::make_unique<epg_fixture::Home>(); }
    void cleanup()
    {
        Clock::reset();
        home_.reset();
    }

    // 20,000 channels: the rows in view (with their margin) come first, then the rest top down,
    // never more than five at a time; a scroll moves the view's rows to the front; leaving the
    // tab stops the fetching.
    void viewFirstAndFiveAtATime()
    {
        FakeXtreamServer provider(DemoSize{20000, 10, 2});
        auto service = makeService<XtreamService>(provider.config());
        int maxOpen = 0;
        connect(&provider.http(), &LoopbackServer::requestReceived, this,
                [&] { maxOpen = std::max(maxOpen, provider.http().openConnections()); });
        int maxInFlight = 0;

        auto guide = std::make_unique<EpgScreenState>();
        connect(guide.get(), &EpgScreenState::inFlightChanged, this,
                [&, g = guide.get()] { maxInFlight = std::max(maxInFlight, g->inFlight()); });
        guide->setService(service.get());
        guide->setViewport(10000, 10014); // the grid was scrolled before the channels came in
        guide->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!guide->loading(), 120000);
        QCOMPARE(guide->channelCount(), 20000);
        const int margin = EpgScreenState::kViewMargin;
        const int inView = 15 + 2 * margin;

        QTRY_VERIFY_WITH_TIMEOUT(guideRequests(provider).size() >= inView + 25, 120000);
        QList<qint64> seen = guideRequests(provider);
        QCOMPARE(outOfTurn(seen, 0, {idsOfRows(*guide, 10000 - margin, 10014 + margin), idsOfRows(*guide, 0, 24)}),
                 QString());

        // Scrolled far down: the new view's rows follow the five already on their way.
        const int before = int(guideRequests(provider).size());
        guide->setViewport(15000, 15014);
        QTRY_VERIFY_WITH_TIMEOUT(
            guideRequests(provider).size() >= before + inView + 2 * EpgScreenState::kMaxInFlight - 1, 120000);
        seen = guideRequests(provider);
        const QSet<qint64> next = asSet(seen.mid(before, inView + 2 * EpgScreenState::kMaxInFlight - 1));
        QVERIFY(next.contains(idsOfRows(*guide, 15000 - margin, 15014 + margin)));
        QVERIFY(guide->rows()->hasGuide(guide->rows()->channels().at(10005).streamId));

        QCOMPARE(maxInFlight, EpgScreenState::kMaxInFlight);
        QVERIFY2(maxOpen <= EpgScreenState::kMaxInFlight, qPrintable(QString::number(maxOpen)));

        // The tab is left: what is on its way finishes (a request already sent may reach the
        // server after the tab went), nothing more is asked for.
        const int atLeaving = int(guideRequests(provider).size());
        guide.reset();
        QTRY_COMPARE_WITH_TIMEOUT(provider.http().openConnections(), 0, 60000);
        QTest::qWait(1000);
        const int afterLeaving = int(guideRequests(provider).size());
        QVERIFY(afterLeaving <= atLeaving + EpgScreenState::kMaxInFlight);
        QTest::qWait(300);
        QCOMPARE(guideRequests(provider).size(), afterLeaving);
        QVERIFY(afterLeaving < 20000);
    }

    // Every channel once per tab, empty answers included; coming back to rows asks for nothing again.
    void everyChannelOnce()
    {
        FakeXtreamServer provider;
        const auto noListings = FakeXtreamServer::body("{\"epg_listings\":false}");
        provider.script(kShortEpg, {noListings, noListings});
        auto service = makeService<XtreamService>(provider.config());
        auto guide = epg_fixture::openGuide(service.get());
        const int rows = guide->channelCount();
        QVERIFY(rows > 20);
        QTRY_VERIFY_WITH_TIMEOUT(epg_fixture::waitGuide(*guide, rows - 1, 0) && guide->inFlight() == 0, 60000);
        for (int row = 0; row < rows; ++row)
            QVERIFY(guide->rows()->hasGuide(guide->rows()->channels().at(row).streamId));
        guide->setViewport(0, 14);
        guide->setViewport(rows - 15, rows - 1);
        QTest::qWait(100);
        const QList<qint64> seen = guideRequests(provider);
        QCOMPARE(asSet(seen), idsOfRows(*guide, 0, rows - 1));
        QCOMPARE(seen.size(), asSet(seen).size());

        // The two without listings are empty rows, shown as loaded; the others have programmes.
        int empty = 0;
        for (int row = 0; row < rows; ++row)
            empty += guide->rows()->programBlocks(row).isEmpty() ? 1 : 0;
        QCOMPARE(empty, 2);

        // A new tab shows what was kept, and asks only for the two that had nothing to keep.
        guide.reset();
        auto again = epg_fixture::openGuide(service.get());
        QTRY_VERIFY_WITH_TIMEOUT(epg_fixture::waitGuide(*again, rows - 1, 0) && again->inFlight() == 0, 60000);
        QTest::qWait(100);
        QCOMPARE(guideRequests(provider).size(), seen.size() + 2);
        for (int row = 0; row < rows; ++row)
            QVERIFY(!again->rows()->programBlocks(row).isEmpty());
    }

    // What one tab fetched serves the next until the update interval has passed, the listing has
    // run out or Settings cleared it; a new answer keeps what had aired since, for past days.
    void keptForTheInterval_data()
    {
        QTest::addColumn<int>("intervalHours"); // 0: not stored (12)
        QTest::addColumn<int>("pastDays");      // -1: not stored (3)
        QTest::addColumn<int>("laterMinutes");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("asksAgain");
        // Of the row's first programme, from the first look; the row shows the grid's window,
        // from six whole hours before now.
        QTest::addColumn<int>("firstStartMinutes");
        QTest::newRow("at once") << 0 << -1 << 0 << false << false << 0;
        QTest::newRow("within 6 hours") << 6 << -1 << 359 << false << false << 0;
        QTest::newRow("6 hours on") << 6 << -1 << 360 << false << true << 0;
        // Twenty half-hour programmes: after ten hours none is to come.
        QTest::newRow("listing ran out, 24 hours") << 24 << -1 << 600 << false << true << 240;
        QTest::newRow("6 hours on, no past days") << 6 << 0 << 360 << false << true << 330;
        QTest::newRow("cleared") << 0 << -1 << 0 << true << true << 0;
    }
    void keptForTheInterval()
    {
        QFETCH(int, intervalHours);
        QFETCH(int, pastDays);
        QFETCH(int, laterMinutes);
        QFETCH(bool, cleared);
        QFETCH(bool, asksAgain);
        QFETCH(int, firstStartMinutes);
        const qint64 t0 = 1772366400; // on a half hour, as the provider's slots are
        Clock::setManual(QDateTime::fromSecsSinceEpoch(t0));
        FakeXtreamServer provider;
        provider.setNowSecs(t0);
        if (intervalHours > 0)
            QVERIFY(Preferences::setInt(pref::kEpgUpdateInterval, intervalHours));
        if (pastDays >= 0)
            QVERIFY(Preferences::setInt(pref::kEpgPastDays, pastDays));
        auto service = makeService<XtreamService>(provider.config());
        auto loadAll = [&] {
            auto guide = epg_fixture::openGuide(service.get());
            const int last = guide->channelCount() - 1;
            if (!QTest::qWaitFor([&] { return epg_fixture::waitGuide(*guide, last, 0) && guide->inFlight() == 0; },
                                 60000))
                qWarning("the guide's rows did not load");
            return guide;
        };
        auto first = loadAll();
        const int rows = first->channelCount();
        QCOMPARE(int(guideRequests(provider).size()), rows);
        first.reset();

        if (cleared)
            waitTask(DbService::clearEpg());
        Clock::advance(std::chrono::minutes(laterMinutes));
        provider.setNowSecs(t0 + laterMinutes * 60);
        auto again = loadAll();
        QCOMPARE(int(guideRequests(provider).size()), rows + (asksAgain ? rows : 0));
        const qint64 id = again->rows()->channels().at(0).streamId;
        const QList<EpgProgram>* shown = again->rows()->guide(id);
        QVERIFY(shown && !shown->isEmpty());
        QCOMPARE(shown->first().start.toSecsSinceEpoch(), t0 + firstStartMinutes * 60);
        Clock::reset();
    }
};

QTEST_GUILESS_MAIN(TestEpgFetch)
#include "tst_epg_fetch.moc"
