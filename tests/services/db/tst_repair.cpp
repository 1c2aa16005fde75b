// A damaged catalogue file on disk: cut short, with a bad header, with bytes flipped inside. Each is
// moved aside, a fresh file takes its place and the home shell's load fills it again from the
// provider; what is not the catalogue (settings, favourites, history) stays as it was.
#include "base/app_log.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_repair.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

using namespace db_fixture;

namespace {

// Cut and Header break the file so that an ordinary read meets the damage; Flipped spoils a single
// page in the middle and is left to the background quick check.
enum class Damage { Cut, Header, Flipped };

// A catalogue of some pages, written out whole into the main file.
void fill()
{
    // The row count must keep the file above the 64 KiB that damage() asks for, and later tests
    // compare against exactly 6000.
    waitTask(DbService::syncMovies(movies(6000)));
    waitTask(
        DbService::syncCategories({category(QStringLiteral("1"), QStringLiteral("Films"))}, QStringLiteral("vod")));
    // damage() edits the main file behind SQLite's back, so no rows may still sit in the
    // write-ahead log. Closing the connection folds the log back in, and the check below accepts
    // either no log or an empty one.
    waitTask(DbWorker::closeConnection());
    QVERIFY(!QFile::exists(dbFile() + QStringLiteral("-wal")) ||
            QFileInfo(dbFile() + QStringLiteral("-wal")).size() == 0);
}

// Call this only with the connection closed, after fill() or an explicit closeConnection().
void damage(Damage how)
{
    QFile f(dbFile());
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    QVERIFY(size > 64 * 1024);
    switch (how) {
    // The header survives and still describes the full length, so the file is shorter than it
    // claims.
    case Damage::Cut: QVERIFY(f.resize(size / 2)); break;
    case Damage::Header:
        // The first 100 bytes are SQLite's file header, signature included; without it SQLite
        // refuses the file as not a database.
        f.seek(0);
        f.write(QByteArray(100, 'x'));
        break;
    // Integer division rounds down to a page start, taking pages of 4096 bytes: a size of 1000000
    // gives 244 pages, page 122, offset 499712.
    case Damage::Flipped: {
        // 200 bytes at the head of a page in the middle: its b-tree header and first cells.
        const qint64 at = (size / 4096 / 2) * 4096;
        f.seek(at);
        QByteArray bytes = f.read(200);
        // Inverting changes every byte whatever it held, which a fixed filler could not promise.
        for (char& c : bytes)
            c = char(~c);
        // The read moved the position on by 200 bytes, so go back before writing.
        f.seek(at);
        f.write(bytes);
        break;
    }
    }
}

QString favourites() { return pref::profileList(pref::kActiveProfileDefault, pref::kFavoritesSuffix); }
QString history() { return pref::profileList(pref::kActiveProfileDefault, pref::kWatchHistorySuffix); }

bool movedAside() { return QFile::exists(dbFile() + QStringLiteral(".damaged")); }

} // namespace

