// The TMDB source against a fake TMDB on loopback: every answer field and its kind, certification
// by region, find by IMDb id, credentials, failures, the rate limit and the deadline.
#include "fake_tmdb.h"
#include "off_thread.h"
#include "service_harness.h"

#include "upstream/tmdb_reader.h"
#include "upstream/tmdb_source.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

using namespace std::chrono_literals;
using enrich::Json;
using enrich::Outcome;
using enrich::Part;
using enrich::TitleQuery;
using enrich::upstream::TmdbSettings;
using enrich::upstream::TmdbSource;

Q_DECLARE_METATYPE(enrich::Outcome)

namespace {

// A deadline is a fixed point in time, counted from this call. Tests call it inside the off-thread
// lambda, so the time to start the thread is not taken from the lookup.
enrich::Deadline in(std::chrono::milliseconds ms) { return enrich::SteadyClock::now() + ms; }

// The kinds the app's answer reader needs: a wrong one fails the whole answer there.
QString kindsFault(const Json& f)
{
    // A missing key is fine, but a present one must have the right kind, and null counts as wrong:
    // {"status": null} gives "status is not text". The source must therefore leave out what it
    // does not know.
    for (const char* key : {"media_type", "imdb_id", "title", "release_date", "status", "end_date", "overview",
                            "poster_url", "certification", "director", "language"})
        if (f.contains(key) && !f[key].is_string())
            return QStringLiteral("%1 is not text").arg(key);
    // A whole number stored as floating point, such as 118.0, fails here too.
    for (const char* key : {"tmdb_id", "runtime_minutes", "vote_count"})
        if (f.contains(key) && !f[key].is_number_integer())
            return QStringLiteral("%1 is not an integer").arg(key);
    if (f.contains("rating") && !f["rating"].is_number())
        return QStringLiteral("rating is not a number");
    // An absent list reads as an empty one. This check comes first because the loops below take
    // both for arrays.
    if (!f.value("genres", Json::array()).is_array() || !f.value("cast", Json::array()).is_array())
        return QStringLiteral("genres or cast is not a list");
    for (const Json& g : f.value("genres", Json::array()))
        if (!g.is_string() || g.get<std::string>().empty())
            return QStringLiteral("a genre is not a non-empty text");
    // Poster and profile addresses are gathered so that one loop can apply the same rule to both.
    std::vector<std::string> urls;
    if (f.contains("poster_url"))
        urls.push_back(f["poster_url"]);
    for (const Json& m : f.value("cast", Json::array())) {
        // The order of the tests matters: value() throws on anything but an object, and the name
        // may be read as text only once it is known to be text. An absent name reads as null and
        // is a fault.
        if (!m.is_object() || !m.value("name", Json()).is_string() || m["name"].get<std::string>().empty())
            return QStringLiteral("a cast member has no name");
        // A character may be absent, since the default is itself text; one that is present must be
        // text.
        if (!m.value("character", Json("")).is_string())
            return QStringLiteral("a character is not text");
        if (m.contains("profile_url"))
            urls.push_back(m["profile_url"]);
    }
    for (const std::string& u : urls)
        if (!u.starts_with("https://") && !u.starts_with("http://"))
            return QStringLiteral("image address %1 is not absolute").arg(QString::fromStdString(u));
    // Unlike the fields above, media_type is required: when absent it reads as "" and fails.
    if (f.value("media_type", "") != "tv" && f.value("media_type", "") != "movie")
        return QStringLiteral("media_type is neither tv nor movie");
    // An empty string means that no fault was found.
    return {};
}

// Callers give size and file name without a leading slash, as in "w185/mara.jpg", because the base
// already ends in one.
std::string image(const char* sizeAndPath) { return std::string(FakeTmdb::kImageBase) + sizeAndPath; }

} // namespace

// These tests run TmdbSource inside the test process, with no service and no cache in between, so
// the fake's counters show exactly what the source sent. The fake answers from this thread's event
// loop while lookup() and person() block, which is why each such call goes through offThread().
// Most cases are rows of a _data function, each run with its own fake and its own source.
class TestTmdbSource : public QObject {
    Q_OBJECT

