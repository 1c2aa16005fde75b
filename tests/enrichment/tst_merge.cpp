// One title per answer: the service with TMDB (the fake) and the offline database (imported from
// the small IMDb-format files) as its sources, asked over HTTP as the app asks.
#include "fake_tmdb.h"
#include "off_thread.h"
#include "service_harness.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>

#include <cstring>

using Json = nlohmann::ordered_json;

namespace {

// Names as real catalogues send them, against a TMDB that searches loosely (by shared words) and
// a small offline import. Two films called "Lockdown" of 2021: 605 is the offline tt1000005,
// 604 (more votes) another film TMDB holds without an IMDb id.
const char* const kNamesMovies = R"json([
 {"id":604,"title":"Lockdown","original_title":"Lockdown","release_date":"2021-03-01","runtime":86,"imdb_id":null,
  "popularity":30.0,"vote_average":5.9,"vote_count":900,"genres":[],"_overview":{"en":"Another lockdown."},
  "credits":{"cast":[],"crew":[{"id":902,"name":"Bo Varga","job":"Director"}]},"release_dates":{"results":[]},
  "external_ids":{"imdb_id":null}},
 {"id":605,"title":"Lockdown","original_title":"Lockdown","release_date":"2021-06-11","runtime":118,
  "imdb_id":"tt1000005","popularity":10.0,"vote_average":6.4,"vote_count":300,"genres":[],
  "_overview":{"en":"A nurse, a ward, a winter."},
  "credits":{"cast":[],"crew":[{"id":901,"name":"Ada Brask","job":"Director"}]},"release_dates":{"results":[]},
  "external_ids":{"imdb_id":"tt1000005"}},
 {"id":606,"title":"Copper Bay","original_title":"Copper Bay","release_date":"2019-05-02","runtime":95,"imdb_id":null,
  "popularity":4.0,"vote_average":5.0,"vote_count":50,"genres":[],"_overview":{"en":"Not the offline one."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{}},
 {"id":3001,"title":"Dune: Part Two","original_title":"Dune: Part Two","release_date":"2024-02-27","runtime":167,
  "imdb_id":"tt1000011","popularity":200.0,"vote_average":8.2,"vote_count":6000,"genres":[],
  "_overview":{"en":"The second part."},"credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},
  "external_ids":{"imdb_id":"tt1000011"}},
 {"id":3002,"title":"Dune","original_title":"Dune","release_date":"2021-09-15","runtime":155,"imdb_id":"tt1000010",
  "popularity":90.0,"vote_average":7.8,"vote_count":12000,"genres":[],"_overview":{"en":"The first part."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{"imdb_id":"tt1000010"}},
 {"id":3010,"title":"Harbour Lights","original_title":"Harbour Lights","release_date":"2012-01-01","runtime":90,
  "imdb_id":null,"popularity":8.0,"vote_average":6.0,"vote_count":30,"genres":[],"_overview":{"en":"Lights."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{}},
 {"id":3020,"title":"The Big Blue","original_title":"Le Grand Bleu","release_date":"1988-05-11","runtime":168,
  "imdb_id":"tt1000025","popularity":12.0,"vote_average":7.5,"vote_count":2000,"genres":[],"_overview":{"en":"Divers."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{"imdb_id":"tt1000025"},
  "alternative_titles":{"id":3020,"titles":[{"iso_3166_1":"DE","title":"Im Rausch der Tiefe","type":""}]}},
 {"id":3030,"title":"Quiet Shore","original_title":"Quiet Shore","release_date":"1990-04-01","runtime":80,
  "imdb_id":null,"popularity":50.0,"vote_average":5.0,"vote_count":40,"genres":[],"_overview":{"en":"The old one."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{}},
 {"id":3031,"title":"Quiet Shore","original_title":"Quiet Shore","release_date":"2015-04-01","runtime":99,
  "imdb_id":null,"popularity":5.0,"vote_average":7.0,"vote_count":900,"genres":[],"_overview":{"en":"The new one."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{}},
 {"id":3040,"title":"Les Chemins blancs","original_title":"Les Chemins blancs","release_date":"1996-02-02",
  "runtime":104,"imdb_id":null,"popularity":4.0,"vote_average":6.9,"vote_count":70,"genres":[],
  "_overview":{"en":"Snow roads."},"credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{},
  "translations":{"translations":[{"iso_3166_1":"US","iso_639_1":"en","name":"English","english_name":"English",
   "data":{"title":"White Roads","overview":"Snow roads.","homepage":""}}]}},
 {"id":5001,"title":"Red Orchard","original_title":"Red Orchard","release_date":"2010-10-10","runtime":100,
  "imdb_id":"tt1000040","popularity":6.0,"vote_average":6.0,"vote_count":60,"genres":[],"_overview":{"en":"Apples."},
  "credits":{"cast":[],"crew":[]},"release_dates":{"results":[]},"external_ids":{"imdb_id":"tt1000040"}}
])json";

// Two series called The Office differ by year and votes: 4001 from 2005 with 3000 votes, 4002 from
// 2001 with 1500. The number 5001 is also a film's in kNamesMovies, while 5002 is a series only;
// the rows that send a tmdb_id without a type depend on both facts.
const char* const kNamesSeries = R"json([
 {"id":4001,"name":"The Office","original_name":"The Office","first_air_date":"2005-03-24","status":"Ended",
  "popularity":90.0,"vote_average":8.6,"vote_count":3000,"genres":[],"created_by":[],
  "_overview":{"en":"A paper company in Scranton."},"credits":{"cast":[],"crew":[]},
  "content_ratings":{"results":[]},"external_ids":{"imdb_id":"tt1000020"}},
 {"id":4002,"name":"The Office","original_name":"The Office","first_air_date":"2001-07-09","status":"Ended",
  "popularity":40.0,"vote_average":8.1,"vote_count":1500,"genres":[],"created_by":[],
  "_overview":{"en":"A paper company in Slough."},"credits":{"cast":[],"crew":[]},
  "content_ratings":{"results":[]},"external_ids":{"imdb_id":"tt1000021"},
  "alternative_titles":{"id":4002,"results":[{"iso_3166_1":"FR","title":"The Office (Royaume-Uni)","type":""}]}},
 {"id":4010,"name":"Glass Tide","original_name":"Glass Tide","first_air_date":"2016-01-01","status":"Ended",
  "popularity":3.0,"vote_average":7.0,"vote_count":80,"genres":[],"created_by":[],"_overview":{"en":"Tides."},
  "credits":{"cast":[],"crew":[]},"content_ratings":{"results":[]},"external_ids":{"imdb_id":"tt1000050"},
  "alternative_titles":{"id":4010,"results":[{"iso_3166_1":"ES","title":"Marea de cristal","type":""}]}},
 {"id":5001,"name":"Blue Cellar","original_name":"Blue Cellar","first_air_date":"2015-02-02","status":"Ended",
  "popularity":7.0,"vote_average":7.0,"vote_count":70,"genres":[],"created_by":[],"_overview":{"en":"A cellar."},
  "credits":{"cast":[],"crew":[]},"content_ratings":{"results":[]},"external_ids":{"imdb_id":"tt1000041"}},
 {"id":5002,"name":"Salt Roads","original_name":"Salt Roads","first_air_date":"2018-03-03","status":"Ended",
  "popularity":2.0,"vote_average":6.5,"vote_count":20,"genres":[],"created_by":[],"_overview":{"en":"Roads."},
  "credits":{"cast":[],"crew":[]},"content_ratings":{"results":[]},"external_ids":{}}
])json";

// Her name has only the word Ada in common with the offline Ada Brask, so a search by shared words
// offers her for any Ada although the full name differs.
const char* const kNamesPeople = R"json([
 {"id":801,"name":"Ada Quill","imdb_id":"nm1000901","profile_path":null,"popularity":50.0,
  "combined_credits":{"cast":[{"id":3010,"media_type":"movie","title":"Harbour Lights","release_date":"2012-01-01",
   "character":"Keeper","vote_count":30}],"crew":[]}}
])json";

// Tab-separated as IMDb publishes it, with \N for an absent value. tt1000005 has the runtime of
// film 605, 118 minutes, while tt1000006 has 101 against the 95 of film 606, its namesake. The
// last title is in Arabic without stretching or vowel marks, has no original title, and has no
// counterpart in the TMDB lists above.
const char* const kNamesBasics =
    "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres\n"
    "tt1000005\tmovie\tLockdown\tLockdown\t0\t2021\t\\N\t118\tDrama\n"
    "tt1000006\tmovie\tCopper Bay\tCopper Bay\t0\t2019\t\\N\t101\tDrama\n"
    "tt1000020\ttvSeries\tThe Office\tThe Office\t0\t2005\t2013\t22\tComedy\n"
    "tt1000021\ttvSeries\tThe Office\tThe Office\t0\t2001\t2003\t30\tComedy\n"
    "tt1000030\ttvSeries\t\u0646\u062c\u0645\u0629 \u0627\u0644\u0628\u062d\u0631\t\\N\t0\t2012\t2013\t45\tDrama\n";
// The vote counts differ from TMDB's on purpose of comparison: tt1000005 has 5000 here and 300 in
// film 605, so the vote_count of an answer tells which source its figures came from.
const char* const kNamesRatings = "tconst\taverageRating\tnumVotes\n"
                                  "tt1000005\t6.1\t5000\ntt1000006\t7.0\t800\ntt1000020\t9.0\t700000\n"
                                  "tt1000021\t8.5\t120000\ntt1000030\t7.7\t900\n";
// The director id must match a row of kNamesPeopleTsv. It leads to Ada Brask, whom film 605
// credits too, while film 604 credits Bo Varga.
const char* const kNamesCrew = "tconst\tdirectors\twriters\ntt1000005\tnm1000001\t\\N\n";
const char* const kNamesPrincipals = "tconst\tordering\tnconst\tcategory\tjob\tcharacters\n"
                                     "tt1000005\t1\tnm1000001\tactress\t\\N\t[\"Nora\"]\n";
// The only offline person. The id nm1000001 appears nowhere in the TMDB lists, so an answer that
// carries it was found in this import.
const char* const kNamesPeopleTsv = "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles\n"
                                    "nm1000001\tAda Brask\t1970\t\\N\tdirector\ttt1000005\n";

// Writes a zero-terminated text as one gzip file. The check macros return from this function
// alone: a failure marks the running test as failed, but the caller still goes on to its next
// statement.
void writeGzip(const QString& path, const char* text)
{
    // zlib takes a narrow path, so the name is converted to the file system's encoding first. An
    // existing file is overwritten.
    gzFile f = gzopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(f);
    // gzwrite reports the uncompressed bytes it took, and 0 on an error, so the result is compared
    // with the length of the text and not with the size of the file. The casts fit its unsigned
    // parameter and its int result.
    QCOMPARE(gzwrite(f, text, unsigned(std::strlen(text))), int(std::strlen(text)));
    // Closing flushes what zlib still buffers and writes the gzip trailer; before this the file is
    // incomplete and an import could not read it to the end.
    gzclose(f);
}

// The query of a row: "key=value" items, each value percent-encoded here.
QString encoded(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        // Only the first equals sign separates key and value, so a later one belongs to the value
        // and is encoded with it. Every item needs one.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // The key goes out as it is. For example, "title=|AR| Dune 4K HEVC" becomes
        // "title=%7CAR%7C%20Dune%204K%20HEVC"; Arabic letters are encoded as their UTF-8 bytes.
        out << item.left(eq) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.mid(eq + 1)));
    }
    return out.join(QLatin1Char('&'));
}

} // namespace

