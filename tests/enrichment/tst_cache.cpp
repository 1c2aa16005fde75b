// The answer cache: how long each kind of answer is kept, and what is never kept.
#include "service_harness.h"

#include "cache/answer_cache.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

using namespace enrich;

class TestCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lifetimes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("kept");
        const qint64 day = 24 * 3600;
        QTest::newRow("found, just stored") << 200 << qint64(0) << true;
        QTest::newRow("found, a second short of 7 days") << 200 << 7 * day - 1 << true;
        QTest::newRow("found, 7 days") << 200 << 7 * day << false;
        QTest::newRow("miss, a second short of a day") << 404 << day - 1 << true;
        QTest::newRow("miss, a day") << 404 << day << false;
        QTest::newRow("failure: never kept") << 502 << qint64(0) << false;
        QTest::newRow("bad request: never kept") << 400 << qint64(0) << false;
        QTest::newRow("clock set back before the store") << 200 << qint64(-10) << false;
    }

    void lifetimes()
    {
        QFETCH(int, status);
        QFETCH(qint64, age);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        std::atomic<int64_t> now{1'800'000'000};
        AnswerCache cache((dir.path() + "/cache.db").toStdString(), [&now] { return now.load(); });
        cache.put("k", status, "body");
        now += age;
        const auto hit = cache.get("k");
        QCOMPARE(hit.has_value(), kept);
        if (kept) {
            QCOMPARE(hit->status, status);
            QCOMPARE(hit->body, std::string("body"));
        }
    }

    // Entries outlive the process; an import drops the answers it changes and only those.
    void persistsAndForgetsByPrefix()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/cache.db").toStdString();
        {
            AnswerCache cache(path);
            cache.put("enrich\x1f"
                      "a",
                      200, "A");
            cache.put("enrich\x1f"
                      "b",
                      404, "B");
            cache.put("person\x1f"
                      "a",
                      200, "P");
            cache.put("warnings\x1f"
                      "a",
                      200, "W");
        }
        AnswerCache cache(path);
        QCOMPARE(cache
                     .get("enrich\x1f"
                          "a")
                     ->body,
                 std::string("A"));
        cache.forget("enrich\x1f");
        QVERIFY(!cache.get("enrich\x1f"
                           "a"));
        QVERIFY(!cache.get("enrich\x1f"
                           "b"));
        QCOMPARE(cache
                     .get("person\x1f"
                          "a")
                     ->body,
                 std::string("P"));
        QCOMPARE(cache
                     .get("warnings\x1f"
                          "a")
                     ->body,
                 std::string("W"));
    }

    // Unknown titles by the thousand cannot carry the files past the cap: the oldest answers go
    // first, the newest stay, expired ones go whatever the cap, and the write-ahead log is emptied.
    void keepsUnderItsCap()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/cache.db").toStdString();
        const int64_t cap = 1 << 20;
        std::atomic<int64_t> now{1'800'000'000};
        AnswerCache cache(
            path, [&now] { return now.load(); }, cap);
        cache.put("expired", 404, "gone");
        now += AnswerCache::kMissSeconds;
        const std::string body(1000, 'x');
        auto bytes = [&path](const char* suffix) {
            std::error_code ec;
            const auto n = std::filesystem::file_size(path + suffix, ec);
            return ec ? int64_t(0) : int64_t(n);
        };
        int64_t mostDb = 0, mostLog = 0;
        for (int i = 0; i < 4000; ++i) {
            now += 1;
            cache.put("miss " + std::to_string(i), 404, body);
            mostDb = std::max(mostDb, bytes(""));
            mostLog = std::max(mostLog, bytes("-wal"));
        }
        cache.purge();
        QVERIFY2(bytes("") <= cap, qPrintable(QString::number(bytes(""))));
        QCOMPARE(bytes("-wal"), int64_t(0));
        // Between passes (the cache's thread runs after every 1/32 of the cap stored, or a few
        // hundred puts), with a writer as fast as this loop: 4000 answers written without a bound
        // would be 30 MiB of log.
        QVERIFY2(mostDb <= 2 * cap, qPrintable(QString::number(mostDb)));
        QVERIFY2(mostLog <= 12 * cap, qPrintable(QString::number(mostLog)));
        QVERIFY(cache.get("miss 3999"));
        QVERIFY(!cache.get("miss 0"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*), sum(key = 'expired') FROM answers", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const int rows = sqlite3_column_int(st, 0);
        QVERIFY2(rows > 300 && rows < 1000, qPrintable(QString::number(rows)));
        QCOMPARE(sqlite3_column_int(st, 1), 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // A flood of new answers from several threads, read at the same time, never carries the
    // files (database and log) past the cap by more than 1 MiB, whatever the cap.
    void floodStaysWithinTheCap_data()
    {
        QTest::addColumn<int>("capMib");
        QTest::newRow("1 MiB") << 1;
        QTest::newRow("4 MiB") << 4;
    }

    void floodStaysWithinTheCap()
    {
        QFETCH(int, capMib);
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/cache.db").toStdString();
        const int64_t cap = int64_t(capMib) << 20;
        AnswerCache cache(path, {}, cap);
        auto files = [&path] {
            int64_t total = 0;
            for (const char* suffix : {"", "-wal"}) {
                std::error_code ec;
                const auto n = std::filesystem::file_size(path + suffix, ec);
                total += ec ? 0 : int64_t(n);
            }
            return total;
        };
        std::atomic<bool> done{false};
        std::atomic<int64_t> most{0};
        std::thread watch([&] {
            while (!done) {
                const int64_t now = files();
                if (now > most)
                    most = now;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::vector<std::thread> threads;
        threads.reserve(2);
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&cache, &done, t] {
                for (int i = 0; !done; ++i)
                    cache.get("flood " + std::to_string(t) + " " + std::to_string(i));
            });
        std::vector<std::thread> writers;
        writers.reserve(4);
        const int perWriter = int(3 * cap / 3000 / 4);
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&cache, w, perWriter] {
                const std::string body(2900, char('a' + w));
                for (int i = 0; i < perWriter; ++i)
                    cache.put("flood " + std::to_string(w) + " " + std::to_string(i), 404, body);
            });
        for (std::thread& t : writers)
            t.join();
        done = true;
        for (std::thread& t : threads)
            t.join();
        watch.join();
        QVERIFY2(most <= cap + (1 << 20), qPrintable(QStringLiteral("%1 over a cap of %2").arg(most).arg(cap)));
        cache.put("last", 404, "x");
        QVERIFY(cache.get("last")); // the newest stay
        QVERIFY(!cache.get("flood 0 0"));
    }

    // A statement whose step failed, or that its user left half-read, is whole at its next use;
    // a bind is checked; a connection given back while an exception leaves is not used again.
    void statementsSurviveErrors()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/t.db").toStdString();
        db::Database d(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        d.exec("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER CHECK (v >= 0))");
        db::Statement put = d.prepare("INSERT INTO t VALUES(?, ?)");
        put.bind(1, std::string_view("a")).bind(2, int64_t(1)).run();
        {
            const std::string key = "b"; // freed before the next use
            QVERIFY_THROWS_EXCEPTION(db::Error, put.bind(1, key).bind(2, int64_t(-1)).run());
        }
        put.bind(1, std::string_view("c")).bind(2, int64_t(3)).run();
        put.bind(1, std::string_view("d")).bind(2, int64_t(4)).run();
        QVERIFY_THROWS_EXCEPTION(db::Error, put.bind(3, int64_t(0)));
        db::Statement get = d.prepare("SELECT v FROM t WHERE k >= ? ORDER BY k");
        get.bind(1, std::string_view("a"));
        QVERIFY(get.step()); // and never reset
        get.bind(1, std::string_view("d"));
        QVERIFY(get.step());
        QCOMPARE(get.integer(0), 4);
        QVERIFY(!get.step());
        get.reset();

        struct Conn {
            explicit Conn(const std::string& p) : db(p, SQLITE_OPEN_READWRITE), read(db.prepare("SELECT k FROM t")) {}
            db::Database db;
            db::Statement read;
        };
        int opened = 0;
        db::Pool<Conn> pool([&] {
            ++opened;
            return std::make_unique<Conn>(path);
        });
        {
            auto c = pool.take();
            QVERIFY(c->read.step()); // left open: settled when given back
        }
        {
            auto c = pool.take();
            QCOMPARE(opened, 1);
            QCOMPARE(sqlite3_next_stmt(c->db.handle(), nullptr) != nullptr, true);
            QCOMPARE(sqlite3_stmt_busy(sqlite3_next_stmt(c->db.handle(), nullptr)), 0);
        }
        try {
            auto c = pool.take();
            throw db::Error("failed");
        } catch (const db::Error&) {
        }
        {
            auto c = pool.take();
        }
        QCOMPARE(opened, 2);
    }

    // A file that is not a database fails at once, when the service starts.
    void refusesAFileThatIsNoDatabase()
    {
        QTemporaryDir dir;
        QFile f(dir.path() + "/cache.db");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(db::Error, AnswerCache((dir.path() + "/cache.db").toStdString()));
    }
};

QTEST_GUILESS_MAIN(TestCache)
#include "tst_cache.moc"