    TmdbSettings settingsFor(const FakeTmdb& tmdb) const
    {
        // The image base stays empty, so the source has to ask /configuration unless a test sets
        // one. The token text is repeated in titleFields() and failures(), and must be changed
        // there as well.
        TmdbSettings s;
        s.baseUrl = tmdb.baseUrl().toStdString();
        s.token = "test-token";
        return s;
    }

private Q_SLOTS:
    void titleFields_data();
    void titleFields();
    void notFound_data();
    void notFound();
    void failures_data();
    void failures();
    void tooManyRequestsWaitsOnce();
    void credentials_data();
    void credentials();
    void imageBase();
    void appendedParts();
    void person_data();
    void person();
    void rateLimit();
    void rateLimitRespectsDeadline();
    void deadline();
    void regions_data();
    void regions();
    void imagePaths_data();
    void imagePaths();
};

void TestTmdbSource::titleFields_data()
{
    // An empty text or a 0 means that this part of the query is not given.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("year");
    QTest::addColumn<qlonglong>("tmdbId");
    QTest::addColumn<QString>("imdbId");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("expected");

    // The expected object is a subset: keys it does not name are not compared, which lets later
    // rows name only what they are about. A null here stands for a field that must be absent, as
    // kindsFault() already rejects a null "status" in the answer.
    const Json movie = {
        {"media_type", "movie"},
        {"tmdb_id", 1001},
        {"imdb_id", "tt0100101"},
        {"title", "Night Harbour"},
        {"release_date", "2004-05-14"},
        {"runtime_minutes", 118},
        {"overview", "A harbour pilot hides a witness."},
        {"poster_url", image("w500/night_harbour.jpg")},
        {"genres", {"Crime", "Drama"}},
        {"rating", 7.4},
        {"vote_count", 1234},
        {"certification", "R"},
        {"director", "Ida Brenner"},
        {"language", "en-US"},
        {"status", nullptr},
        {"end_date", nullptr},
        // by "order"; the member without a name is left out; no profile picture, no address
        {"cast",
         {{{"name", "Alex Morgan"}, {"character", "Pilot Dunn"}},
          {{"name", "Mara Quist"}, {"character", "Ines Hale"}, {"profile_url", image("w185/mara.jpg")}}}}};
    // The LL suffix is needed: the column is a qlonglong, and Qt checks the type of every value at
    // run time, so a plain int would stop the test.
    QTest::newRow("movie by TMDB id, every field") << "movie"
                                                   << "" << 0 << 1001LL << ""
                                                   << "en-US" << QByteArray::fromStdString(movie.dump());
    QTest::newRow("movie in French: French overview, French certification")
        << "movie"
        << "" << 0 << 1001LL << ""
        << "fr"
        << QByteArray(R"({"overview":"Un pilote du port cache un témoin.","certification":"12","language":"fr"})");

    // A series with two names under "director" gives them as one text joined by a comma, not as a
    // list.
    const Json series = {
        {"media_type", "tv"},
        {"tmdb_id", 2002},
        {"imdb_id", "tt0200202"},
        {"title", "Lantern Street"},
        {"release_date", "2011-09-20"},
        {"status", "Ended"},
        {"end_date", "2015-12-01"},
        // no episode run time: the last episode's
        {"runtime_minutes", 52},
        {"overview", "Night shifts on one street."},
        {"poster_url", image("w500/lantern.jpg")},
        {"genres", {"Crime", "Mystery"}},
        {"rating", 8.1},
        {"vote_count", 560},
        {"certification", "TV-14"},
        {"director", "Ruth Calder, Owen Pike"},
        {"language", "en-US"},
        {"cast", {{{"name", "Mara Quist"}, {"character", "Det. Lee"}, {"profile_url", image("w185/mara.jpg")}}}}};
    QTest::newRow("ended series by TMDB id, every field") << "tv"
                                                          << "" << 0 << 2002LL << ""
                                                          << "en-US" << QByteArray::fromStdString(series.dump());
    // The overview has no substitute in another language: without a German one it is absent, not
    // English.
    QTest::newRow("series in German: German rating, no translated overview")
        << "tv"
        << "" << 0 << 2002LL << ""
        << "de" << QByteArray(R"({"certification":"12","overview":null,"language":"de"})");
    // Certification does have a substitute. France has no rating for this series, so the US one,
    // TV-14, is used, while the overview is still the French one.
    QTest::newRow("series in French: no French rating, the US one")
        << "tv"
        << "" << 0 << 2002LL << ""
        << "fr-FR"
        << QByteArray(R"({"certification":"TV-14","overview":"Des nuits de garde dans une rue.","language":"fr-FR"})");
    // Without a type both kinds are tried. TMDB numbers films and series separately, so an id
    // alone does not tell which is meant.
    QTest::newRow("TMDB id without a type that only a series has")
        << ""
        << "" << 0 << 2002LL << ""
        << "en-US" << QByteArray(R"({"media_type":"tv","tmdb_id":2002})");

    // No type is given either; which kind of title it is comes from the find answer.
    QTest::newRow("movie found by IMDb id") << ""
                                            << "" << 0 << 0LL << "tt0100101"
                                            << "en-US" << QByteArray(R"({"media_type":"movie","tmdb_id":1001})");
    QTest::newRow("series found by IMDb id; its id from the external ids")
        << ""
        << "" << 0 << 0LL << "tt0200202"
        << "en-US" << QByteArray(R"({"media_type":"tv","tmdb_id":2002,"imdb_id":"tt0200202"})");

    // The IMDb id is tried before the title. The answer carries the id of the title that was
    // found, tt0100101, and not the tt9999999 that was asked for.
    QTest::newRow("an IMDb id TMDB does not hold falls back to the title")
        << "movie"
        << "Night Harbour" << 2004 << 0LL << "tt9999999"
        << "en-US" << QByteArray(R"({"tmdb_id":1001,"imdb_id":"tt0100101"})");
    // Two films bear this name, 1001 from 2004 and 1002 from 1961. With no year to decide, the
    // better known one, 1001, is taken.
    QTest::newRow("title without a year: the better known of two equal titles")
        << "movie"
        << "Night Harbour" << 0 << 0LL << ""
        << "en-US" << QByteArray(R"({"tmdb_id":1001})");
    // The year outweighs fame here: 1961 leads to 1002. This film has no poster and no
    // certification in any region that is tried, so both are absent.
    QTest::newRow("title with a year picks that year's, any case")
        << "movie"
        << "night HARBOUR" << 1961 << 0LL << ""
        << "en-US"
        << QByteArray(
               R"({"tmdb_id":1002,"poster_url":null,"certification":null,"director":"Carl Ostrow","overview":"The first telling of the harbour story."})");
    // Asked for 2000, released on 1999-12-31: a difference of one year, which is accepted. A vote
    // count of 0 is kept as a real value, while the rating beside it is left out.
    QTest::newRow("a year one off still matches; empty values stay out")
        << "movie"
        << "Tidewater" << 2000 << 0LL << ""
        << "en-US"
        << QByteArray(
               R"({"tmdb_id":1003,"imdb_id":"tt0100103","runtime_minutes":null,"rating":null,"vote_count":0,"certification":"PG","director":null,"release_date":"1999-12-31"})");
    // "Amelie" equals "Amélie" once accents are folded, and an equal title comes before
    // popularity. The answer still shows the accented form.
    QTest::newRow("accents folded: the equal title over a more popular other")
        << "movie"
        << "Amelie" << 2001 << 0LL << ""
        << "en-US" << QByteArray(R"({"tmdb_id":1005,"title":"Amélie"})");
    // The match is made on the original title, but the answer carries the title in the asked
    // language.
    QTest::newRow("original title matches") << "movie"
                                            << "Marée" << 0 << 0LL << ""
                                            << "en-US" << QByteArray(R"({"tmdb_id":1003,"title":"Tidewater"})");
    QTest::newRow("title without a type finds a series")
        << ""
        << "Lantern Street" << 2011 << 0LL << ""
        << "en-US" << QByteArray(R"({"media_type":"tv","tmdb_id":2002})");
}