// Runs two independent services for the whole test: service_ on the default fake and the shared
// IMDb sample, names_ on the fixtures above. Both are set up once and only queried afterwards, so
// rows can run alone or in any order. Members are destroyed in reverse, so each service object
// goes before the directory and the fake it was configured with; keep that order when adding
// members.
class TestMerge : public QObject {
    Q_OBJECT

    FakeTmdb tmdb_;
    QTemporaryDir dir_;
    enrich_test::ServiceProcess service_;
    FakeTmdb namesTmdb_{kNamesMovies, kNamesSeries, kNamesPeople};
    QTemporaryDir namesDir_;
    enrich_test::ServiceProcess names_;

    // The request runs through offThread, which hands back the reply. The lambda may hold target
    // and service by reference because the reply exists only once the lambda has run.
    enrich_test::Reply ask(const QString& target, enrich_test::ServiceProcess& service)
    {
        return offThread([&] { return enrich_test::get(service.port(), target.toStdString()); });
    }
    // Goes to the service with the default data. A test of the names fixtures has to pass names_
    // explicitly, or it would ask the wrong database.
    enrich_test::Reply ask(const QString& target) { return ask(target, service_); }

    // Prepares one configuration directory: the token, then service.json that points at the given
    // fake. It must come before the import and the start, as both are given this directory.
    static void configure(const QString& dir, const FakeTmdb& tmdb)
    {
        enrich_test::writeFile(dir + QStringLiteral("/tmdb.token"), "merge-token\n");
        // Leaves the token readable and writable by its owner alone. The leading zero makes the
        // mode octal.
        QCOMPARE(::chmod(QFile::encodeName(dir + QStringLiteral("/tmdb.token")).constData(), 0600), 0);
        // Port 0 lets the system pick a free port, so both services can run side by side; ask()
        // gets the real one from service.port(). The token file is named relative to the directory
        // that holds service.json. Each inner pair of a string and a value becomes a key of a JSON
        // object.
        const Json config = {{"listen", "127.0.0.1:0"},
                             {"tmdb", {{"base_url", tmdb.baseUrl().toStdString()}, {"token_file", "tmdb.token"}}}};
        enrich_test::writeFile(dir + QStringLiteral("/service.json"), QByteArray::fromStdString(config.dump()));
    }

private Q_SLOTS:
    // Qt Test runs this once before the other tests, and none of them runs if it fails. For each
    // service the order is configuration, import, start, so that the database is filled before the
    // first question.
    void initTestCase()
    {
        configure(dir_.path(), tmdb_);
        QString out;
        // The exit code must be 0. The text collected in out is not checked.
        QCOMPARE(enrich_test::run({"import", enrich_test::imdbData(), "--config", dir_.path()}, &out), 0);
        QVERIFY2(service_.start(dir_.path()), qPrintable(service_.errors()));

        // Only this fake is switched to matching by shared words, before its service starts; tmdb_
        // keeps its default search.
        namesTmdb_.searchByWords(true);
        configure(namesDir_.path(), namesTmdb_);
        const QString data = namesDir_.filePath(QStringLiteral("imdb"));
        // The import files get their own subdirectory, apart from the configuration, and it must
        // exist before gzopen can create files in it.
        QVERIFY(QDir().mkpath(data));
        writeGzip(data + QStringLiteral("/title.basics.tsv.gz"), kNamesBasics);
        writeGzip(data + QStringLiteral("/title.ratings.tsv.gz"), kNamesRatings);
        writeGzip(data + QStringLiteral("/title.crew.tsv.gz"), kNamesCrew);
        writeGzip(data + QStringLiteral("/title.principals.tsv.gz"), kNamesPrincipals);
        writeGzip(data + QStringLiteral("/name.basics.tsv.gz"), kNamesPeopleTsv);
        // These few titles carry no other-language names.
        QCOMPARE(
            enrich_test::run({"import", data, "--allow-missing", "title.akas", "--config", namesDir_.path()}, &out), 0);
        QVERIFY2(names_.start(namesDir_.path()), qPrintable(names_.errors()));
    }

