/*
 * Runs ImdbService against a fake enrichment server and checks what goes out over HTTP, what comes
 * back as ImdbInfo, and what stays in memory between calls. The helpers block on the service's
 * coroutines, so a test reads as a plain sequence of calls. Request counts on the fake do much of
 * the proving: a count that stays put after a repeated call means the answer came from memory. The
 * service keeps its answers and its language until it is reset or reloaded, so a test that changes
 * preferences calls reloadConfiguration() before it expects a new result.
 */
#include "base/app_log.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "models/title_grouper.h"
#include "services/enrichment/enrichment_endpoint.h"
#include "services/enrichment/imdb_service.h"

#include "fake_enrichment_server.h"
#include "test_home.h"

#include <QElapsedTimer>
#include <QtTest>

using Fault = FakeEnrichmentServer::Fault;

namespace {

// Answers in the service's shape: a film with everything, an ended series. Their URLs write "\/"
// (valid JSON): moc takes a "//" inside a raw string for a comment.
const QByteArray kHeat = R"({"media_type":"movie","tmdb_id":949,"imdb_id":"tt0113277","title":"Heat",
  "language":"en-US","release_date":"1995-12-15","runtime_minutes":170,"rating":8.3,"vote_count":2345678,
  "certification":"R","director":"Michael Mann","genres":["Crime","","Drama"],"poster_url":"http:\/\/img\/heat.jpg",
  "overview":"A group of professional bank robbers.","cast":[{"name":"Al Pacino","character":"Vincent Hanna"},
  {"name":"","character":"Nobody"},"not a member",{"name":"Robert De Niro","character":"Neil McCauley",
  "profile_url":"http:\/\/img\/rdn.jpg"},{"name":"Val Kilmer"}]})";
// Several values here sit on edges that displayTexts and readsAnswers rely on: half a minute of
// runtime, a whole-number rating, a vote count one short of a million, a lower-case certification,
// and no imdb_id or overview.
const QByteArray kGot = R"({"media_type":"tv","tmdb_id":1399,"title":"Game of Thrones","release_date":"2011-04-17",
  "end_date":"2019-05-19","status":"Ended","runtime_minutes":0.5,"rating":9,"vote_count":999999,"certification":"tv-ma"})";

// waitFor runs an event loop until the task ends, so network replies are handled while the caller
// blocks. An empty result can mean a miss, a failure or a request that was not sent; tests tell
// these apart by the request count.
std::optional<ImdbInfo> search(const QString& title, const QString& type, const QString& tmdb = {},
                               const QString& imdb = {}, int yearHint = 0)
{
    return QCoro::waitFor(ImdbService::search(title, type, tmdb, imdb, yearHint));
}

QStringList person(const QString& name) { return QCoro::waitFor(ImdbService::personTitles(name)); }

// Full encoding keeps %2B and %26 visible in the compared text; a decoded form could not tell a
// "+" or "&" in a title from query syntax. The text also keeps the parameters in order, so the
// comparisons fix that order too.
QString queryText(const QUrlQuery& q) { return q.toString(QUrl::FullyEncoded); }

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just each test function, so a row
// starts with an empty request log and nothing remembered from the row before.
class TestImdbService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<FakeEnrichmentServer> service_;

