/*
 * Checks how catalogue syncs write to the database: in transactions of up to 2000 rows, straight
 * into an empty table or, over earlier rows, into a staging copy that takes the table's place at
 * the end. Tests call DbService and compare what is stored through peer(), a separate connection
 * that sees only committed data. CommitLog counts rows per commit on the service's own connection.
 * Other tests make a sync overlap with clear() or with readers, or put in a name cleaner that
 * throws midway, and check which rows are left.
 */
#include "db_fixture.h"
#include "services/db/db_service.h"

#include <sqlite3.h>

#include <QtTest>

#include <mutex>

using namespace db_fixture;

namespace {

// Counts the rows each committed transaction inserted, per table, through SQLite's own hooks on
// the DB thread's connection.
struct CommitLog {
    // Guards pending and commits: the hooks run on the DB thread while take() is called from the
    // test.
    std::mutex mutex;
    // Rows inserted since the last commit, under the name SQLite reports. Only a commit empties
    // it, so the counts hold for runs without a rollback.
    std::map<std::string, int> pending;
    QStringList commits; // "table:rows"

    // SQLite calls this once for each row changed, while the statement is still running, so it
    // must not use the connection itself. Updates and deletes are passed over.
    static void onUpdate(void* self, int op, const char*, const char* table, sqlite3_int64)
    {
        auto* log = static_cast<CommitLog*>(self);
        if (op == SQLITE_INSERT) {
            std::lock_guard lock(log->mutex);
            ++log->pending[table];
        }
    }
    // Called as a transaction is about to commit; it turns the pending counts into one entry per
    // table.
    static int onCommit(void* self)
    {
        auto* log = static_cast<CommitLog*>(self);
        std::lock_guard lock(log->mutex);
        // A transaction that inserted nothing leaves no entry. A name is cut at the staging mark,
        // so 2000 rows in "movies__staging_12" are logged as "movies:2000"; a name without the
        // mark stays whole.
        for (const auto& [table, rows] : log->pending) {
            // Staging copies are named after their table.
            const std::string base = table.substr(0, table.find("__staging_"));
            log->commits << QString::fromStdString(base) + QLatin1Char(':') + QString::number(rows);
        }
        log->pending.clear();
        // Any value other than 0 would make SQLite turn the commit into a rollback.
        return 0;
    }
    // The hooks are set on the DB worker because the connection is used there. SQLite keeps the
    // bare pointer to this log, so remove() must be awaited before the log goes out of scope.
    void install()
    {
        waitTask(DbWorker::run<void>([this](DbContext& c) {
            sqlite3_update_hook(c.db.getHandle(), &CommitLog::onUpdate, this);
            sqlite3_commit_hook(c.db.getHandle(), &CommitLog::onCommit, this);
        }));
    }
    void remove()
    {
        waitTask(DbWorker::run<void>([](DbContext& c) {
            sqlite3_update_hook(c.db.getHandle(), nullptr, nullptr);
            sqlite3_commit_hook(c.db.getHandle(), nullptr, nullptr);
        }));
    }
    // Hands the entries over and leaves the list empty, so a second call returns only what was
    // committed since.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(commits, {});
    }
};

// Expected to be empty after any sync, whether it succeeded, failed or was superseded.
QStringList stagingTables(SQLite::Database& db) { return names(db, "table").filter(QStringLiteral("__staging_")); }

} // namespace

