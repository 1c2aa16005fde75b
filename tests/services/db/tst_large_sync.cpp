// A large account synced from the home shell: six requests in flight together, and neither the
// database nor the list parser ever runs on the UI thread.
#include "base/clock.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_service.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "wait_task.h"

#include <sqlite3.h>

#include <QtTest>

#include <atomic>

namespace {

QThread* uiThread = nullptr;
std::atomic<int> uiParses{0};
std::atomic<int> parses{0};
std::atomic<int> uiStatements{0};
std::atomic<int> statements{0};

void onParse()
{
    ++parses;
    if (QThread::currentThread() == uiThread)
        ++uiParses;
}

int onStatement(unsigned, void*, void*, void*)
{
    ++statements;
    if (QThread::currentThread() == uiThread)
        ++uiStatements;
    return 0;
}

const QStringList kListActions = {QStringLiteral("get_live_categories"),   QStringLiteral("get_live_streams"),
                                  QStringLiteral("get_vod_categories"),    QStringLiteral("get_vod_streams"),
                                  QStringLiteral("get_series_categories"), QStringLiteral("get_series")};

} // namespace

class TestLargeSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { uiThread = QThread::currentThread(); }

    void largeCatalogueStaysOffTheUiThread()
    {
        db_fixture::Home home;
        FakeXtreamServer provider(DemoSize{30000, 120000, 20000});
        // The list answers are held until the sixth is asked: all six must be in flight together.
        int inFlightAtSixth = 0;
        int asked = 0;
        for (const auto& a : kListActions)
            provider.script(a, {FakeXtreamServer::held()}); // no answer before all six are asked
        connect(&provider.http(), &LoopbackServer::requestReceived, this, [&](const LoopbackServer::Request& r) {
            if (kListActions.contains(r.query.queryItemValue(QStringLiteral("action"))) && ++asked == 6) {
                inFlightAtSixth = provider.http().openConnections();
                provider.http().release();
            }
        });
        waitTask(DbWorker::run<void>(
            [](DbContext& c) { sqlite3_trace_v2(c.db.getHandle(), SQLITE_TRACE_STMT, &onStatement, nullptr); }));
        statements = 0;
        XtreamListParser::setWatcher(&onParse);

        auto service = makeService<XtreamService>(provider.config(), std::chrono::milliseconds(1000000));
        CatalogueSync sync(service, QStringLiteral("Large"));
        auto load = startTask(sync.loadAll());
        QTRY_COMPARE_WITH_TIMEOUT(asked, 6, 600000);
        QTRY_VERIFY_WITH_TIMEOUT(load->done, 1100000); // slow under sanitizers on a busy machine; not a time goal
        XtreamListParser::setWatcher(nullptr);

        QCOMPARE(asked, 6);
        QVERIFY2(inFlightAtSixth >= 6, qPrintable(QString::number(inFlightAtSixth)));
        QCOMPARE(waitTask(DbService::getAllLive()).size(), 30000);
        QCOMPARE(waitTask(DbService::getAllMovies()).size(), 120000);
        QCOMPARE(waitTask(DbService::getAllSeries()).size(), 20000);
        QVERIFY(statements > 0);
        QVERIFY(parses >= 6);
        QCOMPARE(uiStatements.load(), 0);
        QCOMPARE(uiParses.load(), 0);
        QVERIFY(!sync.loading());

        waitTask(DbWorker::run<void>([](DbContext& c) { sqlite3_trace_v2(c.db.getHandle(), 0, nullptr, nullptr); }));
    }
};

QTEST_GUILESS_MAIN(TestLargeSync)
#include "tst_large_sync.moc"
