// The search engine over a filled catalogue database and, before the first sync, over a fake
// provider: ranking, shortened retries, type chips, the actor extension, the content chips, the
// parental lock, and searches that overtake one another.
#include "base/completion.h"
#include "fake_enrichment_server.h"
#include "fake_xtream_server.h"
#include "model_check.h"
#include "models/content_rating.h"
#include "screens/search/search_screen.h"
#include "search_fixture.h"
#include "services/db/db_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace db_fixture;

namespace {

// Several tests fetch a column called titles, which hides this function; they call it as ::titles.
QStringList titles(const QList<SearchResult>& hits)
{
    QStringList out;
    for (const SearchResult& h : hits)
        out << h.title;
    return out;
}

// Notes the end of a task without waiting for it. The coroutine starts running at the call, so if
// the task has already finished, the flag is true on return; shortQueriesClear() relies on that.
// The caller's flag has to stay alive until the task ends.
QCoro::Task<> markEnd(QCoro::Task<void> task, bool* ended)
{
    // A task can only be moved, and awaiting it here keeps it in this coroutine's frame until it
    // is done.
    co_await std::move(task);
    *ended = true;
}

QByteArray jsonBody(const nlohmann::json& j) { return QByteArray::fromStdString(j.dump()); }

// Ids run upward from firstId and are sent as text, while parent_id is a number: categoriesJson(3)
// holds "1", "2" and "3".
nlohmann::json categoriesJson(int n, int firstId = 1)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"category_id", std::to_string(firstId + i)},
                        {"category_name", "Cat " + std::to_string(firstId + i)},
                        {"parent_id", 0}});
    return list;
}

// `matching` items named "Star <id>" and one "Other <id>", all in `category`.
nlohmann::json itemsJson(const char* idKey, int category, int matching, int firstId)
{
    nlohmann::json list = nlohmann::json::array();
    // The bound is inclusive, so the list is one longer than `matching`, and the last item is the
    // one that must not be found. With 2 matching from id 10 it holds Star 10, Star 11 and Other
    // 12.
    for (int i = 0; i <= matching; ++i) {
        const int id = firstId + i;
        const std::string name = (i < matching ? "Star " : "Other ") + std::to_string(id);
        list.push_back({{idKey, id}, {"name", name}, {"category_id", std::to_string(category)}});
    }
    return list;
}

// A rating with a clear yes, 5 votes to 1. chipRules() overwrites the category and description and
// keeps the votes, so its rows differ only in their words.
ContentRating violentRating(const QString& title)
{
    ContentRating r;
    r.title = title;
    r.itemId = 7;
    r.answeredTopics = 3;
    ContentWarning w;
    w.category = QStringLiteral("Bodily Harm");
    w.yesVotes = 5;
    w.noVotes = 1;
    r.warnings << w;
    return r;
}

} // namespace

// Each data row gets its own SearchWorld and, through open(), its own screen state. A test fills
// the database or scripts the provider first and calls open() afterwards, because initState() is
// what checks whether a database is there; that answer decides which of the two a search reads.
class TestSearchPipeline : public QObject {
    Q_OBJECT
    std::unique_ptr<SearchWorld> world_;
    // Holds a plain pointer to the service inside world_, so it has to go first. cleanup() resets
    // it first, and being declared after world_ gives the same order on destruction.
    std::unique_ptr<SearchScreenState> state_;

    SearchScreenState& open(bool waitForCheck = true)
    {
        state_ = std::make_unique<SearchScreenState>();
        checkModel(state_->visibleModel());
        state_->setService(world_->service.get());
        state_->initState();
        // QTRY_VERIFY returns without a value when it fails, which a function returning a
        // reference cannot do, so it sits in a lambda of its own. After a failure open() still
        // returns the state and the test runs on, already marked as failed.
        if (waitForCheck)
            [this] { QTRY_VERIFY(state_->dbChecked()); }();
        return *state_;
    }