void TestTmdbSource::titleFields()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(int, year);
    QFETCH(qlonglong, tmdbId);
    QFETCH(QString, imdbId);
    QFETCH(QString, language);
    QFETCH(QByteArray, expected);

    FakeTmdb tmdb;
    tmdb.requireToken("test-token");
    TmdbSource source(settingsFor(tmdb));
    // The order of the fields is that of the struct; swapping two texts would compile and ask for
    // something else.
    TitleQuery q{type.toStdString(), title.toStdString(), year, tmdbId, imdbId.toStdString(), language.toStdString()};
    const Part part = offThread([&] { return source.lookup(q, in(5s)); });
    QCOMPARE(part.outcome, Outcome::Found);
    // The kinds are checked over the whole answer, because the subset comparison below says
    // nothing of fields that the row does not name.
    const QString kinds = kindsFault(part.fields);
    QVERIFY2(kinds.isEmpty(), qPrintable(kinds + QStringLiteral(" in ") + QString::fromStdString(part.fields.dump())));
    const QString fault = enrich_test::subsetFault(Json::parse(expected.toStdString()), part.fields);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestTmdbSource::notFound_data()
{
    // There is no column for the year; the test passes 0 throughout.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qlonglong>("tmdbId");
    QTest::addColumn<QString>("imdbId");

    QTest::newRow("unknown TMDB id (404)") << "movie"
                                           << "" << 999LL << "";
    // With no type given, one 404 settles nothing: the other kind has to be asked as well before
    // it is a miss.
    QTest::newRow("unknown TMDB id, no type (404 twice)") << ""
                                                          << "" << 999LL << "";
    QTest::newRow("unknown IMDb id (empty find)") << ""
                                                  << "" << 0LL << "tt9999999";
    // TMDB knows this id, but as a series. The asked type is kept to, so the answer is a miss and
    // not a title of the wrong kind.
    QTest::newRow("IMDb id of a series asked as a movie") << "movie"
                                                          << "" << 0LL << "tt0200202";
    QTest::newRow("title nobody has (empty results)") << "movie"
                                                      << "No Such Film" << 0LL << "";
    QTest::newRow("a series' title asked as a movie") << "movie"
                                                      << "Lantern Street" << 0LL << "";
    // A query with neither ids nor title is a miss, not a failure.
    QTest::newRow("nothing to look up") << "movie"
                                        << "" << 0LL << "";
}

