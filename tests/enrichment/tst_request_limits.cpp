// What one client may take of the service's connections and workers, over real HTTP on
// 127.0.0.1: a request trickled in is cut at its deadline, a body is read and dropped or refused,
// and a request no worker takes in time is turned away before the app gives up on it.
#include "service_harness.h"

#include "http/server.h"
#include "service/service.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace enrich;
using namespace std::chrono_literals;

namespace {

// Knows every title; while held, every call waits (up to its deadline) to be let go.
class GateSource : public TitleSource {
public:
    const char* name() const override { return "imdb"; }
    Part lookup(const TitleQuery&, Deadline deadline) override
    {
        ++calls;
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return !held_; }))
            return Part{Outcome::Failed, Json::object()};
        return Part{Outcome::Found, Json::parse(R"({"media_type":"movie","title":"Harbour Lights"})")};
    }
    Part person(const PersonQuery&, Deadline) override { return Part{Outcome::NotFound, Json::object()}; }

    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex_);
            held_ = on;
        }
        wake_.notify_all();
    }
    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
};

struct Running {
    Running(ServerOptions http, ServiceOptions options = {})
    {
        source = std::make_shared<GateSource>();
        service =
            std::make_unique<Service>(Sources{{source}, {}}, nullptr, std::nullopt, std::nullopt, options, nullptr);
        server = std::make_unique<HttpServer>(*service, http);
        server->start();
    }
    quint16 port() const { return server->port(); }

    std::shared_ptr<GateSource> source;
    std::unique_ptr<Service> service;
    std::unique_ptr<HttpServer> server;
};

ServerOptions limits(unsigned workers, unsigned requestSeconds)
{
    ServerOptions http{"127.0.0.1", 0, 2, workers};
    http.perAddressConnections = 8;
    http.requestHeadSeconds = requestSeconds;
    return http;
}

std::string ask(int n) { return "/v1/enrich?type=movie&title=Title%20" + std::to_string(n); }

} // namespace

class TestRequestLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A head that declares a long body and then sends it a byte at a time holds its place only
    // until the request's deadline, counted from the connection's start; meanwhile other
    // addresses are answered, and once cut the places are free again.
    void trickledBodyIsCut()
    {
        Running s(limits(4, 2));
        std::vector<std::unique_ptr<enrich_test::Connection>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<enrich_test::Connection>(s.port(), "127.0.0.2", 10));
            QVERIFY(slow.back()->send("GET /health HTTP/1.1\r\nHost: a\r\nContent-Length: 60000\r\n\r\nx"));
        }
        const auto started = std::chrono::steady_clock::now();
        enrich_test::Connection other(s.port(), "127.0.0.3");
        QVERIFY(other.get("/health"));
        QCOMPARE(other.reply().status, 200);

        int open = int(slow.size());
        while (open > 0 && std::chrono::steady_clock::now() - started < 6s) {
            std::this_thread::sleep_for(200ms);
            open = 0;
            for (auto& c : slow)
                if (c->isOpen()) {
                    if (c->closedWithin(0ms) || !c->send("x"))
                        c->close();
                    else
                        ++open;
                }
        }
        QCOMPARE(open, 0);
        const auto took = std::chrono::steady_clock::now() - started;
        QVERIFY2(took >= 1500ms, qPrintable(QString::number(took / 1ms)));
        enrich_test::Connection again(s.port(), "127.0.0.2");
        QVERIFY(again.get("/health"));
        QCOMPARE(again.reply().status, 200);
    }

    // A body means nothing here: a short one is read and dropped and the connection serves on; one
    // declared over 64 KiB is refused before it is sent; one without a length ends the connection
    // once past 64 KiB.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<bool>("servesOn");
        const QByteArray get = "GET /health HTTP/1.1\r\nHost: a\r\n";
        QTest::newRow("a short body") << get + "Content-Length: 5\r\n\r\n" << QByteArray("hello") << 200 << true;
        QTest::newRow("64 KiB") << get + "Content-Length: 65536\r\n\r\n" << QByteArray(65536, 'x') << 200 << true;
        QTest::newRow("a byte over 64 KiB") << get + "Content-Length: 65537\r\n\r\n" << QByteArray() << 413 << false;
        QTest::newRow("declared 1 GB") << get + "Content-Length: 1000000000\r\n\r\n" << QByteArray() << 413 << false;
        QTest::newRow("a length past 64 bits") << get + "Content-Length: 99999999999999999999999\r\n\r\n"
                                               << QByteArray() << 0 << false;
        QByteArray chunks;
        for (int i = 0; i < 20; ++i)
            chunks += "1000\r\n" + QByteArray(4096, 'x') + "\r\n";
        QTest::newRow("chunked past 64 KiB") << get + "Transfer-Encoding: chunked\r\n\r\n" << chunks << 0 << false;
        QTest::newRow("chunked and short") << get + "Transfer-Encoding: chunked\r\n\r\n"
                                           << QByteArray("5\r\nhello\r\n0\r\n\r\n") << 200 << true;
    }

    void bodies()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, servesOn);
        Running s(limits(4, 10));
        enrich_test::Connection c(s.port(), nullptr, 5);
        QVERIFY(c.send(head.toStdString()));
        if (status == 413) {
            // Answered before any of the body is sent.
            const enrich_test::Reply r = c.reply();
            QCOMPARE(r.status, 413);
            QVERIFY(c.closedWithin(2s));
            return;
        }
        c.send(body.toStdString()); // the server may cut it halfway
        const enrich_test::Reply r = c.reply();
        QCOMPARE(r.status == 0 || r.status >= 400 ? 0 : r.status, status);
        if (servesOn) {
            QVERIFY(c.get("/health"));
            QCOMPARE(c.reply().status, 200);
        } else {
            QVERIFY(c.closedWithin(2s));
        }
    }

    // Every worker waits on a source: a further request is not queued past its start deadline
    // but answered 503 with "Retry-After" then, long before a worker frees up; those in hand
    // answer as usual.
    void waitForAWorkerHasADeadline()
    {
        ServerOptions http = limits(2, 10);
        http.startWithin = 1s;
        ServiceOptions options;
        options.deadline = 4s;
        options.grace = 300ms;
        Running s(http, options);
        s.source->hold(true);
        std::vector<std::future<enrich_test::Reply>> held;
        held.reserve(2);
        for (int i = 0; i < 2; ++i)
            held.push_back(std::async(std::launch::async, [&s, i] { return enrich_test::get(s.port(), ask(i)); }));
        QTRY_COMPARE_WITH_TIMEOUT(s.source->calls.load(), 2, 10000);

        const auto asked = std::chrono::steady_clock::now();
        const enrich_test::Reply late = enrich_test::get(s.port(), ask(2));
        const auto took = std::chrono::steady_clock::now() - asked;
        QCOMPARE(late.status, 503);
        QVERIFY2(late.headers.find("Retry-After: 2") != std::string::npos, late.headers.c_str());
        QVERIFY2(took >= 900ms && took < 3s, qPrintable(QString::number(took / 1ms)));
        QCOMPARE(s.source->calls.load(), 2); // it never reached a source

        s.source->hold(false);
        for (auto& f : held)
            QCOMPARE(f.get().status, 200);
        // Workers free again: a request starts at once.
        QCOMPARE(enrich_test::get(s.port(), ask(3)).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestRequestLimits)
#include "tst_request_limits.moc"
