// The home shell's catalogue load against a fake provider: the six sections, their failures, the
// daily re-sync and the refresh button.
#include "base/app_log.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Fault = FakeXtreamServer::Fault;
using namespace std::chrono_literals;

namespace {

const QStringList kListActions = {QStringLiteral("get_live_categories"),   QStringLiteral("get_live_streams"),
                                  QStringLiteral("get_vod_categories"),    QStringLiteral("get_vod_streams"),
                                  QStringLiteral("get_series_categories"), QStringLiteral("get_series")};
const QByteArray kBadLogin = "{\"user_info\":{\"auth\":0}}";

template <class T>
auto db(QCoro::Task<T>&& task)
{
    return waitTask(std::move(task));
}

// Rows per table as the database holds them.
struct Counts {
    qsizetype liveCats = 0, live = 0, vodCats = 0, movies = 0, seriesCats = 0, series = 0;
    bool operator==(const Counts&) const = default;
};

Counts counts()
{
    Counts c;
    c.liveCats = db(DbService::getCategories(QStringLiteral("live"))).size();
    c.live = db(DbService::getAllLive()).size();
    c.vodCats = db(DbService::getCategories(QStringLiteral("vod"))).size();
    c.movies = db(DbService::getAllMovies()).size();
    c.seriesCats = db(DbService::getCategories(QStringLiteral("series"))).size();
    c.series = db(DbService::getAllSeries()).size();
    return c;
}

Counts full(const DemoCatalogue& cat)
{
    return {cat.liveCategoryCount(), cat.size().live,           cat.vodCategoryCount(),
            cat.size().movies,       cat.seriesCategoryCount(), cat.size().series};
}

// The table a section writes, by its position in kListActions.
qsizetype Counts::*tableOf(int section)
{
    static const std::array<qsizetype Counts::*, 6> tables = {&Counts::liveCats, &Counts::live,       &Counts::vodCats,
                                                              &Counts::movies,   &Counts::seriesCats, &Counts::series};
    return tables.at(size_t(section));
}

template <class T>
void runToEnd(QCoro::Task<T>&& task)
{
    auto r = startTask(std::move(task));
    QTRY_VERIFY_WITH_TIMEOUT(r->done, 60000);
}

} // namespace