void TestTmdbSource::notFound()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(qlonglong, tmdbId);
    QFETCH(QString, imdbId);

    FakeTmdb tmdb;
    TmdbSource source(settingsFor(tmdb));
    TitleQuery q{type.toStdString(), title.toStdString(), 0, tmdbId, imdbId.toStdString(), "en-US"};
    const Part part = offThread([&] { return source.lookup(q, in(5s)); });
    // NotFound and Failed must stay apart: the service turns the first into a 404 and the second
    // into a 5xx that is not kept.
    QCOMPARE(part.outcome, Outcome::NotFound);
}

void TestTmdbSource::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("dropImageBase");
    QTest::addColumn<bool>("redirectForever");
    QTest::addColumn<QString>("baseUrl"); // "" : the fake's
    QTest::addColumn<int>("maxBody");     // 0: the default
    QTest::addColumn<QString>("reason");  // a piece of the error text

    // "failing" limits the failure to paths that contain it; left empty, it covers every path.
    QTest::newRow("500 on everything") << 500 << "" << false << false << "" << 0 << "HTTP 500";
    // The error names the path without its query string. That matters in the second pass of the
    // test, where the query holds the key.
    QTest::newRow("search answers, details 500")
        << 500 << "/movie/" << false << false << "" << 0 << "HTTP 500 on /movie/1001";
    QTest::newRow("429 without time to wait") << 429 << "/search/" << false << false << "" << 0 << "HTTP 429";
    QTest::newRow("401: the credential refused") << 401 << "" << false << false << "" << 0 << "HTTP 401";
    // A status of 0 makes the fake answer normally, so that the other switches of the row cause
    // the failure.
    QTest::newRow("configuration names no image base") << 0 << "" << true << false << "" << 0 << "image base";
    QTest::newRow("answer over the size cap") << 0 << "" << false << false << "" << 64 << "larger than 64 bytes";
    QTest::newRow("not an http address") << 0 << "" << false << false << "ftp://127.0.0.1/3" << 0 << "not an http";
    QTest::newRow("a redirect is not followed") << 0 << "" << false << true << "" << 0 << "HTTP 302";
    // Only the prefix is expected, as the text for a refused connection depends on the system.
    QTest::newRow("nothing listening") << 0 << "" << false << false << "http://127.0.0.1:1/3" << 0 << "tmdb:";
}

