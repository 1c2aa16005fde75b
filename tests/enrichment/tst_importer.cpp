// The offline title database's importer on small files in the datasets' own format.
#include "service_harness.h"

#include "imdb/title_db.h"
#include "imdb/tsv.h"

#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <set>
#include <sstream>

using namespace enrich;
using namespace enrich::imdb;

namespace {

// QVERIFY and QCOMPARE return from this helper alone: the test is marked as failed, but its caller
// runs on.
void writeGzip(const QString& path, const std::string& text)
{
    gzFile f = gzopen(path.toLocal8Bit().constData(), "wb");
    QVERIFY(f);
    // gzwrite returns the count of uncompressed bytes it took, and 0 on an error. For an empty
    // text 0 is also the right count, which lets the tests build a gzip file with nothing in it.
    QCOMPARE(gzwrite(f, text.data(), unsigned(text.size())), int(text.size()));
    gzclose(f);
}

// Every file but title.basics, for an import of fewer files.
const std::set<std::string> kAllButBasics{"title.ratings.tsv.gz", "title.crew.tsv.gz", "title.principals.tsv.gz",
                                          "title.akas.tsv.gz", "name.basics.tsv.gz"};

// The tests' dataset in a folder of its own, to be spoiled.
void copyDataset(const QString& to)
{
    // QFile::copy does not overwrite, so the target folder must not yet hold files of these names.
    for (const QString& f : QDir(enrich_test::imdbData()).entryList(QDir::Files))
        QVERIFY(QFile::copy(enrich_test::imdbData() + "/" + f, to + "/" + f));
}

// Nine columns. A test row needs nine tab-separated fields as well, or it is counted as having
// another field count than the header.
const std::string kBasicsHeader =
    "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres\n";

// Asks by id alone and hands back the fields when the outcome is the expected one. Otherwise the
// id and the outcome are printed as a warning and the result is a null Json, so the caller's next
// look at a field has nothing to find.
Json lookupId(OfflineTitles& db, const std::string& id, Outcome expected = Outcome::Found)
{
    TitleQuery q;
    q.imdbId = id;
    // The deadline is a point in time, not a duration, so it is worked out anew for each lookup.
    Part p = db.lookup(q, SteadyClock::now() + std::chrono::seconds(5));
    if (p.outcome != expected)
        qWarning("%s: outcome %d", id.c_str(), int(p.outcome));
    return p.outcome == expected ? p.fields : Json();
}

} // namespace