    // Each row holds an already encoded query and the part of the answer that matters. Fields not
    // listed may have any value.
    void merges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("expected"); // fields the answer has; null: a field it must not have

        QTest::newRow("TMDB alone") << "type=movie&title=Night%20Harbour&year=2004"
                                    << QByteArray(R"({"imdb_id":"tt0100101","tmdb_id":1001,"rating":7.4})");
        // The year decides here: 2023 leads to TMDB's film. The same title without a year is asked
        // further down and gets the offline title of 1999 instead.
        QTest::newRow("TMDB alone, without an IMDb id")
            << "type=movie&title=Harbour%20Lights&year=2023"
            << QByteArray(R"({"tmdb_id":1007,"imdb_id":null,"release_date":"2023-03-10"})");
        QTest::newRow("the offline source alone")
            << "type=tv&title=Open%20Window" << QByteArray(R"({"imdb_id":"tt0000112","tmdb_id":null,"overview":null})");
        // The overview can be told from the figures: the text is TMDB's, while 9.3 and 850000 are
        // IMDb's.
        QTest::newRow("both agree: TMDB's texts, IMDb's figures")
            << "type=tv&title=Northern%20Line&year=2019"
            << QByteArray(
                   R"({"imdb_id":"tt0000106","tmdb_id":2004,"overview":"One line, one winter.","rating":9.3,"vote_count":850000})");
        // The id, rating, votes and runtime must all describe one title. Keeping the figures of
        // the offline title found first would mix two films in one answer.
        QTest::newRow("both disagree: TMDB's id, IMDb asked again by it")
            << "type=movie&title=Crash%20Course&year=2004"
            << QByteArray(
                   R"({"imdb_id":"tt0000107","tmdb_id":1009,"rating":4.2,"vote_count":50,"runtime_minutes":88})");
        // Title and year alone do not join the two sources. The null tmdb_id and overview show
        // that nothing of the TMDB namesake slipped in.
        QTest::newRow("a namesake without an IMDb id stays out")
            << "type=movie&title=Winter%20Garden&year=2001"
            << QByteArray(R"({"imdb_id":"tt0000105","tmdb_id":null,"overview":null,"rating":8.3})");
        // The reverse of the row above: the asked TMDB id fixes the film, and a null imdb_id shows
        // that no offline title was joined to it by name.
        QTest::newRow("asked by TMDB id, an offline namesake stays out")
            << "type=movie&tmdb_id=1008&title=Le%20Jardin%20d%27Hiver"
            << QByteArray(R"({"imdb_id":null,"tmdb_id":1008,"overview":"A winter in a glasshouse.","rating":7.0})");
        // The offline title of 1999 answers, and TMDB's film of 2023 must not lend it a text or a
        // poster. The genres and the bare year come from the offline source.
        QTest::newRow("a part without an IMDb id of another year is left out")
            << "type=movie&title=Harbour%20Lights"
            << QByteArray(
                   R"({"imdb_id":"tt0000101","release_date":"1999","tmdb_id":null,"overview":null,"poster_url":null,"genres":["Action","Sci-Fi"]})");
        QTest::newRow("a TMDB hit of another title is none")
            << "type=tv&title=Glass%20Orchard&year=2008"
            << QByteArray(R"({"imdb_id":"tt0000103","tmdb_id":null,"overview":null,"end_date":"2013"})");
        // The id finds nothing, so title and year are used as if it had not been sent.
        QTest::newRow("an asked IMDb id nobody holds falls back to the title")
            << "type=movie&imdb_id=tt0999999&title=Harbour%20Lights&year=1999"
            << QByteArray(R"({"imdb_id":"tt0000101","release_date":"1999"})");
        // Here the id is held, so it outranks the title: the answer is Winter Garden although
        // Harbour Lights was asked for.
        QTest::newRow("an asked IMDb id held: another title by that title stays out")
            << "type=movie&imdb_id=tt0000105&title=Harbour%20Lights"
            << QByteArray(R"({"imdb_id":"tt0000105","title":"Winter Garden","tmdb_id":null,"overview":null})");
        // The answer must be the one the same title gets without a tmdb_id, not a miss for an
        // unknown id.
        QTest::newRow("tmdb_id 0 is none")
            << "type=tv&title=Open%20Window&tmdb_id=0" << QByteArray(R"({"imdb_id":"tt0000112"})");
    }

    void merges()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, expected);
        // The language is added here so that the rows need not repeat it. The query is used as
        // written, so the rows must encode their own values.
        const enrich_test::Reply r = ask(QStringLiteral("/v1/enrich?") + query + QStringLiteral("&language=en-US"));
        // A wrong status ends the test here, before a body that may not be the expected JSON is
        // parsed.
        QCOMPARE(r.status, 200);
        const Json body = Json::parse(r.body);
        // The expected part comes first, the whole answer second. An empty result means that every
        // listed field fits.
        const QString fault = enrich_test::subsetFault(Json::parse(expected.toStdString()), body);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" in ") + QString::fromStdString(r.body)));
    }

    // One proven title or none, for the names catalogues send.
    void oneTitleOrNone_data()
    {
        // The rows cover two endpoints, titles and persons, so the path is part of the row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // as in merges; {} for a status alone
        const QString enrich = QStringLiteral("/v1/enrich");
        const QString person = QStringLiteral("/v1/person");
        // Rows that expect an error leave out the last argument. Queries are written in plain text
        // here, unlike in merges_data, because oneTitleOrNone encodes them.
        auto row = [&](const char* name, const QString& path, const QStringList& query, int status,
                       const char* expected = "{}") {
            QTest::newRow(name) << path << query << status << QByteArray(expected);
        };
        // Film 604 has the same title and year, more votes than 605 (900 against 300) and comes
        // first in the list. Choosing by any of these would give 86 minutes and Bo Varga. The
        // overview must be that of 605 and the 5000 votes those of the offline title.
        const char* lockdown =
            R"({"imdb_id":"tt1000005","tmdb_id":605,"overview":"A nurse, a ward, a winter.","runtime_minutes":118,"director":"Ada Brask","vote_count":5000})";
        // An id-less TMDB namesake is no proof: TMDB's own mapping of the offline id is.
        row("namesake without an IMDb id, TMDB's find decides", enrich, {"type=movie", "title=Lockdown", "year=2021"},
            200, lockdown);
        row("namesake without an IMDb id, no year", enrich, {"type=movie", "title=Lockdown"}, 200, lockdown);
        // Film 606 agrees in title and year, but no TMDB entry carries tt1000006. Its text must
        // stay out, and the votes are the offline 800, not its 50.
        row("namesake without an IMDb id, none mapped: the offline title alone", enrich,
            {"type=movie", "title=Copper Bay", "year=2019"}, 200,
            R"({"imdb_id":"tt1000006","tmdb_id":null,"overview":null,"vote_count":800})");
        // A loose hit is no answer; decorations are the provider's, not the title's.
        const char* dune = R"({"tmdb_id":3002,"title":"Dune","release_date":"2021-09-15"})";
        // Dune: Part Two also contains the asked word and is more popular, 200 against 90, so a
        // loose search offers it too. The decorated names from here to the codec row must all lead
        // to the plain film 3002.
        row("a country prefix", enrich, {"type=movie", "title=FR - Dune"}, 200, dune);
        row("a resolution", enrich, {"type=movie", "title=Dune 1080p"}, 200, dune);
        row("a year in brackets", enrich, {"type=movie", "title=Dune (2021)"}, 200, dune);
        row("bars, quality and codec", enrich, {"type=movie", "title=|AR| Dune 4K HEVC"}, 200, dune);
        row("codec and languages", enrich, {"type=movie", "title=[MULTI] Dune x265 FHD"}, 200, dune);
        // The loose search can still offer Dune for this, since they share a word. The article is
        // not a decoration, so no title matches and the answer is a miss.
        row("a word more is another title", enrich, {"type=movie", "title=The Dune"}, 404);
        // Dropping the number as if it were a decoration would wrongly give film 3010, Harbour
        // Lights.
        row("a number more is another title", enrich, {"type=movie", "title=Harbour Lights 2"}, 404);
        // Unlike the prefix "UK:" and the bracketed "(US)" in the rows below, a bare country word
        // at the end is kept, and no series has that full name.
        row("a trailing country word is the title's", enrich, {"type=tv", "title=The Office UK"}, 404);
        // The bracketed year is used as well as removed: 2001 picks series 4002 although 4001 has
        // twice its votes.
        row("a tag and a year in brackets", enrich, {"type=tv", "title=[FR] The Office (2001)"}, 200,
            R"({"tmdb_id":4002,"imdb_id":"tt1000021","overview":"A paper company in Slough."})");
        // The country is dropped and does not steer the choice: the series set in Scranton wins
        // with 3000 votes against 1500, and the offline votes point the same way.
        row("a country and a colon: most votes", enrich, {"type=tv", "title=UK: The Office"}, 200,
            R"({"tmdb_id":4001,"imdb_id":"tt1000020"})");
        // Votes decide, not popularity: 3031 has 900 votes and a popularity of 5, while 3030 has
        // 40 votes and a popularity of 50.
        row("exact matches without a year: most votes", enrich, {"type=movie", "title=Quiet Shore (US)"}, 200,
            R"({"tmdb_id":3031,"release_date":"2015-04-01"})");
        // The German name is found only in the film's alternative titles; neither its title nor
        // its original title would match.
        row("a movie's alternative title", enrich, {"type=movie", "title=Im Rausch der Tiefe"}, 200,
            R"({"tmdb_id":3020,"imdb_id":"tt1000025"})");
        // This name is only in the English translation of film 3040, whose title and original
        // title are both French.
        row("a translated title", enrich, {"type=movie", "title=White Roads"}, 200, R"({"tmdb_id":3040})");
        // No type is sent, so media_type shows that the series was found. TMDB lists a series'
        // alternative titles under "results" and a film's under "titles", so this row and the
        // film's row cover both forms.
        row("a series' alternative title", enrich, {"title=Marea de cristal"}, 200,
            R"({"tmdb_id":4010,"media_type":"tv"})");
        // A person who shares a word of the name is someone else.
        row("an exact offline person before TMDB's loose one", person, {"name=Ada Brask"}, 200,
            R"({"name":"Ada Brask","imdb_id":"nm1000001"})");
        // Ada Quill shares the first name, but a shared word is not enough when no source has the
        // full name.
        row("a loose namesake alone", person, {"name=Ada Nobody"}, 404);
        // Films and series are numbered apart.
        row("tmdb_id without a type: the title names the series", enrich, {"tmdb_id=5001", "title=Blue Cellar"}, 200,
            R"({"media_type":"tv","tmdb_id":5001,"title":"Blue Cellar"})");
        row("tmdb_id without a type: the title names the film", enrich, {"tmdb_id=5001", "title=Red Orchard"}, 200,
            R"({"media_type":"movie","tmdb_id":5001,"title":"Red Orchard"})");
        // The film numbered 5001 has tt1000040 and the series tt1000041, so the IMDb id settles
        // which is meant without a title.
        row("tmdb_id without a type: the IMDb id names the series", enrich, {"tmdb_id=5001", "imdb_id=tt1000041"}, 200,
            R"({"media_type":"tv","tmdb_id":5001})");
        // Both a film and a series have this number and nothing else tells them apart, so the
        // request is refused as ambiguous (400) and not reported as a miss (404).
        row("tmdb_id of both without a type or title", enrich, {"tmdb_id=5001"}, 400);
        // No film has the number 5002, so the series is the only candidate and the type can be
        // left out.
        row("tmdb_id of a series alone without a type", enrich, {"tmdb_id=5002"}, 200,
            R"({"media_type":"tv","tmdb_id":5002})");
        row("tmdb_id of nothing", enrich, {"tmdb_id=5999"}, 404);
        // Arabic spellings: stretched, and with the marks that leave a word as it is.
        row("a tatweel", enrich,
            {"type=tv", "title=\u0646\u062c\u0640\u0640\u0645\u0629 \u0627\u0644\u0628\u062d\u0640\u0631"}, 200,
            R"({"imdb_id":"tt1000030"})");
        // The same two words as the imported title, with the combining marks U+064E, U+064F and
        // U+0652 added. They must be ignored in the comparison, or the title would not be found.
        row("harakat", enrich,
            {"type=tv",
             "title=\u0646\u064e\u062c\u0652\u0645\u064e\u0629\u064f \u0627\u0644\u0628\u064e\u062d\u0652\u0631"},
            200, R"({"imdb_id":"tt1000030"})");
    }

    void oneTitleOrNone()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, query);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        // The language is appended to this run's own copy of the list, and before encoding, so it
        // passes through encoded() like the other items.
        const enrich_test::Reply r =
            ask(path + QLatin1Char('?') + encoded(query << QStringLiteral("language=en-US")), names_);
        // Compared by hand so that a failure prints the body along with the status; the body shows
        // which title was wrongly chosen.
        QVERIFY2(r.status == status,
                 qPrintable(QString::number(r.status) + QLatin1Char(' ') + QString::fromStdString(r.body)));
        // Error rows are done once the status fits; their body is not parsed.
        if (status != 200)
            return;
        const QString fault = enrich_test::subsetFault(Json::parse(expected.toStdString()), Json::parse(r.body));
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" in ") + QString::fromStdString(r.body)));
    }

    // The counterpart of the fallback row in merges: the same unknown id, but with no title to
    // fall back to.
    void unknownIdWithoutTitleIsAMiss()
    {
        QCOMPARE(ask(QStringLiteral("/v1/enrich?type=movie&imdb_id=tt0999999&language=en-US")).status, 404);
    }

    void personFromTmdbCarriesItsImdbId()
    {
        const enrich_test::Reply r = ask(QStringLiteral("/v1/person?name=Mara%20Quist&language=en-US"));
        QCOMPARE(r.status, 200);
        // The empty default turns a missing field into an ordinary failed comparison.
        QCOMPARE(Json::parse(r.body).value("imdb_id", ""), "nm0000503");
    }
};

// Supplies a main() with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