void TestTmdbSource::failures()
{
    QFETCH(int, status);
    QFETCH(QString, failing);
    QFETCH(bool, dropImageBase);
    QFETCH(bool, redirectForever);
    QFETCH(QString, baseUrl);
    QFETCH(int, maxBody);
    QFETCH(QString, reason);

    FakeTmdb tmdb;
    tmdb.failWith(status, failing);
    tmdb.dropImageBase(dropImageBase);
    tmdb.redirectForever(redirectForever);
    // Each row runs with both kinds of credential. The key travels in the address, so an error
    // text that quotes the address would show it; the token travels in a header.
    for (const bool keyInQuery : {false, true}) {
        TmdbSettings s = settingsFor(tmdb);
        if (keyInQuery) {
            // The token has to go, because it wins when both are set and the key would never be
            // sent.
            s.token.clear();
            s.apiKey = "0123456789abcdef";
        }
        if (!baseUrl.isEmpty())
            s.baseUrl = baseUrl.toStdString();
        if (maxBody > 0)
            s.maxBodyBytes = size_t(maxBody);
        // A new source for each pass, so that no image base or rate limit state carries over from
        // the first.
        TmdbSource source(s);
        // Retry-After is absent, so a 429 waits a second: the deadline leaves no room for it.
        const Part part = offThread([&] {
            return source.lookup({"movie", "Night Harbour", 0, 0, "", "en-US"}, in(900ms));
        });
        QCOMPARE(part.outcome, Outcome::Failed);
        // A failed part carries its reason in the field "error"; an answer without it would read
        // as "" and fail the next check.
        const std::string error = part.fields.value("error", "");
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        QVERIFY2(error.find("test-token") == std::string::npos && error.find("0123456789abcdef") == std::string::npos,
                 error.c_str());
    }
    if (redirectForever)
        QCOMPARE(tmdb.total(), 2); // once each way: the redirect is never followed
}

void TestTmdbSource::tooManyRequestsWaitsOnce()
{
    FakeTmdb tmdb;
    // The third argument limits the failure to one request, so the second try succeeds. The five
    // seconds leave room for the wait of one second that a 429 without Retry-After causes.
    tmdb.failWith(429, QStringLiteral("/search/"), 1);
    TmdbSource source(settingsFor(tmdb));
    const Part part = offThread([&] {
        return source.lookup({"movie", "Night Harbour", 2004, 0, "", "en-US"}, in(5s));
    });
    QCOMPARE(part.outcome, Outcome::Found);
    // One search was refused and one was repeated; a third would mean that the source goes on
    // asking after it has its answer.
    QCOMPARE(tmdb.count(QStringLiteral("/search/movie")), 2);
}

void TestTmdbSource::credentials_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expectHeader");
    QTest::addColumn<bool>("expectKeyParameter");

    QTest::newRow("token: a header, nothing in the query") << "tok-1"
                                                           << "" << true << false;
    QTest::newRow("key only: the api_key parameter") << ""
                                                     << "key-2" << false << true;
    QTest::newRow("both: the token wins, the key stays home") << "tok-1"
                                                              << "key-2" << true << false;
}

void TestTmdbSource::credentials()
{
    QFETCH(QString, token);
    QFETCH(QString, key);
    QFETCH(bool, expectHeader);
    QFETCH(bool, expectKeyParameter);

    FakeTmdb tmdb;
    // The fake is told to accept only the credential that should be used, so Found already proves
    // that it arrived in the right form.
    if (expectHeader)
        tmdb.requireToken(token.toUtf8());
    else
        tmdb.requireApiKey(key);
    TmdbSettings s = settingsFor(tmdb);
    // This replaces the token from settingsFor(), with an empty one in the row that has only a
    // key.
    s.token = token.toStdString();
    s.apiKey = key.toStdString();
    TmdbSource source(s);
    const Part part = offThread([&] {
        return source.lookup({"movie", "Night Harbour", 2004, 0, "", "en-US"}, in(5s));
    });
    QCOMPARE(part.outcome, Outcome::Found);
    // Without this check the loop would pass on an empty list and prove nothing.
    QVERIFY(!tmdb.http().requests().isEmpty());
    for (const LoopbackServer::Request& r : tmdb.http().requests()) {
        // Every request is looked at, /configuration included, and both places are checked each
        // time: the credential must be in its own place and absent from the other.
        QCOMPARE(!r.header("authorization").isEmpty(), expectHeader);
        QCOMPARE(r.query.hasQueryItem(QStringLiteral("api_key")), expectKeyParameter);
        QCOMPARE(r.header("accept"), QByteArray("application/json"));
    }
}