// Each import test writes or copies its files into temporary folders, runs the real importer on
// them and reads the result back through OfflineTitles, as the service would. The tests share no
// database, so their order does not matter.
class TestImporter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFileOfTheDatasets()
    {
        QTemporaryDir dir;
        const std::string db = (dir.path() + "/titles.db").toStdString();
        const ImportReport r = importDatasets(enrich_test::imdbData().toStdString(), db);
        // These are the data rows read from each file, not the rows kept: 12 + 8 + 5 + 11 + 11 +
        // 12 = 59, the total checked below.
        const std::map<std::string, int64_t> rows{{"title.basics.tsv.gz", 12}, {"title.ratings.tsv.gz", 8},
                                                  {"title.crew.tsv.gz", 5},    {"title.principals.tsv.gz", 11},
                                                  {"title.akas.tsv.gz", 11},   {"name.basics.tsv.gz", 12}};
        QCOMPARE(r.rowsPerFile, rows);
        QCOMPARE(r.rows, 59);
        // Of the 12 rows of title.basics three have a type that is not kept, which leaves 9. Such
        // rows are passed over without counting as skipped, so skipped stays 0.
        QCOMPARE(r.titles, 9); // the episode, the short and the game are left out
        QCOMPARE(r.skipped, 0);

        OfflineTitles titles(db);
        const Json movie = lookupId(titles, "tt0000101");
        QCOMPARE(movie.value("media_type", ""), "movie");
        QCOMPARE(movie.value("imdb_id", ""), "tt0000101");
        QCOMPARE(movie.value("title", ""), "Harbour Lights");
        // The dataset knows only a year, so the date is the bare year as text, while the runtime
        // is a number.
        QCOMPARE(movie.value("release_date", ""), "1999");
        QCOMPARE(movie.value("runtime_minutes", 0), 136);
        QCOMPARE(movie["genres"], Json::parse("[\"Action\",\"Sci-Fi\"]"));
        QCOMPARE(movie.value("rating", 0.0), 8.7);
        QCOMPARE(movie.value("vote_count", 0), 2012345);
        // Several directors come back as one string joined with a comma, not as a list.
        QCOMPARE(movie.value("director", ""), "Rhea Calder, Tomas Calder");
        // Cast in billing order with characters; the director and the composer of the same file are not cast.
        const Json cast = Json::parse(
            "[{\"name\":\"Jonah Pike\",\"character\":\"Mara Voss\"},"
            "{\"name\":\"Dana Holt\",\"character\":\"Ilse / Ilse Young\"},{\"name\":\"John Smith\",\"character\":\"The \\\"Doc\\\"\"}]");
        // Two characters of one actor are joined with " / ", and the quotes escaped inside the
        // characters field come back as plain quotes.
        QCOMPARE(movie["cast"], cast);
        QVERIFY(!movie.contains("status"));

        const Json series = lookupId(titles, "tt0000103");
        QCOMPARE(series.value("media_type", ""), "tv");
        // A series with an end year is reported as ended, and the same year becomes its end date.
        QCOMPARE(series.value("status", ""), "Ended");
        QCOMPARE(series.value("end_date", ""), "2013");
        QVERIFY(!series.contains("director")); // "\N" in title.crew

        const Json running = lookupId(titles, "tt0000112");
        QCOMPARE(running.value("media_type", ""), "tv");
        QVERIFY(!running.contains("status")); // no end year: nothing said about its status

        // Every optional column null.
        const Json bare = lookupId(titles, "tt0000111");
        QCOMPARE(bare.value("title", ""), "Quiet Hours");
        // A null column leaves its key out altogether. Zero or an empty text would read as a real
        // value, for example as a rating of 0.
        for (const char* k : {"release_date", "runtime_minutes", "rating", "vote_count", "director"})
            QVERIFY2(!bare.contains(k), k);
        // Genres are the exception: with none known the key stays and holds an empty array.
        QCOMPARE(bare["genres"], Json::array());

        lookupId(titles, "tt0000104", Outcome::NotFound); // tvEpisode
        lookupId(titles, "tt0000109", Outcome::NotFound); // short
    }

    // Only title.basics is required, and the others only when the operator allows their absence;
    // the rest adds what it has.
    void takesTitleBasicsAlone()
    {
        QTemporaryDir data, dir;
        QVERIFY(QFile::copy(enrich_test::imdbData() + "/title.basics.tsv.gz", data.path() + "/title.basics.tsv.gz"));
        const std::string db = (dir.path() + "/titles.db").toStdString();
        try {
            // Only the ratings may be missing here, so the import must fail on the other absent
            // files. The error names them joined with commas and does not mention the ratings,
            // whose absence was allowed.
            importDatasets(data.path().toStdString(), db, nullptr, {"title.ratings.tsv.gz"});
            // QFAIL is reached only when the import did not throw; it leaves the test, and the
            // catch below does not hide it.
            QFAIL("imported without its files");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("title.crew.tsv.gz, title.principals.tsv.gz"), e.what());
            QVERIFY2(!QString::fromUtf8(e.what()).contains("title.ratings"), e.what());
        }
        // A refused import must not leave a new database behind, not even an empty one, where
        // there was none before.
        QVERIFY(!QFile::exists(QString::fromStdString(db)));
        // The same folder goes through once all five absent files are allowed. They are listed as
        // missing, and their tables are still reported with 0 rows: at() would throw if "ratings"
        // had no entry.
        const ImportReport r = importDatasets(data.path().toStdString(), db, nullptr, kAllButBasics);
        QCOMPARE(r.rowsPerFile.size(), size_t(1));
        QCOMPARE(r.missing.size(), size_t(5));
        QCOMPARE(r.tableRows.at("ratings"), 0);
        OfflineTitles titles(db);
        const Json movie = lookupId(titles, "tt0000101");
        // Without title.principals the cast is an empty array, whereas the rating and the director
        // are left out as keys.
        QCOMPARE(movie["cast"], Json::array());
        QVERIFY(!movie.contains("rating"));
        QVERIFY(!movie.contains("director"));
    }

    // A row that does not read is counted by its fault and passed over; a file that does not read
    // stops the import and leaves the database that was there.
    void badRowsAndBadFiles()
    {
        QTemporaryDir data, dir;
        const std::string db = (dir.path() + "/titles.db").toStdString();
        std::string good;
        // Six good titles, tt0000010 to tt0000015, keep the bad rows in the minority: 5 of 13 do
        // not read. With more than half unreadable the whole import would fail, as the last entry
        // of the broken files below shows.
        for (int i = 10; i < 16; ++i)
            good += "tt00000" + std::to_string(i) + "\tmovie\tGood " + std::to_string(i) +
                    "\t\\N\t0\t2000\t\\N\t90\tDrama\n";
        // Two faults are counted as a wrong field count: the row with three fields, and the stray
        // tab, which makes ten of nine. Read by position, the latter would have 0 as its start
        // year and 1987 as its end year. The last row has no newline and must still be read.
        writeGzip(data.path() + "/title.basics.tsv.gz",
                  kBasicsHeader +
                      "tt0000001\tmovie\tFirst\tFirst\t0\t2000\t\\N\t90\tDrama\n"
                      "tt0000002\tmovie\tToo few fields\n"
                      "nm0000003\tmovie\tNot a title id\tx\t0\t2000\t\\N\t90\tDrama\n"
                      "tt0000004\tmovie\t\\N\t\\N\t0\t2000\t\\N\t90\tDrama\n"
                                  // A stray tab in the title: its columns would read one off.
                      "tt0000006\tmovie\tStray\tTab\tStray Tab\t0\t1987\t\\N\t90\tDrama\n"
                      "tt4294967296\tmovie\tBeyond the ids\tx\t0\t2000\t\\N\t90\tDrama\n" +
                      good + "tt0000005\ttvSeries\tLast line without a newline\tx\t0\t2001\t\\N\t\\N\t\\N");
        // A director id as large as the ids go costs no more than any other; one beyond is a bad row.
        writeGzip(data.path() + "/title.crew.tsv.gz", "tconst\tdirectors\twriters\n"
                                                      "tt0000001\tnm4294967295\t\\N\n"
                                                      "tt0000010\tnm4294967296\t\\N\n"
                                                      "tt0000011\tnm0000001\t\\N\n");
        // Three columns are enough here, because the import looks for the columns it needs by name
        // in the header.
        writeGzip(data.path() + "/name.basics.tsv.gz", "nconst\tprimaryName\tknownForTitles\n"
                                                       "nm4294967295\tLast Of The Ids\t\\N\n"
                                                       "nm0000001\tFirst Director\t\\N\n");
        // Allowing a file to be missing does not keep it from being read when it is there:
        // title.crew and name.basics are in this folder and are imported.
        ImportReport r = importDatasets(data.path().toStdString(), db, nullptr, kAllButBasics);
        // Bad rows count as read. The 13 rows split into 8 titles and 5 faults, and the one bad
        // row of title.crew brings skipped to 6.
        QCOMPARE(r.rowsPerFile["title.basics.tsv.gz"], 13);
        QCOMPARE(r.titles, 8);
        QCOMPARE(r.skipped, 6);
        const std::map<std::string, int64_t> basicsFaults{{"another field count than the header", 2},
                                                          {"a bad id", 1},
                                                          {"a required value missing", 1},
                                                          {"an id beyond 4294967295", 1}};
        QCOMPARE(r.skippedPerFile["title.basics.tsv.gz"], basicsFaults);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the macro's arguments at the commas inside them.
        QCOMPARE(r.skippedPerFile["title.crew.tsv.gz"],
                 (std::map<std::string, int64_t>{{"an id beyond 4294967295", 1}}));
        {
            // The inner scope ends this reader before the imports further down work on the same
            // path.
            OfflineTitles titles(db);
            QCOMPARE(lookupId(titles, "tt0000005").value("title", ""), "Last line without a newline");
            lookupId(titles, "tt0000006", Outcome::NotFound);
            QCOMPARE(lookupId(titles, "tt0000001").value("director", ""), "Last Of The Ids");
            // Only the row of title.crew is dropped for its id beyond the range; the title it
            // belongs to stays and merely has no director.
            QVERIFY(!lookupId(titles, "tt0000010").contains("director"));
            QCOMPARE(lookupId(titles, "tt0000011").value("director", ""), "First Director");
        }

        // A half-finished download: the stream ends before its gzip trailer.
        std::string many = kBasicsHeader;
        // Four thousand rows with differing titles give a compressed stream long enough for the
        // cuts and the changed byte below to fall in the midst of the data.
        for (int i = 1; i <= 4000; ++i)
            many += "tt" + std::to_string(1000000 + i) + "\tmovie\tTitle number " + std::to_string(i * 7919) +
                    "\t\\N\t0\t2000\t\\N\t90\tDrama\n";
        QTemporaryDir whole;
        writeGzip(whole.path() + "/title.basics.tsv.gz", many);
        QFile full(whole.path() + "/title.basics.tsv.gz");
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();

        // One spoiled file, put among otherwise good ones, and a piece of the error it must cause.
        struct Broken {
            const char* name;
            const char* file;
            QByteArray bytes; // written as they are
            const char* why; // in the error
        };
        // The temporary folder is gone when the lambda returns, so the compressed bytes are read
        // back into memory first. If the file does not open the result is an empty array.
        auto gz = [](const std::string& text) {
            QTemporaryDir tmp;
            writeGzip(tmp.path() + "/f.gz", text);
            QFile f(tmp.path() + "/f.gz");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QByteArray damaged = bytes;
        // An exclusive or with a value other than zero is sure to change the byte. The length
        // stays the same, so this has to be reported as damage and not as a short file.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
        // A gzip stream ends in eight bytes, a checksum and the length of the text. Cutting off
        // four leaves all the rows readable, yet the import must still refuse the file, since
        // nothing then vouches for its end. The last entry has 2 bad rows of 3, over the half that
        // the 5 of 13 above stayed under.
        const Broken broken[] = {
            {"a column the import reads is missing", "title.basics.tsv.gz", gz("tconst\tprimaryTitle\n"), "header"},
            {"empty", "title.basics.tsv.gz", gz(""), "empty"},
            {"a ratings column missing", "title.ratings.tsv.gz", gz("tconst\tnumVotes\n"), "header"},
            {"cut short", "title.basics.tsv.gz", bytes.left(bytes.size() / 2), "cut short"},
            {"cut before the trailer", "title.basics.tsv.gz", bytes.left(bytes.size() - 4), "cut short"},
            {"damaged", "title.basics.tsv.gz", damaged, "damaged"},
            {"more than half the rows do not read", "title.basics.tsv.gz",
             gz(kBasicsHeader + "tt0000001\tmovie\tFirst\tFirst\t0\t2000\t\\N\t90\tDrama\n"
                                "tt0000002\tmovie\tA\tB\tC\t0\t2000\t\\N\t90\tDrama\n"
                                "tt0000003\tmovie\tA\tB\tC\t0\t2000\t\\N\t90\tDrama\n"),
             "2 of 3 rows do not read (2 another field count than the header)"},
        };
        // Each round starts with the good title.basics and puts the broken file in place of it or
        // beside it. For title.ratings there is nothing to remove, so the result of remove is not
        // checked.
        for (const Broken& b : broken) {
            QTemporaryDir bad;
            QFile::copy(data.path() + "/title.basics.tsv.gz", bad.path() + "/title.basics.tsv.gz");
            QFile::remove(bad.path() + "/" + b.file);
            enrich_test::writeFile(bad.path() + "/" + b.file, b.bytes);
            try {
                importDatasets(bad.path().toStdString(), db, nullptr, kAllButBasics);
                QFAIL(b.name);
            } catch (const std::runtime_error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String(b.why)), e.what());
            }
            OfflineTitles titles(db); // the earlier import is still whole
            QCOMPARE(lookupId(titles, "tt0000001").value("title", ""), "First");
            // A failed import must also clear away its own file beside the database.
            QVERIFY(!QFile::exists(QString::fromStdString(db) + ".import"));
        }
        // An empty folder fails even with the other five files allowed, because title.basics is
        // not among them.
        QTemporaryDir empty;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 importDatasets(empty.path().toStdString(), db, nullptr, kAllButBasics));
    }

    // The row's fields are found by the header however wide it is.
    void wideHeader()
    {
        QTemporaryDir data, dir;
        std::string header, row;
        // With 56 columns in front, the header is 65 wide: tconst stands at index 56 and genres at
        // 64, counted from 0. The row gets the same 56 fillers, or its field count would be wrong.
        for (int i = 0; i < 56; ++i) {
            header += "extra" + std::to_string(i) + "\t";
            row += "x\t";
        }
        // The fillers end in a tab, so the usual header and row can follow them directly.
        writeGzip(data.path() + "/title.basics.tsv.gz",
                  header + kBasicsHeader + row + "tt0000001\tmovie\tWide\tWide\t0\t2003\t\\N\t97\tDrama\n");
        const std::string db = (dir.path() + "/titles.db").toStdString();
        const ImportReport r = importDatasets(data.path().toStdString(), db, nullptr, kAllButBasics);
        QCOMPARE(r.titles, 1);
        QCOMPARE(r.skipped, 0);
        OfflineTitles titles(db);
        const Json wide = lookupId(titles, "tt0000001");
        QCOMPARE(wide.value("title", ""), "Wide");
        QCOMPARE(wide.value("runtime_minutes", 0), 97);
        QCOMPARE(wide["genres"], Json::parse("[\"Drama\"]"));
    }

    // A second import replaces the first whole: nothing of the old titles stays.
    void importReplacesWhatWasThere()
    {
        QTemporaryDir data, dir;
        const std::string db = (dir.path() + "/titles.db").toStdString();
        importDatasets(enrich_test::imdbData().toStdString(), db);
        std::string basics = kBasicsHeader;
        // Five new titles against the 9 there before are just over half, so the check against
        // shrunken tables lets them through. With four the import would fail. The other tables are
        // not weighed, as their files are missing and allowed to be.
        for (int i = 0; i < 5; ++i)
            basics += "tt000090" + std::to_string(i) + "\tmovie\tNew " + std::to_string(i) +
                      "\t\\N\t0\t2020\t\\N\t95\tDrama\n";
        writeGzip(data.path() + "/title.basics.tsv.gz", basics);
        importDatasets(data.path().toStdString(), db, nullptr, kAllButBasics);
        OfflineTitles titles(db);
        // A title known only from the first import must be gone, not merged with the new ones.
        lookupId(titles, "tt0000101", Outcome::NotFound);
        QCOMPARE(lookupId(titles, "tt0000904").value("title", ""), "New 4");
    }

    // An import that would empty a table, or leave it under half its rows, is a download gone
    // wrong: it fails with the counts and the database that was there stays, as for a missing
    // file. A file allowed to be missing is not weighed.
    void keepsTheOldDatabase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text"); // empty: the file is removed
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("why"); // empty: the import goes through
        QTest::newRow("title.basics with its header only")
            << "title.basics.tsv.gz" << QByteArray::fromStdString(kBasicsHeader) << ""
            << "titles would be empty (it holds 9)";
        // The table holds 7 rows although title.ratings has 8: the weighing goes by what is in the
        // database, not by the rows of the file.
        QTest::newRow("title.ratings with its header only")
            << "title.ratings.tsv.gz" << QByteArray("tconst\taverageRating\tnumVotes\n") << ""
            << "ratings would be empty (it holds 7)";
        // Two titles are under half of 9, since twice 2 is 4. Both rows read well, so it is the
        // comparison with the old database that stops the import, not a fault in the file.
        QTest::newRow("a third of the titles")
            << "title.basics.tsv.gz"
            << QByteArray::fromStdString(kBasicsHeader +
                                         "tt0000101\tmovie\tHarbour Lights\t\\N\t0\t1999\t\\N\t136\tAction\n"
                                         "tt0000103\ttvSeries\tGlass Orchard\t\\N\t0\t2008\t2013\t\\N\tDrama\n")
            << ""
            << "titles would hold 2 rows, under half of its 9";
        QTest::newRow("title.ratings missing") << "title.ratings.tsv.gz" << QByteArray() << ""
                                               << "missing in";
        // The one case that goes through: the same loss of the ratings as in the row before, but
        // allowed by name.
        QTest::newRow("title.ratings missing, and allowed")
            << "title.ratings.tsv.gz" << QByteArray() << "title.ratings.tsv.gz"
            << "";
        // An allowance counts only for the file it names. The akas are present, so allowing them
        // changes nothing, and the missing names still stop the import.
        QTest::newRow("name.basics missing, another allowed")
            << "name.basics.tsv.gz" << QByteArray() << "title.akas.tsv.gz"
            << "name.basics.tsv.gz";
    }

    void keepsTheOldDatabase()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, allowed);
        QFETCH(QString, why);
        QTemporaryDir data, dir;
        const std::string db = (dir.path() + "/titles.db").toStdString();
        // The full import comes first, so that there is a database to be weighed against and to be
        // kept.
        const ImportReport first = importDatasets(enrich_test::imdbData().toStdString(), db);
        QCOMPARE(first.tableRows.at("ratings"), 7);
        copyDataset(data.path());
        // The file is removed in every case and then written anew only if the row has a text for
        // it.
        QVERIFY(QFile::remove(data.path() + "/" + file));
        if (!text.isEmpty())
            writeGzip(data.path() + "/" + file, text.toStdString());
        std::set<std::string> allow;
        if (!allowed.isEmpty())
            allow.insert(allowed.toStdString());
        std::ostringstream progress;
        try {
            importDatasets(data.path().toStdString(), db, &progress, allow);
            // Getting this far is right only for the row without an expected error. For the others
            // the check fails and leaves the test.
            QVERIFY2(why.isEmpty(), qPrintable(why));
            OfflineTitles titles(db);
            // The new database has really taken the place of the old one: the rating is gone, and
            // the progress output names the 7 rows lost with it.
            QVERIFY(!lookupId(titles, "tt0000101").contains("rating"));
            QVERIFY2(progress.str().find(
                         "title.ratings.tsv.gz: ratings 0 rows (the file is missing), 7 in the database it replaces") !=
                         std::string::npos,
                     progress.str().c_str());
            // The checks at the end are for a database that was kept, so the successful case must
            // not reach them.
            return;
        } catch (const std::runtime_error& e) {
            QVERIFY2(!why.isEmpty() && QString::fromUtf8(e.what()).contains(why), e.what());
        }
        // After a failed import the old file must still open and still hold its rating.
        OfflineTitles titles(db);
        QCOMPARE(lookupId(titles, "tt0000101").value("rating", 0.0), 8.7);
        QVERIFY(!QFile::exists(QString::fromStdString(db) + ".import"));
    }

    // The program's own options: a name it does not know is a wrong command line.
    void allowMissingOnTheCommandLine()
    {
        QTemporaryDir data, config;
        copyDataset(data.path());
        QVERIFY(QFile::remove(data.path() + "/title.akas.tsv.gz"));
        QString out;
        // Three exit codes are told apart here: 1 for an import that failed, 0 for one that went
        // through and 2 for a wrong command line.
        QCOMPARE(enrich_test::run({"import", data.path(), "--config", config.path()}, &out), 1);
        QVERIFY2(out.contains("title.akas.tsv.gz"), qPrintable(out));
        // The option takes the name without its ending, title.akas for title.akas.tsv.gz; "akas"
        // alone, tried below, is not known.
        QCOMPARE(
            enrich_test::run({"import", data.path(), "--config", config.path(), "--allow-missing", "title.akas"}, &out),
            0);
        QVERIFY2(out.contains("title.basics.tsv.gz: titles 9 rows"), qPrintable(out));
        QCOMPARE(enrich_test::run({"import", data.path(), "--config", config.path(), "--allow-missing", "akas"}, &out),
                 2);
        // The same well-formed option is refused with another command, since it belongs to import.
        QCOMPARE(enrich_test::run(
                     {"import-warnings", data.path(), "--config", config.path(), "--allow-missing", "title.akas"}),
                 2);
    }

    // The field is a JSON list written into one column. What is not a whole list of strings gives
    // an empty text, so broken input never reaches the cast as a character's name.
    void characters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("names");
        QTest::newRow("one") << "[\"Neo\"]"
                             << "Neo";
        QTest::newRow("two") << "[\"Ilse\",\"Ilse Young\"]"
                             << "Ilse / Ilse Young";
        QTest::newRow("escaped quote") << "[\"The \\\"Doc\\\"\"]"
                                       << "The \"Doc\"";
        QTest::newRow("escaped unicode") << "[\"Am\\u00e9lie\"]"
                                         << "Amélie";
        QTest::newRow("utf-8") << "[\"Amélie\"]"
                               << "Amélie";
        QTest::newRow("null") << "\\N"
                              << "";
        QTest::newRow("empty list") << "[]"
                                    << "";
        QTest::newRow("not a list") << "Neo"
                                    << "";
        QTest::newRow("unclosed") << "[\"Neo"
                                  << "";
        QTest::newRow("text after") << "[\"Neo\"]x"
                                    << "";
        // One wrong element voids the list: "Neo" is not kept on its own.
        QTest::newRow("a number in the list") << "[\"Neo\",7]"
                                              << "";
    }

    void characters()
    {
        QFETCH(QString, field);
        QFETCH(QString, names);
        QCOMPARE(QString::fromStdString(parseCharacters(field.toStdString())), names);
    }

    // Lines come out whole whatever the size of the pieces the stream arrives in; a line over the
    // limit is left out alone.
    void linesAcrossPieces()
    {
        // Ten characters over the limit, so this line must be left out, with the lines before and
        // after it intact.
        const std::string longLine(LineReader::kMaxLine + 10, 'x');
        // The text also holds a line ending in "\r\n", whose "\r" must go, an empty line, which
        // must stay, and a last line without a newline.
        const std::string text = "a\tb\r\n\nsecond\n" + longLine + "\nafter long\nlast";
        const std::vector<std::string> expected{"a\tb", "", "second", "after long", "last"};
        // With pieces of one byte every line end and even the "\r\n" pair is split between two
        // reads; the larger pieces bring several lines at once.
        for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(4096), size_t(1) << 20}) {
            size_t at = 0;
            LineReader lines(
                [&](char* buf, size_t n) -> long {
                    // The smallest of the buffer, the piece and the rest of the text, so the copy
                    // runs past neither end. Once the text is used up this is 0, which tells the
                    // reader that the stream has ended.
                    const size_t take = std::min({n, piece, text.size() - at});
                    std::memcpy(buf, text.data() + at, take);
                    at += take;
                    return long(take);
                },
                16);
            std::vector<std::string> got;
            std::string_view line;
            // Each line is copied into a string before next is called again, so the result does
            // not depend on how long the view stays valid.
            while (lines.next(line))
                got.emplace_back(line);
            QCOMPARE(got, expected);
            QCOMPARE(lines.skippedLong(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
