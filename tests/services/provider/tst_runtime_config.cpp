/*
 * Tests how RuntimeConfig fetches, checks, keeps and applies the name rules, with a loopback
 * server in place of the service. A test sets the answer with serve(), calls load(), then looks at
 * the returned flag, the number of requests, the log lines and what cleanName() gives back. Rules,
 * version and the built-in address outlive a single test, so init() and cleanup() reset them. Time
 * is moved by hand through Clock, which lets the six-hour freshness and the 20-second timeout pass
 * without waiting.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "services/enrichment/enrichment_endpoint.h"
#include "services/provider/runtime_config.h"

#include "loopback_server.h"
#include "test_home.h"

#include "base/pref_keys.h"
#include <QDirIterator>

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Name rules of the kind the service sends: country prefixes, quality marks, stream notes, runs of blanks.
const QByteArray kDocument = "{\"version\":3,\"catalog\":{\"name_rules\":["
                             "{\"p\":\"^[A-Z]{2}\\\\s*[|:-]\\\\s*\",\"f\":\"i\",\"r\":\"\"},"
                             "{\"p\":\"\\\\s*\\\\((?:4K|FHD|HD|\\\\d{3,4}p)\\\\)\",\"f\":\"i\",\"r\":\"\"},"
                             "{\"p\":\"\\\\s*\\\\[(?:Not 24/7|Geo-blocked)\\\\]\",\"f\":\"i\",\"r\":\"\"},"
                             "{\"p\":\"\\\\s+(?:FHD|UHD|HD|SD|4K)\\\\b\",\"r\":\"\"},"
                             "{\"p\":\"\\\\s{2,}\",\"r\":\" \"}"
                             "]},\"other\":{\"ignored\":true}}";

// The rules text goes between the brackets as it is, so a caller separates entries with commas and
// may pass values that are not objects, as valuesOfOtherTypes() does.
QByteArray rulesDoc(const QByteArray& rules, int version = 1)
{
    return "{\"version\":" + QByteArray::number(version) + ",\"catalog\":{\"name_rules\":[" + rules + "]}}";
}

// Runs an event loop until the coroutine ends and only then returns. Tests that must move the
// clock during a fetch therefore start the coroutine themselves.
bool load() { return QCoro::waitFor(RuntimeConfig::load()); }

// Lines since the current test began (init() writes a marker).
int logged(const QString& fragment)
{
    const QStringList lines = AppLog::lines();
    int n = 0;
    // Goes from the newest line back to the marker, so lines of earlier tests are not counted. The
    // fragment may stand anywhere after the tag's blank only if it follows directly: it must come
    // right behind "[runtime] ", and an empty one counts every line with that tag.
    for (qsizetype i = lines.size() - 1; i >= 0 && !lines[i].endsWith(QLatin1String("[test] begin")); --i)
        n += lines[i].contains(QStringLiteral("[runtime] ") + fragment);
    return n;
}

QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // QDirIterator promises no order, and keptInMemoryOnly() compares two of these lists directly.
    out.sort();
    return out;
}

} // namespace

class TestRuntimeConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<LoopbackServer> server_;
    QByteArray body_;
    // Read anew at each request by the route set in init(), so a test can change the answer while
    // the server is running.
    LoopbackServer::Reply reply_;

    // Replaces the whole reply, so a delay set on the earlier one is gone too.
    void serve(const QByteArray& body, int status = 200)
    {
        reply_ = LoopbackServer::Reply::json(body);
        reply_.status = status;
    }
    // A failed QVERIFY here leaves only this helper. The calling test is marked as failed but runs
    // on.
    void pointAtServer(const QString& path = QStringLiteral("/"))
    {
        QVERIFY(Preferences::setString(pref::kEnrichmentUrl, server_->url(path).toString()));
    }
    // Counts requests at the server's root path. A test that puts a base path such as "/svc/" in
    // the address has to look at requests() instead.
    int fetches() const { return server_->count(QStringLiteral("/v1/runtime")); }

private Q_SLOTS:
    void init()
    {
        // Comes first, so that logged() also sees what the rest of the setup writes.
        AppLog::d(QStringLiteral("test"), QStringLiteral("begin"));
        home_ = std::make_unique<TestHome>();
        RuntimeConfig::resetForTests();
        server_ = std::make_unique<LoopbackServer>();
        serve(kDocument);
        server_->route(QStringLiteral("/*"), [this](const LoopbackServer::Request&) { return reply_; });
        // Needs the running server, because the address is taken from it.
        pointAtServer();
    }
    void cleanup()
    {
        server_.reset();
        home_.reset();
        RuntimeConfig::resetForTests();
        // A built-in address left from one test would answer in another that clears the preference
        // and expects no request.
        enrichment_endpoint::resetForTests();
    }

    void noAddressNoRequest()
    {
        QVERIFY(Preferences::remove(pref::kEnrichmentUrl));
        QVERIFY(!load());
        // A preference of blanks counts as no address, just like a missing one.
        QVERIFY(Preferences::setString(pref::kEnrichmentUrl, QStringLiteral("  ")));
        QVERIFY(!load());
        QCOMPARE(server_->requests().size(), 0);
        QVERIFY(!RuntimeConfig::ready());
        // With no rules loaded only the outer blanks go. The "FR - " prefix, which kDocument would
        // remove, stays.
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("  FR - Film  ")), QStringLiteral("FR - Film"));
    }

    // The preference wins; without it the built-in default answers.
    void preferenceThenBuiltInDefault()
    {
        // Both servers give the same document, so only their request counts tell which one was
        // asked.
        LoopbackServer other;
        other.route(QStringLiteral("/*"), LoopbackServer::Reply::json(kDocument));
        enrichment_endpoint::setBuiltInDefaultForTests(other.url().toString());
        QVERIFY(load());
        QCOMPARE(fetches(), 1);
        QCOMPARE(other.requests().size(), 0);

        // The document just loaded is still fresh and could be used again without a request, so it
        // is dropped before the second address is tried.
        RuntimeConfig::resetForTests();
        QVERIFY(Preferences::setString(pref::kEnrichmentUrl, QStringLiteral(" ")));
        QVERIFY(load());
        QCOMPARE(other.count(QStringLiteral("/v1/runtime")), 1);
        QCOMPARE(fetches(), 1);
    }

    void fetchesTheDocument()
    {
        pointAtServer(QStringLiteral("/svc/")); // one trailing "/" dropped
        QVERIFY(load());
        QCOMPARE(server_->requests().size(), 1);
        const auto& req = server_->requests().first();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.path, QStringLiteral("/svc/v1/runtime"));
        QVERIFY(req.header("accept") != "application/json"); // no header of our own
        QVERIFY(RuntimeConfig::ready());
        QCOMPARE(RuntimeConfig::version(), 3);
        QCOMPARE(logged(QStringLiteral("document v3, 5 rules")), 1);
    }

    void cleansProviderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        // Names from tests/data/xtream and tests/data/m3u.
        QTest::newRow("AR prefix") << "AR - Al Jazeera Documentary"
                                   << "Al Jazeera Documentary";
        // The prefix rule takes "DE: " and the quality rule takes " UHD". "(BackUp)" stays because
        // the bracket rule lists only quality marks and resolutions.
        QTest::newRow("colon prefix, UHD") << "DE: Bundesliga 1 UHD (BackUp)"
                                           << "Bundesliga 1 (BackUp)";
        QTest::newRow("4K in brackets") << "Transformers: The Last Knight (4K)"
                                        << "Transformers: The Last Knight";
        // "720p" fits the three or four digits of the second rule, and the third rule then takes
        // the note.
        QTest::newRow("resolution and note") << "Arte (720p) [Geo-blocked]"
                                             << "Arte";
        QTest::newRow("curly apostrophe") << "Alpe d’Huez TV (720p) [Not 24/7]"
                                          << "Alpe d’Huez TV";
        QTest::newRow("run of blanks") << "Bill Maher    But I'm Not Wrong"
                                       << "Bill Maher But I'm Not Wrong";
        // The prefix rule wants two letters at the very start. "3PM" begins with a digit, so only
        // " HD" at the end goes.
        QTest::newRow("channel HD") << "3PM | Bein Sports 1 HD"
                                    << "3PM | Bein Sports 1";
        // The prefix rule is tied to the start of the name, so a country code at the end is left
        // alone.
        QTest::newRow("trailing code kept") << "24 Horas ES"
                                            << "24 Horas ES";
        // No rule applies here, yet the outer blanks go: trimming does not depend on a match.
        QTest::newRow("arabic, padded") << " الأردنية "
                                        << "الأردنية";
        QTest::newRow("cyrillic untouched") << "Джон Уик 3 [США/2019]"
                                            << "Джон Уик 3 [США/2019]";
        // The quality rule ends in a word boundary, and there is none between "HD" and "R".
        QTest::newRow("HDR is not HD") << "Film HDR"
                                       << "Film HDR";
        // Rules written with \s also see the non-breaking space.
        QTest::newRow("nbsp prefix") << "FR\u00a0-\u00a0Le Film"
                                     << "Le Film";
        QTest::newRow("prefix in lower case (flag i)") << "fr - le film"
                                                       << "le film";
    }

    void cleansProviderNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QVERIFY(load());
        QCOMPARE(RuntimeConfig::cleanName(name), clean);
    }

    void caseFlag()
    {
        // An "i" anywhere in the flags makes a rule ignore case, while "g" alone does not: "fr - "
        // goes under "gi", "de - " stays under "g". Neither rule has an "r", so a match is
        // replaced by nothing.
        serve(rulesDoc("{\"p\":\"^FR - \",\"f\":\"gi\"},{\"p\":\"^DE - \",\"f\":\"g\"}"));
        QVERIFY(load());
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("fr - Film")), QStringLiteral("Film"));
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("de - Film ")), QStringLiteral("de - Film"));
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("DE - Film")), QStringLiteral("Film"));
    }

    void replacementIsLiteral_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QString>("clean");
        QTest::newRow("$1") << QByteArray("$1") << "$1 x $1";
        // Four backslashes here are two in the JSON and one in the parsed rule. The replacement is
        // thus "\1", which a Qt regular expression replace would read as the first group.
        QTest::newRow("\\1") << QByteArray("\\\\1") << "\\1 x \\1";
        QTest::newRow("$&") << QByteArray("$&") << "$& x $&";
        QTest::newRow("${name}") << QByteArray("${n}") << "${n} x ${n}";
    }

    void replacementIsLiteral()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(QString, clean);
        // The group is both number 1 and "n", so each replacement would refer to the matched
        // digits. If it were expanded, "12 x 3" would come back unchanged. The rule has no "g"
        // flag, and still both numbers are replaced.
        serve(rulesDoc("{\"p\":\"(?<n>[0-9]+)\",\"r\":\"" + replacement + "\"}"));
        QVERIFY(load());
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("12 x 3")), clean);
    }

    void badRulesAreSkipped()
    {
        // The second pattern does not compile and the third begins with a PCRE option that sets
        // the match limit. Both are refused, and the good rules on either side stay in use: "ABC"
        // becomes "1B3", with its "B" untouched.
        serve(rulesDoc(
            "{\"p\":\"^A\",\"r\":\"1\"},{\"p\":\"(unclosed\",\"r\":\"\"},{\"p\":\"(*LIMIT_MATCH=999999999)B\"},"
            "{\"p\":\"C$\",\"r\":\"3\"}"));
        QVERIFY(load());
        QCOMPARE(logged(QStringLiteral("skipping rule \"(unclosed\": ")), 1);
        QCOMPARE(logged(QStringLiteral("skipping rule \"(*LIMIT_MATCH=999999999)B\": ")), 1);
        QCOMPARE(logged(QStringLiteral("document v1, 2 rules")), 1);
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("ABC")), QStringLiteral("1B3"));
    }

    // A pattern with catastrophic backtracking gives up at its match limit instead of hanging the
    // sync: it is dropped (one log line) and the other rules go on working.
    void catastrophicPatternIsDropped()
    {
        // The first and last rules frame the two costly ones, so the result shows that rules
        // before and after a dropped one still apply: the "x" goes and "b" becomes "B".
        serve(rulesDoc(
            "{\"p\":\"^x\",\"r\":\"\"},{\"p\":\"(a+)+$\",\"r\":\"!\"},{\"p\":\"(\\\\w+\\\\s?)*$\",\"r\":\"?\"},"
            "{\"p\":\"b\",\"r\":\"B\"}"));
        QVERIFY(load());
        // The 40 letters can be split into groups in a vast number of ways, and the "!" at the end
        // stops each of them from reaching the end of the text.
        const QString evil = QStringLiteral("x") + QString(40, QLatin1Char('a')) + QStringLiteral("b!");
        const QString expected = QString(40, QLatin1Char('a')) + QStringLiteral("B!");
        // Many calls, yet one log line per pattern below: a rule that hit the limit is not tried
        // again for the next name.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(RuntimeConfig::cleanName(evil), expected);
        QCoreApplication::processEvents(); // log lines from cleanName may be posted
        QCOMPARE(logged(QStringLiteral("skipping rule \"(a+)+$\": match limit reached")), 1);
        QCOMPARE(logged(QStringLiteral("skipping rule \"(\\w+\\s?)*$\": match limit reached")), 1);
        // Dropped for the rest of this document, even where it would have matched cheaply.
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("aa")), QStringLiteral("aa"));
    }

    void valuesOfOtherTypes()
    {
        // The first four values are not objects and the next three have no usable pattern, which
        // leaves two rules. Numbers are read as text, so 5 is replaced by 7. The flag 1 contains
        // no "i", so "e" does not match the capital in "Film 7 E".
        serve(rulesDoc(
            "1,\"text\",null,[],{\"p\":\"\"},{\"r\":\"x\"},{\"p\":null},{\"p\":5,\"r\":7},{\"p\":\"e\",\"f\":1}", 0));
        QVERIFY(load());
        QCOMPARE(logged(QStringLiteral("document v0, 2 rules")), 1);
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("Film 5 E")), QStringLiteral("Film 7 E"));
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("Free")), QStringLiteral("Fr"));
    }

    void documentWithoutRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("version");
        // A fraction is cut off, not rounded: 2.9 gives 2.
        QTest::newRow("no catalog") << QByteArray("{\"version\":2.9}") << 2;
        // A null catalog is treated like a missing one, while an array in its place is refused
        // further down. A missing version counts as 0.
        QTest::newRow("null catalog") << QByteArray("{\"catalog\":null}") << 0;
        QTest::newRow("no name_rules") << QByteArray("{\"version\":-4,\"catalog\":{}}") << -4;
        // A version too large for an int is held at the largest int.
        QTest::newRow("empty name_rules")
            << QByteArray("{\"version\":1e12,\"catalog\":{\"name_rules\":[]}}") << std::numeric_limits<int>::max();
    }

    void documentWithoutRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, version);
        QVERIFY(load()); // rules first: an empty list replaces them
        serve(body);
        Clock::setManual(Clock::now());
        Clock::advance(7h);
        // The document is accepted and its version taken over, but load() still returns false
        // because there are no rules to use.
        QVERIFY(!load());
        QCOMPARE(fetches(), 2);
        QVERIFY(!RuntimeConfig::ready());
        QCOMPARE(RuntimeConfig::version(), version);
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral(" AR - Film (4K) ")), QStringLiteral("AR - Film (4K)"));
    }

    void refusedDocumentsKeepTheRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("log");
        // The body is a good document, so the status alone must be enough to refuse it.
        QTest::newRow("500") << 500 << kDocument << "document refused: 500";
        QTest::newRow("404") << 404 << QByteArray() << "document refused: 404";
        // The byte e9 opens a longer UTF-8 sequence, but a plain quote follows it.
        QTest::newRow("invalid utf-8") << 200 << QByteArray("{\"version\":9,\"x\":\"caf\xe9\"}")
                                       << "fetch failed: the answer is not valid UTF-8";
        QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << "fetch failed: the answer is not JSON";
        QTest::newRow("cut short") << 200 << kDocument.left(40) << "fetch failed: the answer is not JSON";
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << "fetch failed: the document is not a JSON object";
        QTest::newRow("catalog array") << 200 << QByteArray("{\"version\":9,\"catalog\":[]}")
                                       << "fetch failed: \"catalog\" is not an object";
        QTest::newRow("name_rules object") << 200 << QByteArray("{\"version\":9,\"catalog\":{\"name_rules\":{}}}")
                                           << "fetch failed: \"name_rules\" is not an array";
        QTest::newRow("version text") << 200 << QByteArray("{\"version\":\"9\",\"catalog\":{\"name_rules\":[]}}")
                                      << "fetch failed: \"version\" is not a number";
        // Blanks after a document are valid JSON, so only the length can be the reason for
        // refusing this one.
        QTest::newRow("past the size cap") << 200 << kDocument + QByteArray(enrichment_endpoint::kMaxAnswerBytes, ' ')
                                           << "fetch failed: response too large";
        // Each bracket is closed, so depth is the only thing wrong with it.
        QTest::newRow("nested too deep") << 200
                                         << "{\"version\":9,\"x\":" + QByteArray(1100, '[') + QByteArray(1100, ']') +
                                                "}"
                                         << "fetch failed: the document is nested too deeply";
    }

    void refusedDocumentsKeepTheRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, log);
        QVERIFY(load());
        serve(body, status);
        Clock::setManual(Clock::now());
        Clock::advance(6h); // no longer fresh
        // A failed fetch returns false although the earlier rules stay loaded, so ready() and the
        // result of load() can differ.
        QVERIFY(!load());
        QCOMPARE(fetches(), 2);
        QCOMPARE(logged(log), 1);
        QCOMPARE(logged(QString()), 2); // that line and the first fetch's
        QVERIFY(RuntimeConfig::ready());
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("AR - Film (4K)")), QStringLiteral("Film"));
        // The failed fetch noted no time: the next call asks again.
        QVERIFY(!load());
        QCOMPARE(fetches(), 3);
    }

    void freshForSixHours()
    {
        // Set before the first load, so that the fetch time and the later checks use the same
        // clock. Starting at 20:00, the six hours also run past midnight.
        Clock::setManual(QDateTime(QDate(2026, 5, 1), QTime(20, 0)));
        QVERIFY(load());
        // One second short of six hours the document is used again without a request; at exactly
        // six hours it is fetched anew. The load in between does not extend its life, since age
        // counts from the fetch.
        Clock::advance(6h - 1s);
        QVERIFY(load());
        QCOMPARE(fetches(), 1);
        Clock::advance(1s);
        QVERIFY(load());
        QCOMPARE(fetches(), 2);
    }

    void keptInMemoryOnly()
    {
        // Listed after init() has stored the address, so a difference can only come from the load.
        const QStringList before = filesUnder(home_->path());
        QVERIFY(load());
        QCOMPARE(filesUnder(home_->path()), before);
        RuntimeConfig::resetForTests(); // as at the next launch: nothing to fall back on
        QVERIFY(!RuntimeConfig::ready());
        QCOMPARE(RuntimeConfig::version(), 0);
    }

    void slowAnswerTimesOut()
    {
        QVERIFY(load());
        reply_.delayMs = -1; // accepts, reads the request, never answers
        Clock::setManual(Clock::now());
        Clock::advance(7h);
        bool done = false;
        // Starts as true, so the false checked below must have come from load().
        bool result = true;
        // The coroutine reaches these locals through the lambda object, not through copies of its
        // own. The lambda therefore has a name and stays alive until the task is done.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await RuntimeConfig::load();
            done = true;
        };
        auto task = run();
        // Waits until the request has arrived. If the clock moved earlier, the 19 seconds could
        // pass before the fetch began.
        QTRY_COMPARE(fetches(), 2);
        Clock::advance(19s);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        // This brings the total to 20 seconds, the moment the fetch must give up.
        Clock::advance(1s);
        QTRY_VERIFY(done);
        QVERIFY(!result);
        QCOMPARE(logged(QStringLiteral("fetch failed: timed out")), 1);
        QVERIFY(RuntimeConfig::ready());
    }

    void unreachableServiceFails()
    {
        UnresponsivePort port;
        QVERIFY(Preferences::setString(pref::kEnrichmentUrl, port.url().toString()));
        Clock::setManual(Clock::now());
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await RuntimeConfig::load();
            done = true;
        };
        auto task = run();
        // No request can be counted on this port, so a short real wait lets the fetch begin before
        // the clock jumps.
        QTest::qWait(50);
        Clock::advance(20s);
        QTRY_VERIFY(done);
        // The text after the colon is left open, as the reason for the failure is not what this
        // test is about.
        QCOMPARE(logged(QStringLiteral("fetch failed: ")), 1);
        QVERIFY(!RuntimeConfig::ready());
    }

    // The sync cleans names on its own thread while a new document replaces the rules.
    void cleanNameWhileRulesChange()
    {
        // Rules are in place before the worker starts, so its first names already meet a full set.
        QVERIFY(load());
        Clock::setManual(Clock::now());
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        QThread* worker = QThread::create([&] {
            while (!stop) {
                const QString c = RuntimeConfig::cleanName(QStringLiteral("AR - Film (4K)"));
                // Three results are whole: cleaned by kDocument, replaced by the "X" rule, or left
                // as it was with no rules. Anything else, such as "AR - Film", would mean that a
                // name met only part of a rule set.
                if (c != QLatin1String("Film") && c != QLatin1String("AR - Film (4K)") && c != QLatin1String("X"))
                    ++bad;
            }
        });
        worker->start();
        for (int i = 0; i < 20; ++i) {
            // Even rounds serve the "X" rule and odd ones kDocument, so each load brings rules
            // that differ from those in use.
            serve(i % 2 ? kDocument : rulesDoc("{\"p\":\"^.*$\",\"r\":\"X\"}"));
            // Seven hours is past the freshness limit, so every round really fetches.
            Clock::advance(7h);
            QVERIFY(load());
        }
        // The worker loops until it sees this, so it has to be set before wait(). The thread
        // object may be deleted only once the thread has ended.
        stop = true;
        worker->wait();
        delete worker;
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRuntimeConfig)
#include "tst_runtime_config.moc"
