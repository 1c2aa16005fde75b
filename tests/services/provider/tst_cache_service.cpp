/*
 * Exercises the on-disk JSON cache from outside: values go in through CacheService::set, and the
 * tests then look both at what get returns and at the files left in the cache folder. The two
 * coroutine calls are wrapped so that a test reads as plain sequential code, and the expected path
 * is worked out here from the key. Age is driven by the manual clock instead of by waiting. Each
 * test that touches the cache makes its TestHome before the first call, and damaged files are
 * planted only after a normal write has made the folder.
 */
#include "base/app_paths.h"
#include "base/clock.h"
#include "services/provider/cache_service.h"

#include "test_home.h"

#include <QCryptographicHash>
#include <QtTest>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Asked for at each call and not kept in a static, so the path follows the cache directory
// AppPaths reports at that moment.
QString cacheFolder() { return AppPaths::cacheDir() + QStringLiteral("/iptv_cache"); }

// Computed apart from the service: the file name is part of what sits on disk.
QString expectedFile(const QString& key)
{
    // The key's UTF-8 bytes are hashed, so characters such as ":" and "/" never reach the file
    // name, which is 40 hex digits plus ".json".
    return cacheFolder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".json");
}

// waitFor runs an event loop until the coroutine has finished, so the next statement sees the
// completed result.
std::optional<Json> get(const QString& key) { return QCoro::waitFor(CacheService::get(key)); }
void set(const QString& key, const Json& v) { QCoro::waitFor(CacheService::set(key, v)); }

void writeRaw(const QString& path, const QByteArray& bytes)
{
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test goes
    // on. Leaving the scope closes the file, so the bytes are written out before the caller reads
    // them.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestCacheService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesUnderTheSha1OfTheKey()
    {
        TestHome home;
        const QString key = QStringLiteral("http://provider.example:8080_alice_live_cats");
        const Json list =
            Json::parse("[{\"category_id\":\"1\",\"category_name\":\"FR | Cinéma\"},{\"category_id\":\"2\"}]");
        set(key, list);
        const QString path = expectedFile(key);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QString name = QFileInfo(path).fileName();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.json$")).match(name).hasMatch());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file holds the bare value, with no envelope for a time or a key around it.
        QCOMPARE(Json::parse(f.readAll().toStdString()), list);
        QCOMPARE(get(key), std::optional<Json>(list));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files), QStringList{name}); // no temporary left behind

        set(key, Json::array({1, 2, 3})); // replaces
        QCOMPARE(get(key), std::optional<Json>(Json::array({1, 2, 3})));
    }

    void keysAreKeptApart()
    {
        TestHome home;
        set(QStringLiteral("http://s:80_alice_vod_all"), Json::array({"a"}));
        set(QStringLiteral("http://s:80_bob_vod_all"), Json::array({"b"}));
        set(QStringLiteral("http://s:80/_alice_vod_all"), Json::array({"c"}));
        // The first and third keys differ by a single "/", so any clean-up of the key before
        // hashing that dropped it would make "c" overwrite "a".
        QCOMPARE(get(QStringLiteral("http://s:80_alice_vod_all")), std::optional<Json>(Json::array({"a"})));
        QCOMPARE(get(QStringLiteral("http://s:80_bob_vod_all")), std::optional<Json>(Json::array({"b"})));
        QCOMPARE(get(QStringLiteral("http://s:80/_alice_vod_all")), std::optional<Json>(Json::array({"c"})));
        QCOMPARE(get(QStringLiteral("http://s:80_carol_vod_all")), std::nullopt);
        // Three files for four keys asked: the miss on carol must not create one.
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), 3);
    }

    void freshForOneDay()
    {
        TestHome home;
        // The clock is fixed before the write, so the entry's age is measured from noon on 1
        // March.
        Clock::setManual(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
        const QString key = QStringLiteral("k_live_all");
        set(key, Json::array({7}));
        // The age goes 23:59:00, then 24:00:00, then 24:00:01; the limit itself is included, so
        // only the last is a miss.
        Clock::advance(23h + 59min);
        QCOMPARE(get(key), std::optional<Json>(Json::array({7})));
        Clock::advance(1min); // exactly one day: still fresh
        QVERIFY(get(key).has_value());
        Clock::advance(1s);
        QCOMPARE(get(key), std::nullopt);
        QVERIFY(QFileInfo::exists(expectedFile(key))); // stale entries stay until replaced or cleared
        set(key, Json::array({8}));
        QCOMPARE(get(key), std::optional<Json>(Json::array({8})));
    }

    void unreadableEntriesAreMisses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray("[{\"stream_id\":1},{\"stream_");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("<html>502</html>");
        // 0xE9 opens a three-byte UTF-8 sequence, but a quote follows it, so the JSON is well
        // formed except for its encoding.
        QTest::newRow("invalid utf-8") << QByteArray("[\"caf\xe9\"]");
        // A reader that stopped after the first complete value would return [1] here.
        QTest::newRow("trailing garbage") << QByteArray("[1] [2]");
    }

    void unreadableEntriesAreMisses()
    {
        QFETCH(QByteArray, bytes);
        TestHome home;
        const QString key = QStringLiteral("http://s_u_series_cats");
        set(key, Json::array());
        // The set just before makes the folder and a good file, so the miss can come only from the
        // bytes put in its place.
        writeRaw(expectedFile(key), bytes);
        QCOMPARE(get(key), std::nullopt);
    }

    void aFolderInPlaceOfTheFileIsAMiss()
    {
        TestHome home;
        const QString key = QStringLiteral("x");
        set(key, Json::array({1}));
        QVERIFY(QFile::remove(expectedFile(key)));
        QVERIFY(QDir().mkpath(expectedFile(key)));
        QCOMPARE(get(key), std::nullopt);
        set(key, Json::array({2})); // cannot replace a folder: ignored, nothing thrown
        QCOMPARE(get(key), std::nullopt);
    }

    void anyJsonValueComesBackUnchanged()
    {
        TestHome home;
        // "z" stands before "a" on purpose: a container that sorts its keys would give them back
        // the other way round.
        const Json object = Json::parse("{\"z\":1,\"a\":[true,null,1.5],\"user_info\":{\"auth\":0}}");
        set(QStringLiteral("obj"), object);
        const auto back = get(QStringLiteral("obj"));
        QVERIFY(back.has_value());
        QCOMPARE(back->dump(), object.dump()); // member order kept
    }

    void clearEmptiesEveryPlaylist()
    {
        TestHome home;
        QCoro::waitFor(CacheService::clear()); // nothing there yet: nothing happens
        set(QStringLiteral("a_1_live_cats"), Json::array({1}));
        set(QStringLiteral("b_2_live_cats"), Json::array({2}));
        QCoro::waitFor(CacheService::clear());
        QCOMPARE(get(QStringLiteral("a_1_live_cats")), std::nullopt);
        QCOMPARE(get(QStringLiteral("b_2_live_cats")), std::nullopt);
        // Clearing removes the entries but leaves the folder itself in place.
        QVERIFY(QDir(cacheFolder()).exists());
        QVERIFY(QDir(cacheFolder()).isEmpty());
        set(QStringLiteral("a_1_live_cats"), Json::array({3})); // usable again at once
        QCOMPARE(get(QStringLiteral("a_1_live_cats")), std::optional<Json>(Json::array({3})));
    }
};

QTEST_GUILESS_MAIN(TestCacheService)
#include "tst_cache_service.moc"
