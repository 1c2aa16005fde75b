// The warnings table: its JSON-lines import and how a title is found in it.
#include "service_harness.h"

#include "warnings/warnings_table.h"

#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace enrich;
using namespace enrich::warnings;

namespace {

// Exercises the warnings import and lookup from one line of JSON up to a whole database file. One
// data-driven test feeds single lines to readLine and compares the resulting answer, or expects a
// refusal with a reason. The other tests import JSON-lines files into a temporary database, then
// open a WarningsTable on it and query by ids, title and year. The sample lines here are shared by
// both import tests: five records around one blank line, three of them with the same title so that
// year and answered count must decide.
constexpr auto kLines =
    "{\"imdb_id\":\"tt0000101\",\"tmdb_id\":603,\"title\":\"Harbour Lights\",\"year\":1999,\"item_id\":41,\"answered\":27,\"warnings\":[{\"category\":\"Violence\",\"topic\":\"Is someone shot?\",\"yes\":31,\"no\":2},{\"category\":\"Sex\",\"topic\":\"Is there nudity?\",\"yes\":1,\"no\":9}]}\n"
    "{\"tmdb_id\":1399,\"item_id\":7,\"warnings\":[{\"category\":\"Drugs/Alcohol\",\"topic\":\"Does someone drink alcohol?\",\"yes\":4,\"no\":0},{\"topic\":\"Are there jump scares?\",\"yes\":0,\"no\":0}]}\n"
    "\n"
    "{\"title\":\"Crash Course\",\"year\":2004,\"item_id\":8,\"answered\":3,\"warnings\":[]}\n"
    "{\"title\":\"Crash Course\",\"year\":1990,\"item_id\":9,\"answered\":30,\"warnings\":[]}\n"
    "{\"title\":\"Crash Course\",\"item_id\":10,\"answered\":1,\"warnings\":[]}\n"
    "";

// Allows each lookup a deadline five seconds ahead on the steady clock, so the tests only state
// what they ask for.
Part find(WarningsTable& table, WarningsQuery q)
{
    return table.warnings(q, SteadyClock::now() + std::chrono::seconds(5));
}

} // namespace

