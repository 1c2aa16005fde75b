// The service between its sources and the app, over real HTTP on 127.0.0.1, with sources of the
// test's own: which answers are 404, 5xx or partial, what is cached, one source call per key in
// flight, the deadline, merging by IMDb id, and that the app reads every answer.
#include "service_harness.h"

#include "http/server.h"
#include "service/access_log.h"
#include "service/failure_log.h"
#include "service/service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>

using namespace enrich;
using namespace std::chrono_literals;

namespace {

// A source answering what the test scripts, after a delay; it can hold every call until let go.
class ScriptedSource : public TitleSource, public WarningsSource {
public:
    ScriptedSource(const char* name, Outcome outcome, Json fields = Json::object())
        : name_(name)
        , outcome_(outcome)
        , fields_(std::move(fields))
    {
    }
    const char* name() const override { return name_; }

    Part lookup(const TitleQuery& q, Deadline deadline) override
    {
        queries.push_back(q);
        return answer(deadline);
    }
    Part person(const PersonQuery&, Deadline deadline) override { return answer(deadline); }
    Part warnings(const WarningsQuery&, Deadline deadline) override { return answer(deadline); }

    std::atomic<int> calls{0};
    std::vector<TitleQuery> queries; // tests read it after the answers, with no call in flight
    std::chrono::milliseconds delay{0};
    bool ignoresDeadline = false; // a source that overruns instead of answering Failed
    std::function<Part(const TitleQuery&)> byQuery; // when set, answers instead of outcome/fields

    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }

private:
    Part answer(Deadline deadline)
    {
        ++calls;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !held_; });
        }
        const auto until = std::chrono::steady_clock::now() + delay;
        std::this_thread::sleep_until(ignoresDeadline ? until : std::min<Deadline>(until, deadline));
        if (!ignoresDeadline && std::chrono::steady_clock::now() >= deadline && delay.count() > 0)
            return Part{Outcome::Failed, Json::object()};
        if (byQuery && !queries.empty())
            return byQuery(queries.back());
        return Part{outcome_, fields_};
    }

    const char* name_;
    Outcome outcome_;
    Json fields_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
};

const Json kMovie = Json::parse(
    "{\"media_type\":\"movie\",\"imdb_id\":\"tt0000101\",\"title\":\"Harbour Lights\","
    "\"release_date\":\"1999\",\"runtime_minutes\":136,\"rating\":8.7,\"vote_count\":2012345,\"genres\":[\"Action\"],"
    "\"cast\":[{\"name\":\"Jonah Pike\",\"character\":\"Mara Voss\"}],\"language\":\"en\"}");

// A service with these sources on an ephemeral port, its cache in a folder of its own.
struct Running {
    Running(Sources sources, ServiceOptions options = {}, ServerOptions http = {"127.0.0.1", 0, 2, 32},
            AccessLog* log = nullptr)
    {
        cache = std::make_shared<AnswerCache>((dir.path() + "/cache.db").toStdString());
        service = std::make_unique<Service>(std::move(sources), cache, std::nullopt, std::nullopt, options, log);
        server = std::make_unique<HttpServer>(*service, http);
        server->start();
    }
    enrich_test::Reply get(const std::string& target) { return enrich_test::get(server->port(), target); }
    // The counter of one metrics line, -1 when the line is missing.
    long long metric(const std::string& name)
    {
        const std::string text = "\n" + service->metrics();
        const size_t at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 2));
    }

    QTemporaryDir dir;
    std::shared_ptr<AnswerCache> cache;
    std::unique_ptr<Service> service;
    std::unique_ptr<HttpServer> server;
};

const std::string kAsk = "/v1/enrich?type=movie&title=Harbour%20Lights&year=1999&language=en-US";

} // namespace