void TestTmdbSource::imageBase()
{
    FakeTmdb tmdb;
    {
        // Asked of /configuration once, then kept.
        TmdbSource source(settingsFor(tmdb));
        // Both lookups use the same source, since the image base is kept in that object.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(offThread([&] {
                         return source.lookup({"movie", "", 0, 1001, "", "en-US"}, in(5s));
                     }).outcome,
                     Outcome::Found);
        QCOMPARE(tmdb.count(QStringLiteral("/configuration")), 1);
    }
    // The counters start again here, so the 0 expected at the end is about the second source
    // alone.
    tmdb.clear();
    // A set base is used as it is, without asking; a missing "/" is added before the size.
    TmdbSettings s = settingsFor(tmdb);
    s.imageBaseUrl = "http://127.0.0.1:8099/pictures";
    TmdbSource source(s);
    const Part part = offThread([&] { return source.lookup({"movie", "", 0, 1001, "", "en-US"}, in(5s)); });
    // The address is the base, the added "/", the size "w500" and TMDB's path
    // "/night_harbour.jpg".
    QCOMPARE(part.fields.value("poster_url", ""), "http://127.0.0.1:8099/pictures/w500/night_harbour.jpg");
    QCOMPARE(tmdb.count(QStringLiteral("/configuration")), 0);
}

void TestTmdbSource::appendedParts()
{
    FakeTmdb tmdb;
    TmdbSource source(settingsFor(tmdb));
    for (const char* type : {"movie", "tv"})
        QCOMPARE(offThread([&] {
                     // The first letter picks an id that fits the type: 1001 for the film, 2002
                     // for the series.
                     return source.lookup({type, "", 0, type[0] == 'm' ? 1001 : 2002, "", "fr"}, in(5s));
                 }).outcome,
                 Outcome::Found);
    QStringList appended;
    // The list also holds requests such as /configuration; only the two detail requests count
    // here. The "/3" is part of the fake's base address.
    for (const LoopbackServer::Request& r : tmdb.http().requests())
        if (r.path == QLatin1String("/3/movie/1001") || r.path == QLatin1String("/3/tv/2002")) {
            QCOMPARE(r.query.queryItemValue(QStringLiteral("language")), QStringLiteral("fr"));
            // Full decoding turns an encoded comma back into ",", so the comparison does not
            // depend on how the query was written.
            appended << r.query.queryItemValue(QStringLiteral("append_to_response"), QUrl::FullyDecoded);
        }
    // Credits, certifications and ids come with the details in one request instead of four. Films
    // keep certifications under release_dates and series under content_ratings, so the lists
    // differ by type. They are compared as text, so their order counts.
    QCOMPARE(appended, (QStringList{QStringLiteral("credits,release_dates,external_ids"),
                                    QStringLiteral("credits,content_ratings,external_ids")}));
}

void TestTmdbSource::person_data()
{
    // The titles are the complete list of credits in their order, while "expected" is only a
    // subset of the fields.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("titles");

    // Two people share the name; the less popular one has more credits. Her talk-show guest spot
    // is not a title; a crew credit on a title she acts in is that title once.
    QTest::newRow("a shared name goes to the one with most credits")
        << "Alex Morgan" << QByteArray(R"({"tmdb_id":501,"name":"Alex Morgan","imdb_id":"nm0000501"})")
        << QStringList{"Night Harbour", "Lantern Street", "Short Crossing"};
    // The name is written in lower case, and person 503 must still be found.
    QTest::newRow("any case") << "mara quist"
                              << QByteArray::fromStdString(
                                     Json{{"tmdb_id", 503}, {"profile_url", image("w185/mara.jpg")}}.dump())
                              << QStringList{"Night Harbour", "Tidewater"};
}

void TestTmdbSource::person()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, titles);

    FakeTmdb tmdb;
    TmdbSource source(settingsFor(tmdb));
    // A person query holds only a name and a language.
    const Part part = offThread([&] { return source.person({name.toStdString(), "en-US"}, in(5s)); });
    QCOMPARE(part.outcome, Outcome::Found);
    const QString fault = enrich_test::subsetFault(Json::parse(expected.toStdString()), part.fields);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QStringList got;
    for (const Json& c : part.fields["credits"]) {
        QVERIFY(c["title"].is_string());
        QVERIFY(c["media_type"] == "movie" || c["media_type"] == "tv");
        got << QString::fromStdString(c["title"]);
    }
    // Comparing whole lists catches a doubled title, a guest spot that slipped in and a changed
    // order, all at once.
    QCOMPARE(got, titles);
    // Series credits carry "name" and "first_air_date" at TMDB; they read as any title's.
    for (const Json& c : part.fields["credits"])
        if (c["media_type"] == "tv") {
            // The only series in either list is Lantern Street, for Alex Morgan; the row for Mara
            // Quist has none, so nothing is checked here for it.
            QCOMPARE(c.value("title", ""), "Lantern Street");
            QCOMPARE(c.value("release_date", ""), "2011-09-20");
            QCOMPARE(c.value("poster_url", ""), image("w500/lantern.jpg"));
        }
}