class TestDbSync : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    void init() { home_ = std::make_unique<Home>(); }
    void cleanup() { home_.reset(); }

    void chunksOf2000_data()
    {
        // Rows already in the table decide the way a sync goes: an empty table is filled directly,
        // a filled one through a staging copy.
        QTest::addColumn<bool>("overRows");
        QTest::newRow("into an empty table") << false;
        QTest::newRow("over earlier rows (staging copy)") << true;
    }
    void chunksOf2000()
    {
        QFETCH(bool, overRows);
        // The earlier ids run from 90000 to 90009, outside 1 to 4500, so one left behind would
        // show in the MAX below. They are written before the log is installed and are not counted.
        if (overRows)
            QCOMPARE(waitTask(DbService::syncMovies(movies(10, 90000))), 10);
        CommitLog log;
        log.install();
        QCOMPARE(waitTask(DbService::syncMovies(movies(4500))), 4500);
        log.remove();
        // 4500 rows make two full chunks and one of 500. The list is the same for both data rows,
        // so swapping the staging copy in must not insert the rows a second time.
        QCOMPARE(log.take(), (QStringList{"movies:2000", "movies:2000", "movies:500"}));
        SQLite::Database db = peer();
        QCOMPARE(count(db, "movies"), 4500);
        QCOMPARE(column(db, "SELECT MIN(stream_id) || '-' || MAX(stream_id) FROM movies"), QStringList{"1-4500"});
        QVERIFY(stagingTables(db).isEmpty());
        // The swapped-in table carries its indexes again.
        QVERIFY(names(db, "index").contains(QStringLiteral("idx_movies_clean")));
        QVERIFY(names(db, "index").contains(QStringLiteral("idx_movies_cat")));
        // The index builds borrow a small page cache and sorting threads; the connection gets its
        // own back.
        const auto [cache, threads] = waitTask(DbWorker::run<std::pair<int, int>>([](DbContext& c) {
            return std::pair{c.db.execAndGet("PRAGMA cache_size").getInt(), c.db.execAndGet("PRAGMA threads").getInt()};
        }));
        // A negative cache_size is in KiB, so this is 64 MiB; threads at 0 means SQLite starts no
        // helpers for sorting.
        QCOMPARE(cache, -65536);
        QCOMPARE(threads, 0);

        // An empty list is a sync like any other: it empties the table instead of being skipped.
        QCOMPARE(waitTask(DbService::syncMovies({})), 0);
        QCOMPARE(count(db, "movies"), 0);
    }

    void rowsAsStored()
    {
        // Id 7 comes twice and the later entry wins, so three items given leave two rows. The
        // spaces around "Dark" stay in the name and are gone only from the clean name.
        QList<SeriesInfo> list{series(7, QStringLiteral("First")), series(3, QStringLiteral("  Dark  ")),
                               series(7, QStringLiteral("Second"))};
        list[1].cover = QStringLiteral("http://img/3.jpg");
        list[1].cast = QStringLiteral("A, B");
        list[1].tmdbId = QStringLiteral("55");
        QCOMPARE(waitTask(DbService::syncSeries(list)), 3); // the number given, not the rows left
        QCOMPARE(waitTask(DbService::syncLive({channel(1, QStringLiteral("|FR| TF1"))})), 1);
        QList<VodStream> films{movie(4, QStringLiteral("ÉCOLE Film"))};
        QCOMPARE(waitTask(DbService::syncMovies(films)), 1);

        SQLite::Database db = peer();
        // In SQLite, joining with a NULL gives NULL for the whole text, so the bare colon after
        // "second" shows that an unset tmdbId is stored as empty text.
        QCOMPARE(column(db, "SELECT series_id || ':' || name || ':' || clean_name || ':' || tmdb_id FROM series"),
                 (QStringList{"3:  Dark  :dark:55", "7:Second:second:"}));
        QCOMPARE(column(db, "SELECT cast_info || '|' || cover FROM series WHERE series_id = 3"),
                 QStringList{"A, B|http://img/3.jpg"});
        // The raw name, tag included, and the clean name derived from it.
        QCOMPARE(column(db, "SELECT name || '/' || clean_name FROM live"), QStringList{"|FR| TF1/|fr| tf1"});
        // Lower-casing is Unicode's, not SQLite's ASCII-only LOWER.
        QCOMPARE(column(db, "SELECT clean_name || '/' || container_ext || '/' || tmdb_id FROM movies"),
                 QStringList{QStringLiteral("école film/mp4/")});
    }

    // Each column's text goes in as its UTF-8, byte for byte, whatever the rows before it held.
    void textsAsStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString("");
        QTest::newRow("ascii") << QStringLiteral("Film 12");
        QTest::newRow("accents and arabic") << QStringLiteral("Cin\u00e9ma \u0623\u0641\u0644\u0627\u0645");
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"Show \U0001F3AC");
        // A lone surrogate has no UTF-8 form of its own. The expected bytes come from
        // QString::toUtf8(), so the stored ones must match Qt's replacement.
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        QTest::newRow("lone low surrogate at the end") << QStringLiteral("a") + QChar(0xDC00);
        // 3000 characters of three bytes each make 9000 bytes, against 500 for the other long
        // text.
        QTest::newRow("longer than any row before") << QString(3000, QChar(0x4E00));
    }
    void textsAsStored()
    {
        QFETCH(QString, text);
        // Long and short texts change places from row to row within the same column, so bytes left
        // over from a longer value would show up in the next one.
        const QString longer(500, QLatin1Char('x'));
        QList<VodStream> list{movie(1, longer), movie(2, text), movie(3, QStringLiteral("s"))};
        list[0].streamIcon = text;
        list[1].streamIcon = longer;
        list[2].streamIcon = text;
        list[2].tmdbId = text;
        QCOMPARE(waitTask(DbService::syncMovies(list)), 3);
        SQLite::Database db = peer();
        // Comparing hex shows each stored byte; reading the text back through a decoder could hide
        // a difference.
        const QString hex = QString::fromLatin1(text.toUtf8().toHex().toUpper());
        const QString longHex = QString::fromLatin1(longer.toUtf8().toHex().toUpper());
        // 73 is the hex of "s". Only the third film has a tmdbId, so the first two lines end in a
        // bare slash.
        QCOMPARE(
            column(db, "SELECT hex(name) || '/' || hex(icon) || '/' || hex(tmdb_id) FROM movies ORDER BY stream_id"),
            (QStringList{longHex + QLatin1Char('/') + hex + QLatin1Char('/'),
                         hex + QLatin1Char('/') + longHex + QLatin1Char('/'),
                         QStringLiteral("73/") + hex + QLatin1Char('/') + hex}));
    }

    void cleanNamesComeFromTheCleaner()
    {
        // The source is a function that returns the cleaner. This cleaner takes off a leading tag
        // and keeps the case: "|FR| TF1 HD" becomes "TF1 HD", and the stored "tf1 hd" shows that
        // lower-casing comes after it.
        catalog_text::setCleanerSource([] {
            return [](const QString& n) {
                return QString(n).remove(QRegularExpression(QStringLiteral("^\\|\\w+\\|"))).trimmed();
            };
        });
        waitTask(DbService::syncLive({channel(1, QStringLiteral("|FR| TF1 HD"))}));
        waitTask(DbService::syncCategories({category(QStringLiteral("5"), QStringLiteral("|AR| Sport"))},
                                           QStringLiteral("live")));
        SQLite::Database db = peer();
        QCOMPARE(column(db, "SELECT clean_name FROM live"), QStringList{"tf1 hd"});
        QCOMPARE(column(db, "SELECT name || '/' || clean_name FROM categories"), QStringList{"|AR| Sport/sport"});
    }

    void categoriesOfOneKind()
    {
        // Live and series both use id 1; the key is id and type together, so neither replaces the
        // other.
        waitTask(DbService::syncCategories({category("1", "Live A")}, QStringLiteral("live")));
        waitTask(DbService::syncCategories({category("1", "Series A")}, QStringLiteral("series")));
        waitTask(DbService::syncCategories({category("9", "Zeta"), category("2", "Alpha"), category("5", "Mid")},
                                           QStringLiteral("vod")));
        // The second sync replaces the whole vod set: 9, 2 and 5 become 9 and 3, with the new name
        // for 9.
        waitTask(DbService::syncCategories({category("9", "Zulu"), category("3", "Beta")}, QStringLiteral("vod")));
        SQLite::Database db = peer();
        // One live, one series and two vod categories.
        QCOMPARE(count(db, "categories"), 4);
        QList<Category> vod = waitTask(DbService::getCategories(QStringLiteral("vod")));
        QCOMPARE(vod.size(), 2);
        // Sorting by name or by id would put Beta first, so this order can only be the one given.
        QCOMPARE(vod[0].rawName, QStringLiteral("Zulu")); // the provider's order, not sorted
        QCOMPARE(vod[1].rawName, QStringLiteral("Beta"));
        // Only rawName is filled in when categories are read back.
        QCOMPARE(vod[0].name, QString());
        QCOMPARE(waitTask(DbService::getCategories(QStringLiteral("live"))).first().rawName, QStringLiteral("Live A"));
        QCOMPARE(waitTask(DbService::getCategories(QStringLiteral("series"))).size(), 1);
    }

    void hasDataIsAboutItemsOnly()
    {
        waitTask(DbService::syncCategories({category("1", "A")}, QStringLiteral("vod")));
        QCOMPARE(waitTask(DbService::hasData()), false);
        waitTask(DbService::syncLive({channel(3, "C")}));
        QCOMPARE(waitTask(DbService::hasData()), true);
        waitTask(DbService::clear());
        QCOMPARE(waitTask(DbService::hasData()), false);
    }

    // A sync of the previous playlist, still running when clear() came, must not land in the new one.
    void staleGenerationWritesNothing_data()
    {
        QTest::addColumn<bool>("overRows");
        QTest::newRow("direct") << false;
        QTest::newRow("staging") << true;
    }
    void staleGenerationWritesNothing()
    {
        QFETCH(bool, overRows);
        if (overRows)
            waitTask(DbService::syncMovies(movies(5, 80000, QStringLiteral("Old"))));
        // The gate is made before the calls and opened after them, so clear() has been called
        // while both old syncs are still pending.
        auto gate = std::make_unique<Gate>();
        auto oldMovies = DbService::syncMovies(movies(5000, 1, QStringLiteral("Old")));
        auto oldCats = DbService::syncCategories({category("1", "Old")}, QStringLiteral("vod"));
        auto cleared = DbService::clear();
        // Called after clear(), though without waiting for it, so this sync belongs to the new
        // generation and must succeed.
        auto newMovies = DbService::syncMovies(movies(3, 100, QStringLiteral("New")));
        gate->open();

        auto a = runOutcome(std::move(oldMovies));
        QVERIFY(a.exception);
        // Rethrown to check its type: a superseded sync ends in DbSuperseded, not in a count of 0.
        QVERIFY_THROWS_EXCEPTION(DbSuperseded, std::rethrow_exception(a.exception));
        QVERIFY(runOutcome(std::move(oldCats)).exception);
        waitTask(std::move(cleared));
        QCOMPARE(waitTask(std::move(newMovies)), 3);

        SQLite::Database db = peer();
        // Neither the ids from 80000 on nor any of 1 to 5000 may be left, only the three new ones.
        QCOMPARE(column(db, "SELECT group_concat(stream_id) FROM movies"), QStringList{"100,101,102"});
        QCOMPARE(count(db, "categories"), 0);
        QVERIFY(stagingTables(db).isEmpty());
    }

    void failedResyncKeepsTheOldRows()
    {
        waitTask(DbService::syncMovies(movies(3000, 1, QStringLiteral("Old"))));
        // Item 5000 falls in the third chunk, 4001 to 6000, so two chunks have already gone into
        // the staging copy when the cleaner throws.
        catalog_text::setCleanerSource([] {
            return [](const QString& n) {
                if (n == QLatin1String("New 5000"))
                    throw std::runtime_error("cleaner failed");
                return n.trimmed();
            };
        });
        auto failed = runOutcome(DbService::syncMovies(movies(6000, 1, QStringLiteral("New"))));
        QVERIFY(failed.exception);
        SQLite::Database db = peer();
        QCOMPARE(count(db, "movies"), 3000);
        QCOMPARE(column(db, "SELECT COUNT(*) FROM movies WHERE name LIKE 'Old %'"), QStringList{"3000"});
        QVERIFY(stagingTables(db).isEmpty());
        QCOMPARE(waitTask(DbService::hasData()), true);
        // The table still works for the next sync and for searches.
        catalog_text::setCleanerSource({});
        // Among the ids 1 to 3000 only "Old 1234" contains this text.
        QCOMPARE(waitTask(DbService::searchMovies(QStringLiteral("old 1234"))).size(), 1);
        QCOMPARE(waitTask(DbService::syncMovies(movies(10))), 10);
        QCOMPARE(count(db, "movies"), 10);
    }

    void failedFirstSyncKeepsItsEarlierChunks()
    {
        // Item 3000 falls in the second chunk, 2001 to 4000. The table starts empty, so the chunks
        // go straight into it and the first one stays after the failure.
        catalog_text::setCleanerSource([] {
            return [](const QString& n) {
                if (n == QLatin1String("Movie 3000"))
                    throw std::runtime_error("cleaner failed");
                return n;
            };
        });
        QVERIFY(runOutcome(DbService::syncMovies(movies(6000))).exception);
        SQLite::Database db = peer();
        QCOMPARE(count(db, "movies"), 2000); // the first chunk committed; the failed one rolled back
        // The indexes a first sync builds at its end are there all the same.
        QVERIFY(names(db, "index").contains(QStringLiteral("idx_movies_clean")));
        QVERIFY(names(db, "index").contains(QStringLiteral("idx_movies_cat")));
    }

    // Readers run between the transactions of a sync, never inside one.
    void readersDuringASync_data()
    {
        QTest::addColumn<bool>("overRows");
        QTest::newRow("first sync: rows appear chunk by chunk") << false;
        QTest::newRow("re-sync: the old rows until the swap") << true;
    }
    void readersDuringASync()
    {
        QFETCH(bool, overRows);
        if (overRows)
            waitTask(DbService::syncMovies(movies(3, 50000)));
        // 20 chunks, which gives the readers many gaps between transactions.
        const int total = 40000;
        bool synced = false;
        QList<qint64> seen;
        // The coroutine reaches its captures through the lambda object, so both lambdas are named
        // locals that outlive their tasks.
        auto sync = [&]() -> QCoro::Task<> {
            co_await DbService::syncMovies(movies(total));
            synced = true;
        };
        auto readers = [&]() -> QCoro::Task<> {
            const QString all = QStringLiteral("__all__");
            while (!synced) {
                // The checks below compare this count with the whole table, so it must not be
                // limited to one category.
                seen << co_await DbService::getMoviesCount(all);
            }
        };
        // A QCoro task starts when it is called, so the sync is under way before the first count
        // is asked for.
        auto s = sync();
        waitTask(readers());
        waitTask(std::move(s));
        QVERIFY2(seen.size() >= 2, qPrintable(QString::number(seen.size())));
        for (int i = 0; i < seen.size(); ++i) {
            // During a re-sync a reader may see 3 or 40000 rows and nothing between. During a
            // first sync each count is a multiple of 2000, as 40000 divides evenly into chunks.
            if (overRows)
                QVERIFY(seen[i] == 3 || seen[i] == total);
            else
                QVERIFY2(seen[i] % 2000 == 0, qPrintable(QString::number(seen[i])));
            // Rows are only added during a first sync, so a later count may not be smaller.
            if (i > 0 && !overRows)
                QVERIFY(seen[i] >= seen[i - 1]);
        }
        // A first count equal to the total would mean that no reader ran before the sync was over.
        QVERIFY(seen.first() < total);
    }
};

QTEST_GUILESS_MAIN(TestDbSync)
#include "tst_sync.moc"
