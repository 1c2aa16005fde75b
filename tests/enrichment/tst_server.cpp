// The quendal-enrichment program itself: imported, started with an ephemeral port, and asked
// over HTTP as the app asks; what it refuses at start, what it refuses per request, and what its
// access log and counters show.
#include "service_harness.h"

#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// The first rule turns "FR - Harbour Lights" into "Harbour Lights". The second is an unclosed
// group and so no valid pattern; it stays in on purpose, for the tests expect the document to be
// served whole, taken by the app's reader, and the bad rule named in the start notes.
constexpr auto kRuntime =
    "{\"version\":4,\"catalog\":{\"name_rules\":[{\"p\":\"^[A-Z]{2} - \",\"r\":\"\"},{\"p\":\"(broken\"}]}}";
// Here "build" is a number; the same field as text is what startRefusals expects to stop the
// program.
constexpr auto kVersion =
    "{\"platforms\":{\"linux\":{\"build\":11,\"version\":\"1.4.0\",\"url\":\"https://example.org/get\"}}}";
// One record on one line, as import-warnings reads it. Its "item_id" of 41 is what
// answersTheAppReads looks for, and its "imdb_id" is that of the film asked for there.
constexpr auto kWarnings =
    "{\"imdb_id\":\"tt0000101\",\"title\":\"Harbour Lights\",\"year\":1999,\"item_id\":41,\"answered\":27,\"warnings\":[{\"category\":\"Violence\",\"topic\":\"Is someone shot?\",\"yes\":31,\"no\":2}]}";

} // namespace

// One process and one config folder serve the whole class. Qt Test runs the slots in the order
// they are declared, and some lean on that: logAndCounters expects counters raised by
// answersTheAppReads and badInput, and cachedAnswers needs a counter line that already exists.
// Moving a slot, or running one alone, can therefore fail it.
class TestServer : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    // Declared after the folder, so it is destroyed first: the process object is gone before the
    // folder it works in is removed.
    enrich_test::ServiceProcess service_;

    // The port is chosen at start, so it is read from the process for each request.
    enrich_test::Reply get(const std::string& target) { return enrich_test::get(service_.port(), target); }

