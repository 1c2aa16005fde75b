// The service program with TMDB as its only title source, against the fake TMDB: answers carry
// TMDB's fields, a failing TMDB is no answer (never a miss), and the credential stays out of
// every output of the process.
#include "fake_tmdb.h"
#include "off_thread.h"
#include "service_harness.h"

#include "service/config.h"
#include "service/failure_log.h"
#include "service/upstream_sources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using Json = nlohmann::ordered_json;

namespace {

// The tests search the process's output for this exact text, so it must be something no log line
// would hold by chance.
constexpr const char* kToken = "tok-7f3a9c1d-never-shown";

// Replaces the file's content and sets exactly the given mode. The checks inside return from this
// helper alone: when one fails, the test is marked failed but its caller runs on.
void writeWithMode(const QString& path, const QByteArray& text, int mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    // The mode is set after the file exists, because a mode given at creation is cut by the umask.
    // Under a umask of 022, 0602 would become 0600 and the row that expects a refusal would meet a
    // proper file.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// A GET of the service, off this thread: the fake TMDB answers from this thread's loop.
enrich_test::Reply ask(const enrich_test::ServiceProcess& service, const char* target)
{
    // The target goes out as written, so callers percent-encode it themselves: a space is %20.
    return offThread([&] { return enrich_test::get(service.port(), target); });
}

} // namespace

// Each test builds its parts in one order: the fake first, as the config must hold its address,
// then the folder, then configure(), then the service process, which reads that folder when it
// starts. Declared in this order, they are destroyed in reverse, so the process goes before the
// folder and the fake it uses. sourcesFromConfig() alone starts no process and calls the config
// and source functions directly.
class TestTmdbService : public QObject {
    Q_OBJECT

