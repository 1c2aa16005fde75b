// The upstream warnings-API source against a fake API on loopback, and its answer reader.
#include "fake_warnings_api.h"
#include "off_thread.h"

#include "upstream/warnings_api_reader.h"
#include "upstream/warnings_api_source.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using enrich::Json;
using enrich::Outcome;
using enrich::Part;
using enrich::WarningsQuery;
using enrich::upstream::WarningsApiSettings;
using enrich::upstream::WarningsApiSource;

// QTest's data columns and QFETCH carry values in a QVariant, so Outcome has to be a registered
// metatype. The macro must stand outside any namespace and ahead of the first addColumn<Outcome>.
Q_DECLARE_METATYPE(enrich::Outcome)

namespace {

constexpr const char* kKey = "warn-key-42";

// This answer is both what the fake sends and what the tests expect back. Its "answered" of 27
// differs from the two topics listed, so a reader that counted topics instead of keeping the sent
// number would fail.
const QByteArray kHarbour = R"({"title":"Night Harbour","item_id":41,"answered":27,"warnings":[
    {"category":"Violence","topic":"Is someone shot?","yes":31,"no":2},
    {"category":"Sex","topic":"Is there nudity?","yes":5,"no":1}]})";

// Gives an absolute point in time. The tests call it inside the offThread lambda, so the span
// starts when the lookup runs, not when the thread is set up.
enrich::Deadline in(std::chrono::milliseconds ms) { return enrich::SteadyClock::now() + ms; }

} // namespace

// The slots share no state: each builds its own fake API and source, and lookups(), failures() and
// deadline() go through HTTP while reader() hands bytes straight to the parser. A new row
// therefore can't disturb another.
class TestWarningsApi : public QObject {
    Q_OBJECT

    WarningsApiSettings settingsFor(const FakeWarningsApi& api) const
    {
        WarningsApiSettings s;
        s.baseUrl = api.baseUrl().toStdString() + "/";
        s.key = kKey;
        return s;
    }

private Q_SLOTS:
    void lookups_data();
    void lookups();
    void failures_data();
    void failures();
    void deadline();
    void reader_data();
    void reader();
};

void TestWarningsApi::lookups_data()
{
    QTest::addColumn<QString>("imdb");
    QTest::addColumn<qlonglong>("tmdb");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("sentQuery"); // as the API receives it
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("by IMDb id") << "tt0100101" << 0LL << "" << 0 << "imdb=tt0100101" << Outcome::Found;
    QTest::newRow("by TMDB id") << "" << 1001LL << "" << 0 << "tmdb=1001" << Outcome::Found;
    QTest::newRow("by title and year, encoded")
        << "" << 0LL << "Night Harbour" << 2004 << "title=Night%20Harbour&year=2004" << Outcome::Found;
    QTest::newRow("every key, in the service's order")
        << "tt0999999" << 77LL << "Night Harbour" << 2004 << "imdb=tt0999999&tmdb=77&title=Night%20Harbour&year=2004"
        << Outcome::Found;
    QTest::newRow("a year without a title is not sent") << "" << 0LL << "" << 2004 << "" << Outcome::NotFound;
    // This id is never added to the fake. A 404 must come back as NotFound, while the other error
    // statuses in failures_data() are Failed.
    QTest::newRow("unknown title: 404") << "tt0000001" << 0LL << "" << 0 << "imdb=tt0000001" << Outcome::NotFound;
    // The fake does have an entry for this id, but with item_id 0, so the source has to turn a
    // readable answer into NotFound.
    QTest::newRow("item id 0 rates nothing") << "tt0000000" << 0LL << "" << 0 << "imdb=tt0000000" << Outcome::NotFound;
}

void TestWarningsApi::lookups()
{
    QFETCH(QString, imdb);
    QFETCH(qlonglong, tmdb);
    QFETCH(QString, title);
    QFETCH(int, year);
    QFETCH(QString, sentQuery);
    QFETCH(Outcome, outcome);

    FakeWarningsApi api(kKey);
    // These are the fake's own lookup keys: an IMDb id, a TMDB id as text, or the lower-case title
    // and the year joined by a bar. TMDB id 77 is not among them, so the row with every key must
    // be matched by another of its keys.
    for (const char* key : {"tt0100101", "1001", "night harbour|2004", "tt0999999"})
        api.add(QString::fromLatin1(key), kHarbour);
    api.add(QStringLiteral("tt0000000"), R"({"title":"Unrated","item_id":0,"answered":0,"warnings":[]})");
    WarningsApiSource source(settingsFor(api));
    // Capturing by reference holds because offThread hands back the finished Part, so the lookup
    // is over before these locals go.
    const Part part = offThread([&] {
        return source.warnings({imdb.toStdString(), tmdb, title.toStdString(), year}, in(5s));
    });
    QCOMPARE(part.outcome, outcome);
    // An empty sentQuery means no request may be made at all. The year-only row ends here, since
    // there is no request to inspect.
    if (sentQuery.isEmpty()) {
        QCOMPARE(api.count(), 0);
        return;
    }
    QCOMPARE(api.count(), 1);
    const LoopbackServer::Request& r = api.http().requests().first();
    // FullyEncoded keeps the space as %20, as it went over the wire. A decoded form would hide a
    // missing or different encoding.
    QCOMPARE(r.query.toString(QUrl::FullyEncoded), sentQuery);
    QCOMPARE(r.header("x-api-key"), QByteArray(kKey));
    // Both sides go through parse and dump, so the line breaks in kHarbour don't count as a
    // difference.
    if (outcome == Outcome::Found)
        QCOMPARE(QString::fromStdString(part.fields.dump()),
                 QString::fromStdString(Json::parse(kHarbour.toStdString()).dump()));
}

