/*
 * Checks what opening the database does to the file on disk: a fresh file gets the whole schema,
 * an older one is kept or rebuilt by its stored version, and a failed open or a leftover table
 * does not stay in the way. Tests prepare and inspect the file through peer(), a connection apart
 * from the service's own, and let DbService open it by awaiting one of its calls. Whatever an
 * upgrade is to find must therefore be written before the first service call of a test. The later
 * tests check which tables clear() and clearEpg() empty.
 */
#include "db_fixture.h"
#include "services/db/db_service.h"
#include "services/db/db_worker.h"
#include "test_home.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QtTest>

using namespace db_fixture;

namespace {

// Older files as earlier releases left them.
void writeOldFile(int version, bool withEpg)
{
    // The connection is local, so it is closed again before the service opens the file.
    SQLite::Database db = peer();
    db.exec("CREATE TABLE series (series_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, "
            "cover TEXT, plot TEXT, cast_info TEXT, genre TEXT, rating TEXT, category_id TEXT, tmdb_id TEXT)");
    db.exec("CREATE TABLE movies (stream_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, "
            "icon TEXT, rating TEXT, category_id TEXT, container_ext TEXT, tmdb_id TEXT)");
    db.exec("CREATE TABLE live (stream_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, "
            "icon TEXT, category_id TEXT, epg_id TEXT)");
    db.exec("CREATE TABLE categories (id TEXT NOT NULL, name TEXT NOT NULL, clean_name TEXT NOT NULL, "
            "type TEXT NOT NULL, parent_id INTEGER DEFAULT 0, PRIMARY KEY (id, type))");
    for (const char* index : {"idx_series_clean ON series(clean_name)", "idx_movies_clean ON movies(clean_name)",
                              "idx_live_clean ON live(clean_name)", "idx_series_cat ON series(category_id)",
                              "idx_movies_cat ON movies(category_id)", "idx_live_cat ON live(category_id)",
                              "idx_categories_type ON categories(type)"})
        db.exec(std::string("CREATE INDEX ") + index);
    // short_epg is never created here, so finding it after an upgrade shows that the open added
    // it. The epg table is optional because the upgrade rows need both starting points.
    if (withEpg)
        db.exec("CREATE TABLE epg (id TEXT PRIMARY KEY, epg_id TEXT NOT NULL, stream_id INTEGER DEFAULT 0, "
                "title TEXT NOT NULL, description TEXT DEFAULT '', lang TEXT DEFAULT '', start INTEGER NOT NULL, "
                "end INTEGER NOT NULL)");
    if (withEpg) {
        db.exec("CREATE INDEX idx_epg_channel ON epg(epg_id)");
        db.exec("CREATE INDEX idx_epg_time ON epg(start, end)");
    }
    // One row each in movies, live and categories: upgrades() later counts 1 where a table was
    // kept and 0 where it was rebuilt.
    db.exec("INSERT INTO movies (stream_id, name, clean_name) VALUES (1, 'Dune', 'dune')");
    db.exec("INSERT INTO live (stream_id, name, clean_name) VALUES (2, 'TF1', 'tf1')");
    db.exec("INSERT INTO categories (id, name, clean_name, type) VALUES ('7', 'News', 'news', 'live')");
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

// The start is derived from the end, one hour earlier: an end of 100 gives a start of -3500, which
// is fine because the tests only count these rows. The id is the primary key, so the same id twice
// throws.
void insertEpg(SQLite::Database& db, const std::string& id, qint64 end)
{
    SQLite::Statement q(db, "INSERT INTO epg (id, epg_id, title, start, end) VALUES (?, 'ch', 't', ?, ?)");
    q.bind(1, id);
    q.bind(2, static_cast<int64_t>(end - 3600));
    q.bind(3, static_cast<int64_t>(end));
    q.exec();
}

// Compared as whole lists, so a table too many, one missing or a different order fails the test.
const QStringList kTables{"categories", "epg", "live", "movies", "series", "short_epg"};
// SQLite's automatic index for a key such as (id, type) of categories is not in this list; only
// the named ones are.
const QStringList kIndexes{"idx_categories_type", "idx_epg_channel", "idx_epg_time",
                           "idx_live_cat",        "idx_live_clean",  "idx_movies_cat",
                           "idx_movies_clean",    "idx_series_cat",  "idx_series_clean"};

} // namespace

// Qt Test runs the private slots as tests; one ending in _data supplies the rows for the slot of
// the same name without the ending.
class TestDbSchema : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    // Called before each test and each data row, so none of them sees the Home of another.
    void init() { home_ = std::make_unique<Home>(); }
    void cleanup() { home_.reset(); }

