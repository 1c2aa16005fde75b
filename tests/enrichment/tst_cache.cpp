// The answer cache: how long each kind of answer is kept, and what is never kept.
#include "service_harness.h"

#include "cache/answer_cache.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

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