private Q_SLOTS:
    // The language is written before the first search because the service memoises it at first
    // use. "en_us" is deliberately not in the sent form: the expected queries carry it normalised
    // as en-US.
    void init()
    {
        home_ = std::make_unique<TestHome>();
        ImdbService::resetForTests();
        service_ = std::make_unique<FakeEnrichmentServer>();
        service_->install();
        Preferences::setString(pref::kMetadataLanguage, QStringLiteral("en_us"));
        service_->addTitle(kHeat);
        service_->addTitle(kGot);
    }
    // Undoes init() with the fake going before the home. Qt Test calls this after a failed check
    // as well, so the service's static state does not leak into the next row.
    void cleanup()
    {
        service_.reset();
        home_.reset();
        ImdbService::resetForTests();
    }

    void cleansTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clean");
        QTest::newRow("provider prefix") << "|EN| The Matrix"
                                         << "The Matrix";
        QTest::newRow("stars and tags") << "★ Dune MULTI FHD"
                                        << "Dune";
        // Nothing but tags leaves an empty title. The row of the same name in sendsQueries builds
        // on this: with no title and no id there is nothing to ask for.
        QTest::newRow("tags only") << "|FR| ★ MULTI FHD"
                                   << "";
        QTest::newRow("tag inside a word stays") << "Revolution VF"
                                                 << "Revolution";
        QTest::newRow("sub suffix") << "Amelie_msub"
                                    << "Amelie";
        // The language code in parentheses goes but the year in parentheses stays: cleaning does
        // not remove years. Cutting "(1995)" from the title is a separate step of search(),
        // checked by "trailing year cut".
        QTest::newRow("code in parentheses") << "Heat (EN) (1995)"
                                             << "Heat (1995)";
        QTest::newRow("dash prefix") << "FR - Le Dîner de cons"
                                     << "Le Dîner de cons";
        // The cut runs from the episode marker to the end, so the episode's own name goes too and
        // the series title is left.
        QTest::newRow("episode suffix") << "Dark - S01E02 - Secrets"
                                        << "Dark";
        QTest::newRow("blanks") << "  Blade   Runner  "
                                << "Blade Runner";
    }
    void cleansTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, clean);
        QCOMPARE(ImdbService::cleanForSearch(title), clean);
    }

    // parseYear returns an optional; the test folds an absent year to 0, which is no valid year
    // here. A year counts when it stands in parentheses or after a dash or full stop.
    void parsesYears_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year"); // 0: none
        QTest::newRow("parentheses") << "Joker (2019)" << 2019;
        QTest::newRow("dash, then a tag") << "Sicario - 2015 - 4K" << 2015;
        QTest::newRow("en dash") << "Alien \u2013 1979" << 1979;
        QTest::newRow("full stop") << "Amelie.2001.1080p" << 2001;
        // Both 1986 and 2022 follow a dash and are in range, so the later one wins.
        QTest::newRow("last after a mark") << "Top Gun - 1986 - 2022" << 2022;
        QTest::newRow("bare year") << "Joker 2019" << 0;
        // A candidate out of range does not end the search: 1850 is passed over and 1927 after the
        // dash is taken.
        QTest::newRow("out of range in parentheses") << "Metropolis (1850) - 1927" << 1927;
        // The digits must end after four; 20191 is not read as 2019 with a digit left over.
        QTest::newRow("five digits") << "Test - 20191" << 0;
        QTest::newRow("none") << "Heat" << 0;
    }
    void parsesYears()
    {
        QFETCH(QString, title);
        QFETCH(int, year);
        QCOMPARE(title_grouper::parseYear(title).value_or(0), year);
    }

    // What each call shape sends; "-" means no request at all.
    void sendsQueries_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("tmdb");
        QTest::addColumn<QString>("imdb");
        QTest::addColumn<int>("yearHint");
        QTest::addColumn<QString>("query");
        QTest::newRow("trailing year cut") << "Heat (1995)"
                                           << "movie"
                                           << ""
                                           << "" << 0 << "type=movie&title=Heat&year=1995&language=en-US";
        QTest::newRow("year hint, title kept") << "Heat"
                                               << "movie"
                                               << ""
                                               << "" << 1995 << "type=movie&title=Heat&year=1995&language=en-US";
        // A hint of 1800 is out of range and counts as no hint. The year then comes from the
        // title, although parseYear finds none in such a bare form ("Joker 2019" above gives 0),
        // so search() also accepts a bare year at the end.
        QTest::newRow("low hint ignored") << "Heat 1995"
                                          << "movie"
                                          << ""
                                          << "" << 1800 << "type=movie&title=Heat&year=1995&language=en-US";
        // The title's year is cut even when it is not used: "Heat - 1996" is sent as Heat, with
        // 1995 from the hint.
        QTest::newRow("hint beats the title's year") << "Heat - 1996"
                                                     << "movie"
                                                     << ""
                                                     << "" << 1995 << "type=movie&title=Heat&year=1995&language=en-US";
        QTest::newRow("tmdb id") << "Game of Thrones"
                                 << "tv"
                                 << "1399"
                                 << "" << 0 << "type=tv&title=Game%20of%20Thrones&tmdb_id=1399&language=en-US";
        // An id is enough for a request without a title, and an empty type is sent as multi.
        QTest::newRow("imdb id alone, multi") << ""
                                              << ""
                                              << ""
                                              << "tt0113277" << 0 << "type=multi&imdb_id=tt0113277&language=en-US";
        // Unusable arguments are dropped one by one rather than failing the call: "film" is no
        // known type and becomes multi, "94x" is not a number, and "nm123" lacks the tt prefix.
        // The title alone still makes a request.
        QTest::newRow("bad ids dropped") << "Heat"
                                         << "film"
                                         << "94x"
                                         << "nm123" << 0 << "type=multi&title=Heat&language=en-US";
        // A raw "&" would end the title parameter early, and a raw "+" is commonly read as a space
        // by servers, so both must go out as percent escapes.
        QTest::newRow("plus and ampersand encoded")
            << "Romeo + Juliet & Co"
            << "movie"
            << ""
            << "" << 0 << "type=movie&title=Romeo%20%2B%20Juliet%20%26%20Co&language=en-US";
        QTest::newRow("tags only") << "|FR| ★ MULTI FHD"
                                   << "movie"
                                   << ""
                                   << "" << 0 << "-";
        QTest::newRow("bad ids only") << ""
                                      << "movie"
                                      << "abc"
                                      << "12" << 0 << "-";
    }
    // The result of search() is ignored, since some rows match no title on the fake; only the
    // recorded request matters. Checking for exactly one request also rules out a retry or a
    // second look-up.
    void sendsQueries()
    {
        QFETCH(QString, title);
        QFETCH(QString, type);
        QFETCH(QString, tmdb);
        QFETCH(QString, imdb);
        QFETCH(int, yearHint);
        QFETCH(QString, query);
        search(title, type, tmdb, imdb, yearHint);
        const QList<QUrlQuery> asked = service_->queries(QStringLiteral("/v1/enrich"));
        if (query == QLatin1String("-")) {
            QCOMPARE(asked.size(), 0);
            return;
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(queryText(asked.first()), query);
        const auto& req = service_->http().requests().first();
        QCOMPARE(req.header("accept"), QByteArray("application/json"));
        QCOMPARE(req.method, QByteArray("GET"));
    }

    // Checks the mapping from JSON to ImdbInfo, including entries that are dropped singly: the
    // empty genre between Crime and Drama disappears without spoiling the rest of the answer.
    void readsAnswers()
    {
        const std::optional<ImdbInfo> heat = search(QStringLiteral("Heat (1995)"), QStringLiteral("movie"));
        QVERIFY(heat);
        QCOMPARE(heat->imdbId, QStringLiteral("tt0113277"));
        QCOMPARE(heat->tmdbId, 949);
        QCOMPARE(heat->titleType, QStringLiteral("movie"));
        QCOMPARE(heat->title, QStringLiteral("Heat"));
        QCOMPARE(heat->language, QStringLiteral("en-US"));
        QCOMPARE(heat->posterUrl.value_or(QString()), QStringLiteral("http://img/heat.jpg"));
        QCOMPARE(heat->genres, (QStringList{QStringLiteral("Crime"), QStringLiteral("Drama")}));
        QCOMPARE(heat->cast.size(), 3); // the nameless member and the non-object dropped
        QCOMPARE(heat->cast[1].profileUrl, QStringLiteral("http://img/rdn.jpg"));
        QCOMPARE(heat->endYear, 0);

        const std::optional<ImdbInfo> got =
            search(QStringLiteral("Game of Thrones"), QStringLiteral("tv"), QStringLiteral("1399"));
        QVERIFY(got);
        // Without an imdb_id the service builds an id from the type and the TMDB number. getById()
        // accepts the same form, so such a title can be looked up again later.
        QCOMPARE(got->imdbId, QStringLiteral("tmdb:t:1399"));
        QCOMPARE(got->titleType, QStringLiteral("tvSeries"));
        // A missing overview stays an absent optional, distinct from an empty text.
        QVERIFY(!got->overview);
    }

    // The display texts over answers as the service sends them.
    void displayTexts_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("votes");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("cast");
        // 170 minutes are 2 x 60 + 50, giving "2h 50m"; 2345678 votes divided by a million and
        // rounded to one decimal give "2.3M".
        QTest::newRow("film") << kHeat << "8.3"
                              << "1995"
                              << "2h 50m"
                              << "2.3M"
                              << "#f44336"
                              << "Al Pacino (Vincent Hanna), Robert De Niro (Neil McCauley), Val Kilmer";
        // The unit is chosen before rounding: 999999 is below a million, so it is divided by 1000
        // and 999.999 rounds to "1000.0K". Half a minute truncates to 0 and shows as no runtime.
        QTest::newRow("ended series") << kGot << "9.0"
                                      << "2011-2019"
                                      << ""
                                      << "1000.0K"
                                      << "#f44336"
                                      << "";
        QTest::newRow("ended, no end date")
            << QByteArray(R"({"media_type":"tv","tmdb_id":5,"title":"X","release_date":"2008-01-20","status":"Canceled",
               "runtime_minutes":45,"vote_count":950,"certification":"TV-PG"})")
            << ""
            << "2008"
            << "45m"
            << "950"
            << "#ffc107"
            << "";
        // The end date is ignored while the status says the series is running, so the year is not
        // a range. Runtime is truncated, not rounded: 60.9 becomes 60 and "1h 0m", where rounding
        // would give "1h 1m".
        QTest::newRow("running series")
            << QByteArray(
                   R"({"media_type":"tv","tmdb_id":6,"title":"X","release_date":"2020-01-01","end_date":"2024-01-01",
               "status":"Returning Series","runtime_minutes":60.9,"vote_count":12345,"certification":"TV-14"})")
            << ""
            << "2020"
            << "1h 0m"
            << "12.3K"
            << "#ff9800"
            << "";
        // A tmdb_id is enough for an answer to be accepted, even without a title. A release date
        // too short to hold a year gives year 0, which is shown as "0" and not as empty text.
        QTest::newRow("bare minimum") << QByteArray(R"({"tmdb_id":7,"release_date":"19"})") << ""
                                      << "0"
                                      << ""
                                      << "0"
                                      << "#9e9e9e"
                                      << "";
        // The summary stops after eight names, so "I" is left out. The character follows in
        // parentheses only where the answer has one.
        QTest::newRow("nine cast members")
            << QByteArray(
                   R"({"tmdb_id":8,"certification":"g","cast":[{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"},
               {"name":"E"},{"name":"F"},{"name":"G"},{"name":"H","character":"h"},{"name":"I"}]})")
            << ""
            << "0"
            << ""
            << "0"
            << "#4caf50"
            << "A, B, C, D, E, F, G, H (h)";
    }
    void displayTexts()
    {
        QFETCH(QByteArray, answer);
        service_->setFault(QStringLiteral("/v1/enrich"), Fault::none);
        // This fixed reply stands in for the title look-up, so the search text "Any" does not have
        // to match a title.
        service_->http().route(QStringLiteral("/v1/enrich"), LoopbackServer::Reply::json(answer));
        const std::optional<ImdbInfo> info = search(QStringLiteral("Any"), QStringLiteral("multi"));
        QVERIFY(info);
        QTEST(info->ratingStr(), "rating");
        QTEST(info->yearStr(), "year");
        QTEST(info->runtimeStr(), "runtime");
        QTEST(info->votesStr(), "votes");
        QTEST(info->certColor().name(), "cert");
        QTEST(info->castSummary(), "cast");
    }

    // Values are copied and written out level by level: an answer nested past the limit is refused.
    void answersNestedPastTheLimit()
    {
        // The object around the brackets adds a level, so 1101 levels are refused and, below, 901
        // are accepted; the limit is pinned only to that span. The accepted answer has an array as
        // its title, which shows that a wrong type there does not reject the whole answer.
        const QByteArray deep = QByteArray(1100, '[') + QByteArray(1100, ']');
        QVERIFY(!ImdbService::readTitle("{\"tmdb_id\":1,\"title\":" + deep + "}"));
        QVERIFY(!ImdbService::readFilmography("{\"credits\":[{\"title\":" + deep + "}]}"));
        const QByteArray shallow = QByteArray(900, '[') + QByteArray(900, ']');
        QVERIFY(ImdbService::readTitle("{\"tmdb_id\":1,\"title\":" + shallow + "}"));
    }

    // The running count separates memory from network: 1 after both spellings of Heat, 2 after the
    // repeated miss, 3 after the series and its look-up by id. The 4 after reloadConfiguration()
    // shows that a remembered miss is dropped there.
    void rememberedAnswersAndMisses()
    {
        QVERIFY(search(QStringLiteral("Heat (1995)"), QStringLiteral("movie")));
        QVERIFY(search(QStringLiteral("heat - 1995"), QStringLiteral("movie"))); // the same key
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 1);

        // A 404 is a lasting miss; the series answer is kept under its id as well.
        QVERIFY(!search(QStringLiteral("Nothing Like It"), QStringLiteral("movie")));
        QVERIFY(!search(QStringLiteral("Nothing Like It"), QStringLiteral("movie")));
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 2);
        QVERIFY(search(QStringLiteral("Game of Thrones"), QStringLiteral("tv"), QStringLiteral("1399")));
        QCOMPARE(QCoro::waitFor(ImdbService::getById(QStringLiteral("tmdb:t:1399")))->tmdbId, 1399);
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 3);

        ImdbService::reloadConfiguration();
        QVERIFY(!search(QStringLiteral("Nothing Like It"), QStringLiteral("movie")));
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 4);
    }

    void getsById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("query"); // "-": no request
        QTest::addColumn<int>("tmdb"); // 0: absent
        // An imdb id does not tell film from series, so the type is multi. In the tmdb forms
        // below, the letter decides: m sends movie, t sends tv.
        QTest::newRow("imdb id") << "tt0113277"
                                 << "type=multi&imdb_id=tt0113277&language=en-US" << 949;
        QTest::newRow("tmdb movie") << "tmdb:m:949"
                                    << "type=movie&tmdb_id=949&language=en-US" << 949;
        QTest::newRow("tmdb series") << "tmdb:t:1399"
                                     << "type=tv&tmdb_id=1399&language=en-US" << 1399;
        QTest::newRow("unknown form") << "nm0000199"
                                      << "-" << 0;
        QTest::newRow("tmdb wrong letter") << "tmdb:x:949"
                                           << "-" << 0;
    }
    // The id is asked for twice but at most one request may appear, so the second answer has to
    // come from memory. An absent result becomes a default ImdbInfo, whose tmdbId is 0, so one
    // comparison covers found and not found.
    void getsById()
    {
        QFETCH(QString, id);
        QFETCH(QString, query);
        QFETCH(int, tmdb);
        QCOMPARE(QCoro::waitFor(ImdbService::getById(id)).value_or(ImdbInfo{}).tmdbId, tmdb);
        QCOMPARE(QCoro::waitFor(ImdbService::getById(id)).value_or(ImdbInfo{}).tmdbId, tmdb); // from memory
        const QList<QUrlQuery> asked = service_->queries(QStringLiteral("/v1/enrich"));
        QCOMPARE(asked.size(), query == QLatin1String("-") ? 0 : 1);
        if (!asked.isEmpty())
            QCOMPARE(queryText(asked.first()), query);
    }

    // A one-letter name sends nothing. Otherwise the name is trimmed before sending and matched
    // without regard to case in memory. Empty titles are dropped but duplicates stay, so three
    // credits become two. The final count is 1 for Al Pacino plus 2 for the unknown name asked
    // twice.
    void filmographies()
    {
        service_->addPerson(QStringLiteral("Al Pacino"),
                            {QStringLiteral("Heat"), QStringLiteral(""), QStringLiteral("Heat")});
        QCOMPARE(person(QStringLiteral("A")), QStringList{});
        QCOMPARE(service_->count(QStringLiteral("/v1/person")), 0);
        QCOMPARE(person(QStringLiteral("  Al Pacino ")), (QStringList{QStringLiteral("Heat"), QStringLiteral("Heat")}));
        QCOMPARE(queryText(service_->queries(QStringLiteral("/v1/person")).first()),
                 QStringLiteral("name=Al%20Pacino&language=en-US"));
        QCOMPARE(person(QStringLiteral("al pacino")).size(), 2);
        QCOMPARE(service_->count(QStringLiteral("/v1/person")), 1);
        // An unknown person is not remembered.
        QCOMPARE(person(QStringLiteral("Nobody Known")), QStringList{});
        QCOMPARE(person(QStringLiteral("Nobody Known")), QStringList{});
        QCOMPARE(service_->count(QStringLiteral("/v1/person")), 3);
    }

    void languages_data()
    {
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("language");
        QTest::newRow("underscore") << "de_de"
                                    << "de-DE";
        QTest::newRow("upper case") << "FR"
                                    << "fr";
        QTest::newRow("padded") << " pt-br "
                                << "pt-BR";
        // Only a two-letter language with an optional region gets through in these rows; a tag
        // with a script part, like a three-letter code, falls back to en-US as a whole rather than
        // being shortened to zh.
        QTest::newRow("script") << "zh-Hans-CN"
                                << "en-US";
        QTest::newRow("three letters") << "fil"
                                       << "en-US";
    }
    void languages()
    {
        QFETCH(QString, pref);
        Preferences::setString(pref::kMetadataLanguage, pref);
        ImdbService::reloadConfiguration();
        QTEST(ImdbService::metadataLanguage(), "language");
        // There is no reloadConfiguration() after this write, so the earlier language must still
        // be returned. Code that changes the preference has to reload before the new value takes
        // effect.
        Preferences::setString(pref::kMetadataLanguage, QStringLiteral("it"));
        QTEST(ImdbService::metadataLanguage(), "language"); // memoised
    }

    // Every fault of the service ends absent (or empty), nothing is kept, nothing is logged.
    void faultsGiveNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("500") << int(Fault::serverError);
        QTest::newRow("invalid UTF-8") << int(Fault::invalidUtf8);
        QTest::newRow("wrong types") << int(Fault::wrongTypes);
        QTest::newRow("not an object") << int(Fault::notObject);
        QTest::newRow("stall") << int(Fault::stall);
        QTest::newRow("drip") << int(Fault::drip);
        QTest::newRow("answer past the size cap") << int(Fault::oversize);
    }
    // The second half repeats the same look-ups with the fault cleared: had a failure been
    // remembered as a miss, they would still come back empty.
    void faultsGiveNothing()
    {
        QFETCH(int, fault);
        service_->addPerson(QStringLiteral("Al Pacino"), {QStringLiteral("Heat")});
        service_->setFault(QStringLiteral("*"), Fault(fault));
        service_->setDripDelayMs(500); // even the shortest answer outlasts the limit
        const qsizetype logLines = AppLog::lines().size();
        QElapsedTimer clock;
        clock.start();
        // Both at once: a stalled or dripping answer costs one wall-clock limit, not two.
        auto both = []() -> QCoro::Task<std::pair<std::optional<ImdbInfo>, QStringList>> {
            // QCoro tasks start running when called, so both requests are under way before the
            // first co_await. Awaiting each call where it is made would run them in turn, and two
            // limits of 10 s would break the 14 s bound below.
            auto meta = ImdbService::search(QStringLiteral("Heat"), QStringLiteral("movie"), QString());
            auto credits = ImdbService::personTitles(QStringLiteral("Al Pacino"));
            std::optional<ImdbInfo> m = co_await std::move(meta);
            QStringList c = co_await std::move(credits);
            co_return std::pair{std::move(m), std::move(c)};
        };
        const auto [meta, credits] = QCoro::waitFor(both());
        QVERIFY(!meta);
        QVERIFY(credits.isEmpty());
        QVERIFY2(clock.elapsed() < 14000, "the 10 s limit is wall-clock");
        QCOMPARE(AppLog::lines().size(), logLines);

        service_->setFault(QStringLiteral("*"), Fault::none);
        QVERIFY(search(QStringLiteral("Heat"), QStringLiteral("movie")));
        QCOMPARE(person(QStringLiteral("Al Pacino")), QStringList{QStringLiteral("Heat")});
    }

    // The override, then the preference, then the built-in default; empty everywhere: no request.
    void baseAddressOrder()
    {
        FakeEnrichmentServer other;
        other.addTitle(kHeat);
        // The built-in default now points at the other server, yet the first search still reaches
        // service_, because the preference ranks above it. The trailing "/" is there for the path
        // check in the next step.
        enrichment_endpoint::setBuiltInDefaultForTests(other.baseUrl() + QStringLiteral("/"));
        QVERIFY(search(QStringLiteral("Heat"), QStringLiteral("movie")));
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 1);

        // Without a reload before each step, the remembered Heat answer would satisfy the search,
        // and the counts would say nothing about which address was used.
        ImdbService::reloadConfiguration();
        Preferences::remove(pref::kEnrichmentUrl);
        QVERIFY(search(QStringLiteral("Heat"), QStringLiteral("movie")));
        QCOMPARE(other.count(QStringLiteral("/v1/enrich")), 1); // one "/" dropped before the path

        ImdbService::reloadConfiguration();
        // Override and preference name different servers here, so the count on service_ rising to
        // 2 shows that the override wins.
        enrichment_endpoint::setBuildOverrideForTests(service_->baseUrl());
        Preferences::setString(pref::kEnrichmentUrl, other.baseUrl());
        QVERIFY(search(QStringLiteral("Heat"), QStringLiteral("movie")));
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")), 2);

        ImdbService::reloadConfiguration();
        enrichment_endpoint::setBuildOverrideForTests(QString());
        enrichment_endpoint::setBuiltInDefaultForTests(QString());
        Preferences::remove(pref::kEnrichmentUrl);
        QVERIFY(!search(QStringLiteral("Heat"), QStringLiteral("movie")));
        QCOMPARE(person(QStringLiteral("Al Pacino")), QStringList{});
        // The sum is 2 requests on service_ and 1 on the other server from the steps above; the
        // last search, with no address left, added none.
        QCOMPARE(service_->count(QStringLiteral("/v1/enrich")) + other.count(QStringLiteral("/v1/enrich")), 3);
    }
};

// A core application is enough: waitFor needs an event loop, and the QColor used for
// certifications works without a GUI. The class is declared in a source file, so the moc output
// has to be included below for its slots to be found.
QTEST_GUILESS_MAIN(TestImdbService)
#include "tst_imdb_service.moc"