class TestDbRepair : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<Home>();
        // Several tests wait for "quick check ok" in the log; a line left by an earlier test would
        // end that wait at once.
        AppLog::clear();
    }
    void cleanup()
    {
        UiHost::resetForTests();
        home_.reset();
    }

    // Flipped is absent here because it has its own test, where the quick check has to find it.
    void aStatementThatMeetsDamageRebuilds_data()
    {
        QTest::addColumn<Damage>("how");
        QTest::newRow("cut to half") << Damage::Cut;
        QTest::newRow("bad header") << Damage::Header;
    }
    void aStatementThatMeetsDamageRebuilds()
    {
        QFETCH(Damage, how);
        fill();
        damage(how);
        // The spy has to exist before the read, or a signal sent early would be missed.
        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        const auto failed = runOutcome(DbService::getAllMovies());
        QVERIFY(failed.exception); // the reader that met it hears of it
        QTRY_COMPARE(rebuilt.size(), 1);
        QVERIFY(movedAside());
        QCOMPARE(UiHost::instance()->snackText(), app_strings::tr(QStringLiteral("catalogue.rebuilt")));
        // A fresh file with the whole schema, empty, that takes rows again.
        QCOMPARE(waitTask(DbService::hasData()), false);
        waitTask(DbService::syncMovies(movies(3)));
        QCOMPARE(waitTask(DbService::getAllMovies()).size(), 3);
        // Still one: neither the writes nor the reads on the new file set off a second rebuild.
        QCOMPARE(rebuilt.size(), 1);
    }

    void theQuickCheckFindsWhatReadsDoNotTouch()
    {
        fill();
        damage(Damage::Flipped);
        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        // No statement is run between the damage and this call, so the rebuild can only come from
        // the check.
        DbWorker::checkInBackground();
        QTRY_COMPARE_WITH_TIMEOUT(rebuilt.size(), 1, 20000);
        QVERIFY(movedAside());
        QCOMPARE(waitTask(DbService::hasData()), false);
    }

    void aSoundFileIsKept()
    {
        fill();
        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        DbWorker::checkInBackground();
        // Wait for the check to finish first; a rebuild count of zero means nothing while it is
        // still running.
        QTRY_VERIFY_WITH_TIMEOUT(AppLog::dump().contains(QLatin1String("quick check ok")), 20000);
        QCOMPARE(waitTask(DbService::getAllMovies()).size(), 6000);
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(!movedAside());
    }

    void theCheckRunsBesideJobs()
    {
        // Reads go on while the check runs: none of them fails or waits for it.
        fill();
        DbWorker::checkInBackground();
        for (int i = 0; i < 20; ++i)
            QCOMPARE(waitTask(DbService::getMoviesCount(QStringLiteral("__all__"))), 6000);
        // The check must also end well before cleanup() takes the home away.
        QTRY_VERIFY_WITH_TIMEOUT(AppLog::dump().contains(QLatin1String("quick check ok")), 20000);
    }

    void harmlessFilesAreNoDamage_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("wal");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        // "keep" is a marker and never written to disk: it tells the test to build a real
        // catalogue with fill(), and it doubles as the expected answer of hasData().
        QTest::newRow("junk log") << QByteArray("keep") << QByteArray(5000, 'j');
    }
    void harmlessFilesAreNoDamage()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, wal);
        if (main == "keep") {
            fill();
        } else {
            // Opening for writing alone creates or truncates the file to zero bytes, which SQLite
            // takes as a new, empty database.
            QFile f(dbFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (!wal.isEmpty()) {
            // Written after fill() has closed the connection, so the next open finds the junk
            // beside a complete main file and has to ignore it.
            QFile f(dbFile() + QStringLiteral("-wal"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(wal);
        }
        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        QCOMPARE(waitTask(DbService::hasData()), main == "keep");
        DbWorker::checkInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(AppLog::dump().contains(QLatin1String("quick check ok")), 20000);
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(!movedAside());
    }

    // A process killed while it writes leaves a log that SQLite reads through: no damage, five
    // times over.
    void killedWritersAreNoDamage()
    {
        // fill() closes its connection, and the parent runs no query until the loop ends, so that
        // connection is not carried across a fork.
        fill();
        const QByteArray file = QFile::encodeName(dbFile());
        for (int round = 0; round < 5; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                sqlite3* db = nullptr;
                // _exit skips the exit handlers and Qt teardown inherited from the parent. A child
                // leaving this way fails the WIFSIGNALED check below.
                if (sqlite3_open(file.constData(), &db) != SQLITE_OK)
                    ::_exit(1);
                sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
                sqlite3_stmt* insert = nullptr;
                sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO movies (stream_id, name, clean_name) VALUES (?, ?, ?)",
                                   -1, &insert, nullptr);
                // Chunks of 2000 rows a transaction, as a sync writes them, until the kill.
                for (sqlite3_int64 id = 100000 + round * 1000000LL;; id += 2000) {
                    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                    for (sqlite3_int64 i = id; i < id + 2000; ++i) {
                        // Each round starts a million ids further on, round 2 at 2100000, so its
                        // rows add to the count instead of replacing those of an earlier round.
                        sqlite3_bind_int64(insert, 1, i);
                        sqlite3_bind_text(insert, 2, "Killed midway", -1, SQLITE_STATIC);
                        sqlite3_bind_text(insert, 3, "killed midway", -1, SQLITE_STATIC);
                        sqlite3_step(insert);
                        // A stepped statement must be reset before it takes new bindings.
                        sqlite3_reset(insert);
                    }
                    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                }
            }
            // The waits grow from 150 to 430 ms, so the kills land at different points of the
            // writing.
            QTest::qWait(150 + 70 * round);
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            // Reaping the child makes sure it is gone, with its file locks, before the next round
            // starts.
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
        }
        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        QVERIFY(waitTask(DbService::getMoviesCount(QStringLiteral("__all__"))) > 6000); // they did write
        DbWorker::checkInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(AppLog::dump().contains(QLatin1String("quick check ok")), 20000);
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(!movedAside());
    }

    void theHomeShellsLoadFillsTheNewFile()
    {
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config(), std::chrono::milliseconds(60000));
        {
            // The inner scope destroys this first sync before the file is damaged, so only the
            // second one sees the rebuild.
            CatalogueSync first(service, QString());
            auto r = startTask(first.syncInitialCatalog());
            QTRY_VERIFY_WITH_TIMEOUT(r->done, 60000);
        }
        // The provider decides how many films there are, so the count is taken here and compared
        // after the refill.
        const qsizetype movies = waitTask(DbService::getAllMovies()).size();
        QVERIFY(movies > 0);
        // What the user keeps lives elsewhere and must come through untouched.
        QVERIFY(Preferences::setStringList(favourites(), {QStringLiteral("{\"id\":1}")}));
        QVERIFY(Preferences::setStringList(history(), {QStringLiteral("{\"id\":2}")}));
        QVERIFY(Preferences::setInt(pref::kSkipDuration, 30));
        // As in fill(), the log must be folded in and the file let go before its header is
        // overwritten.
        waitTask(DbWorker::closeConnection());
        damage(Damage::Header);

        QSignalSpy rebuilt(CatalogueRepair::instance(), &CatalogueRepair::rebuilt);
        CatalogueSync sync(service, QStringLiteral("Fake provider"));
        auto load = startTask(sync.loadAll());
        QTRY_VERIFY_WITH_TIMEOUT(load->done, 60000);
        // Each try queries again, since the rows may still be arriving when the load task reports
        // done.
        QTRY_COMPARE_WITH_TIMEOUT(waitTask(DbService::getAllMovies()).size(), movies, 60000);
        QTRY_VERIFY(!sync.loading());
        QCOMPARE(rebuilt.size(), 1);
        QVERIFY(movedAside());
        QVERIFY(sync.hasFeatured());
        QCOMPARE(Preferences::getStringList(favourites()).value(), QStringList{"{\"id\":1}"});
        QCOMPARE(Preferences::getStringList(history()).value(), QStringList{"{\"id\":2}"});
        QCOMPARE(Preferences::getInt(pref::kSkipDuration).value(), 30);
    }
};

QTEST_GUILESS_MAIN(TestDbRepair)
#include "tst_repair.moc"