void TestTmdbSource::rateLimit()
{
    FakeTmdb tmdb;
    TmdbSettings s = settingsFor(tmdb);
    // With the image base set, no /configuration request is made, so each lookup by id costs
    // exactly one request and the total can be compared exactly.
    s.imageBaseUrl = FakeTmdb::kImageBase;
    s.requestsPerSecond = 10;
    s.burst = 2;
    // All four threads share this one source, because the limit belongs to the source and not to a
    // thread. Twenty requests at 10 a second after a burst of 2 take about 18 / 10 = 1.8 seconds,
    // well within the 10 seconds each lookup has.
    TmdbSource source(s);
    constexpr int kThreads = 4, kEach = 5;
    const int found = offThread([&] {
        // The counter is atomic because all the threads add to it; each adds 1 for a found title
        // and 0 otherwise.
        std::atomic<int> ok = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i)
                    ok += source.lookup({"movie", "", 0, 1001, "", "en-US"}, in(10s)).outcome == Outcome::Found;
            });
        // The threads use the source and the counter by reference, so they must end before the
        // count is read and the lambda returns.
        for (std::thread& t : threads)
            t.join();
        return ok.load();
    });
    QCOMPARE(found, kThreads * kEach);
    // As many requests as lookups: none was dropped by the limit and none was sent twice.
    QCOMPARE(tmdb.total(), kThreads * kEach);
    // However the threads ran, no second of arrivals holds more than the rate and the burst (one
    // more for a slot that lands on a window's edge).
    const QList<qint64>& at = tmdb.requestsAt();
    int busiest = 0;
    // A window of 1000 ms is opened at each arrival in turn. That is enough to find the busiest
    // second, as any window can be moved forward to its first arrival without losing one.
    for (qsizetype i = 0; i < at.size(); ++i)
        busiest = std::max(busiest, int(std::count_if(at.begin(), at.end(),
                                                      [&](qint64 t) { return t >= at[i] && t < at[i] + 1000; })));
    // The bound is 10 for the rate, 2 for the burst and 1 for the edge: 13 in all.
    QVERIFY2(busiest <= 10 + 2 + 1, qPrintable(QStringLiteral("%1 requests within one second").arg(busiest)));
}

void TestTmdbSource::rateLimitRespectsDeadline()
{
    FakeTmdb tmdb;
    TmdbSettings s = settingsFor(tmdb);
    s.imageBaseUrl = FakeTmdb::kImageBase;
    // Half a request a second means one slot every two seconds. The burst of 1 lets the first
    // lookup through at once and leaves nothing for the second.
    s.requestsPerSecond = 0.5;
    s.burst = 1;
    TmdbSource source(s);
    QCOMPARE(offThread([&] {
                 return source.lookup({"movie", "", 0, 1001, "", "en-US"}, in(5s));
             }).outcome,
             Outcome::Found);
    // The next slot is two seconds away: past this deadline, so no request goes out.
    const Part part = offThread([&] { return source.lookup({"movie", "", 0, 1001, "", "en-US"}, in(300ms)); });
    // A slot that comes too late is a failure and not a miss, as TMDB was never asked about the
    // title.
    QCOMPARE(part.outcome, Outcome::Failed);
    QVERIFY(QString::fromStdString(part.fields.value("error", "")).contains(QLatin1String("rate limit")));
    // The one request is that of the first lookup.
    QCOMPARE(tmdb.total(), 1);
}

void TestTmdbSource::deadline()
{
    FakeTmdb tmdb;
    // The fake's delay is far longer than the 500 ms the lookup is given, so only the deadline can
    // end it in time.
    tmdb.setDelayMs(4000);
    TmdbSource source(settingsFor(tmdb));
    QElapsedTimer clock;
    clock.start();
    const Part part = offThread([&] {
        return source.lookup({"movie", "Night Harbour", 0, 0, "", "en-US"}, in(500ms));
    });
    QCOMPARE(part.outcome, Outcome::Failed);
    // The bound of 3000 ms leaves a slow machine 2.5 seconds of slack, yet stays below the 4000 ms
    // that waiting for the answer would take.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QString::fromStdString(part.fields.value("error", "")).contains(QLatin1String("deadline")));
}