    void freshFileHasTheWholeSchema()
    {
        waitTask(DbService::db());
        SQLite::Database db = peer();
        QCOMPARE(names(db, "table"), kTables);
        QCOMPARE(names(db, "index"), kIndexes);
        QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), 4);
        QCOMPARE(QString::fromStdString(db.execAndGet("PRAGMA journal_mode").getString()), QStringLiteral("wal"));
        QVERIFY(QFile::exists(dbFile() + QStringLiteral("-wal")));
    }

    // One write far past the log's mark: copied back into the file while the connection stays
    // open, and the log emptied once all of it is copied, so the next start has none to read.
    void logCopiedBackAndEmptied()
    {
        waitTask(DbService::db());
        // 80 rows of 1 MiB go into a single transaction, 83,886,080 bytes of listings in all.
        constexpr int kMiB = 1 << 20, kRows = 80;
        waitTask(DbWorker::run<void>([](DbContext& c) {
            const std::string listing(kMiB, 'x');
            SQLite::Statement insert(c.db, "INSERT INTO short_epg (stream_id, fetched, listings) VALUES (?, 0, ?)");
            SQLite::Transaction tx(c.db);
            for (int i = 0; i < kRows; ++i) {
                insert.bind(1, i);
                // SQLite gets only a pointer to the text, so listing must stay alive and unchanged
                // until exec() is done.
                insert.bindNoCopy(2, listing);
                insert.exec();
                // A statement that has run must be reset before it takes new values.
                insert.reset();
            }
            // Without this the Transaction's destructor would roll all the rows back.
            tx.commit();
        }));
        // In WAL mode a commit goes to the log first, so the main file reaches 80 MiB only once
        // the pages are copied back. That may happen after the write task ends, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dbFile()).size() >= qint64(kRows) * kMiB, 60000);
        // A plain checkpoint leaves the log file at its size; length 0 means it was truncated too.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(dbFile() + QStringLiteral("-wal")).size(), qint64(0), 60000);
        QCOMPARE(peer().execAndGet("SELECT count(*) FROM short_epg").getInt(), kRows);
        // Writes go on into the emptied log.
        waitTask(DbWorker::run<void>([](DbContext& c) { c.db.exec("DELETE FROM short_epg WHERE stream_id = 0"); }));
        QCOMPARE(peer().execAndGet("SELECT count(*) FROM short_epg").getInt(), kRows - 1);
    }

    void upgrades_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("withEpg");
        // Gives both the expected row count per table, 1 or 0, and the expected answer of
        // hasData().
        QTest::addColumn<bool>("keepsRows");
        QTest::newRow("v3 keeps its rows and gains epg") << 3 << false << true;
        QTest::newRow("v2 is rebuilt") << 2 << false << false;
        QTest::newRow("v1 is rebuilt") << 1 << true << false;
        QTest::newRow("v4 with an epg table is left alone") << 4 << true << true;
        QTest::newRow("a newer file keeps its tables") << 9 << true << true;
        // A file that has tables but never got a version: creating again must not fail.
        QTest::newRow("unversioned tables are kept") << 0 << true << true;
    }
    void upgrades()
    {
        QFETCH(int, version);
        QFETCH(bool, withEpg);
        QFETCH(bool, keepsRows);
        writeOldFile(version, withEpg);
        waitTask(DbService::db());
        SQLite::Database db = peer();
        QCOMPARE(names(db, "table"), kTables);
        // Every row ends at 4, the file that came in as 9 included.
        QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), 4);
        const int expected = keepsRows ? 1 : 0;
        QCOMPARE(count(db, "movies"), expected);
        QCOMPARE(count(db, "live"), expected);
        QCOMPARE(count(db, "categories"), expected);
        // The file without an epg table also lacked the two epg indexes, so here they come from
        // the open.
        QCOMPARE(names(db, "index"), kIndexes);
        QCOMPARE(waitTask(DbService::hasData()), keepsRows);
    }

    void openFailureIsReportedAndRetried()
    {
        // A folder where the file should be: the open fails, and the next call tries again.
        QVERIFY(QDir().mkpath(dbFile()));
        // runOutcome hands the exception back as a value, so the test can go on after the failure.
        auto failed = runOutcome(DbService::hasData());
        QVERIFY(failed.exception);
        QVERIFY(QDir(dbFile()).removeRecursively());
        QCOMPARE(waitTask(DbService::hasData()), false);
    }

    void leftoverStagingTablesGoAtOpen()
    {
        {
            // The inner block closes this connection before the service opens the file.
            SQLite::Database db = peer();
            db.exec("CREATE TABLE movies__staging_12 (x)");
        }
        waitTask(DbService::db());
        SQLite::Database db = peer();
        QCOMPARE(names(db, "table"), kTables);
    }

    void hasDataAndClear()
    {
        waitTask(DbService::db());
        SQLite::Database db = peer();
        QCOMPARE(waitTask(DbService::hasData()), false);
        db.exec("INSERT INTO categories (id, name, clean_name, type) VALUES ('1', 'A', 'a', 'vod')");
        insertEpg(db, "p1", 100);
        QCOMPARE(waitTask(DbService::hasData()), false); // categories and guide rows do not count
        db.exec("INSERT INTO series (series_id, name, clean_name) VALUES (5, 'S', 's')");
        QCOMPARE(waitTask(DbService::hasData()), true);
        waitTask(DbService::clear());
        QCOMPARE(waitTask(DbService::hasData()), false);
        QCOMPARE(count(db, "categories"), 0);
        // clear() leaves the guide table alone; clearEpg() is the call that empties it, as
        // keptGuide() checks.
        QCOMPARE(count(db, "epg"), 1);
    }

    // The kept short guide reads back as it was written, goes with the catalogue and with "Clear
    // EPG Data", and an answer that arrives after the catalogue changed is not kept.
    void keptGuide()
    {
        waitTask(DbService::db());
        SQLite::Database db = peer();
        EpgProgram p;
        p.id = QStringLiteral("77");
        // The no-break space, the quotes and the accent would show any damage done to the text on
        // its way in or out.
        p.title = QStringLiteral("Journal de 20\u00a0h");
        p.description = QStringLiteral("\"Quotes\" and \u00e9");
        p.start = QDateTime::fromSecsSinceEpoch(1772366400);
        p.end = p.start.addSecs(1800);
        // The odd 123 ms would be lost if the time were cut to seconds, and the repeated programme
        // would be lost if duplicates were merged.
        const DbService::KeptGuide guide{1772366400123, {p, p}};
        waitTask(DbService::keepGuide(5, guide, DbWorker::generation()));
        const auto read = waitTask(DbService::getKeptGuide(5));
        QVERIFY(read);
        QCOMPARE(read->fetchedMs, guide.fetchedMs);
        QCOMPARE(read->programmes, guide.programmes);
        QVERIFY(!waitTask(DbService::getKeptGuide(6)));

        waitTask(DbService::clear());
        QCOMPARE(count(db, "short_epg"), 0);
        // Taken before the second clear(), this generation is out of date when keepGuide() gets
        // it. The guide is dropped without an exception and the table stays empty.
        const quint64 before = DbWorker::generation();
        waitTask(DbService::clear()); // another playlist since the guide was asked for
        waitTask(DbService::keepGuide(6, guide, before));
        QCOMPARE(count(db, "short_epg"), 0);

        // Both guide tables need a row again, or the zero counts after clearEpg() would prove
        // nothing.
        waitTask(DbService::keepGuide(5, guide, DbWorker::generation()));
        insertEpg(db, "p1", 100);
        waitTask(DbService::clearEpg());
        QCOMPARE(count(db, "short_epg"), 0);
        QCOMPARE(count(db, "epg"), 0);
    }
};

QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_schema.moc"