    // Starts the search directly, without the typing delay of editQuery(). What it returns is the
    // state's list after the task has ended, so it shows what the screen would show.
    QList<SearchResult> search(SearchScreenState& s, const QString& text)
    {
        waitTask(s.search(text));
        return s.results();
    }

    // "star" matches exactly eight entries here: five films, one channel and two series. That is
    // just enough to keep the actor search out of tests that look for "star" among all types.
    void fillCatalogue()
    {
        waitTask(DbService::syncMovies({movie(1, "Star"), movie(2, "Star Wars"), movie(3, "Starship"),
                                        movie(4, "A Star Is Born"), movie(5, "The Matrix"), movie(6, "Heat"),
                                        movie(7, "Heat Wave"), movie(8, "Collateral"),
                                        movie(9, "Locked Star", QStringLiteral("8"))}));
        // The helper's default category is replaced, so that the channels do not share one with
        // the films.
        QList<LiveStream> live{channel(100, "Star Channel"), channel(101, "News 24")};
        live[0].categoryId = QStringLiteral("3");
        live[1].categoryId = QStringLiteral("3");
        waitTask(DbService::syncLive(live));
        // A genre becomes the hit's subtitle. Stargate is left without one, so hitFields() can
        // check the fallback text as well.
        SeriesInfo s = series(200, "Star Trek");
        s.genre = QStringLiteral("Sci-Fi");
        waitTask(DbService::syncSeries({s, series(201, "Stargate")}));
        waitTask(DbService::syncCategories({category("1", "Films"), category("8", "Adult")}, "vod"));
    }

private Q_SLOTS:
    void init()
    {
        world_ = std::make_unique<SearchWorld>();
        // Ratings are held outside the world, so a new world alone would still see those of the
        // test before.
        ContentWarningService::resetForTests();
    }
    void cleanup()
    {
        state_.reset();
        ContentWarningService::resetForTests();
        world_.reset();
    }