void TestWarningsApi::failures_data()
{
    // Status 0 leaves the fake to answer normally, so those rows fail through the key or the body
    // instead.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    // An empty body stands for kHarbour: a good answer that must still not get through.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    QTest::newRow("500") << 500 << kKey << QByteArray() << "HTTP 500";
    QTest::newRow("wrong key: 401") << 0 << "wrong-key-99" << QByteArray() << "HTTP 401";
    QTest::newRow("not JSON") << 0 << kKey << QByteArray("<html>") << "unreadable";
    // The id is strict: "41" as a string makes the whole answer unreadable, although a vote of the
    // wrong kind merely reads as 0.
    QTest::newRow("item id of the wrong kind")
        << 0 << kKey << QByteArray(R"({"item_id":"41","warnings":[]})") << "unreadable";
}

void TestWarningsApi::failures()
{
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    FakeWarningsApi api(kKey);
    api.failWith(status);
    api.add(QStringLiteral("tt0100101"), body.isEmpty() ? kHarbour : body);
    WarningsApiSettings s = settingsFor(api);
    // Only the source gets the row's key. The fake still expects kKey, which is how "wrong-key-99"
    // earns its 401.
    s.key = key.toStdString();
    WarningsApiSource source(s);
    const Part part = offThread([&] { return source.warnings({"tt0100101", 0, "", 0}, in(5s)); });
    QCOMPARE(part.outcome, Outcome::Failed);
    // A missing error reads as "", which contains none of the reasons, so the next check fails
    // with it.
    const std::string error = part.fields.value("error", "");
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    // The error text must not repeat the key that was sent, which in the 401 row is the wrong one.
    QVERIFY2(error.find(s.key) == std::string::npos, error.c_str());
}

// The fake answers after 4000 ms but the lookup may take 400 ms. Ending below 3000 ms shows that
// the deadline, not the reply, ended the call, and leaves 2600 ms of slack for a slow machine.
void TestWarningsApi::deadline()
{
    FakeWarningsApi api(kKey);
    api.add(QStringLiteral("tt0100101"), kHarbour);
    api.setDelayMs(4000);
    WarningsApiSource source(settingsFor(api));
    QElapsedTimer clock;
    clock.start();
    const Part part = offThread([&] { return source.warnings({"tt0100101", 0, "", 0}, in(400ms)); });
    QCOMPARE(part.outcome, Outcome::Failed);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestWarningsApi::reader_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected"); // "" : unreadable

    QTest::newRow("as sent") << kHarbour << kHarbour;
    // The first topic has 4 votes and counts; the second has 0 and 0, so it stays in the list but
    // does not count, giving answered 1. The bare 7 and "x" are not objects and are dropped.
    QTest::newRow("no category reads Other, votes below 0 read 0, answered counts the voted topics")
        << QByteArray(
               R"({"item_id":3,"warnings":[{"topic":"Gore?","yes":4,"no":-2},{"category":"Sex","topic":"x","yes":0,"no":0},7,"x"]})")
        << QByteArray(
               R"({"title":"","item_id":3,"answered":1,"warnings":[{"category":"Other","topic":"Gore?","yes":4,"no":0},{"category":"Sex","topic":"x","yes":0,"no":0}]})");
    // Here 9.7, 2.5 and 1.9 become 9, 2 and 1, and the string "3" reads as 0. The sent answered
    // wins over the count, which would be 1.
    QTest::newRow("real numbers truncated, wrong kinds read as missing")
        << QByteArray(
               R"({"title":5,"item_id":9.7,"answered":2.5,"warnings":[{"category":["Sex"],"topic":null,"yes":"3","no":1.9}]})")
        << QByteArray(
               R"({"title":"","item_id":9,"answered":2,"warnings":[{"category":"Other","topic":"","yes":0,"no":1}]})");
    QTest::newRow("warnings not a list") << QByteArray(R"({"item_id":1,"warnings":{"category":"Sex"}})")
                                         << QByteArray(R"({"title":"","item_id":1,"answered":0,"warnings":[]})");
    QTest::newRow("no item id") << QByteArray(R"({"warnings":[]})") << QByteArray();
    QTest::newRow("a list, not an object") << QByteArray(R"([{"item_id":1}])") << QByteArray();
    // The brackets balance, so this is well-formed JSON and is refused for its depth alone.
    QTest::newRow("nested past any answer")
        << QByteArray(R"({"item_id":1,"x":)") + QByteArray(100, '[') + QByteArray(100, ']') + "}" << QByteArray();
}

void TestWarningsApi::reader()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    const std::optional<Json> read = enrich::upstream::warnings_api::read(body.toStdString());
    if (expected.isEmpty()) {
        QVERIFY(!read);
        return;
    }
    QVERIFY(read);
    QCOMPARE(QString::fromStdString(read->dump()), QString::fromStdString(Json::parse(expected.toStdString()).dump()));
}

QTEST_GUILESS_MAIN(TestWarningsApi)
#include "tst_warnings_api.moc"