    // A config folder whose only title source is the fake TMDB.
    void configure(const QTemporaryDir& dir, const FakeTmdb& tmdb, int tokenMode = 0600)
    {
        // The token ends in a newline, as a text editor would leave it. answersFromTmdb() requires
        // the token without it, so whatever reads the file has to drop it.
        writeWithMode(dir.filePath(QStringLiteral("tmdb.token")), QByteArray(kToken) + "\n", tokenMode);
        // Port 0 lets the system pick a free port, which service.port() then reports, so tests
        // never compete for a fixed one. The token file is named relative to the config folder.
        // The braces become JSON objects because every inner pair starts with a string.
        const Json config = {{"listen", "127.0.0.1:0"},
                             {"tmdb", {{"base_url", tmdb.baseUrl().toStdString()}, {"token_file", "tmdb.token"}}}};
        // The config itself may be readable by everyone: it holds the name of the credential file
        // and not the credential.
        writeWithMode(dir.filePath(QStringLiteral("service.json")), QByteArray::fromStdString(config.dump()), 0644);
    }

private Q_SLOTS:
    void answersFromTmdb();
    void failingTmdbIsNoAnswer();
    void openCredentialFileRefused();
    void stopAnswersWhatItHolds();
    void wrongTokenIsLogged();
    void changedSourcesAreAskedAgain();
    void sourcesFromConfig_data();
    void sourcesFromConfig();
};

void TestTmdbService::answersFromTmdb()
{
    FakeTmdb tmdb;
    // With the token required, a 200 further down also shows that the service read the file and
    // sent what it holds.
    tmdb.requireToken(kToken);
    QTemporaryDir dir;
    configure(dir, tmdb);
    enrich_test::ServiceProcess service;
    QVERIFY2(service.start(dir.path()), qPrintable(service.errors()));

    const auto movie = ask(service, "/v1/enrich?type=movie&title=Night%20Harbour&year=2004&language=fr");
    QCOMPARE(movie.status, 200);
    const Json m = Json::parse(movie.body);
    // A missing key reads as the default "" and fails the comparison. A key that holds null would
    // throw instead, so these lines also need absent values to be left out or filled.
    QCOMPARE(m.value("imdb_id", ""), "tt0100101");
    QCOMPARE(m.value("overview", ""), "Un pilote du port cache un témoin.");
    // The region comes from the language alone: "fr" gives the French 12, where en-US gives R for
    // the same film.
    QCOMPARE(m.value("certification", ""), "12");
    QCOMPARE(m.value("poster_url", ""), std::string(FakeTmdb::kImageBase) + "w500/night_harbour.jpg");
    QCOMPARE(m.value("runtime_minutes", 0), 118);

    const auto series = ask(service, "/v1/enrich?type=tv&imdb_id=tt0200202&language=en-US");
    QCOMPARE(series.status, 200);
    const Json s = Json::parse(series.body);
    QCOMPARE(s.value("media_type", ""), "tv");
    QCOMPARE(s.value("status", ""), "Ended");
    QCOMPARE(s.value("end_date", ""), "2015-12-01");

    const auto person = ask(service, "/v1/person?name=Alex%20Morgan&language=en-US");
    QCOMPARE(person.status, 200);
    QCOMPARE(Json::parse(person.body)["credits"][0].value("title", ""), "Night Harbour");

    // A title TMDB answers for but does not have is a true miss, hence 404. A TMDB that fails must
    // give 5xx instead, as failingTmdbIsNoAnswer() checks.
    QCOMPARE(ask(service, "/v1/enrich?type=movie&title=No%20Such%20Film&language=en-US").status, 404);

    // Asked again: the cache answers, TMDB is not asked.
    const int asked = tmdb.total();
    // The query must equal the first one in every part, language and year included, to ask for the
    // same kept answer. The count is read after the other lookups, so they cannot disturb the
    // comparison.
    QCOMPARE(ask(service, "/v1/enrich?type=movie&title=Night%20Harbour&year=2004&language=fr").status, 200);
    QCOMPARE(tmdb.total(), asked);

    const auto metrics = ask(service, "/metrics");
    QCOMPARE(metrics.status, 200);
    QVERIFY(metrics.body.find("tmdb") != std::string::npos);
    // Both the metrics and stderr are searched, and the title in its plain and its percent-encoded
    // form, since a logged request line would carry the second.
    for (const QByteArray& out : {QByteArray::fromStdString(metrics.body), service.errors().toUtf8()}) {
        QVERIFY2(!out.contains(kToken), out.constData());
        QVERIFY2(!out.contains("Night Harbour") && !out.contains("Night%20Harbour"), out.constData());
    }
}

void TestTmdbService::failingTmdbIsNoAnswer()
{
    FakeTmdb tmdb;
    // No path is given, so every request to the fake fails.
    tmdb.failWith(500);
    QTemporaryDir dir;
    configure(dir, tmdb);
    enrich_test::ServiceProcess service;
    QVERIFY2(service.start(dir.path()), qPrintable(service.errors()));
    for (const char* target :
         {"/v1/enrich?type=movie&title=Night%20Harbour&language=en-US", "/v1/person?name=Mara%20Quist"}) {
        const auto a = ask(service, target);
        // Any 5xx will do here; what must not come back is a 404, which would tell the caller that
        // the title does not exist. wrongTokenIsLogged() pins the exact code, 502.
        QVERIFY2(a.status >= 500,
                 qPrintable(QStringLiteral("%1 gave %2").arg(QString::fromLatin1(target)).arg(a.status)));
    }
    // Nothing of the failure was kept: once TMDB answers, so does the service.
    tmdb.failWith(0);
    // This is the first target of the loop again. Had its failure been cached, the answer could
    // not be 200 now.
    QCOMPARE(ask(service, "/v1/enrich?type=movie&title=Night%20Harbour&language=en-US").status, 200);
    QVERIFY(!service.errors().contains(QLatin1String(kToken)));
}

// SIGTERM while answers wait on a slow TMDB: those answers still arrive, a new request on a
// kept-alive connection gets 503 and its connection closes, and the process ends with 0.
void TestTmdbService::stopAnswersWhatItHolds()
{
    using namespace std::chrono_literals;
    FakeTmdb tmdb;
    tmdb.setDelayMs(600); // a title search asks three times in turn: about 2 s
    QTemporaryDir dir;
    configure(dir, tmdb);
    enrich_test::ServiceProcess service;
    QVERIFY2(service.start(dir.path()), qPrintable(service.errors()));
    // Port and process id are read here, so the worker below handles plain values and leaves the
    // process object to this thread.
    const quint16 port = service.port();
    const auto pid = pid_t(service.pid());
    // The worker only records what it saw. The checking macros return without a value on failure,
    // which a lambda that returns Seen cannot do, so all checks come after it.
    struct Seen {
        enrich_test::Reply first, second, before, after;
        bool closed = false;
    };
    // The steps rely on timing: requests go out at 0 ms, SIGTERM at about 300, the new request at
    // about 600, and the held answers come at about 3 x 600 = 1800 ms. A shorter delay could let
    // them finish before the signal and leave nothing to test.
    const Seen seen = offThread([&] {
        Seen s;
        enrich_test::Connection a(port), b(port), idle(port);
        a.get("/v1/enrich?type=movie&title=Night%20Harbour&year=2004&language=en-US");
        b.get("/v1/enrich?type=tv&title=Lantern%20Street&language=en-US");
        // A completed request before the signal proves that this connection is open and kept
        // alive. Without it, the later 503 could not be told from the treatment of a new
        // connection.
        idle.get("/health");
        s.before = idle.reply();
        std::this_thread::sleep_for(300ms); // both at TMDB now
        ::kill(pid, SIGTERM);
        std::this_thread::sleep_for(300ms);
        idle.get("/v1/enrich?type=movie&title=Tidewater&language=en-US");
        s.after = idle.reply();
        s.closed = idle.closedWithin(2s);
        // These replies are read last; until then they can wait in their sockets, so the order of
        // reading does not matter to the service.
        s.first = a.reply();
        s.second = b.reply();
        return s;
    });
    QCOMPARE(seen.before.status, 200);
    QCOMPARE(seen.after.status, 503);
    QVERIFY2(seen.after.headers.find("Connection: close") != std::string::npos, seen.after.headers.c_str());
    QVERIFY(seen.closed);
    QCOMPARE(seen.first.status, 200);
    QCOMPARE(Json::parse(seen.first.body).value("imdb_id", ""), "tt0100101");
    QCOMPARE(seen.second.status, 200);
    QCOMPARE(Json::parse(seen.second.body).value("media_type", ""), "tv");
    // Nothing calls stop() here: the process has to end by itself from the one SIGTERM.
    QVERIFY2(service.finished(15000), qPrintable(service.errors()));
}

// A credential TMDB refuses shows on stderr at once, masked, in a few lines however many
// answers fail.
void TestTmdbService::wrongTokenIsLogged()
{
    FakeTmdb tmdb;
    // The folder holds kToken, so the fake refuses every request with 401.
    tmdb.requireToken("not-the-one-in-the-file");
    QTemporaryDir dir;
    configure(dir, tmdb);
    enrich_test::ServiceProcess service;
    QVERIFY2(service.start(dir.path()), qPrintable(service.errors()));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(ask(service, "/v1/enrich?type=movie&title=Night%20Harbour&language=en-US").status, 502);
    // With the eight title requests this makes nine failed answers, of two kinds, to set against
    // the line limit.
    QCOMPARE(ask(service, "/v1/person?name=Mara%20Quist").status, 502);
    // Stderr reaches this process with some delay. Waiting for the line of the last request keeps
    // the count below from being taken on half a log.
    QTRY_VERIFY_WITH_TIMEOUT(service.errors().contains(QLatin1String("GET /v1/person 502")), 5000);
    const QString log = service.errors();
    QVERIFY2(log.contains(QLatin1String("source tmdb failed (title): tmdb: HTTP 401")), qPrintable(log));
    const qsizetype lines = log.count(QLatin1String("source tmdb failed"));
    QVERIFY2(lines >= 1 && lines <= enrich::FailureLog::kLinesPerMinute, qPrintable(log));
    QVERIFY(!log.contains(QLatin1String(kToken)));
    // The request line in the log shows the path alone, so neither the title nor the person asked
    // for may appear.
    QVERIFY(!log.contains(QLatin1String("Night")) && !log.contains(QLatin1String("Mara")));
}

// Answers kept from one set of sources are not served by another: a 404 of the offline database
// alone is asked again once TMDB is configured, and TMDB's answer is kept apart from its base's.
void TestTmdbService::changedSourcesAreAskedAgain()
{
    FakeTmdb tmdb;
    QTemporaryDir dir;
    // Without a "tmdb" section the offline database is the only source. All four processes of this
    // test share the one folder, so what one keeps is there for the next.
    enrich_test::writeFile(dir.filePath(QStringLiteral("service.json")), R"({"listen":"127.0.0.1:0"})");
    QCOMPARE(enrich_test::run({"import", enrich_test::imdbData(), "--config", dir.path()}), 0);
    const char* target = "/v1/enrich?type=movie&title=Night%20Harbour&year=2004&language=en-US";
    {
        enrich_test::ServiceProcess offline;
        QVERIFY2(offline.start(dir.path()), qPrintable(offline.errors()));
        QCOMPARE(ask(offline, target).status, 404);
        // Each process is stopped before the next one starts on the same folder.
        QVERIFY(offline.stop());
    }
    configure(dir, tmdb);
    {
        enrich_test::ServiceProcess both;
        QVERIFY2(both.start(dir.path()), qPrintable(both.errors()));
        // The same target gave 404 a moment ago; serving that kept miss would fail here.
        QCOMPARE(ask(both, target).status, 200);
        QVERIFY(tmdb.total() > 0);
        QVERIFY(both.stop());
    }
    // The same sources again: the kept answer, TMDB not asked.
    const int asked = tmdb.total();
    {
        enrich_test::ServiceProcess again;
        QVERIFY2(again.start(dir.path()), qPrintable(again.errors()));
        // This is a new process, so an answer without a request to TMDB can come only from what
        // was kept on disk.
        QCOMPARE(ask(again, target).status, 200);
        QCOMPARE(tmdb.total(), asked);
        QVERIFY(again.stop());
    }
    // Another image address: asked again.
    const Json config = {{"listen", "127.0.0.1:0"},
                         {"tmdb",
                          {{"base_url", tmdb.baseUrl().toStdString()},
                           {"image_base_url", "https://other-images.example.test/"},
                           {"token_file", "tmdb.token"}}}};
    // Only the image address differs from configure(). TMDB itself is the same, yet a kept answer
    // carries full poster addresses and would be out of date.
    writeWithMode(dir.filePath(QStringLiteral("service.json")), QByteArray::fromStdString(config.dump()), 0644);
    enrich_test::ServiceProcess moved;
    QVERIFY2(moved.start(dir.path()), qPrintable(moved.errors()));
    const auto r = ask(moved, target);
    QCOMPARE(r.status, 200);
    QVERIFY(tmdb.total() > asked);
    // rfind with position 0 looks only at the start of the text, so this tests for a prefix.
    QVERIFY2(Json::parse(r.body).value("poster_url", "").rfind("https://other-images.example.test/", 0) == 0,
             r.body.c_str());
    QVERIFY(moved.stop());
}

void TestTmdbService::openCredentialFileRefused()
{
    FakeTmdb tmdb;
    QTemporaryDir dir;
    // Read access for the group is enough for a refusal, even with nothing granted to others.
    configure(dir, tmdb, 0640);
    enrich_test::ServiceProcess service;
    QVERIFY(!service.start(dir.path()));
    QVERIFY(service.exitCode() != 0);
    const QString errors = service.errors();
    // The message must name the mode that is wanted, so that the user can put it right, without
    // showing the token.
    QVERIFY2(errors.contains(QLatin1String("0600")), qPrintable(errors));
    QVERIFY(!errors.contains(QLatin1String(kToken)));
}

void TestTmdbService::sourcesFromConfig_data()
{
    QTest::addColumn<QString>("tokenFile"); // "" : none; "missing": named but absent
    QTest::addColumn<int>("tokenMode");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("expect"); // "token", "key", "off", "refused"

    QTest::newRow("token 0600") << "tmdb.token" << 0600 << ""
                                << "token";
    QTest::newRow("token 0400") << "tmdb.token" << 0400 << ""
                                << "token";
    QTest::newRow("token and key: the token") << "tmdb.token" << 0600 << "tmdb.key"
                                              << "token";
    // The mode 0 is a filler: without a token file nothing is written with it.
    QTest::newRow("key alone") << "" << 0 << "tmdb.key"
                               << "key";
    // The config names a token file called "missing", but the test writes only "tmdb.token". The
    // absent file must not stop the key from being used.
    QTest::newRow("token named but missing, key there") << "missing" << 0 << "tmdb.key"
                                                        << "key";
    QTest::newRow("nothing named: off") << "" << 0 << ""
                                        << "off";
    QTest::newRow("token readable by the group") << "tmdb.token" << 0640 << ""
                                                 << "refused";
    // Others can write this file but not read it, so a check of the read bits alone would let it
    // pass.
    QTest::newRow("token writable by others") << "tmdb.token" << 0602 << ""
                                              << "refused";
}

void TestTmdbService::sourcesFromConfig()
{
    QFETCH(QString, tokenFile);
    QFETCH(int, tokenMode);
    QFETCH(QString, keyFile);
    QFETCH(QString, expect);

    FakeTmdb tmdb;
    if (expect == QLatin1String("token"))
        tmdb.requireToken(kToken);
    if (expect == QLatin1String("key"))
        tmdb.requireApiKey(QStringLiteral("key-5b2e"));
    QTemporaryDir dir;
    // With an image base set, the source has no need to ask TMDB for one. The address is only
    // joined into text, so nothing has to listen there.
    Json section = {{"base_url", tmdb.baseUrl().toStdString()}, {"image_base_url", "http://127.0.0.1:1/img/"}};
    if (!tokenFile.isEmpty())
        section["token_file"] = tokenFile.toStdString();
    if (tokenFile == QLatin1String("tmdb.token"))
        writeWithMode(dir.filePath(tokenFile), kToken, tokenMode);
    if (!keyFile.isEmpty()) {
        section["api_key_file"] = keyFile.toStdString();
        // The fake wants the key without the newline, so the "key alone" row also covers its
        // removal.
        writeWithMode(dir.filePath(keyFile), "key-5b2e\n", 0600);
    }
    writeWithMode(dir.filePath(QStringLiteral("service.json")),
                  QByteArray::fromStdString(Json{{"tmdb", section}}.dump()), 0644);
    // This stays outside the try block on purpose of the check: a ConfigError from loading would
    // not count as the refusal, which has to come from makeTmdbSource().
    const enrich::Config config = enrich::loadConfig(dir.path().toStdString());

    std::shared_ptr<enrich::TitleSource> source;
    try {
        source = enrich::makeTmdbSource(config);
    } catch (const enrich::ConfigError& e) {
        // Rows that expect a source or "off" fail here if the config is refused.
        QCOMPARE(expect, QStringLiteral("refused"));
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("0600")), e.what());
        return;
    }
    QVERIFY(expect != QLatin1String("refused"));
    if (expect == QLatin1String("off")) {
        // With no credential named, the result is a null pointer and no exception: TMDB is simply
        // not in use.
        QVERIFY(!source);
        return;
    }
    QVERIFY(source);
    // The fake refuses any other credential than the one expected.
    const enrich::Part part = offThread([&] {
        // The fields are type, title, year, TMDB id, IMDb id and language. Asking by id 1001 needs
        // no search.
        return source->lookup({"movie", "", 0, 1001, "", "en-US"},
                              enrich::SteadyClock::now() + std::chrono::seconds(5));
    });
    QCOMPARE(int(part.outcome), int(enrich::Outcome::Found));
}

// The guiless main gives the event loop the fake needs and asks for no display.
QTEST_GUILESS_MAIN(TestTmdbService)
#include "tst_tmdb_service.moc"
