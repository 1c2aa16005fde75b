/*
 * Drives the detail page's state object against a loopback provider serving a demo catalogue and,
 * in some cases, the QML screen in a real window. QtTest calls init() and cleanup() around each
 * data row, so every row starts with its own home, provider and service and leaves no page,
 * recording or signal connection behind. Most tests open the page with openPage(), which waits for
 * loading to end, then judge it by its properties, the "[match]" log lines, the provider's request
 * counts, snack texts or the depth of the navigator's stack. The page works through a raw pointer
 * to the service, so the service has to outlive it.
 */
#include "base/app_log.h"
#include "fake_xtream_server.h"
#include "nginx_server.h"
#include "screens/detail/detail_actor_movies.h"
#include "screens/detail/detail_naming.h"
#include "screens/detail/detail_screen.h"
#include "services/db/db_service.h"
#include "services/db/db_worker.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"
#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// References the QML plugin explicitly, so that a static build links it in and "import Quendal"
// finds its types.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

using namespace std::chrono_literals;

namespace {

QString cleaned(const QString& name) { return detail_naming::cleanedTitle(name); }

// A demo series whose words no other demo series shares, so a name scan can only find it.
int uniqueSeries(const DemoCatalogue& c, int after = -1)
{
    // Starting just past `after` lets calls be chained: uniqueSeries(c) gives A, and
    // uniqueSeries(c, A) gives a later and therefore different B. The default of -1 starts at
    // index 0.
    for (int i = after + 1; i < c.size().series; ++i) {
        const QString name = cleaned(c.seriesName(i));
        // The empty test has to come first, because at(0) on an empty string is out of range.
        // Names starting outside ASCII are passed over.
        if (name.isEmpty() || name.at(0).unicode() > 0x7F)
            continue;
        bool alone = true;
        // A series would match its own name, so j == i counts as alone. The first clash ends the
        // inner loop.
        for (int j = 0; j < c.size().series && alone; ++j)
            alone = j == i || !detail_naming::titlesMatch(name, cleaned(c.seriesName(j)));
        if (alone)
            return i;
    }
    // No such series: resolution() checks for this before it derives ids from the index.
    return -1;
}

// Looks for the text inside any line tagged "[match] ", so the same words logged under another tag
// do not count. It searches the whole log, which is why init() clears it: a line left by an
// earlier row could otherwise satisfy a later one.
bool logged(const QString& text)
{
    for (const QString& line : AppLog::lines())
        if (line.contains(QStringLiteral("[match] ")) && line.contains(text))
            return true;
    return false;
}

} // namespace

class TestDetailScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    std::unique_ptr<FakeXtreamServer> provider;
    std::unique_ptr<ProbeTarget> probe;
    // The page receives service.get(), not a share in the ownership, so cleanup() must drop the
    // page before this.
    std::shared_ptr<XtreamService> service;
    std::unique_ptr<DetailScreenState> page;
    // Texts of the snacks shown since init(), in order, appended by the handler connected there.
    QStringList snacks;
    int dialogsOpened = 0;

    // Sets every input before initState(), which starts the load, and returns once loading has
    // ended, whether it succeeded or failed. Callers check loadFailed() themselves. A timeout in
    // the QTRY macro records the failure but returns from this helper alone, so the calling test
    // continues.
    void openPage(const QString& title, const QString& url, qint64 seriesId, qint64 resumeMs = 0)
    {
        page = std::make_unique<DetailScreenState>();
        page->setTitle(title);
        page->setStreamUrl(url);
        page->setSeriesId(seriesId);
        page->setResumePositionMs(resumeMs);
        page->setService(service.get());
        page->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 30000);
    }
    // Copies the provider's series list into the local database, so the page can find names there
    // without a scan. Its requests are counted like the page's own: rows of resolution() that sync
    // first and still expect no scan rely on this asking for no categories.
    void syncDatabase()
    {
        const QList<SeriesInfo> all = waitTask(service->getSeries(std::nullopt));
        QVERIFY(!all.isEmpty());
        waitTask(DbService::syncSeries(all));
    }
    // Takes the series' index in the catalogue, not its id, while season and episode count from 1.
    // Built by the same service the page uses, the address matches one the page forms for that
    // episode.
    QString episodeUrl(int seriesIndex, int season, int episode) const
    {
        return service->getSeriesUrl(QString::number(DemoCatalogue::episodeId(seriesIndex, season, episode)),
                                     QStringLiteral("mkv"));
    }
    // Runs the event loop for about 200 ms (10 times 20 ms), so that a surplus or unwanted snack
    // has time to arrive before the list is compared.
    void drainSnacks()
    {
        for (int i = 0; i < 10; ++i)
            QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase() { RuntimeConfig::resetForTests(); }

    void init()
    {
        // The connection is closed, and the closing awaited, before a new home is made, so none is
        // carried over from the previous one.
        QFuture<void> closing = DbWorker::closeConnection();
        closing.waitForFinished();
        home = std::make_unique<TestHome>();
        provider = std::make_unique<FakeXtreamServer>(DemoSize{10, 10, 6}); // every series name its own words
        probe = std::make_unique<ProbeTarget>();
        LoopbackServer::Reply episode = LoopbackServer::Reply::text(QByteArray(300000, '\x1a'), "video/x-matroska");
        // The reply is held back, so a recording cannot finish while a test is still checking
        // downloading().
        episode.held = true;
        provider->http().route(QStringLiteral("/series/*"), episode);
        service = makeService<XtreamService>(provider->config());
        // The enrichment service knows nothing: the page must do without it.
        ImdbService::setSources(
            [](ImdbService::SearchArgs) -> QCoro::Task<std::optional<ImdbInfo>> { co_return std::nullopt; },
            [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); });
        ContentWarningService::setSource(
            [](std::optional<QString>, QString, int) -> QCoro::Task<std::optional<ContentRating>> {
                co_return std::nullopt;
            });
        // The log and the counters are reset after the setup above, so what the setup logs is not
        // taken for the page's doing.
        AppLog::clear();
        snacks.clear();
        dialogsOpened = 0;
        // Only a change that leaves a snack visible is recorded; otherwise the change that hides
        // it would add its text again. Passing `this` as the context is what lets cleanup() remove
        // the connection.
        connect(UiHost::instance(), &UiHost::snackChanged, this, [this] {
            if (UiHost::instance()->snackVisible())
                snacks << UiHost::instance()->snackText();
        });
        connect(UiHost::instance(), &UiHost::dialogOpened, this, [this] { ++dialogsOpened; });
    }
    void cleanup()
    {
        // UiHost's instance outlives the row. Without this each row would add another set of
        // handlers and count every snack and dialog more than once. It also removes the extra
        // handler made in seasonRecordingAsksOnce().
        disconnect(UiHost::instance(), nullptr, this, nullptr);
        // The page goes first, while the service it points to still exists.
        page.reset();
        UiHost::resetForTests();
        // Recordings are deleted, and the active count awaited down to zero, before the service
        // and the provider they load from are destroyed.
        waitTask(DownloadService::deleteAll());
        QTRY_COMPARE_WITH_TIMEOUT(DownloadService::activeCount(), 0, 20000);
        ImdbService::resetForTests();
        ContentWarningService::resetForTests();
        service.reset();
        provider.reset();
        probe.reset();
        // The database is closed before the home is removed, so nothing holds a connection into it
        // at that point.
        QFuture<void> closing = DbWorker::closeConnection();
        closing.waitForFinished();
        home.reset();
    }

    // Which provider series the page settles on, and the step that found it.
    void resolution_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("accepted");  // the unique series A
        QTest::addColumn<QStringList>("lines"); // "match" lines expected, A and B for the ids
        // The exact number of get_series_info requests, which shows how many candidates were
        // looked into. The `scanned` column is judged by whether get_series_categories was asked
        // at all.
        QTest::addColumn<int>("infoRequests");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("movie URL with a series id: no series at all")
            << "movie" << false << false << QStringList{} << 0 << false;
        QTest::newRow("series rows: the stored id")
            << "stored" << false << true << QStringList{"accepted seriesId=A for "} << 1 << false;
        QTest::newRow("stored id of another show: rejected, the database finds the right one")
            << "wrong id" << true << true << QStringList{"REJECTED stored seriesId=B (", "accepted seriesId=A for "}
            << 1 << false;
        QTest::newRow("an episode without a series id, empty database: the provider scan")
            << "scan" << false << true << QStringList{"name-matched series", "accepted seriesId=A for "} << 1 << true;
        QTest::newRow("no candidate holds the watched episode: the first name match")
            << "missing episode" << true << true
            << QStringList{"seriesId=A matches by name but lacks watched episode 99 — skipping",
                           "no candidate contains episode 99; falling back to seriesId=A", "accepted seriesId=A for "}
            << 4 << true;
        QTest::newRow("a title of only an episode code: the stored id alone")
            << "code only" << true << true << QStringList{"accepted seriesId=A for "} << 1 << false;
        QTest::newRow("non-Latin title, stored id without a database name: still tried")
            << "arabic stored" << false << true << QStringList{"accepted seriesId=A for "} << 1 << false;
        QTest::newRow("non-Latin title, nothing stored: the scan matches nothing")
            << "arabic scan" << false << false << QStringList{} << 0 << true;
    }
    void resolution()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, database);
        QFETCH(bool, accepted);
        QFETCH(QStringList, lines);
        QFETCH(int, infoRequests);
        QFETCH(bool, scanned);
        const DemoCatalogue& c = provider->catalogue();
        const int a = uniqueSeries(c);
        const int b = uniqueSeries(c, a);
        // Both are needed: B's id stands for a stored id that belongs to another show, so it must
        // differ from A's.
        QVERIFY(a >= 0 && b >= 0);
        const qint64 idA = DemoCatalogue::seriesId(a);
        const qint64 idB = DemoCatalogue::seriesId(b);
        // Must happen before the page opens, because the page looks for its series as soon as it
        // loads.
        if (database)
            syncDatabase();
        const QString nameA = c.seriesName(a);
        // Shares no words with the demo names, so a name comparison cannot confirm or find a
        // series. With a stored id the page must still try that id; without one it ends with a
        // failed load.
        const QString arabic = QStringLiteral("مسلسل الاختبار");
        if (scenario == "movie")
            openPage(nameA, service->getVodUrl(1, "mp4"), idA);
        else if (scenario == "stored")
            openPage(nameA, QString(), idA);
        else if (scenario == "wrong id")
            openPage(nameA + QStringLiteral(" - S01E01"), episodeUrl(a, 1, 1), idB);
        else if (scenario == "scan")
            openPage(nameA, episodeUrl(a, 1, 1), 0);
        else if (scenario == "missing episode") {
            // Series A has no episode with id 99, so its name matches but the check for the
            // watched episode does not. That leads to the skip line, then to the fallback on A.
            const QString url = service->getSeriesUrl(QStringLiteral("99"), QStringLiteral("mkv"));
            openPage(nameA, url, idA);
        } else if (scenario == "code only")
            openPage(QStringLiteral("S01E01"), episodeUrl(a, 1, 1), idA);
        else if (scenario == "arabic stored")
            openPage(arabic, QString(), idA);
        else if (scenario == "arabic scan")
            openPage(arabic, service->getSeriesUrl(QStringLiteral("5"), QStringLiteral("mkv")), 0);

        // `line` is a copy, so replacing the placeholders leaves the fetched list alone. Including
        // the "=" limits the replacement to ids: "accepted seriesId=A for " becomes the same text
        // with A's number, and other capitals stay. Each line must be present, but their order is
        // not checked.
        for (QString line : std::as_const(lines)) {
            line.replace(QStringLiteral("=A"), QStringLiteral("=") + QString::number(idA));
            line.replace(QStringLiteral("=B"), QStringLiteral("=") + QString::number(idB));
            QVERIFY2(logged(line), qPrintable(line + QStringLiteral("\n") + AppLog::dump()));
        }
        QCOMPARE(provider->count(QStringLiteral("get_series_info")), infoRequests);
        QCOMPARE(provider->count(QStringLiteral("get_series_categories")) > 0, scanned);
        QCOMPARE(page->seasonMap().empty(), !accepted);
        // An empty season map is a failure except for the movie, which has no series to find. So
        // "arabic scan" expects true and "movie" expects false, though neither is accepted.
        QCOMPARE(page->loadFailed(), scenario != "movie" && !accepted);
        if (accepted) {
            QCOMPARE(page->selectedSeason(), QStringLiteral("Season 1"));
            QCOMPARE(int(page->selectedEpisodes().size()), DemoCatalogue::episodesPerSeason(a));
        }
    }

    // A closed page asks the provider for no further category, and applies nothing.
    void closingStopsTheScan()
    {
        // Holding the first get_series reply stops the scan in the middle, with one request sent
        // and no answer yet.
        provider->script(QStringLiteral("get_series"), {FakeXtreamServer::held()});
        // Built by hand rather than with openPage(), which would wait for a loading state that
        // cannot end while the reply is held.
        page = std::make_unique<DetailScreenState>();
        page->setTitle(QStringLiteral("Nothing Like This Anywhere"));
        page->setService(service.get());
        page->setSeriesId(0);
        page->setStreamUrl(service->getSeriesUrl(QStringLiteral("5"), QStringLiteral("mkv")));
        page->initState();
        QTRY_COMPARE_WITH_TIMEOUT(provider->count(QStringLiteral("get_series")), 1, 20000);
        // Closing comes before the release, so the answer reaches a page that is already disposed
        // of. The half second after it gives a wrongly continued scan time to send a second
        // request.
        page->dispose();
        provider->http().release();
        QTest::qWait(500);
        QCOMPARE(provider->count(QStringLiteral("get_series")), 1);
        // Still loading, because a disposed page takes in neither a result nor an error.
        QVERIFY(page->loading());
        QVERIFY(!page->loadFailed());
    }

    // Retry runs the whole sequence again; the fallback of the first run is kept.
    void retryAfterAFailedLoad()
    {
        const int a = uniqueSeries(provider->catalogue());
        // One failing answer is scripted for each request. The second makes the scan fail too, so
        // the first run cannot recover that way; the retry then gets the normal answers.
        provider->script(QStringLiteral("get_series_info"), {FakeXtreamServer::status(500)});
        provider->script(QStringLiteral("get_series_categories"), {FakeXtreamServer::status(500)});
        openPage(provider->catalogue().seriesName(a), QString(), DemoCatalogue::seriesId(a));
        QVERIFY(page->loadFailed());
        page->retryLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->seasonMap().empty(), 30000);
        QVERIFY(!page->loadFailed());
    }

    // Progress by URL, and by episode id through another server, the newest entry winning.
    void episodeProgress()
    {
        const int a = uniqueSeries(provider->catalogue());
        const QString first = episodeUrl(a, 1, 1);
        const QString second = episodeUrl(a, 1, 2);
        // Another host, login and extension with the same episode id, so the entry can be tied to
        // the episode by that id alone.
        const QString elsewhere =
            QStringLiteral("http://other.example/series/x/y/%1.mp4").arg(DemoCatalogue::episodeId(a, 1, 2));
        waitTask(WatchHistory::addOrUpdate("old", elsewhere, QStringLiteral("series"), std::nullopt, 100000, 1000000));
        // Lets the clock move on between two entries for the same episode, so "newest" has one
        // clear answer.
        QTest::qWait(5);
        waitTask(WatchHistory::addOrUpdate(
            "new", QStringLiteral("http://third.example/series/x/y/%1.mkv").arg(DemoCatalogue::episodeId(a, 1, 2)),
            QStringLiteral("series"), std::nullopt, 400000, 1000000));
        // 960000 of 1000000 ms is 96 percent, which must count as watched and no longer as in
        // progress, without a call to markCompleted().
        waitTask(WatchHistory::addOrUpdate("done", first, QStringLiteral("series"), std::nullopt, 960000, 1000000));
        openPage(provider->catalogue().seriesName(a), second, DemoCatalogue::seriesId(a));
        QTRY_VERIFY(!page->episodeProgress().isEmpty());
        const QString key = QStringLiteral("eid_%1").arg(DemoCatalogue::episodeId(a, 1, 2));
        // Both foreign entries fall under one key, and the later one at 400000 ms has to win over
        // the one at 100000 ms.
        QCOMPARE(page->episodeProgress().value(key).positionMs, 400000);

        const QVariantList rows = page->episodeRows();
        const QVariantMap one = rows.at(0).toMap();
        const QVariantMap two = rows.at(1).toMap();
        const QVariantMap three = rows.at(2).toMap();
        QVERIFY(one.value("watched").toBool());
        QVERIFY(!one.value("inProgress").toBool());
        QVERIFY(!one.value("current").toBool());
        // The second row is current because its URL is the one the page was opened with. 400000 of
        // 1000000 ms gives its 40 percent.
        QVERIFY(two.value("current").toBool());
        QVERIFY(two.value("inProgress").toBool());
        QCOMPARE(two.value("percent").toInt(), 40);
        QVERIFY(!three.value("inProgress").toBool());
        QCOMPARE(three.value("fraction").toDouble(), 0.0);
    }

    void playLabels_data()
    {
        QTest::addColumn<qint64>("resume");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("tv");
        // The 30-second limit is exclusive: 30000 ms still says Play and 30001 ms says Continue.
        // Minutes are cut off, not rounded up, so 30 seconds reads 0m. 95 minutes splits into 1h
        // and 35m.
        QTest::newRow("exactly 30 s") << qint64(30000) << "Play"
                                      << "Play";
        QTest::newRow("just past 30 s") << qint64(30001) << "Continue from 0m"
                                        << "Continue 0m";
        QTest::newRow("95 minutes") << qint64(95 * 60000) << "Continue from 1h 35m"
                                    << "Continue 1h 35m";
    }
    void playLabels()
    {
        QFETCH(qint64, resume);
        // A bare state without a service or initState() is enough here, as the labels are asked
        // for with nothing but the resume position set.
        DetailScreenState s;
        s.setResumePositionMs(resume);
        QTEST(s.playLabelPhone(), "phone");
        QTEST(s.playLabelTv(), "tv");
    }

    // An episode plays with its season queued, from its stored position even when finished.
    void playEpisodeQueuesTheSeason()
    {
        // The scene supplies the navigator that playback pushes onto. As a local it is destroyed
        // when the test returns, before cleanup() drops the page.
        UiScene scene;
        const int a = uniqueSeries(provider->catalogue());
        openPage(provider->catalogue().seriesName(a), QString(), DemoCatalogue::seriesId(a));
        const QList<Episode> season = page->selectedEpisodes();
        QVERIFY(season.size() >= 3);
        const QString third = page->episodeUrl(season.at(2));
        // Stored at 500000 ms and then marked completed: the mark must not cost the entry its
        // position, as the player is expected to start there.
        waitTask(WatchHistory::addOrUpdate("x", third, QStringLiteral("series"), std::nullopt, 500000, 600000));
        waitTask(WatchHistory::markCompleted(third));
        // The page read its progress while opening, before these entries were written, so it has
        // to be read again.
        waitTask(page->loadEpisodeProgress());
        // The index counts from 0, so 2 is the third episode: the player's startIndex is 2 while
        // its title says E3.
        page->playEpisode(2);
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 30000);
        QQuickItem* player = scene.navigator().currentScreen();
        QCOMPARE(player->objectName(), QStringLiteral("playerScreen"));
        QCOMPARE(player->property("startIndex").toInt(), 2);
        QCOMPARE(player->property("startPositionMs").toLongLong(), 500000);
        QCOMPARE(player->property("url").toString(), third);
        QCOMPARE(player->property("seriesId").toLongLong(), DemoCatalogue::seriesId(a));
        QCOMPARE(player->property("playlist").toList().size(), season.size());
        QCOMPARE(player->property("title").toString(),
                 page->heading() + QStringLiteral(" - E3 ") + page->episodeTitle(season.at(2)));
    }

    // The play button continues the newest unfinished episode past 30 s, without a queue.
    void continueTheNewestUnfinished()
    {
        UiScene scene;
        const int a = uniqueSeries(provider->catalogue());
        // The page gets its own episode and a resume point of 45000 ms, and the history below must
        // take precedence over both.
        openPage(provider->catalogue().seriesName(a), episodeUrl(a, 1, 1), DemoCatalogue::seriesId(a), 45000);
        const QList<Episode> season = page->selectedEpisodes();
        const QString u1 = page->episodeUrl(season.at(0));
        const QString u2 = page->episodeUrl(season.at(1));
        const QString u3 = page->episodeUrl(season.at(2));
        waitTask(WatchHistory::addOrUpdate("a", u1, QStringLiteral("series"), std::nullopt, 200000, 600000));
        QTest::qWait(5);
        waitTask(WatchHistory::addOrUpdate("b", u2, QStringLiteral("series"), std::nullopt, 300000, 600000));
        QTest::qWait(5);
        // The newest entry stands at exactly 30000 ms, which is not past the limit, so it is
        // passed over. Of the other two, the second episode is newer than the first and wins with
        // 300000 ms. No reload follows, so playContinue() itself has to take account of entries
        // written after the page opened.
        waitTask(WatchHistory::addOrUpdate("c", u3, QStringLiteral("series"), std::nullopt, 30000, 600000));
        page->playContinue();
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 30000);
        QQuickItem* player = scene.navigator().currentScreen();
        QCOMPARE(player->property("url").toString(), u2);
        QCOMPARE(player->property("startPositionMs").toLongLong(), 300000);
        QVERIFY(player->property("playlist").toList().isEmpty());
    }

    // One notice for the season; Cancel records nothing and says nothing.
    void seasonRecordingAsksOnce_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("expected");
        // The %1 is filled in later, since the number of episodes is known only once the page is
        // open.
        QTest::newRow("accepted") << 1 << QStringList{"Started recording %1 episodes."};
        QTest::newRow("cancelled") << 0 << QStringList{};
    }
    void seasonRecordingAsksOnce()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        const int a = uniqueSeries(provider->catalogue());
        openPage(provider->catalogue().seriesName(a), QString(), DemoCatalogue::seriesId(a));
        const int count = int(page->selectedEpisodes().size());
        // The zero timer answers from the event loop after dialogOpened has been delivered, so the
        // dialog is not finished while it is still being announced.
        connect(UiHost::instance(), &UiHost::dialogOpened, this, [answer](int id) {
            QTimer::singleShot(0, [id, answer] { UiHost::instance()->finishDialog(id, answer); });
        });
        page->recordSeason();
        // A cancelled dialog produces nothing to wait for, so that row relies on drainSnacks()
        // alone.
        if (answer == 1)
            QTRY_COMPARE_WITH_TIMEOUT(snacks.size(), 1, 20000);
        drainSnacks();
        // One dialog for the whole season, not one per episode, whichever answer is given.
        QCOMPARE(dialogsOpened, 1);
        QStringList shown;
        for (const QString& e : std::as_const(expected))
            shown << e.arg(count);
        QCOMPARE(snacks, shown);
        for (const Episode& e : page->selectedEpisodes())
            QCOMPARE(page->downloading(page->episodeUrl(e)), answer == 1);
    }

    // A click on an episode's record dot or recording control acts on that control alone;
    // anywhere else on the phone row or the TV card plays the episode.
    void recordControlsDoNotPlay_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone row") << 600;
        QTest::newRow("TV card") << 1280;
    }
    void recordControlsDoNotPlay()
    {
        QFETCH(int, width);
        UiScene scene;
        scene.window()->resize(width, 720);
        const int a = uniqueSeries(provider->catalogue());
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nDetailScreen { }",
                                        {{QStringLiteral("service"), QVariant::fromValue(service.get())},
                                         {QStringLiteral("title"), provider->catalogue().seriesName(a)},
                                         {QStringLiteral("seriesId"), double(DemoCatalogue::seriesId(a))}});
        QVERIFY(screen);
        // The screen makes its own state object, so the test reads that one; the `page` member
        // stays empty here.
        auto* state = screen->property("state").value<DetailScreenState*>();
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading() && !state->selectedEpisodes().isEmpty(), 30000);
        const QString first = state->episodeUrl(state->selectedEpisodes().at(0));
        // Clicks the named item at a point in the item's own coordinates, or at its centre when x
        // is negative. The lookup is repeated on each try, because a control may not exist until
        // the state has changed, as with the recording control that follows an accepted notice.
        auto clickOn = [&](const QString& name, QPointF at = {-1, -1}) {
            QQuickItem* item = nullptr;
            QTRY_VERIFY((item = scene.find(name)) && item->isVisible() && item->width() > 0);
            QTest::qWait(50); // laid out and drawn
            if (at.x() < 0)
                at = QPointF(item->width() / 2, item->height() / 2);
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
        };

        clickOn(QStringLiteral("recordButton0"));
        QTRY_COMPARE(UiHost::openDialogs().size(), 1); // the recording notice, before anything changes
        // Gives a click that leaked through to the row time to open the player; a depth still at 0
        // shows that nothing was played.
        QTest::qWait(300);
        QCOMPARE(scene.navigator().depth(), 0);
        UiHost::instance()->finishDialog(UiHost::openDialogs().constLast(), true);
        QTRY_VERIFY(state->downloading(first));
        clickOn(QStringLiteral("recordingControl0"));
        QTRY_COMPARE(UiHost::openDialogs().size(), 1); // the recording's menu
        QTest::qWait(300);
        QCOMPARE(scene.navigator().depth(), 0);
        // Closes the menu without choosing from it, so it does not cover the row that is clicked
        // next.
        UiHost::instance()->dismissDialog(UiHost::openDialogs().constLast());
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());

        // The row's own place, left of its controls, plays.
        clickOn(width > 800 ? QStringLiteral("episodeCard0") : QStringLiteral("episodeRow0"), {70, 20});
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 30000);
        QCOMPARE(scene.navigator().currentScreen()->property("url").toString(), first);
    }

    // The first movie's page pushed in the TV layout, once its transition has ended.
    QString pushMoviePage(UiScene& scene)
    {
        scene.window()->resize(1280, 720);
        // Active focus and key events need an active window, so there is no point in going on
        // without one.
        scene.window()->requestActivate();
        if (!QTest::qWaitForWindowActive(scene.window()))
            return {};
        const QString url = service->getVodUrl(1, "mp4");
        auto pushed = scene.navigator().push(QUrl(QString(screen_url::kDetailScreen)),
                                             {{QStringLiteral("service"), QVariant::fromValue(service.get())},
                                              {QStringLiteral("title"), provider->catalogue().movieName(0)},
                                              {QStringLiteral("streamUrl"), url}});
        if (!QTest::qWaitFor([&] { return scene.navigator().depth() == 1; }))
            return {};
        // The page's container is found by climbing to the nearest ancestor with a `busy`
        // property, which is true during a transition. Waiting for it to turn false keeps the
        // tests from sending keys to a page still moving in.
        QQuickItem* stack = scene.navigator().currentScreen()->parentItem();
        while (stack && !stack->property("busy").isValid())
            stack = stack->parentItem();
        if (!stack || !QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }))
            return {};
        return url;
    }

    // Pushed in the TV layout, the page holds the focus on Play once it is shown: Enter plays.
    void playHasTheFocusOnceShown()
    {
        UiScene scene;
        const QString url = pushMoviePage(scene);
        QVERIFY(!url.isEmpty());
        QQuickItem* play = scene.find(QStringLiteral("playButton"));
        QVERIFY(play);
        // The test sets no focus itself, so the page has to have placed it on Play.
        QTRY_VERIFY(play->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Return);
        // Depth 2 is the detail page with the player on top.
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 2, 30000);
        QQuickItem* player = scene.navigator().currentScreen();
        QCOMPARE(player->objectName(), QStringLiteral("playerScreen"));
        QCOMPARE(player->property("url").toString(), url);
    }

    // Down from the back arrow stays in its panel, on the tag line when it takes the focus, else on
    // Play far below it, and never goes to the cast strip beside the panel.
    void downFromBackStaysInThePanel_data()
    {
        QTest::addColumn<bool>("rated");
        QTest::addColumn<QString>("target");
        QTest::newRow("no rating: Play") << false << QStringLiteral("playButton");
        QTest::newRow("rated: the tag line") << true << QStringLiteral("warningLine");
    }
    void downFromBackStaysInThePanel()
    {
        QFETCH(bool, rated);
        QFETCH(QString, target);
        ImdbService::resetForTests(); // an earlier case's miss for this title is remembered
        ImdbService::setSources(
            [](ImdbService::SearchArgs) -> QCoro::Task<std::optional<ImdbInfo>> {
                ImdbInfo info;
                info.imdbId = QStringLiteral("tt0000001");
                info.title = QStringLiteral("A film");
                // Six cast members fill the strip beside the panel, giving the Down key a wrong
                // target to be drawn to.
                for (int i = 0; i < 6; ++i)
                    info.cast << ImdbCastMember{QStringLiteral("Actor %1").arg(i), {}, {}};
                co_return info;
            },
            [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); });
        if (rated)
            ContentWarningService::setSource(
                [](std::optional<QString>, QString, int) -> QCoro::Task<std::optional<ContentRating>> {
                    ContentRating r;
                    r.itemId = 7;
                    r.answeredTopics = 30;
                    r.warnings << ContentWarning{QStringLiteral("Violence"), QStringLiteral("violence"), 9, 1};
                    co_return r;
                });
        UiScene scene;
        QVERIFY(!pushMoviePage(scene).isEmpty());
        // The strip must be there before the key is pressed; without it the test could pass with
        // no competing target.
        QTRY_VERIFY(scene.find(QStringLiteral("castCard0")));
        QQuickItem* expected = scene.find(target);
        QVERIFY(expected);
        // The rating arrives asynchronously, and until then the tag line cannot take the focus.
        if (rated)
            QTRY_VERIFY(expected->isEnabled());
        QQuickItem* back = scene.find(QStringLiteral("backButton"));
        QVERIFY(back);
        // The page starts on Play, so the focus is moved to the back arrow by hand.
        back->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Down);
        QTRY_VERIFY(expected->hasActiveFocus());
    }

    void actorMatches()
    {
        auto movie = [](qint64 id, const QString& name) {
            VodStream m;
            m.streamId = id;
            m.name = name;
            return m;
        };
        const QList<VodStream> catalogue{movie(1, "Night Train"), movie(2, "Night Train"), movie(1, "Night Train"),
                                         movie(3, "Up"), movie(4, "Harbour Lights (2001)")};
        // Years in brackets are ignored on both sides: "Night Train (1999)" finds the plain name,
        // and "Harbour Lights" finds the entry with 2001. Two streams sharing a name are both
        // kept, because duplicates are judged by id, and the result follows the catalogue's order.
        const QList<VodStream> found =
            DetailActorMovies::actorMatches({"Night Train (1999)", "Up", "Harbour Lights"}, catalogue);
        QList<qint64> ids;
        for (const VodStream& m : found)
            ids << m.streamId;
        QCOMPARE(ids, (QList<qint64>{1, 2, 4})); // "up" is too short a key; the duplicate id once
    }
};

// Supplies main() with the application object that the windows need. The .moc include must follow,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDetailScreen)
#include "tst_detail_screen.moc"