private Q_SLOTS:
    // The order matters: the documents are read at start, and without imported titles the program
    // refuses to run. A check that fails here makes Qt Test skip the other slots.
    void initTestCase()
    {
        const QString dir = config_.path();
        // Port 0 lets the system pick a free one, so runs side by side do not collide.
        enrich_test::writeFile(dir + "/service.json", "{\"listen\":\"127.0.0.1:0\"}");
        enrich_test::writeFile(dir + "/runtime.json", kRuntime);
        enrich_test::writeFile(dir + "/version.json", kVersion);
        enrich_test::writeFile(dir + "/warnings.jsonl", kWarnings);
        QString out;
        QCOMPARE(enrich_test::run({"import", enrich_test::imdbData(), "--config", dir}, &out), 0);
        // Both counts belong to the data set behind imdbData(); titles or rows added there change
        // them.
        QVERIFY2(out.contains("imported 9 titles from 59 rows"), qPrintable(out));
        QCOMPARE(enrich_test::run({"import-warnings", dir + "/warnings.jsonl", "--config", dir}, &out), 0);
        QVERIFY2(service_.start(dir), qPrintable(service_.errors()));
    }

    void cleanupTestCase() { QVERIFY(service_.stop()); }

    // The answers the app reads, read by the app's own readers.
    void answersTheAppReads()
    {
        // The film is from 1999 and the request says 2000, so a year off by one must still match.
        // The title is asked in English and comes back in French because of "language".
        enrich_test::Reply r = get("/v1/enrich?type=movie&title=Harbour%20Lights&year=2000&language=fr-FR");
        QCOMPARE(r.status, 200);
        QVERIFY(r.headers.find("Content-Type: application/json") != std::string::npos);
        std::optional<ImdbInfo> info = ImdbService::readTitle(QByteArray::fromStdString(r.body));
        QVERIFY(info);
        QCOMPARE(info->imdbId, QStringLiteral("tt0000101"));
        QCOMPARE(info->title, QStringLiteral("Lumières du port"));
        QCOMPARE(info->year, 1999);
        QCOMPARE(info->runtimeMinutes, 136);
        QCOMPARE(info->director, QStringLiteral("Rhea Calder, Tomas Calder"));
        QCOMPARE(info->cast.size(), 3);
        QCOMPARE(info->votesStr(), QStringLiteral("2.0M"));

        // A series has a first and a last year, which yearStr() joins; the check on info comes
        // first so that an empty result is never read.
        r = get("/v1/enrich?type=tv&title=Glass%20Orchard&language=en-US");
        info = ImdbService::readTitle(QByteArray::fromStdString(r.body));
        QVERIFY(info && info->isSeries());
        QCOMPARE(info->yearStr(), QStringLiteral("2008-2013"));

        // With "multi" the request does not say film or series; the kind has to come from the
        // title the id names.
        r = get("/v1/enrich?type=multi&imdb_id=tt0000106&language=en-US");
        info = ImdbService::readTitle(QByteArray::fromStdString(r.body));
        QVERIFY(info && info->isSeries());

        r = get("/v1/person?name=John%20Smith&language=en-US");
        QCOMPARE(r.status, 200);
        QCOMPARE(ImdbService::readFilmography(QByteArray::fromStdString(r.body))->value(0),
                 QStringLiteral("Glass Orchard"));

        r = get("/v1/warnings?imdb=tt0000101&title=Harbour%20Lights&year=1999");
        QCOMPARE(r.status, 200);
        QCOMPARE(Json::parse(r.body)["item_id"], 41);

        // The documents byte for byte, as the app takes them.
        r = get("/v1/runtime");
        QCOMPARE(r.status, 200);
        // Compared as bytes, not as parsed JSON: reordered keys, changed spacing or a dropped bad
        // rule would all fail here.
        QCOMPARE(r.body, std::string(kRuntime));
        // RuntimeConfig keeps its rules for the whole test process. The reset before makes sure
        // the rule used below comes from this answer, and the one after keeps it from later slots.
        RuntimeConfig::resetForTests();
        // An empty string means the document was taken, even though its second rule cannot be
        // compiled.
        QCOMPARE(RuntimeConfig::applyAnswer(QByteArray::fromStdString(r.body)), QString());
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("FR - Harbour Lights")), QStringLiteral("Harbour Lights"));
        RuntimeConfig::resetForTests();
        QCOMPARE(get("/v1/version").body, std::string(kVersion));
        QCOMPARE(get("/health").status, 200);
    }

    // 404 only for a title no source knows: the app remembers it as a miss.
    void unknownTitles()
    {
        QCOMPARE(get("/v1/enrich?type=movie&title=No%20Such%20Film&language=en-US").status, 404);
        QCOMPARE(get("/v1/enrich?type=movie&imdb_id=tt0000104&language=en-US").status, 404); // an episode
        QCOMPARE(get("/v1/person?name=Nobody%20Here&language=en-US").status, 404);
        QCOMPARE(get("/v1/warnings?imdb=tt0000999").status, 404);
        // A path the service does not have gets the same status as a title it does not know.
        QCOMPARE(get("/v1/elsewhere").status, 404);
    }

    // Each row holds a target, the status and a piece of the error text; an empty piece means the
    // body is not looked at. The rows with 404 and 200 mark the near side of a limit: input that
    // must get past the checks.
    void badInput_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // With the 17 characters of "type=movie&title=" the query comes to 2117, over the limit of
        // 2048.
        const QString longTitle(2100, QLatin1Char('a'));
        QTest::newRow("query over 2 KiB") << "/v1/enrich?type=movie&title=" + longTitle << 400 << "longer than 2048";
        // 17 characters of "type=movie&title=" and 2031 letters make 2048: the limit itself is
        // allowed, and the path before "?" does not count. The 404 shows the request got as far as
        // the lookup.
        QTest::newRow("query of exactly 2 KiB")
            << "/v1/enrich?type=movie&title=" + QString(2048 - 17, QLatin1Char('a')) << 404 << "";
        QTest::newRow("unknown key") << "/v1/enrich?type=movie&title=x&page=2" << 400 << "unknown query key \"page\"";
        QTest::newRow("unknown key on a document") << "/v1/runtime?v=1" << 400 << "unknown query key";
        // Refused outright, so neither value silently wins.
        QTest::newRow("a key twice") << "/v1/enrich?title=x&title=y" << 400 << "twice";
        QTest::newRow("not UTF-8") << "/v1/enrich?type=movie&title=%FF%FE" << 400 << "not UTF-8";
        // The bytes C0 AF would decode to 2F, a plain "/", which UTF-8 must write as one byte.
        QTest::newRow("overlong UTF-8") << "/v1/enrich?title=%C0%AF" << 400 << "not UTF-8";
        // ED A0 80 would decode to D800, the first surrogate, which is not a character of its own.
        QTest::newRow("a surrogate") << "/v1/enrich?title=%ED%A0%80" << 400 << "not UTF-8";
        QTest::newRow("bad percent-encoding") << "/v1/enrich?title=100%" << 400 << "percent-encoding";
        QTest::newRow("percent and no hex") << "/v1/enrich?title=%G1" << 400 << "percent-encoding";
        QTest::newRow("type") << "/v1/enrich?type=game&title=x" << 400 << "\"type\"";
        // Two digits are not completed to 1999.
        QTest::newRow("year") << "/v1/enrich?title=x&year=99" << 400 << "\"year\"";
        QTest::newRow("tmdb_id") << "/v1/enrich?tmdb_id=-4" << 400 << "\"tmdb_id\"";
        // "nm" begins the id of a person; titles begin with "tt".
        QTest::newRow("imdb_id") << "/v1/enrich?imdb_id=nm0000302" << 400 << "\"imdb_id\"";
        QTest::newRow("language") << "/v1/enrich?title=x&language=%3Cscript%3E" << 400 << "\"language\"";
        // A type and a language narrow a search but name nothing to search for.
        QTest::newRow("nothing to look up") << "/v1/enrich?type=movie&language=en-US" << 400 << "give a";
        // The value is not empty, but two decoded blanks count as no name.
        QTest::newRow("a name of blanks") << "/v1/person?name=%20%20" << 400 << "give a";
        QTest::newRow("plus is a blank") << "/v1/enrich?type=tv&title=Glass+Orchard" << 200 << "";
        // C3 A8 decodes to E8, "è". No type is given, and the French title alone finds the film.
        QTest::newRow("multibyte UTF-8") << "/v1/enrich?title=Lumi%C3%A8res%20du%20port" << 200 << "";
    }

    void badInput()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, error);
        const enrich_test::Reply r = get(target.toStdString());
        QCOMPARE(r.status, status);
        // Only a piece of the message is compared, so the words around it may change.
        if (!error.isEmpty()) {
            const Json body = Json::parse(r.body, nullptr, false);
            QVERIFY2(QString::fromStdString(body.value("error", "")).contains(error), r.body.c_str());
        }
    }

    // Only GET (and HEAD) is answered.
    void otherMethods()
    {
        // The harness's get() takes a target and no method, so this request is written by hand on
        // a plain socket.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(service_.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // "Connection: close" matters to the read below, which waits for the server to close.
        const std::string req =
            "POST /v1/enrich?title=x HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi";
        // With MSG_NOSIGNAL a connection already closed gives an error here instead of a SIGPIPE
        // that ends the test program.
        QVERIFY(::send(fd, req.data(), req.size(), MSG_NOSIGNAL) > 0);
        char buf[512] = {};
        // MSG_WAITALL reads until 511 bytes have come or the server closes. "HTTP/1.1 405" is 12
        // characters, so more than that holds a whole status; the byte left over keeps the text
        // terminated.
        QVERIFY(::recv(fd, buf, sizeof buf - 1, MSG_WAITALL) > 12);
        ::close(fd);
        QVERIFY2(std::string(buf).rfind("HTTP/1.1 405", 0) == 0, buf);
    }

    // Titles and names someone asked for never reach the log; the counters count per path and source.
    void logAndCounters()
    {
        QCOMPARE(get("/v1/enrich?type=movie&title=Very%20Private%20Search&year=1999&language=en-US").status, 404);
        QCOMPARE(get("/v1/person?name=Secret%20Person").status, 404);
        // The private word is in the path itself, so neither the log nor a counter's label may
        // repeat an unknown path as it was asked.
        QCOMPARE(get("/v1/Private%20Path").status, 404);
        const enrich_test::Reply metrics = get("/metrics");
        QCOMPARE(metrics.status, 200);
        QVERIFY(metrics.headers.find("Content-Type: text/plain") != std::string::npos);
        // Only the labels are matched, not the counts. The 400 comes from badInput, the person
        // found and the warnings from answersTheAppReads.
        for (const char* line :
             {"quendal_enrichment_requests_total{path=\"/v1/enrich\",status=\"404\"}",
              "quendal_enrichment_requests_total{path=\"/v1/enrich\",status=\"400\"}",
              "quendal_enrichment_requests_total{path=\"/v1/person\",status=\"200\"}",
              "quendal_enrichment_source_calls_total{source=\"imdb\",kind=\"title\",outcome=\"found\"}",
              "quendal_enrichment_source_calls_total{source=\"imdb\",kind=\"person\",outcome=\"not_found\"}",
              "quendal_enrichment_source_calls_total{source=\"table\",kind=\"warnings\",outcome=\"found\"}",
              "quendal_enrichment_cache_total{path=\"/v1/enrich\",result=\"miss\"}"})
            QVERIFY2(metrics.body.find(line) != std::string::npos, line);
        QVERIFY(metrics.body.find("Private") == std::string::npos);

        // The log comes from another process and may lag behind the answer, so the line of the
        // latest request is waited for before the text is searched.
        QTRY_VERIFY_WITH_TIMEOUT(service_.errors().contains("GET /metrics 200"), 5000);
        const QString log = service_.errors();
        QVERIFY2(log.contains("GET /v1/enrich 404"), qPrintable(log));
        // "Harbour" and "John" were asked for by earlier slots; "title=" and "%20" would betray a
        // query logged in its raw form.
        for (const char* personal : {"Private", "Secret", "Harbour", "title=", "John", "%20"})
            QVERIFY2(!log.contains(QLatin1String(personal)), personal);
        // The start notes: the rule the app would skip.
        QVERIFY2(log.contains("runtime document: the app skips rule \"(broken\""), qPrintable(log));
    }

    // A found answer is kept: asked again, no source is called.
    void cachedAnswers()
    {
        const std::string ask = "/v1/enrich?type=movie&title=Crash%20Course&year=2004&language=en-US";
        // The key ends in the blank before the number, so std::stoll starts on the digits and
        // stops at the line's end. The line must already be there, which the titles found by
        // earlier slots see to.
        auto calls = [this] {
            const std::string m = get("/metrics").body;
            const std::string key = "source=\"imdb\",kind=\"title\",outcome=\"found\"} ";
            return std::stoll(m.substr(m.find(key) + key.size()));
        };
        // Earlier slots have raised this counter, so only the difference from here on means
        // anything.
        const long long before = calls();
        const enrich_test::Reply first = get(ask);
        QCOMPARE(first.status, 200);
        QCOMPARE(calls(), before + 1);
        QCOMPARE(get(ask).body, first.body);
        // Capitals make no new cache key: the same body comes back, and the count below stays at
        // one call for all three requests.
        QCOMPARE(get("/v1/enrich?type=movie&title=CRASH%20COURSE&year=2004&language=en-US").body, first.body);
        QCOMPARE(calls(), before + 1);
    }

    // An import while the service runs takes effect at its next start; the answers it cached in
    // between from the old file are not served after that.
    void importThenRestart()
    {
        // A folder of its own, because the import below would otherwise replace the warnings the
        // shared service was started with.
        QTemporaryDir dir;
        enrich_test::writeFile(dir.path() + "/service.json", R"({"listen":"127.0.0.1:0"})");
        // Copied instead of imported again; without it the program would not start.
        QVERIFY(QFile::copy(config_.path() + "/titles.db", dir.path() + "/titles.db"));
        // Both files hold the same title, so the item id, 1 or 2, tells which import an answer
        // came from.
        enrich_test::writeFile(dir.path() + "/old.jsonl", R"({"title":"Glass Orchard","item_id":1,"answered":1})");
        enrich_test::writeFile(dir.path() + "/new.jsonl", R"({"title":"Glass Orchard","item_id":2,"answered":1})");
        const QStringList config{"--config", dir.path()};
        QCOMPARE(enrich_test::run(QStringList{"import-warnings", dir.path() + "/old.jsonl"} + config), 0);
        const std::string ask = "/v1/warnings?title=Glass%20Orchard";
        auto item = [&ask](enrich_test::ServiceProcess& p) {
            // A missing id reads as 0, which matches neither file.
            return Json::parse(enrich_test::get(p.port(), ask).body).value("item_id", 0);
        };
        {
            // The inner block ends this process object before a second one starts on the same
            // folder.
            enrich_test::ServiceProcess running;
            QVERIFY2(running.start(dir.path()), qPrintable(running.errors()));
            QCOMPARE(item(running), 1);
            QCOMPARE(enrich_test::run(QStringList{"import-warnings", dir.path() + "/new.jsonl"} + config), 0);
            QCOMPARE(item(running), 1); // still the file it opened
            QVERIFY(running.stop());
        }
        enrich_test::ServiceProcess restarted;
        QVERIFY2(restarted.start(dir.path()), qPrintable(restarted.errors()));
        QCOMPARE(item(restarted), 2);
        QVERIFY(restarted.stop());
    }

    // What refuses to start, each with its reason on stderr.
    void startRefusals_data()
    {
        // An empty document means the file is not written, and "imported" says whether a title
        // database is put in place. Each row has one thing wrong, so the reason found can only be
        // that one.
        QTest::addColumn<QByteArray>("serviceJson");
        QTest::addColumn<QByteArray>("runtime");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("reason");
        const QByteArray ok = "{\"listen\":\"127.0.0.1:0\"}";
        QTest::newRow("no title source") << ok << QByteArray() << QByteArray() << false << "no title source";
        QTest::newRow("runtime document the app refuses")
            << ok << QByteArray("{\"version\":1,\"catalog\":{\"name_rules\":{}}}") << QByteArray() << true
            << "\"name_rules\" is not an array";
        QTest::newRow("version document the app refuses")
            << ok << QByteArray() << QByteArray("{\"platforms\":{\"linux\":{\"build\":\"12\"}}}") << true
            << "\"build\" is not a number";
        // A host name is not looked up, even this one.
        QTest::newRow("listen not an address") << QByteArray("{\"listen\":\"localhost:0\"}") << QByteArray()
                                               << QByteArray() << true << "not a numeric IP address";
        QTest::newRow("a key of the wrong kind")
            << QByteArray("{\"cache_db\":5}") << QByteArray() << QByteArray() << true << "\"cache_db\" must be text";
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray() << QByteArray() << true << "is not a JSON object";
    }

    void startRefusals()
    {
        QFETCH(QByteArray, serviceJson);
        QFETCH(QByteArray, runtime);
        QFETCH(QByteArray, version);
        QFETCH(bool, imported);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        enrich_test::writeFile(dir.path() + "/service.json", serviceJson);
        if (!runtime.isEmpty())
            enrich_test::writeFile(dir.path() + "/runtime.json", runtime);
        if (!version.isEmpty())
            enrich_test::writeFile(dir.path() + "/version.json", version);
        if (imported)
            QVERIFY(QFile::copy(config_.path() + "/titles.db", dir.path() + "/titles.db"));
        QString out;
        // 1 is the exit code of a refused start; a wrong command line gives 2, as usage() checks.
        QCOMPARE(enrich_test::run({"serve", "--config", dir.path()}, &out), 1);
        QVERIFY2(out.contains(reason), qPrintable(out));
        QVERIFY(!out.contains("listening on"));
    }

    void usage()
    {
        QString out;
        QCOMPARE(enrich_test::run({"frobnicate"}, &out), 2);
        QVERIFY(out.contains("usage:"));
        // The config folder is valid, but import is not told what data to read, and that counts as
        // a wrong command line too.
        QCOMPARE(enrich_test::run({"import", "--config", config_.path()}, &out), 2);
    }
};

// Gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