class TestCatalogueSync : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Home> home;
    std::unique_ptr<FakeXtreamServer> provider;
    std::shared_ptr<XtreamService> service;
    std::unique_ptr<CatalogueSync> sync;

    CatalogueSync* makeSync(const QString& name = QStringLiteral("Fake provider"))
    {
        sync = std::make_unique<CatalogueSync>(service, name);
        return sync.get();
    }
    // One full sync, so the tables hold the whole catalogue.
    void fillOnce()
    {
        CatalogueSync first(service, QString());
        runToEnd(first.syncInitialCatalog());
        QCOMPARE(counts(), full(provider->catalogue()));
    }
    int listRequests() const
    {
        int n = 0;
        for (const auto& a : kListActions)
            n += provider->count(a);
        return n;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<db_fixture::Home>();
        Clock::setManual(QDateTime::currentDateTime());
        provider = std::make_unique<FakeXtreamServer>();
        service = makeService<XtreamService>(provider->config(), std::chrono::milliseconds(60000));
        AppLog::clear();
    }
    void cleanup()
    {
        sync.reset();
        service.reset();
        provider.reset();
        UiHost::resetForTests();
        Clock::reset();
        home.reset();
    }

    // The rows appear as their sections finish, whatever order that is; the time stamp is
    // written once all six have settled.
    void firstStartFillsTheDatabase_data()
    {
        QTest::addColumn<QList<int>>("stallMs"); // per section, in kListActions order
        QTest::addColumn<QStringList>("rowOrder");
        // Gaps of at least 600 ms: a list is read on workers, and a busy machine under the
        // sanitizers takes hundreds of milliseconds for the larger ones.
        QTest::newRow("live first") << QList<int>{0, 0, 600, 1200, 600, 1800}
                                    << QStringList{"live", "movies", "series"};
        QTest::newRow("series first") << QList<int>{0, 1800, 0, 1000, 0, 0} << QStringList{"series", "movies", "live"};
        QTest::newRow("movies first") << QList<int>{800, 1000, 0, 0, 0, 2000}
                                      << QStringList{"movies", "live", "series"};
    }
    void firstStartFillsTheDatabase()
    {
        QFETCH(QList<int>, stallMs);
        QFETCH(QStringList, rowOrder);
        for (int i = 0; i < kListActions.size(); ++i)
            provider->script(kListActions[i], {FakeXtreamServer::stall(stallMs[i])});
        auto* s = makeSync();
        QStringList order;
        connect(s, &CatalogueSync::featuredLiveChanged, this, [&] { order << QStringLiteral("live"); });
        connect(s, &CatalogueSync::featuredMoviesChanged, this, [&] { order << QStringLiteral("movies"); });
        connect(s, &CatalogueSync::featuredSeriesChanged, this, [&] { order << QStringLiteral("series"); });
        QSignalSpy focus(s, &CatalogueSync::homeFocusWanted);

        auto load = startTask(s->loadAll());
        QTRY_VERIFY(s->statusText() == QStringLiteral("Loading catalog…"));
        QVERIFY(s->loading());
        QTRY_VERIFY_WITH_TIMEOUT(load->done, 60000);

        QCOMPARE(order, rowOrder);
        QCOMPARE(counts(), full(provider->catalogue()));
        QCOMPARE(s->featuredLive().size(), CatalogueSync::kFeaturedLive);
        QCOMPARE(s->featuredMovies().size(), CatalogueSync::kFeaturedMovies);
        QCOMPARE(s->featuredSeries().size(), qMin(CatalogueSync::kFeaturedSeries, provider->catalogue().size().series));
        QCOMPARE(s->featuredMovies().first().name, provider->catalogue().movieName(0)); // the provider's order
        QCOMPARE(Preferences::getInt(pref::kLastSync), Clock::nowMs());
        QVERIFY(!s->loading());
        QCOMPARE(s->statusText(), QString());
        QVERIFY(!s->canRetry());
        QCOMPARE(focus.count(), 1);
    }

    // A section that fails leaves its table as it was; the others are replaced and the time
    // stamp is still written. Failures of every kind: a broken body, HTML, an object.
    void aFailedSectionKeepsItsTable_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QByteArray>("answer");
        for (int i = 0; i < kListActions.size(); ++i) {
            QTest::addRow("%s broken", qPrintable(kListActions[i])) << i << QByteArray("[{\"oops\":");
            QTest::addRow("%s object", qPrintable(kListActions[i])) << i << kBadLogin;
        }
    }
    void aFailedSectionKeepsItsTable()
    {
        QFETCH(int, section);
        QFETCH(QByteArray, answer);
        // Earlier rows: three of everything, so replacing and keeping can be told apart.
        db(DbService::syncLive({db_fixture::channel(1, QStringLiteral("Old 1")),
                                db_fixture::channel(2, QStringLiteral("Old 2")),
                                db_fixture::channel(3, QStringLiteral("Old 3"))}));
        db(DbService::syncMovies(db_fixture::movies(3, 900000)));
        db(DbService::syncSeries({db_fixture::series(1, QStringLiteral("A")),
                                  db_fixture::series(2, QStringLiteral("B")),
                                  db_fixture::series(3, QStringLiteral("C"))}));
        for (const char* kind : {"live", "vod", "series"}) {
            QList<Category> three;
            for (int i = 1; i <= 3; ++i)
                three << Category{QString::number(i), QStringLiteral("Old"), 0, {}, QStringLiteral("Old")};
            db(DbService::syncCategories(three, QLatin1String(kind)));
        }
        provider->script(kListActions[section], {FakeXtreamServer::body(answer)});

        auto* s = makeSync();
        auto run = startTask(s->syncInitialCatalog());
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 60000);

        QCOMPARE(run->get().succeeded, 5);
        QCOMPARE(run->get().failed, 1);
        Counts expected = full(provider->catalogue());
        expected.*tableOf(section) = 3;
        QCOMPARE(counts(), expected);
        QCOMPARE(Preferences::getInt(pref::kLastSync), Clock::nowMs());
        QVERIFY(AppLog::dump().contains(QStringLiteral(" failed: ")));
    }

    // Only the series fetch fails on a first start: live and movie rows fill, the series row
    // stays away and its table stays empty.
    void onlySeriesFailsAtFirstStart()
    {
        provider->script(QStringLiteral("get_series"), {FakeXtreamServer::body("[{\"oops\":")});
        auto* s = makeSync();
        runToEnd(s->loadAll());
        QVERIFY(!s->featuredLive().isEmpty());
        QVERIFY(!s->featuredMovies().isEmpty());
        QVERIFY(s->featuredSeries().isEmpty());
        QCOMPARE(counts().series, 0);
        QVERIFY(!s->loading());
        QCOMPARE(s->statusText(), QString());
        QVERIFY(Preferences::getInt(pref::kLastSync).has_value());
    }

    // Every section failing at start-up ends the load with the error and a way to try again.
    void everySectionFailingOffersARetry()
    {
        for (const auto& a : kListActions)
            provider->script(a, {FakeXtreamServer::body("{broken")});
        auto* s = makeSync();
        runToEnd(s->loadAll());
        QVERIFY(!s->loading());
        QVERIFY(s->statusIsError());
        QVERIFY2(s->statusText().startsWith(QStringLiteral("Catalog sync failed: Provider sent invalid JSON")),
                 qPrintable(s->statusText()));
        QVERIFY(s->canRetry());
        QCOMPARE(counts(), Counts{});

        runToEnd(s->loadAll()); // the retry: the provider answers now
        QVERIFY(!s->canRetry());
        QVERIFY(!s->statusIsError() || s->statusText().isEmpty());
        QCOMPARE(counts(), full(provider->catalogue()));
    }

    // A database that cannot be read counts as an empty one: the load syncs and ends.
    void aFailedPresenceCheckSyncs()
    {
        waitTask(DbWorker::closeConnection());
        QVERIFY(QDir().mkpath(db_fixture::dbFile())); // a folder where the file should be
        auto* s = makeSync();
        runToEnd(s->loadAll());
        QCOMPARE(listRequests(), 6);
        QVERIFY(!s->loading());
        QVERIFY(s->canRetry()); // nothing could be written either
        QVERIFY(AppLog::dump().contains(QStringLiteral("catalogue check failed, syncing")));
        waitTask(DbWorker::closeConnection());
        QVERIFY(QDir(db_fixture::dbFile()).removeRecursively());
    }

    // A refresh against a provider that now answers objects (a login gone bad) keeps every table,
    // says so in a snack bar and reaches nobody's crash handler.
    void anObjectAnswerKeepsAFullCatalogue()
    {
        fillOnce();
        for (const auto& a : kListActions)
            provider->script(a, {FakeXtreamServer::body(kBadLogin)});
        auto* s = makeSync();
        runToEnd(s->refreshCatalog());
        QCOMPARE(counts(), full(provider->catalogue()));
        QCOMPARE(UiHost::instance()->snackText(),
                 QStringLiteral("Catalog sync failed: Provider sent object where a list was expected"));
        QVERIFY(!s->refreshing());
        QCOMPARE(s->statusText(), QString());
        QVERIFY(!AppLog::dump().contains(QStringLiteral("uncaught")));
        QVERIFY(AppLog::dump().contains(QStringLiteral("refresh failed")));
    }

    // A genuine empty list still empties its table, and the refresh counts as done.
    void anEmptyListEmptiesItsTable()
    {
        fillOnce();
        provider->script(QStringLiteral("get_live_streams"), {FakeXtreamServer::body("[]")});
        auto* s = makeSync();
        runToEnd(s->refreshCatalog());
        Counts expected = full(provider->catalogue());
        expected.live = 0;
        QCOMPARE(counts(), expected);
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Playlist refreshed."));
        QVERIFY(!s->featuredMovies().isEmpty()); // read back from the database
    }

    // The daily re-sync runs once the last sync is 24 hours old, not a minute before.
    void reSyncAtTwentyFourHours_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("resyncs");
        QTest::newRow("23 h 59 min") << qint64(CatalogueSync::kStaleAfterMs - 60000) << false;
        QTest::newRow("24 h") << CatalogueSync::kStaleAfterMs << true;
        QTest::newRow("never") << Clock::nowMs() << true; // absent counts as 0
    }
    void reSyncAtTwentyFourHours()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, resyncs);
        fillOnce();
        if (QTest::currentDataTag() == QByteArray("never"))
            Preferences::remove(pref::kLastSync);
        else
            Preferences::setInt(pref::kLastSync, Clock::nowMs() - ageMs);
        const int before = listRequests();
        provider->script(QStringLiteral("get_vod_streams"), {FakeXtreamServer::stall(400)});

        auto* s = makeSync();
        QStringList seen;
        connect(s, &CatalogueSync::statusChanged, this, [&] { seen << s->statusText(); });
        runToEnd(s->loadAll());
        QVERIFY(!s->loading());
        QVERIFY(!s->featuredMovies().isEmpty()); // the page came from the database first
        if (!resyncs) {
            QTest::qWait(100);
            QCOMPARE(listRequests(), before);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(listRequests() == before + 6, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("Loading catalog…")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(s->statusText().isEmpty() && seen.size() > 3, 30000);
        QVERIFY(!s->loading()); // the page stays usable meanwhile
        QCOMPARE(Preferences::getInt(pref::kLastSync), Clock::nowMs());
    }

    // Refresh pressed twice quickly: one refresh, one snack bar, the button usable after it.
    void doubleRefreshRunsOnce()
    {
        fillOnce();
        const int before = listRequests();
        provider->script(QStringLiteral("get_series"), {FakeXtreamServer::stall(300)});
        auto* s = makeSync();
        auto first = startTask(s->refreshCatalog());
        QVERIFY(s->refreshing());
        QCOMPARE(s->statusText(), QStringLiteral("Loading catalog…"));
        auto second = startTask(s->refreshCatalog());
        QVERIFY(second->done); // nothing to do while one runs
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 60000);
        QCOMPARE(listRequests(), before + 6);
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Playlist refreshed."));
        QVERIFY(!s->refreshing());
        runToEnd(s->refreshCatalog()); // and again
        QCOMPARE(listRequests(), before + 12);
    }

    // A refresh during the start-up sync waits for it instead of running beside it.
    void runsAreSingleFlight()
    {
        provider->script(QStringLiteral("get_vod_streams"), {FakeXtreamServer::stall(500)});
        auto* s = makeSync();
        auto load = startTask(s->loadAll());
        QTRY_VERIFY(listRequests() == 6);
        auto refresh = startTask(s->refreshCatalog());
        auto resync = startTask(s->syncInitialCatalog());
        QTRY_VERIFY_WITH_TIMEOUT(load->done && refresh->done && resync->done, 60000);
        QCOMPARE(listRequests(), 6);
        QCOMPARE(resync->get().succeeded, 6);
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Playlist refreshed."));
        QCOMPARE(counts(), full(provider->catalogue()));
    }

    // An M3U playlist: the six sections share one download and one parse of it, whether it comes
    // or fails; the next run fetches it anew.
    void anM3uPlaylistIsFetchedOncePerRun_data()
    {
        QTest::addColumn<int>("status"); // 0: the playlist
        QTest::newRow("answered") << 0;
        QTest::newRow("not found") << 404;
    }
    void anM3uPlaylistIsFetchedOncePerRun()
    {
        QFETCH(int, status);
        const QString list = QStringLiteral("get.php");
        const Fault answer = status ? FakeXtreamServer::status(status) : FakeXtreamServer::stall(200);
        provider->script(list, {answer, answer});
        const QString url = provider->serverUrl() + QStringLiteral("/get.php?username=demo&password=demo");
        const XtreamConfig playlist{QStringLiteral("List"), url, XtreamConfig::kM3uUser, QString()};
        service = makeService<XtreamService>(playlist, std::chrono::milliseconds(60000));
        auto* s = makeSync();

        auto run = startTask(s->syncInitialCatalog());
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 60000);
        QCOMPARE(provider->count(list), 1);
        QCOMPARE(run->get().succeeded, status ? 0 : 6);
        if (!status) {
            const DemoCatalogue& cat = provider->catalogue();
            QCOMPARE(counts().live, cat.size().live);
            QCOMPARE(counts().movies, cat.size().movies);
            QCOMPARE(counts().series, cat.size().series);
        }

        auto again = startTask(s->syncInitialCatalog());
        QTRY_VERIFY_WITH_TIMEOUT(again->done, 60000);
        QCOMPARE(provider->count(list), 2);
    }

    // The account check's failure shows while the page has nothing else.
    void rejectedCredentialsAtFirstStart()
    {
        Clock::setScale(100000); // the request ladder's waits between attempts
        provider->script(QString(), QList<Fault>(5, FakeXtreamServer::status(401)));
        for (const auto& a : kListActions)
            provider->script(a, QList<Fault>(5, FakeXtreamServer::status(401)));
        auto* s = makeSync();
        QStringList errors;
        connect(s, &CatalogueSync::statusChanged, this, [&] {
            if (s->statusIsError())
                errors << s->statusText();
        });
        runToEnd(s->loadAll());
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.first(), QStringLiteral("Account check failed: HTTP 401. Username or password was rejected."));
        QVERIFY(s->canRetry());
        QVERIFY(!s->userInfo());
    }

    void friendlyErrors_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("403") << "Provider blocked the request (HTTP 403)."
                             << "Catalog sync failed: HTTP 403. Provider rejected this URL or connection.";
        QTest::newRow("401") << "HTTP 401 from provider"
                             << "Catalog sync failed: HTTP 401. Username or password was rejected.";
        QTest::newRow("html") << "Server returned HTML instead of JSON"
                              << "Catalog sync failed: provider returned HTML instead of playlist/API data.";
        QTest::newRow("other") << "timed out"
                               << "Catalog sync failed: timed out";
    }
    void friendlyErrors()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(CatalogueSync::friendlySyncError(QStringLiteral("Catalog sync failed"), error), shown);
    }

    // One log line names the playlist, the server (masked) and a shortened user name.
    void theLoadIsLogged_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("logged");
        QTest::newRow("long") << "demo"
                              << "de***";
        QTest::newRow("one character") << "d"
                                       << "d***";
        QTest::newRow("empty") << ""
                               << "";
    }
    void theLoadIsLogged()
    {
        QFETCH(QString, user);
        QFETCH(QString, logged);
        XtreamConfig c = provider->config();
        c.username = user;
        c.server = QStringLiteral("http://%1:secret@127.0.0.1:%2").arg(user).arg(provider->http().port());
        service = makeService<XtreamService>(c, std::chrono::milliseconds(60000));
        auto* s = makeSync(QStringLiteral("Home TV"));
        runToEnd(s->loadAll());
        const QString line = AppLog::dump().section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(line.contains(QStringLiteral("[playlist] active=\"Home TV\" server=")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" user=") + logged), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueSync)
#include "tst_catalogue_sync.moc"