class TestService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A 404 only when every source answered and none knows the title; a source that failed or
    // was late makes the answer partial (200, not kept) or, with nothing found, a 5xx.
    void outcomes_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 3: answers after the deadline
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        const int found = int(Outcome::Found), missing = int(Outcome::NotFound), failed = int(Outcome::Failed),
                  late = 3;
        QTest::newRow("found, found") << found << found << 200 << true;
        QTest::newRow("found, not found") << found << missing << 200 << true;
        QTest::newRow("not found, not found") << missing << missing << 404 << true;
        QTest::newRow("found, failed") << found << failed << 200 << false;
        QTest::newRow("not found, failed") << missing << failed << 502 << false;
        QTest::newRow("failed, failed") << failed << failed << 502 << false;
        QTest::newRow("found, late") << found << late << 200 << false;
        QTest::newRow("not found, late") << missing << late << 504 << false;
    }

    void outcomes()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, status);
        QFETCH(bool, kept);
        auto a = std::make_shared<ScriptedSource>("tmdb", Outcome(first),
                                                  first == int(Outcome::Found) ? kMovie : Json::object());
        auto b =
            std::make_shared<ScriptedSource>("imdb", second == 3 ? Outcome::Found : Outcome(second),
                                             second == int(Outcome::Found) || second == 3 ? kMovie : Json::object());
        if (second == 3)
            b->delay = 5s;
        ServiceOptions options;
        options.deadline = 600ms;
        options.grace = 200ms;
        Running s({{a, b}, {}}, options);
        const auto started = std::chrono::steady_clock::now();
        enrich_test::Reply r = s.get(kAsk);
        QCOMPARE(r.status, status);
        QVERIFY(std::chrono::steady_clock::now() - started < 3s); // never waits out the slow source
        if (status == 200)
            QVERIFY(ImdbService::readTitle(QByteArray::fromStdString(r.body)).has_value());
        r = s.get(kAsk);
        QCOMPARE(r.status, status);
        QCOMPARE(a->calls.load(), kept ? 1 : 2);
    }

    // Eight requests for one title at once: one call to the sources, eight equal answers.
    void oneCallPerKeyInFlight()
    {
        auto a = std::make_shared<ScriptedSource>("imdb", Outcome::Found, kMovie);
        a->hold();
        Running s({{a}, {}});
        std::vector<std::future<enrich_test::Reply>> replies;
        for (int i = 0; i < 8; ++i)
            replies.push_back(std::async(std::launch::async, [&s] { return s.get(kAsk); }));
        QTRY_COMPARE_WITH_TIMEOUT(s.metric("quendal_enrichment_cache_total{path=\"/v1/enrich\",result=\"miss\"}"), 8,
                                  20000);
        QTest::qWait(300); // each of them now past the cache, waiting on the one call
        a->release();
        std::string body;
        for (auto& f : replies) {
            const enrich_test::Reply r = f.get();
            QCOMPARE(r.status, 200);
            if (body.empty())
                body = r.body;
            QCOMPARE(r.body, body);
        }
        QCOMPARE(a->calls.load(), 1);
        QCOMPARE(s.metric("quendal_enrichment_shared_total{path=\"/v1/enrich\"}"), 7);
        // A different title is a call of its own.
        QCOMPARE(s.get("/v1/enrich?type=movie&title=Other").status, 200);
        QCOMPARE(a->calls.load(), 2);
    }

    // A source that overruns its deadline is given up: the answer leaves before the app's 10 s,
    // without that source's part.
    void deadlineLeavesTheSlowSourceOut()
    {
        auto fast = std::make_shared<ScriptedSource>("imdb", Outcome::Found, kMovie);
        auto slow = std::make_shared<ScriptedSource>(
            "tmdb", Outcome::Found, Json::parse("{\"imdb_id\":\"tt0000101\",\"overview\":\"from the slow one\"}"));
        slow->delay = 4s;
        slow->ignoresDeadline = true;
        ServiceOptions options;
        options.deadline = 700ms;
        options.grace = 300ms;
        Running s({{slow, fast}, {}}, options);
        const auto started = std::chrono::steady_clock::now();
        const enrich_test::Reply r = s.get(kAsk);
        const auto took = std::chrono::steady_clock::now() - started;
        QCOMPARE(r.status, 200);
        QVERIFY2(took < 1500ms,
                 qPrintable(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        const Json body = Json::parse(r.body);
        QVERIFY(!body.contains("overview"));
        QCOMPARE(body.value("title", ""), "Harbour Lights");
        QCOMPARE(s.metric("quendal_enrichment_source_calls_total{source=\"tmdb\",kind=\"title\",outcome=\"timeout\"}"),
                 1);
    }

    // Where both know the title: texts, images and certification from the first source (TMDB),
    // rating and votes from IMDb; a source that found another title is asked again by the IMDb
    // id the first one named.
    void mergesByImdbId()
    {
        auto tmdb = std::make_shared<ScriptedSource>(
            "tmdb", Outcome::Found,
            Json::parse(
                "{"
                "\"media_type\":\"movie\",\"tmdb_id\":603,\"imdb_id\":\"tt0000101\",\"title\":\"Lumières du port\",\"language\":\"fr-FR\","
                "\"overview\":\"Un port.\",\"poster_url\":\"https://img.example/w500/p.jpg\",\"certification\":\"12\","
                "\"rating\":6.1,\"vote_count\":10,\"cast\":[{\"name\":\"Jonah Pike\",\"character\":\"Mara\",\"profile_url\":\"https://img.example/w185/j.jpg\"}]}"));
        auto imdb = std::make_shared<ScriptedSource>("imdb", Outcome::Found);
        imdb->byQuery = [](const TitleQuery& q) {
            Json f = kMovie;
            if (q.imdbId.empty()) // by title it takes the remake
                f["imdb_id"] = "tt0000102", f["rating"] = 5.1, f["title"] = "Harbour Lights (remake)";
            else
                f["imdb_id"] = q.imdbId;
            return Part{Outcome::Found, f};
        };
        Running s({{tmdb, imdb}, {}});
        const enrich_test::Reply r = s.get(kAsk);
        QCOMPARE(r.status, 200);
        const Json body = Json::parse(r.body);
        QCOMPARE(body.value("imdb_id", ""), "tt0000101");
        QCOMPARE(body.value("title", ""), "Lumières du port");
        QCOMPARE(body.value("language", ""), "fr-FR");
        QCOMPARE(body.value("overview", ""), "Un port.");
        QCOMPARE(body.value("certification", ""), "12");
        QCOMPARE(body.value("rating", 0.0), 8.7);
        QCOMPARE(body.value("vote_count", 0), 2012345);
        QCOMPARE(body.value("runtime_minutes", 0), 136); // TMDB had none: IMDb's
        QCOMPARE(imdb->calls.load(), 2);
        QCOMPARE(imdb->queries.back().imdbId, std::string("tt0000101"));
        const std::optional<ImdbInfo> info = ImdbService::readTitle(QByteArray::fromStdString(r.body));
        QVERIFY(info);
        QCOMPARE(info->posterUrl, QStringLiteral("https://img.example/w500/p.jpg"));

        // Asked by an IMDb id, a source that answers with another title is left out.
        const Json byId = Json::parse(s.get("/v1/enrich?type=movie&imdb_id=tt0000102&language=en-US").body);
        QCOMPARE(byId.value("imdb_id", ""), "tt0000102");
        QVERIFY(!byId.contains("overview"));
        QCOMPARE(byId.value("rating", 0.0), 8.7);
        QCOMPARE(info->cast.value(0).profileUrl, QStringLiteral("https://img.example/w185/j.jpg"));
    }

    // A field of the wrong kind fails the whole answer in the app: such a field is left out.
    void answersKeepTheKindsTheAppReads()
    {
        auto odd = std::make_shared<ScriptedSource>(
            "imdb", Outcome::Found,
            Json::parse(
                "{"
                "\"media_type\":\"series\",\"imdb_id\":\"603\",\"title\":\"T\",\"release_date\":1999,\"end_date\":\"soon\",\"status\":\"Ended\","
                "\"runtime_minutes\":\"136\",\"rating\":\"8\",\"vote_count\":null,\"genres\":[1,\"Drama\",\"\"],\"poster_url\":\"/p.jpg\","
                "\"cast\":[{\"name\":\"\"},{\"name\":\"X\",\"profile_url\":\"ftp://x/y.jpg\",\"character\":7},\"Y\"],\"overview\":[\"a\"]}"));
        Running s({{odd}, {}});
        const enrich_test::Reply r = s.get(kAsk);
        QCOMPARE(r.status, 200);
        const Json body = Json::parse(r.body);
        QCOMPARE(
            body,
            Json::parse("{\"title\":\"T\",\"status\":\"Ended\",\"genres\":[\"Drama\"],\"cast\":[{\"name\":\"X\"}]}"));
        QVERIFY(ImdbService::readTitle(QByteArray::fromStdString(r.body)).has_value());
    }

    // Warnings: the first source that knows the title; a record without an item id is no answer.
    void warnings()
    {
        auto table =
            std::make_shared<ScriptedSource>("table", Outcome::Found, Json::parse("{\"title\":\"T\",\"item_id\":0}"));
        auto api = std::make_shared<ScriptedSource>(
            "api", Outcome::Found,
            Json::parse(
                "{\"title\":\"T\",\"item_id\":41,"
                "\"answered\":27,\"warnings\":[{\"category\":\"Violence\",\"topic\":\"Is someone shot?\",\"yes\":31,\"no\":2}]}"));
        Running s({{std::make_shared<ScriptedSource>("imdb", Outcome::NotFound)}, {table, api}});
        const enrich_test::Reply r = s.get("/v1/warnings?imdb=tt0000101&title=T&year=1999");
        QCOMPARE(r.status, 200);
        const std::optional<ContentRating> rating =
            ContentWarningService::readAnswer(QByteArray::fromStdString(r.body), "T");
        QVERIFY(rating);
        QCOMPARE(rating->itemId, 41);
        QVERIFY(rating->hasData());
        QCOMPARE(rating->ageRating(), QStringLiteral("13+"));
        QCOMPARE(s.get("/v1/warnings").status, 400);
    }

    // One address holding hundreds of connections that send a byte now and then gets only its
    // share of places, each cut once its head is late; /health and other addresses are answered.
    void oneAddressCannotStarveOthers()
    {
        ServerOptions http{"127.0.0.1", 0, 2, 8};
        http.perAddressConnections = 8;
        http.requestHeadSeconds = 2;
        Running s({{std::make_shared<ScriptedSource>("imdb", Outcome::Found, kMovie)}, {}}, {}, http);
        std::vector<std::unique_ptr<enrich_test::Connection>> hostile;
        for (int i = 0; i < 300; ++i) {
            hostile.push_back(std::make_unique<enrich_test::Connection>(s.server->port(), "127.0.0.2", 5));
            hostile.back()->send("GET /health HTTP/1.1\r\nHo");
        }
        int held = 0;
        for (auto& c : hostile)
            if (!c->closedWithin(50ms))
                ++held;
            else
                c->close();
        QVERIFY2(held <= 8, qPrintable(QString::number(held)));
        QVERIFY(held > 0);

        const auto asked = std::chrono::steady_clock::now();
        QCOMPARE(s.get("/health").status, 200);
        enrich_test::Connection other(s.server->port(), "127.0.0.3");
        QVERIFY(other.get(kAsk));
        QCOMPARE(other.reply().status, 200);
        QVERIFY(std::chrono::steady_clock::now() - asked < 2s);

        // A byte every 200 ms keeps none of them: the head limit counts from the connection's start.
        const auto until = std::chrono::steady_clock::now() + 6s;
        int open = held;
        while (open > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
            open = 0;
            for (auto& c : hostile)
                if (c->isOpen()) {
                    if (c->closedWithin(0ms) || !c->send("s"))
                        c->close();
                    else
                        ++open;
                }
        }
        QCOMPARE(open, 0);
        // Their places are free again.
        enrich_test::Connection again(s.server->port(), "127.0.0.2");
        QVERIFY(again.get("/health"));
        QCOMPARE(again.reply().status, 200);
    }

    // The head limit never cuts a connection whose answer is being worked out; once answered, an
    // idle connection has the limit again.
    void headLimitSparesAnswersInHand()
    {
        auto slow = std::make_shared<ScriptedSource>("imdb", Outcome::Found, kMovie);
        slow->delay = 2500ms;
        ServerOptions http{"127.0.0.1", 0, 2, 8};
        http.requestHeadSeconds = 1;
        Running s({{slow}, {}}, {}, http);
        enrich_test::Connection c(s.server->port());
        QVERIFY(c.get(kAsk));
        QCOMPARE(c.reply().status, 200);
        QVERIFY(c.get(kAsk)); // cached now: answered at once, on the same connection
        QCOMPARE(c.reply().status, 200);
        QVERIFY(c.closedWithin(3s));
    }

    // HTTP/1.1 requires "Host"; HTTP/1.0 does not.
    void hostHeader_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("1.1 without Host") << QByteArray("GET /health HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("1.1 with Host") << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
        QTest::newRow("1.0 without Host") << QByteArray("GET /health HTTP/1.0\r\n\r\n") << 200;
    }

    void hostHeader()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Running s({{std::make_shared<ScriptedSource>("imdb", Outcome::NotFound)}, {}});
        enrich_test::Connection c(s.server->port());
        QVERIFY(c.send(request.toStdString()));
        const enrich_test::Reply r = c.reply();
        QVERIFY2(r.headers.find("HTTP/1.") == 0, r.headers.c_str());
        QCOMPARE(std::stoi(r.headers.substr(9, 3)), status);
    }

    // A stderr nobody reads stalls no answer: lines that do not fit the queue are dropped and
    // counted on "/metrics".
    void fullLogQueueDropsLines()
    {
        int pipeFds[2];
        QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
        {
            AccessLog log(pipeFds[1], true, 4096);
            Running s({{std::make_shared<ScriptedSource>("imdb", Outcome::Found, kMovie)}, {}}, {},
                      {"127.0.0.1", 0, 2, 8}, &log);
            enrich_test::Connection c(s.server->port());
            const auto started = std::chrono::steady_clock::now();
            // About 60 bytes a line: the pipe (64 KiB) and the queue fill within these.
            for (int i = 0; i < 3000; ++i) {
                QVERIFY(c.get("/health"));
                QCOMPARE(c.reply().status, 200);
            }
            QVERIFY(std::chrono::steady_clock::now() - started < 60s);
            QVERIFY(log.dropped() > 0);
            QVERIFY(s.metric("quendal_enrichment_log_dropped_total") > 0);
        }
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    // A failing source is written once per reason and a few times a minute at most; ids in the
    // paths of its reasons are left out.
    void failureLines()
    {
        std::vector<std::string> lines;
        auto now = std::chrono::steady_clock::now();
        FailureLog log([&lines](std::string_view l) { lines.emplace_back(l); }, [&now] { return now; });
        log.failed("tmdb", "title", "tmdb: HTTP 401 on /movie/603");
        log.failed("tmdb", "title", "tmdb: HTTP 401 on /movie/604"); // the same reason once ids are out
        log.failed("tmdb", "title", "tmdb: HTTP 500 on /find/tt0133093");
        log.failed("tmdb", "person", "tmdb: deadline reached on /search/person");
        log.failed("tmdb", "title", "tmdb: HTTP 502 on /search/movie"); // over the minute's lines
        log.failed("imdb", "title", "step: disk I/O error"); // a source of its own
        QCOMPARE(lines.size(), size_t(4));
        QCOMPARE(lines[0], std::string("source tmdb failed (title): tmdb: HTTP 401 on /movie/N"));
        QCOMPARE(lines[1], std::string("source tmdb failed (title): tmdb: HTTP 500 on /find/ttN (and 1 more since the "
                                       "last line)"));
        QCOMPARE(lines[3], std::string("source imdb failed (title): step: disk I/O error"));
        now += 61s;
        log.failed("tmdb", "title", "tmdb: HTTP 401 on /movie/605");
        QCOMPARE(lines.size(), size_t(5));
        QCOMPARE(lines[4], std::string("source tmdb failed (title): tmdb: HTTP 401 on /movie/N (and 1 more since the "
                                       "last line)"));
    }

    // "/v1/person": the first source's credits, in the list the app reads.
    void person()
    {
        auto a = std::make_shared<ScriptedSource>("tmdb", Outcome::Failed);
        auto b = std::make_shared<ScriptedSource>(
            "imdb", Outcome::Found,
            Json::parse(
                "{\"name\":\"Dana Holt\","
                "\"credits\":[{\"title\":\"Harbour Lights\",\"media_type\":\"movie\"},{\"title\":\"\"},{\"name\":\"not a title\"}]}"));
        Running s({{a, b}, {}});
        const enrich_test::Reply r = s.get("/v1/person?name=Dana%20Holt&language=en-US");
        QCOMPARE(r.status, 200);
        const std::optional<QStringList> films = ImdbService::readFilmography(QByteArray::fromStdString(r.body));
        QVERIFY(films);
        QCOMPARE(*films, QStringList{"Harbour Lights"});
        s.get("/v1/person?name=Dana%20Holt&language=en-US");
        QCOMPARE(b->calls.load(), 2); // partial (one source failed): not kept
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