    void ranking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("ranked");
        // Star scores 100, Starship and Star Wars 80 each, and A Star Is Born 60. Equal scores
        // keep the order they came in, which is why Starship stays ahead of Star Wars. Mustard
        // scores 10 and is dropped because better hits exist.
        QTest::newRow("equal, prefix, word start; inner match dropped")
            << "star" << QStringList{"Mustard", "A Star Is Born", "Starship", "Star Wars", "Star"}
            << QStringList{"Star", "Starship", "Star Wars", "A Star Is Born"};
        // With nothing better than 10 there is no reason to drop these, and both keep their
        // places.
        QTest::newRow("only inner matches are all kept")
            << "star" << QStringList{"Mustard", "Costar"} << QStringList{"Mustard", "Costar"};
        // Case is ignored for the full match too: STAR gets 100 and passes "a star", which gets 60
        // for a word start.
        QTest::newRow("case folded") << "STAR" << QStringList{"a star", "STAR"} << QStringList{"STAR", "a star"};
        // Scored as the database matched them, so an accented hit is not dropped as "inside a word".
        QTest::newRow("accents folded") << "cinema"
                                        << QStringList{"Le Cinéma", "Cinema Verite", "Cinémathèque", "Kinocinema"}
                                        << QStringList{"Cinema Verite", "Cinémathèque", "Le Cinéma"};
        // The apostrophe counts as a word boundary: L'Étranger gets 60 and is kept below
        // Étrangers, which gets 80 as a prefix.
        QTest::newRow("after an apostrophe")
            << "etranger" << QStringList{"L'Étranger", "Étrangers"} << QStringList{"Étrangers", "L'Étranger"};
        // A query used as a pattern would read the plus signs as repetition. Taken literally,
        // "c++" is a full match, Learn C++ Fast a word start, and Cxx no match.
        QTest::newRow("special characters are literal")
            << "c++" << QStringList{"Learn C++ Fast", "c++", "Cxx"} << QStringList{"c++", "Learn C++ Fast"};
    }
    void ranking()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, ranked);
        QList<SearchResult> hits;
        for (const QString& t : titles) {
            SearchResult h;
            h.title = t;
            hits << h;
        }
        QCOMPARE(::titles(search_rank::rank(hits, query)), ranked);
    }

    // Fixes the four steps themselves; ranking() sees only the order that follows from them.
    void scores()
    {
        QCOMPARE(search_rank::score("star", "star"), 100);
        QCOMPARE(search_rank::score("Star Wars", "star"), 80);
        QCOMPARE(search_rank::score("A Star Is Born", "star"), 60);
        QCOMPARE(search_rank::score("Mustard", "star"), 10);
    }

    void versionLabel_data()
    {
        QTest::addColumn<QString>("rawName");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << ""
                              << "";
        // A year in brackets is part of the title and not a version, so the label stays empty.
        QTest::newRow("plain title") << "Heat (1995)"
                                     << "";
        // TB is read as a Turkish dub. Label parts stand in a fixed order, language first and
        // picture quality last, whatever surrounds them in the raw name.
        QTest::newRow("Turkish dub") << "Heat TB 4K"
                                     << "TR dub · 4K";
        QTest::newRow("language and multi") << "FR - Heat MULTI FHD"
                                            << "FR · MULTI · FHD";
        QTest::newRow("subtitles without language") << "Heat VOSTFR HD"
                                                    << "SUB · HD";
    }
    void versionLabel()
    {
        QFETCH(QString, rawName);
        QFETCH(QString, label);
        SearchResult hit;
        // The label is worked out from the raw name alone, so a hit without one, such as a
        // channel, has no label.
        hit.rawName = rawName;
        QCOMPARE(hit.versionLabel(), label);
    }

    // The database search over one catalogue: types, kinds of hit, shortened queries.
    void databaseSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("titles");
        // The shortened text that produced the hits; empty when the query itself found something
        // and also when nothing did.
        QTest::addColumn<QString>("relaxed");
        QTest::newRow("all kinds, ranked") << "star" << int(SearchType::all)
                                           << QStringList{"Star",     "Star Channel", "Star Trek",      "Star Wars",
                                                          "Starship", "Stargate",     "A Star Is Born", "Locked Star"}
                                           << "";
        QTest::newRow("live only") << "star" << int(SearchType::live) << QStringList{"Star Channel"} << "";
        QTest::newRow("series only") << "star" << int(SearchType::series) << QStringList{"Star Trek", "Stargate"} << "";
        // One letter comes off the end: "matrx" finds nothing, "matr" finds The Matrix.
        QTest::newRow("typo shortened once") << "matrx" << int(SearchType::all) << QStringList{"The Matrix"} << "matr";
        // The first cut gives "heat x", which still finds nothing. The second leaves "heat " and,
        // once trimmed, "heat", which finds both films.
        QTest::newRow("shortened twice, blanks trimmed")
            << "heat xy" << int(SearchType::movies) << QStringList{"Heat", "Heat Wave"} << "heat";
        // "star" finds a channel, but "starg" comes first and finds the series only.
        QTest::newRow("shortened once, found in a later kind")
            << "stargx" << int(SearchType::all) << QStringList{"Stargate"} << "starg";
        // Cut to "he", this would match Heat and The Matrix, so the empty list shows that no cut
        // was made.
        QTest::newRow("three letters are not shortened") << "hex" << int(SearchType::all) << QStringList{} << "";
        QTest::newRow("nothing after two shortenings") << "qqqqq" << int(SearchType::all) << QStringList{} << "";
    }
    void databaseSearch()
    {
        QFETCH(QString, query);
        QFETCH(int, type);
        QFETCH(QStringList, titles);
        QFETCH(QString, relaxed);
        fillCatalogue();
        SearchScreenState& s = open();
        s.selectType(type); // the chip's own search of the empty text clears
        const QList<SearchResult> hits = search(s, query);
        QStringList got = ::titles(hits);
        QStringList want = titles;
        // Equal scores keep the database's order; across scores the order is fixed.
        const QString q = (relaxed.isEmpty() ? query : relaxed).toLower();
        // Each neighbouring pair is compared, using the text that actually found the hits: the
        // shortened one if there was a cut. The loop starts at 1, so lists with no hit or a single
        // one pass.
        for (int i = 1; i < got.size(); ++i)
            QVERIFY2(search_rank::score(got[i - 1], q) >= search_rank::score(got[i], q), qPrintable(got.join(", ")));
        // Sorting comes after the order check, which it would otherwise destroy; from here on only
        // the set of titles is compared.
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        QCOMPARE(s.relaxedQuery(), relaxed);
        // No content chip is on, so nothing may be filtered out between the two lists.
        QCOMPARE(s.visibleResults(), s.results());
        QVERIFY(!s.loading());
    }

    void hitFields()
    {
        fillCatalogue();
        SearchScreenState& s = open();
        const QList<SearchResult> hits = search(s, "star");
        // A missing title gives a default result, so the test then fails on the field comparisons
        // that follow.
        auto find = [&](const QString& title) {
            for (const SearchResult& h : hits)
                if (h.title == title)
                    return h;
            return SearchResult{};
        };
        const SearchResult live = find("Star Channel");
        QCOMPARE(live.type, SearchType::live);
        QCOMPARE(live.subtitle, QStringLiteral("Live"));
        QCOMPARE(live.streamId, 100);
        QCOMPARE(live.rawName, QString());
        const SearchResult film = find("Star Wars");
        QCOMPARE(film.type, SearchType::movies);
        QCOMPARE(film.subtitle, QStringLiteral("Movie"));
        QCOMPARE(film.rawName, QStringLiteral("Star Wars"));
        QCOMPARE(film.containerExtension, QStringLiteral("mp4"));
        const SearchResult show = find("Star Trek");
        QCOMPARE(show.type, SearchType::series);
        QCOMPARE(show.subtitle, QStringLiteral("Sci-Fi"));
        QCOMPARE(show.seriesId, 200);
        // A series carries its id in seriesId only; a stream id here would point at something
        // playable that does not exist.
        QCOMPARE(show.streamId, 0);
        QCOMPARE(find("Stargate").subtitle, QStringLiteral("Series"));
    }

    // One letter, or blanks, clear the hits at once, without a database query.
    void shortQueriesClear_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("one letter") << "s";
        QTest::newRow("two blanks") << "  ";
        QTest::newRow("letter in blanks") << " s ";
    }
    void shortQueriesClear()
    {
        QFETCH(QString, query);
        fillCatalogue();
        SearchScreenState& s = open();
        // There have to be hits on show first, or an empty list afterwards would prove nothing.
        QVERIFY(!search(s, "star").isEmpty());
        Gate held; // a query would wait behind it, and the task would not end here
        bool ended = false;
        // The task is not awaited, and the flag is checked with no event loop turn in between, so
        // the clearing must happen entirely within the call.
        markEnd(s.search(query), &ended);
        QVERIFY(ended);
        QVERIFY(s.results().isEmpty());
        QVERIFY(s.visibleResults().isEmpty());
        QVERIFY(!s.loading());
        // Lets the database go on before cleanup() takes the world down.
        held.open();
    }

    // Fewer than 8 ranked hits: the actor's films are added after them, once each, and only for
    // the types that list movies; the lock's categories stay out of them.
    void actorExtension_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("movies") << int(SearchType::movies) << false << QStringList{"Heat", "Collateral", "Locked Star"};
        QTest::newRow("all") << int(SearchType::all) << false << QStringList{"Heat", "Collateral", "Locked Star"};
        QTest::newRow("live: none") << int(SearchType::live) << false << QStringList{};
        // Locked Star is the one film in category 8, so the lock removes just that title from the
        // actor's list.
        QTest::newRow("lock on") << int(SearchType::movies) << true << QStringList{"Heat", "Collateral"};
    }
    void actorExtension()
    {
        QFETCH(int, type);
        QFETCH(bool, lockOn);
        QFETCH(QStringList, titles);
        fillCatalogue();
        // The lock is set before the state is opened, so the search starts under it.
        QVERIFY(lockCategory("8", lockOn, false));
        ImdbService::setSources({}, [](QString name) -> QCoro::Task<QStringList> {
            if (name != QLatin1String("al pacino"))
                co_return QStringList{};
            // Heat (1995) has to match the catalogue's Heat in spite of the year, but must not
            // bring in Heat Wave. Unknown Film and It name no film in the catalogue and add
            // nothing.
            co_return QStringList{"Heat (1995)", "Collateral (2004)", "Locked Star", "Unknown Film", "It"};
        });
        SearchScreenState& s = open();
        s.selectType(type);
        const QList<SearchResult> hits = search(s, "al pacino");
        QStringList got = ::titles(hits);
        got.sort();
        titles.sort();
        QCOMPARE(got, titles);
        for (const SearchResult& h : hits) {
            // The subtitle carries the text as typed, although the search shortened it while
            // looking for titles.
            QCOMPARE(h.subtitle, QStringLiteral("Movie · with al pacino"));
            QCOMPARE(h.rawName, QString());
        }
    }

    // A movie the database already found is not listed again by the actor search.
    void actorExtensionSkipsFound()
    {
        fillCatalogue();
        ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> {
            co_return QStringList{"Heat", "Collateral"};
        });
        SearchScreenState& s = open();
        // The order is compared as it stands: the two ranked hits come first and the actor's film
        // after them. Heat is in both sources and appears once.
        QCOMPARE(::titles(search(s, "heat")), (QStringList{"Heat", "Heat Wave", "Collateral"}));
        QCOMPARE(s.results().last().subtitle, QStringLiteral("Movie · with heat"));
    }

    // Eight ranked hits or more: no filmography is asked for.
    void noActorExtensionWithEnoughHits()
    {
        QList<VodStream> many;
        for (int i = 1; i <= 8; ++i)
            many << movie(i, QStringLiteral("Alpha %1").arg(i));
        waitTask(DbService::syncMovies(many));
        int asked = 0;
        ImdbService::setSources({}, [&asked](QString) -> QCoro::Task<QStringList> {
            ++asked;
            co_return QStringList{};
        });
        SearchScreenState& s = open();
        QCOMPARE(search(s, "alpha").size(), 8);
        QCOMPARE(asked, 0);
        // A sync replaces the stored films, so the eighth is gone. Seven hits are below the limit
        // and the filmography is asked for once, which fixes the boundary between 7 and 8.
        waitTask(DbService::syncMovies(many.mid(0, 7)));
        QCOMPARE(search(s, "alpha").size(), 7);
        QCOMPARE(asked, 1);
    }

    // A search that ends after a newer one leaves the newer one's hits in place.
    void slowOldSearchDoesNotOverwrite()
    {
        fillCatalogue();
        // Holds the old search at a chosen point: whoever awaits this stays suspended until
        // complete() is called.
        async::Completion<QStringList> filmography;
        ImdbService::setSources({}, [&filmography](QString name) -> QCoro::Task<QStringList> {
            // Three letters are not shortened, so "zzz" goes straight from no hits to this wait.
            // "matrix" has a single hit and asks as well, but gets an empty list at once and can
            // finish.
            if (name == QLatin1String("zzz"))
                co_return co_await filmography;
            co_return QStringList{};
        });
        SearchScreenState& s = open();
        bool oldEnded = false;
        markEnd(s.search("zzz"), &oldEnded); // no hits: waits on the filmography
        QTRY_VERIFY(s.loading());
        const QList<SearchResult> fresh = search(s, "matrix");
        QCOMPARE(::titles(fresh), QStringList{"The Matrix"});
        // Heat is in the catalogue, so the old search now has a hit it could write over the newer
        // result.
        filmography.complete({"Heat"});
        // Without this wait the comparison could run before the old search had its chance to
        // overwrite anything.
        QTRY_VERIFY(oldEnded);
        QCOMPARE(::titles(s.results()), QStringList{"The Matrix"});
        QVERIFY(!s.loading());
    }

    // The debounce runs the text of the last change only, 350 ms after it.
    void debounce()
    {
        fillCatalogue();
        SearchScreenState& s = open();
        s.editQuery("sta");
        QTest::qWait(200);
        s.editQuery("matrix");
        QTest::qWait(250);
        // 450 ms after the first edit, "sta" would already have run had its timer not been
        // restarted. "matrix" is due at about 550 ms, so the list must still be empty.
        QVERIFY(s.results().isEmpty());
        QTRY_COMPARE(::titles(s.results()), QStringList{"The Matrix"});
        QCOMPARE(s.query(), QStringLiteral("matrix"));
    }

    // Typed before the database check answered: the search waits for it and reads the database,
    // never the provider.
    void queryBeforeCheckWaitsForIt()
    {
        fillCatalogue();
        std::optional<Gate> held;
        // Made only now, because the writes in fillCatalogue() would otherwise wait behind it.
        held.emplace();
        // Waiting for the check here could not succeed: its answer is held back by the gate.
        SearchScreenState& s = open(false);
        s.editQuery("matrix");
        // Well past the 350 ms typing delay, so the search has started and is waiting for the
        // check.
        QTest::qWait(600);
        QVERIFY(s.loading());
        held->open();
        QTRY_COMPARE(::titles(s.results()), QStringList{"The Matrix"});
        QVERIFY(s.hasDb());
        QVERIFY(!s.loading());
        QCOMPARE(world_->provider->count("get_live_categories") + world_->provider->count("get_vod_categories"), 0);
    }

    // Before the first sync the provider's lists are scanned: at most 10 categories a kind, and a
    // kind stops after the category that takes the whole list past 20, 30 or 40 hits.
    void providerScanCaps()
    {
        using nlohmann::json;
        json live = categoriesJson(12);
        live.insert(live.begin(), json{{"category_id", "__all__"}, {"category_name", "All"}, {"parent_id", 0}});
        world_->provider->script("get_live_categories", {FakeXtreamServer::body(jsonBody(live))});
        // Scripted replies are used up one per request. Each list holds 12 hits and one item that
        // does not match, so the total is 12 after the first category and 24 after the second.
        world_->provider->script("get_live_streams",
                                 {FakeXtreamServer::body(jsonBody(itemsJson("stream_id", 1, 12, 1000))),
                                  FakeXtreamServer::body(jsonBody(itemsJson("stream_id", 2, 12, 2000)))});
        world_->provider->script("get_vod_categories", {FakeXtreamServer::body(jsonBody(categoriesJson(3)))});
        world_->provider->script("get_vod_streams",
                                 {FakeXtreamServer::body(jsonBody(itemsJson("stream_id", 1, 7, 3000)))});
        world_->provider->script("get_series_categories", {FakeXtreamServer::body(jsonBody(categoriesJson(3)))});
        world_->provider->script("get_series", {FakeXtreamServer::body(jsonBody(itemsJson("series_id", 1, 20, 4000)))});
        SearchScreenState& s = open();
        // Nothing was synced, and this is what sends the search to the provider.
        QVERIFY(!s.hasDb());
        const QList<SearchResult> hits = search(s, "STAR");
        QCOMPARE(world_->provider->count("get_live_streams"), 2);  // 12, then 24 > 20
        QCOMPARE(world_->provider->count("get_vod_streams"), 1);   // 31 > 30
        QCOMPARE(world_->provider->count("get_series"), 1);        // 51 > 40
        QCOMPARE(hits.size(), 51);
        QCOMPARE(hits.first().title, QStringLiteral("Star 1000"));
        QCOMPARE(hits.first().subtitle, QStringLiteral("Live"));
        // Hits stay in scan order: 24 channels at 0 to 23, then 7 films, then 20 series. Index 24
        // is therefore the first film.
        QCOMPARE(hits.at(24).subtitle, QStringLiteral("Movie"));
        QCOMPARE(hits.last().type, SearchType::series);
        QCOMPARE(hits.last().seriesId, 4019);
        QCOMPARE(hits.last().subtitle, QStringLiteral("Series"));
        QCOMPARE(s.relaxedQuery(), QString());
    }

    // With few hits every one of the first ten categories is read, and no more.
    void providerScanReadsTenCategories()
    {
        world_->provider->script("get_live_categories", {FakeXtreamServer::body(jsonBody(categoriesJson(14)))});
        QList<FakeXtreamServer::Fault> lists;
        // One hit per category keeps the total at 10, far below the limit of 20, so only the
        // category limit can end this scan.
        for (int c = 1; c <= 14; ++c)
            lists << FakeXtreamServer::body(jsonBody(itemsJson("stream_id", c, 1, c * 10)));
        world_->provider->script("get_live_streams", lists);
        SearchScreenState& s = open();
        s.selectType(int(SearchType::live));
        const QList<SearchResult> hits = search(s, "star");
        QCOMPARE(world_->provider->count("get_live_streams"), 10);
        QCOMPARE(hits.size(), 10);
        // The live type must not even ask for the other kinds' categories.
        QCOMPARE(world_->provider->count("get_vod_categories"), 0);
    }

    // A failing list ends the scan with what was found before it.
    void providerScanFailureKeepsHits()
    {
        world_->provider->script("get_live_categories", {FakeXtreamServer::body(jsonBody(categoriesJson(3)))});
        QList<FakeXtreamServer::Fault> lists{FakeXtreamServer::body(jsonBody(itemsJson("stream_id", 1, 2, 10)))};
        // The provider client repeats a failed request. With one error more than its number of
        // attempts, no retry can run past the scripted errors to another kind of reply.
        lists += QList<FakeXtreamServer::Fault>(XtreamRequestLadder::kAttempts + 1, FakeXtreamServer::status(500));
        world_->provider->script("get_live_streams", lists);
        SearchScreenState& s = open();
        s.selectType(int(SearchType::live));
        QCOMPARE(::titles(search(s, "star")), (QStringList{"Star 10", "Star 11"}));
    }

    // While the lock is on (or the profile is a kids one) the scan neither reads nor lists a
    // locked category.
    void providerScanLeavesLockedOut_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<int>("hits");
        // With the lock off all four are found: Star 10 and Star 15 in the first list, Star 20 and
        // Star 21 in the second. Otherwise only Star 10 is left.
        QTest::newRow("lock off") << false << false << 4;
        QTest::newRow("lock on") << true << false << 1;
        QTest::newRow("kids profile") << false << true << 1;
    }
    void providerScanLeavesLockedOut()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(int, hits);
        QVERIFY(lockCategory("2", lockOn, kids));
        world_->provider->script("get_live_categories", {FakeXtreamServer::body(jsonBody(categoriesJson(2)))});
        using nlohmann::json;
        // A channel listed under category 1 that belongs to the locked one stays out too.
        json first = itemsJson("stream_id", 1, 1, 10);
        first.push_back({{"stream_id", 15}, {"name", "Star 15"}, {"category_id", "2"}});
        world_->provider->script("get_live_streams",
                                 {FakeXtreamServer::body(jsonBody(first)),
                                  FakeXtreamServer::body(jsonBody(itemsJson("stream_id", 2, 2, 20)))});
        SearchScreenState& s = open();
        s.selectType(int(SearchType::live));
        QCOMPARE(search(s, "star").size(), hits);
        // Four hits need both lists. In the other rows a second request would mean that the locked
        // category had been read, even if its items were then hidden.
        QCOMPARE(world_->provider->count("get_live_streams"), hits == 4 ? 2 : 1);
    }

    // The Violence chip hides a hit whose rating is held under its display title, and one whose
    // rating is held under the IMDb id its metadata answer gave; a rating under an IMDb id the
    // metadata client never found for the hit's title is not the hit's, and a hit without a
    // rating stays too.
    void contentChips()
    {
        fillCatalogue();
        FakeEnrichmentServer enrichment;
        enrichment.install();
        const QByteArray harmful = R"({"title":"T","item_id":7,"answered":3,"warnings":[
            {"category":"Bodily Harm","topic":"A fight","yes":5,"no":1}]})";
        enrichment.addWarnings("Star Wars", harmful);
        enrichment.addWarnings("tt0088247", harmful);
        enrichment.addWarnings("tt0111282", harmful);
        enrichment.addTitle(
            R"({"media_type":"movie","tmdb_id":5,"imdb_id":"tt0088247","title":"Starship","release_date":"1985-06-01"})");
        // This lookup makes the metadata client remember the IMDb id for Starship. The filter
        // needs that link to get from the hit's title to the rating held under the id.
        QVERIFY(waitTask(ImdbService::search(QStringLiteral("Starship (1985)"), QStringLiteral("movie"), QString())));
        // Ratings are fetched ahead, because the chips decide from what is already held and take
        // effect within the call.
        QVERIFY(waitTask(ContentWarningService::getWarnings(std::nullopt, "Star Wars", 0)));
        QVERIFY(waitTask(ContentWarningService::getWarnings(QStringLiteral("tt0088247"), "Starship", 0)));
        // The title passed here is Stargate, but no metadata answer ever tied this id to it, so
        // the rating must not reach the hit.
        QVERIFY(waitTask(ContentWarningService::getWarnings(QStringLiteral("tt0111282"), "Stargate", 0)));
        SearchScreenState& s = open();
        const int all = search(s, "star").size();
        // Makes sure that Stargate was found at all; otherwise its presence after filtering could
        // not be told from a changed search.
        QVERIFY(::titles(s.results()).contains("Stargate"));
        s.toggleContentFilter("Violence");
        // Star Wars goes by its title and Starship by its id: eight hits become six.
        QCOMPARE(s.visibleResults().size(), all - 2);
        QVERIFY(!::titles(s.visibleResults()).contains("Star Wars"));
        QVERIFY(!::titles(s.visibleResults()).contains("Starship"));
        QVERIFY(::titles(s.visibleResults()).contains("Stargate"));
        QCOMPARE(s.results().size(), all); // a chip refilters, it does not search again
        s.toggleContentFilter("Nudity");
        // Chips add up, but no rating here speaks of nudity, so the count stays.
        QCOMPARE(s.visibleResults().size(), all - 2);
        s.toggleContentFilter("Violence");
        // Switching Violence off brings both hits back from the kept results, while Nudity stays
        // on and hides nothing.
        QCOMPARE(s.visibleResults().size(), all);
        QCOMPARE(s.hiddenCategoryList(), QStringList{"Nudity"});
    }

    void chipRules_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("hides");
        QTest::newRow("violence") << "Violence"
                                  << ""
                                  << "Violence" << true;
        // The category alone says nothing here; the chip has to find "alcohol" in the description.
        QTest::newRow("alcohol is substance use") << "Other"
                                                  << "drinks alcohol"
                                                  << "Substance Use" << true;
        QTest::newRow("drugs are substance use") << "Addiction"
                                                 << ""
                                                 << "Substance Use" << true;
        QTest::newRow("violence is not abuse") << "Violence"
                                               << ""
                                               << "Abuse" << false;
        // A chip name without a rule hides nothing, even when the rating is a violent one.
        QTest::newRow("unknown chip") << "Violence"
                                      << ""
                                      << "Gore" << false;
    }
    void chipRules()
    {
        QFETCH(QString, category);
        QFETCH(QString, description);
        QFETCH(QString, chip);
        QFETCH(bool, hides);
        // The helper's votes stay as they are, so the answer depends on the row's category,
        // description and chip alone.
        ContentRating r = violentRating("x");
        r.warnings.first().category = category;
        r.warnings.first().description = description;
        QCOMPARE(search_filter::hides(r, chip), hides);
    }
};

QTEST_GUILESS_MAIN(TestSearchPipeline)
#include "tst_search_pipeline.moc"