// Qt Test runs each private slot as a test, except that lines_data supplies the rows for lines,
// which runs once per row.
class TestWarnings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected answer is the exact dumped JSON, so key order and filled-in defaults matter as
    // well as values.
    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer"); // "" when the line is refused
        // The ids and the year do not appear in the answer. The given "answered" of 27 is kept,
        // although only one topic is listed.
        QTest::newRow("full")
            << "{\"imdb_id\":\"tt1\",\"title\":\"T\",\"year\":1999,\"item_id\":41,\"answered\":27,\"warnings\":[{\"category\":\"Violence\",\"topic\":\"Is someone shot?\",\"yes\":31,\"no\":2}]}"
            << "{\"title\":\"T\",\"item_id\":41,\"answered\":27,\"warnings\":[{\"category\":\"Violence\",\"topic\":\"Is someone shot?\",\"yes\":31,\"no\":2}]}";
        // Without "answered", topics with at least one vote are counted: a has 0 + 3 votes and
        // counts, b has none and does not, giving 1. Missing vote counts come out as 0.
        QTest::newRow("answered: the topics with votes")
            << "{\"tmdb_id\":5,\"item_id\":1,\"warnings\":[{\"category\":\"Sex\",\"topic\":\"a\",\"yes\":0,\"no\":3},{\"category\":\"Sex\",\"topic\":\"b\"}]}"
            << "{\"item_id\":1,\"answered\":1,\"warnings\":[{\"category\":\"Sex\",\"topic\":\"a\",\"yes\":0,\"no\":3},{\"category\":\"Sex\",\"topic\":\"b\",\"yes\":0,\"no\":0}]}";
        QTest::newRow("no category is Other")
            << "{\"title\":\"T\",\"item_id\":2,\"warnings\":[{\"topic\":\"x\",\"yes\":1}]}"
            << "{\"title\":\"T\",\"item_id\":2,\"answered\":1,\"warnings\":[{\"category\":\"Other\",\"topic\":\"x\",\"yes\":1,\"no\":0}]}";
        QTest::newRow("item_id 0") << "{\"title\":\"T\",\"item_id\":0,\"warnings\":[]}"
                                   << "";
        QTest::newRow("no item_id") << "{\"title\":\"T\",\"warnings\":[]}"
                                    << "";
        QTest::newRow("nothing names the title") << "{\"item_id\":3,\"warnings\":[]}"
                                                 << "";
        // The item_id is valid and a title is present, but it has no letters or digits to match
        // on, so it does not count as naming the record.
        QTest::newRow("a title of punctuation") << "{\"title\":\"?!\",\"item_id\":3}"
                                                << "";
        QTest::newRow("imdb_id not tt and digits") << "{\"imdb_id\":\"603\",\"item_id\":3}"
                                                   << "";
        QTest::newRow("tmdb_id as text") << "{\"tmdb_id\":\"603\",\"item_id\":3}"
                                         << "";
        QTest::newRow("year not a year") << "{\"title\":\"T\",\"year\":99,\"item_id\":3}"
                                         << "";
        QTest::newRow("votes below zero")
            << "{\"title\":\"T\",\"item_id\":3,\"warnings\":[{\"topic\":\"x\",\"yes\":-1}]}"
            << "";
        QTest::newRow("votes with a fraction")
            << "{\"title\":\"T\",\"item_id\":3,\"warnings\":[{\"topic\":\"x\",\"yes\":1.5}]}"
            << "";
        QTest::newRow("a topic missing")
            << "{\"title\":\"T\",\"item_id\":3,\"warnings\":[{\"category\":\"Sex\",\"yes\":1}]}"
            << "";
        QTest::newRow("warnings not a list") << "{\"title\":\"T\",\"item_id\":3,\"warnings\":{}}"
                                             << "";
        QTest::newRow("not an object") << "[{\"title\":\"T\",\"item_id\":3}]"
                                       << "";
        // The QString holds U+00FF here; the lone byte 0xFF, which is never valid in UTF-8, only
        // appears when lines() converts it back through Latin-1.
        QTest::newRow("not UTF-8") << QString::fromLatin1("{\"title\":\"\xff\",\"item_id\":3}") << "";
        QTest::newRow("two objects on a line") << "{\"title\":\"T\",\"item_id\":3} {\"title\":\"U\",\"item_id\":4}"
                                               << "";
    }

    void lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        std::string error;
        // The "not UTF-8" row carries its byte as Latin-1.
        const std::string bytes =
            QTest::currentDataTag() == QByteArray("not UTF-8") ? line.toLatin1().toStdString() : line.toStdString();
        const std::optional<Record> r = readLine(bytes, error);
        // A refusal must give both no record and a reason, since the import reports skipped lines
        // by that reason.
        if (answer.isEmpty()) {
            QVERIFY(!r);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY2(r, error.c_str());
        QCOMPARE(QString::fromStdString(r->answer.dump()), answer);
    }

    // By IMDb id, then TMDB id, then title and year: an exact year before one off by one, a
    // record without a year for any year, two records alike by the most answered topics.
    void findsByEachKey()
    {
        QTemporaryDir dir;
        enrich_test::writeFile(dir.path() + "/w.jsonl", kLines);
        const std::string db = (dir.path() + "/warnings.db").toStdString();
        // The blank line in the sample is not a record, so six lines give 5.
        QCOMPARE(importFile((dir.path() + "/w.jsonl").toStdString(), db).records, 5);
        WarningsTable table(db);

        // Returns 0 when nothing is found. That cannot be mistaken for a record, because an
        // item_id below 1 is refused on import.
        auto itemOf = [&table](WarningsQuery q) {
            const Part p = find(table, q);
            return p.outcome == Outcome::Found ? p.fields.value("item_id", 0LL) : 0LL;
        };
        QCOMPARE(itemOf({"tt0000101", 0, "", 0}), 41);
        QCOMPARE(itemOf({"tt0000999", 1399, "", 0}), 7); // an unknown IMDb id, then the TMDB id
        QCOMPARE(itemOf({"", 603, "Crash Course", 2004}), 41); // the TMDB id before the title
        QCOMPARE(itemOf({"", 0, "crash course", 2004}), 8);
        // No record has 2005, but 2004 is one off, so item 8 wins over item 10, which has no year.
        QCOMPARE(itemOf({"", 0, "Crash Course", 2005}), 8);
        QCOMPARE(itemOf({"", 0, "Crash Course", 1991}), 9);
        QCOMPARE(itemOf({"", 0, "Crash Course", 2010}), 10); // only the record without a year fits
        QCOMPARE(itemOf({"", 0, "Crash Course", 0}), 9); // no year asked: the most answered
        QCOMPARE(int(find(table, {"", 0, "Unknown", 0}).outcome), int(Outcome::NotFound));
        // This record came without "answered": its alcohol topic has 4 votes and its jump scares
        // topic none, so 1 was stored. The default of -1 would show a missing field.
        QCOMPARE(find(table, {"", 1399, "", 0}).fields.value("answered", -1), 1);
        // By title, a record whose own ids differ from the asked ones is another title of that name.
        QCOMPARE(itemOf({"", 0, "Harbour Lights", 1999}), 41);
        // Title and year both match, but the record carries tt0000101, so the lookup finds
        // nothing.
        QCOMPARE(itemOf({"tt0000999", 0, "Harbour Lights", 1999}), 0);
        QCOMPARE(itemOf({"", 999, "Harbour Lights", 1999}), 0);
        QCOMPARE(itemOf({"tt0000999", 999, "Crash Course", 2004}), 8); // a record without ids still fits
    }

    // A bad line is counted by its reason and passed over; a file where more than half the lines
    // do not read, whose gzip stream is damaged or cut short, that is missing, or that would leave
    // the table empty or under half its records, keeps the table that was there; a good file
    // replaces it whole.
    void importKeepsAGoodTable()
    {
        QTemporaryDir dir;
        const std::string db = (dir.path() + "/warnings.db").toStdString();
        enrich_test::writeFile(dir.path() + "/good.jsonl", kLines);
        importFile((dir.path() + "/good.jsonl").toStdString(), db);
        // Opens the database afresh on each call, so it sees what the last import left on disk. A
        // failed QCOMPARE only returns from the lambda; the test is still marked failed.
        auto keptOld = [&db] {
            WarningsTable table(db);
            QCOMPARE(int(find(table, {"tt0000101", 0, "", 0}).outcome), int(Outcome::Found));
        };

        // The why text need only be part of the exception's message, which proves the import
        // stopped for the intended reason.
        struct Refused {
            const char* name;
            QByteArray bytes;
            const char* why;
        };
        // 3000 good records are far more than half of the 5 held, so only the cut in the gzip
        // stream can cause a refusal.
        std::string many;
        for (int i = 1; i <= 3000; ++i)
            many += "{\"title\":\"Title " + std::to_string(i * 7919) + "\",\"item_id\":" + std::to_string(i) + "}\n";
        // The file must be closed before it is read back, as gzclose flushes the remaining data
        // and writes the trailer.
        const std::string gzPath = (dir.path() + "/many.jsonl.gz").toStdString();
        {
            gzFile f = gzopen(gzPath.c_str(), "wb");
            QVERIFY(f);
            gzwrite(f, many.data(), unsigned(many.size()));
            gzclose(f);
        }
        QFile gz(QString::fromStdString(gzPath));
        QVERIFY(gz.open(QIODevice::ReadOnly));
        const QByteArray whole = gz.readAll();
        // A gzip trailer is 8 bytes, so dropping 3 leaves the compressed data whole and only the
        // end check can notice. In the last case 2 rows are refused because twice 2 is less than
        // 5.
        const Refused refused[] = {
            {"more than half the lines bad",
             "{\"title\":\"New\",\"item_id\":5}\n{\"title\":\"Broken\",\"item_id\":0}\n{\"item_id\":3}\n",
             "2 of 3 lines do not read"},
            {"gzip cut short", whole.left(whole.size() / 2), "cut short"},
            {"gzip cut before its trailer", whole.left(whole.size() - 3), "cut short"},
            {"blank lines only", "\n\n  \n\r\n", "warnings would be empty (it holds 5)"},
            {"under half the records", "{\"title\":\"New\",\"item_id\":5}\n{\"title\":\"Newer\",\"item_id\":6}\n",
             "warnings would hold 2 rows, under half of its 5"},
        };
        for (const Refused& r : refused) {
            enrich_test::writeFile(dir.path() + "/bad.jsonl.gz", r.bytes);
            try {
                importFile((dir.path() + "/bad.jsonl.gz").toStdString(), db);
                // Reached only if the import did not throw; it ends the whole test.
                QFAIL(r.name);
            } catch (const std::runtime_error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String(r.why)), e.what());
            }
            keptOld();
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, importFile((dir.path() + "/none.jsonl").toStdString(), db));
        keptOld();

        // Two bad lines of five stay within the half allowed, and 3 new records are at least half
        // of the 5 held, so this import goes through. The last line has no newline and must still
        // be read.
        enrich_test::writeFile(dir.path() + "/new.jsonl", "{\"title\":\"New\",\"item_id\":5}\n"
                                                          "{\"title\":\"Broken\",\"item_id\":0}\n"
                                                          "{\"title\":\"Newer\",\"item_id\":6}\n"
                                                          "{\"title\":\"Also broken\",\"item_id\":0}\n"
                                                          "{\"title\":\"Newest\",\"item_id\":7}");
        const ImportReport r = importFile((dir.path() + "/new.jsonl").toStdString(), db);
        QCOMPARE(r.records, 3);
        QCOMPARE(r.skipped, 2);
        // Both bad lines fail for the same reason, so they share one entry with a count of 2.
        QCOMPARE(r.skippedBy, (std::map<std::string, int64_t>{{"\"item_id\" is missing or below 1", 2}}));
        WarningsTable table(db);
        // The old record is gone, which shows the import replaces the table rather than adding to
        // it.
        QCOMPARE(int(find(table, {"tt0000101", 0, "", 0}).outcome), int(Outcome::NotFound));
        QCOMPARE(find(table, {"", 0, "New", 0}).fields.value("item_id", 0), 5);
        QCOMPARE(find(table, {"", 0, "Newest", 0}).fields.value("item_id", 0), 7);
    }
};

QTEST_GUILESS_MAIN(TestWarnings)
#include "tst_warnings.moc"
