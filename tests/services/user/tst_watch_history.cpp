/*
 * Checks the watch history against the preferences file it is kept in. Each test gets its own
 * home, a clock that moves only when told to, and no profile or account source unless it sets one.
 * Records are either planted as raw JSON texts, to stand for old or damaged data, or written
 * through WatchHistory and then compared with the stored text or the bytes of the file. Together
 * the tests hold the list to a few rules: newest first, at most fifty entries, nothing written
 * over a list that cannot be read, and no password in the file.
 */
#include "base/clock.h"
#include "base/preferences.h"
#include "services/user/active_profile.h"
#include "services/user/stored_url.h"
#include "services/user/watch_history.h"
#include "test_home.h"
#include "wait_task.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A constant start time makes the stored time text predictable and lets tests tell "now" from a
// time that was read.
const QDateTime kStart(QDate(2026, 3, 14), QTime(20, 15, 0));

// The raw bytes let a test show that the file was not written with other content, which reading
// the list back through the service could not.
QByteArray fileBytes()
{
    QFile f(Preferences::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Goes around WatchHistory, so a test can plant texts the service itself would not write.
void storeRaw(const QStringList& texts)
{
    QVERIFY(Preferences::setStringList(QStringLiteral("default_watch_history"), texts));
}

QStringList storedTexts(const QString& key = QStringLiteral("default_watch_history"))
{
    return Preferences::getStringList(key).value_or(QStringList());
}

// Exceptions from the task have to come out of this call; the tests with unreadable lists depend
// on it.
QList<WatchItem> history() { return waitTask(WatchHistory::getHistory()); }

// The defaults put playback at 1000 of 100000 ms, which is 1 %, far from the 92 % that counts as
// completed.
void add(const QString& url, qint64 pos = 1000, qint64 dur = 100000)
{
    waitTask(
        WatchHistory::addOrUpdate(QStringLiteral("T ") + url, url, QStringLiteral("media"), std::nullopt, pos, dur));
}

QStringList urls()
{
    QStringList out;
    for (const WatchItem& w : history())
        out << w.url;
    return out;
}

} // namespace

class TestWatchHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        Clock::setManual(kStart);
        // Both sources outlive a test, and one test's source refers to a local variable of that
        // test, so they have to be cleared before anything reads the history again.
        active_profile::setSource({});
        stored_url::setAccountSource({});
    }
    // Assigning a new home in init would build it before the old one is destroyed; resetting here
    // keeps two homes from existing at once.
    void cleanup() { home_.reset(); }

    void readsStoredRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("type"); // null QVariant: absent
        QTest::addColumn<QVariant>("icon");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QDateTime>("watchedAt");

        const QDateTime at(QDate(2025, 1, 2), QTime(3, 4, 5, 600));
        QTest::newRow("written by us")
            << "{\"title\":\"A\",\"url\":\"u\",\"type\":\"media\",\"icon\":null,\"positionMs\":5,\"durationMs\":10,\"seriesId\":3,\"completed\":false,\"watchedAt\":\"2025-01-02T03:04:05.600\"}"
            << QVariant(QStringLiteral("media")) << QVariant() << false << at;
        // An absent member and a null one differ: absent type and icon read as an empty string,
        // null ones as no value. An absent time reads as the clock's present time.
        QTest::newRow("older form: members missing")
            << "{\"title\":\"A\",\"url\":\"u\"}" << QVariant(QString()) << QVariant(QString()) << false << kStart;
        // Null is accepted for these members, unlike a value of the wrong type, which makes the
        // whole list unreadable.
        QTest::newRow("null members")
            << "{\"title\":null,\"url\":\"u\",\"type\":null,\"icon\":null,\"positionMs\":null,\"completed\":null,\"watchedAt\":null}"
            << QVariant() << QVariant() << false << kStart;
        // Without a stored flag, completion follows from the position: 920 of 1000 is exactly 92
        // %, and the limit itself counts.
        QTest::newRow("no flag, exactly 92 %") << "{\"url\":\"u\",\"positionMs\":920,\"durationMs\":1000}"
                                               << QVariant(QString()) << QVariant(QString()) << true << kStart;
        QTest::newRow("no flag, 91 %") << "{\"url\":\"u\",\"positionMs\":910,\"durationMs\":1000}"
                                       << QVariant(QString()) << QVariant(QString()) << false << kStart;
        // With a duration of 0 there is no share to work out, so the record is simply not
        // completed.
        QTest::newRow("no flag, no duration") << "{\"url\":\"u\",\"positionMs\":910,\"durationMs\":0}"
                                              << QVariant(QString()) << QVariant(QString()) << false << kStart;
        // A stored flag is taken as it is, even though 990 of 1000 would count as completed
        // without it.
        QTest::newRow("flag false wins over 99 %")
            << "{\"url\":\"u\",\"positionMs\":990,\"durationMs\":1000,\"completed\":false}" << QVariant(QString())
            << QVariant(QString()) << false << kStart;
        // A text that is no date falls back to the present time instead of making the list
        // unreadable.
        QTest::newRow("time that does not parse") << "{\"url\":\"u\",\"watchedAt\":\"yesterday\"}"
                                                  << QVariant(QString()) << QVariant(QString()) << false << kStart;
        // Digits past the milliseconds are dropped: .600123 reads as .600.
        QTest::newRow("microseconds") << "{\"url\":\"u\",\"watchedAt\":\"2025-01-02T03:04:05.600123\"}"
                                      << QVariant(QString()) << QVariant(QString()) << false << at;
    }
    void readsStoredRecords()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, type);
        QFETCH(QVariant, icon);
        QFETCH(bool, completed);
        QFETCH(QDateTime, watchedAt);
        storeRaw({text});
        const QList<WatchItem> items = history();
        QCOMPARE(items.size(), 1);
        const WatchItem& w = items.first();
        QCOMPARE(w.url, QStringLiteral("u"));
        // An invalid QVariant expects no value, while one holding a null QString is valid and
        // expects an empty string.
        QCOMPARE(w.type.has_value(), type.isValid());
        QCOMPARE(w.type.value_or(QString()), type.toString());
        QCOMPARE(w.icon.has_value(), icon.isValid());
        QCOMPARE(w.completed, completed);
        QCOMPARE(w.watchedAt, watchedAt);
    }

    void recordsWeWriteReadBack()
    {
        waitTask(WatchHistory::addOrUpdate(QStringLiteral("Dune"), QStringLiteral("http://h/movie/1.mkv"), std::nullopt,
                                           QStringLiteral("http://img/1.jpg"), 61000, 7200000, 9));
        // The whole text is compared, so the order of the members, the written-out null and the
        // three digits of milliseconds are all part of the format. 61000 of 7200000 ms is under 1
        // %, hence completed is false.
        QCOMPARE(storedTexts().first(),
                 QStringLiteral(
                     "{\"title\":\"Dune\",\"url\":\"http://h/movie/1.mkv\",\"type\":null,\"icon\":\"http://img/1.jpg\","
                     "\"positionMs\":61000,\"durationMs\":7200000,\"seriesId\":9,\"completed\":false,"
                     "\"watchedAt\":\"2026-03-14T20:15:00.000\"}"));
        const WatchItem w = history().first();
        QCOMPARE(w.title, QStringLiteral("Dune"));
        QVERIFY(!w.type);
        QCOMPARE(w.icon.value_or(QString()), QStringLiteral("http://img/1.jpg"));
        QCOMPARE(w.positionMs, 61000);
        QCOMPARE(w.seriesId, 9);
        QCOMPARE(w.watchedAt, kStart);
    }

    // Types are strict: a number written as text, a position with a fraction or a 1 for true is
    // not converted but makes the list unreadable.
    void unreadableListIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not an object") << "[1,2]";
        QTest::newRow("position as text") << "{\"url\":\"x\",\"positionMs\":\"5\"}";
        QTest::newRow("position as real") << "{\"url\":\"x\",\"positionMs\":5.5}";
        QTest::newRow("completed as number") << "{\"url\":\"x\",\"completed\":1}";
        QTest::newRow("url as number") << "{\"url\":7}";
    }
    void unreadableListIsNeverOverwritten()
    {
        QFETCH(QString, bad);
        // A readable record stands before the bad one. Code that merely skipped the bad record
        // would find "good", write the list back and lose the other.
        storeRaw({"{\"url\":\"good\"}", bad});
        const QByteArray before = fileBytes();
        QVERIFY_THROWS_EXCEPTION(std::exception, history());
        QVERIFY_THROWS_EXCEPTION(std::exception, add(QStringLiteral("new")));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(WatchHistory::markCompleted(QStringLiteral("good"))));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(WatchHistory::remove(QStringLiteral("good"))));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(WatchHistory::watchedUrls()));
        // None of the five calls may have touched the file, the three that normally write
        // included.
        QCOMPARE(fileBytes(), before);
    }

    void aValueOfAnotherTypeIsNotReplaced()
    {
        // The key holds a plain string here, not a list of strings. Its text looks like an empty
        // list, but treating it as one would let the next add replace it.
        QVERIFY(Preferences::setString(QStringLiteral("default_watch_history"), QStringLiteral("[]")));
        QVERIFY_THROWS_EXCEPTION(std::exception, add(QStringLiteral("new")));
        QCOMPARE(Preferences::getString(QStringLiteral("default_watch_history")), QStringLiteral("[]"));
    }

    void the51stUrlPushesOutTheOldest()
    {
        // With 51 adds and room for 50, u1 drops off the end: the list runs from u51 down to u2.
        for (int i = 1; i <= 51; ++i)
            add(QStringLiteral("u%1").arg(i));
        const QStringList list = urls();
        QCOMPARE(list.size(), 50);
        QCOMPARE(list.first(), QStringLiteral("u51"));
        QCOMPARE(list.last(), QStringLiteral("u2"));
    }

    void replayMovesToFrontAndKeepsCompleted()
    {
        add(QStringLiteral("a"));
        add(QStringLiteral("b"));
        waitTask(WatchHistory::markCompleted(QStringLiteral("a")));
        Clock::advance(5min);
        // 2000 of 100000 ms would not complete the entry by itself, so the flag checked below must
        // have been carried over from the old one.
        add(QStringLiteral("a"), 2000);
        const QList<WatchItem> items = history();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].url, QStringLiteral("a"));
        QCOMPARE(items[0].positionMs, 2000);
        QVERIFY(items[0].completed);
        // The entry takes the time of the replay, five minutes or 300 seconds after the start.
        QCOMPARE(items[0].watchedAt, kStart.addSecs(300));
    }

    void addOrUpdateLeavesOneEntryPerUrl()
    {
        const QString dup = QStringLiteral("{\"url\":\"a\",\"positionMs\":1}");
        storeRaw({dup, QStringLiteral("{\"url\":\"b\"}"), dup});
        QCOMPARE(history().size(), 3); // duplicates written elsewhere stay until the next add
        // Both old entries for "a" go and one new one is put in front, so a, b, a becomes a, b.
        add(QStringLiteral("a"), 7);
        QCOMPARE(urls(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void markCompletedKeepsPlaceAndTime()
    {
        add(QStringLiteral("a"));
        Clock::advance(1min);
        add(QStringLiteral("b"));
        waitTask(WatchHistory::markCompleted(QStringLiteral("a")));
        const QList<WatchItem> items = history();
        // Marking is no replay: "a" stays behind the newer "b" and keeps its first time, though
        // the clock has moved on a minute.
        QCOMPARE(items[1].url, QStringLiteral("a"));
        QVERIFY(items[1].completed);
        QCOMPARE(items[1].watchedAt, kStart);
        QCOMPARE(items[1].positionMs, 1000);
        // Only completed entries count as watched, so "b" is not among them.
        QCOMPARE(waitTask(WatchHistory::watchedUrls()), QSet<QString>{QStringLiteral("a")});

        const QByteArray before = fileBytes();
        // Marking a URL the list does not hold neither adds an entry nor changes the file.
        waitTask(WatchHistory::markCompleted(QStringLiteral("nothing")));
        QCOMPARE(fileBytes(), before);
    }

    void removeDeletesEveryEntryAndClearsCompleted()
    {
        const QString a = QStringLiteral("{\"url\":\"a\",\"completed\":true}");
        storeRaw({a, QStringLiteral("{\"url\":\"b\"}"), a});
        // Both entries for "a" must go; one left behind would pass its completed flag on to the
        // next add.
        waitTask(WatchHistory::remove(QStringLiteral("a")));
        QCOMPARE(urls(), QStringList{QStringLiteral("b")});
        add(QStringLiteral("a"));
        QVERIFY(!history().first().completed);
    }

    void timeLeft_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        // 90 * 60000 is 5400000 ms, which divides into one hour and thirty minutes.
        QTest::newRow("90 min") << qint64(0) << qint64(90 * 60000) << "1h 30m left";
        // 3600000 - 1000 leaves 59 minutes and 59 seconds. The seconds are cut off, not rounded,
        // so this does not become an hour.
        QTest::newRow("59:59") << qint64(1000) << qint64(3600000) << "59m left";
        // From 60 minutes on the hour form is used, and its minutes are shown even when they are
        // 0.
        QTest::newRow("exactly 1 h") << qint64(0) << qint64(3600000) << "1h 0m left";
        QTest::newRow("no duration") << qint64(5000) << qint64(0) << "";
    }
    void timeLeft()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        WatchItem w;
        w.positionMs = position;
        w.durationMs = duration;
        QCOMPARE(w.timeLeft(), text);
    }

    void eachProfileHasItsOwnList()
    {
        QString profile = QStringLiteral("default");
        // The source refers to the local variable, so assigning to it is enough to switch profile
        // between calls.
        active_profile::setSource([&] { return profile; });
        add(QStringLiteral("mine"));
        profile = QStringLiteral("profile_17");
        QVERIFY(history().isEmpty());
        add(QStringLiteral("kid"));
        // The key begins with the profile's id, which is what keeps the lists of two profiles
        // apart.
        QCOMPARE(storedTexts(QStringLiteral("profile_17_watch_history")).size(), 1);
        profile = QStringLiteral("default");
        QCOMPARE(urls(), QStringList{QStringLiteral("mine")});
    }

    void passwordsAreNotStored()
    {
        // The history asks this source for the accounts whose passwords have to be replaced on
        // writing and put back on reading.
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> {
            co_return QList<stored_url::Account>{
                *stored_url::accountOf(XtreamConfig{QStringLiteral("A"), QStringLiteral("http://tv.example:8080/"),
                                                    QStringLiteral("bob"), QStringLiteral("s3cret")})};
        });
        const QString url = QStringLiteral("http://tv.example:8080/movie/bob/s3cret/77.mkv");
        // An older record stored the URL in the clear; it still matches and is rewritten safely.
        storeRaw({QStringLiteral("{\"url\":\"http://tv.example:8080/live/bob/s3cret/5.ts\"}"),
                  QStringLiteral("{\"url\":\"%1\"}").arg(url)});
        QCOMPARE(urls().last(), url);
        // The stored record still has the password in it, and the URL given here has it too, so
        // both sides have to be brought to one form before they are compared.
        waitTask(WatchHistory::markCompleted(url));
        // The write converts the whole list, not just the marked record: the live URL, which was
        // not marked, has lost its password as well.
        QVERIFY(!fileBytes().contains("s3cret"));
        QVERIFY(fileBytes().contains("/movie/bob/__password__/77.mkv"));
        // Reading puts the password back, so callers see playable URLs and never the placeholder.
        QCOMPARE(urls(), (QStringList{QStringLiteral("http://tv.example:8080/live/bob/s3cret/5.ts"), url}));
        QCOMPARE(waitTask(WatchHistory::watchedUrls()), QSet<QString>{url});
        add(url, 5);
        QCOMPARE(urls().first(), url);
        // The added URL was matched with its stored form; otherwise there would now be three
        // entries.
        QCOMPARE(history().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestWatchHistory)
#include "tst_watch_history.moc"