void TestTmdbSource::regions_data()
{
    // "asked" goes to both functions: one gives the language tag to send to TMDB, the other the
    // country whose certification is wanted.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("region");

    QTest::newRow("fr") << "fr"
                        << "fr"
                        << "FR";
    QTest::newRow("en-US") << "en-US"
                           << "en-US"
                           << "US";
    QTest::newRow("en-GB") << "en-GB"
                           << "en-GB"
                           << "GB";
    // A bare "en" names no country, and the US is taken for it; the tag itself is not extended.
    QTest::newRow("en alone") << "en"
                              << "en"
                              << "US";
    // An underscore and lower case, as locale names have them, are turned into the form "pt-BR".
    QTest::newRow("pt_br from a locale") << "pt_br"
                                         << "pt-BR"
                                         << "BR";
    // The country for a bare language has to come from a table. Writing the language in capitals
    // works for "fr" but would turn Arabic into AR, which is Argentina.
    QTest::newRow("ar is not Argentina") << "ar"
                                         << "ar"
                                         << "SA";
    QTest::newRow("ja") << "ja"
                        << "ja"
                        << "JP";
    // A language without a known country keeps its tag and gets only the region from the default.
    QTest::newRow("unknown two letters") << "xx"
                                         << "xx"
                                         << "US";
    QTest::newRow("empty") << ""
                           << "en-US"
                           << "US";
    // A tag with three parts is not taken apart: language and region both fall back, so the CN in
    // it is not used.
    QTest::newRow("not a tag") << "zh-Hans-CN"
                               << "en-US"
                               << "US";
}

void TestTmdbSource::regions()
{
    QFETCH(QString, asked);
    QFETCH(QString, language);
    QFETCH(QString, region);
    // Both functions are plain conversions of text, so no fake and no second thread are needed.
    QCOMPARE(QString::fromStdString(enrich::upstream::tmdb::language(asked.toStdString())), language);
    QCOMPARE(QString::fromStdString(enrich::upstream::tmdb::region(asked.toStdString())), region);
}

void TestTmdbSource::imagePaths_data()
{
    // An empty "url" means that no address can be made, in which case the field is left out of an
    // answer.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

    QTest::newRow("joined with the size") << "https://img.test/t/p/"
                                          << "/a.jpg"
                                          << "https://img.test/t/p/w500/a.jpg";
    // The slash between base and size is added when missing, and the result equals that of the row
    // above.
    QTest::newRow("base without a slash") << "https://img.test/t/p"
                                          << "/a.jpg"
                                          << "https://img.test/t/p/w500/a.jpg";
    QTest::newRow("no path") << "https://img.test/"
                             << ""
                             << "";
    // A path that is a full address of its own is dropped, not passed on, so every image address
    // stays under the configured base.
    QTest::newRow("not relative to the base") << "https://img.test/"
                                              << "https://elsewhere.test/a.jpg"
                                              << "";
    // Joined as it is, "/../a.jpg" would cancel the size folder when the address is resolved.
    QTest::newRow("climbing out") << "https://img.test/"
                                  << "/../a.jpg"
                                  << "";
    // By the rules for addresses, a reference that starts with "//" names a host, so a leading
    // slash alone does not make a path acceptable.
    QTest::newRow("another host by //") << "https://img.test/"
                                        << "//evil.test/a.jpg"
                                        << "";
    // Without a base the path alone would be a relative address, which kindsFault() rejects in an
    // answer.
    QTest::newRow("no base") << ""
                             << "/a.jpg"
                             << "";
}

void TestTmdbSource::imagePaths()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, url);
    // The size is fixed at "w500" here, as it is joined in without depending on the other two.
    QCOMPARE(QString::fromStdString(enrich::upstream::tmdb::imageUrl(base.toStdString(), "w500", path.toStdString())),
             url);
}

// As the fake's answers come from this thread's event loop, the test needs an application object,
// but no display.
QTEST_GUILESS_MAIN(TestTmdbSource)
#include "tst_tmdb_source.moc"
