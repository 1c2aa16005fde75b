/*
 * Runs HttpClient against servers on the local machine and checks deadlines, redirects, TLS,
 * charsets, streaming, size limits, cut bodies and connection reuse. Most tests set up routes on a
 * LoopbackServer, build an HttpRequest with request(), wait for it with run() and then look at
 * both the response and what the server saw. HttpResponse::error tells how the exchange ended,
 * apart from the HTTP status. send() and sendOffLoop() are held to the same results.
 */
#include "base/detached.h"
#include "base/http_client.h"
#include "loopback_server.h"
#include "test_tls_identity.h"

#include <QCoroTask>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

using namespace std::chrono_literals;
using Reply = LoopbackServer::Reply;
using Error = HttpResponse::Error;

// Lets Qt Test carry the enum in data columns; addColumn<Error>() and QFETCH need it as a
// metatype.
Q_DECLARE_METATYPE(HttpResponse::Error)

namespace {

// Waits for the coroutine while the event loop keeps running, so timers and sockets on this thread
// still work during the request.
HttpResponse run(HttpRequest req) { return QCoro::waitFor(HttpClient::send(std::move(req))); }

// Sends off the loop; at the end, `done` is set and `before` copied into `seen`.
QCoro::Task<void> sendAndNote(HttpRequest req, HttpResponse* out, bool* done, const bool* before = nullptr,
                              bool* seen = nullptr)
{
    *out = co_await HttpClient::sendOffLoop(std::move(req));
    // Read only after the exchange has ended, so `seen` tells whether the other request was
    // already done by then.
    if (before)
        *seen = *before;
    *done = true;
}

HttpRequest request(const QUrl& url, std::chrono::milliseconds deadline = 10s)
{
    HttpRequest r;
    r.url = url;
    r.deadline = deadline;
    return r;
}

// A body that arrives in `pieces` chunks with `gapMs` between them.
Reply trickle(int pieces, int pieceBytes, int gapMs)
{
    // trickle(20, 100, 150) makes 2000 bytes in 20 pieces, about 3 s of sending. Tests on
    // deadlines and on stopping rely on the body lasting longer than their limit.
    Reply r = Reply::text(QByteArray(pieces * pieceBytes, 'x'), "application/octet-stream");
    r.chunkBytes = pieceBytes;
    r.chunkDelayMs = gapMs;
    return r;
}

// Bytes that show a piece out of place, unlike a run of one letter.
QByteArray pattern(qsizetype size)
{
    // The letters repeat every 23 bytes, which does not divide a power-of-two piece size. The
    // second piece of 256 KiB starts at 262144, and 262144 % 23 is 13, so it begins with 'n' and
    // would not fit where an 'a' belongs.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char('a' + i % 23);
    return out;
}

constexpr qsizetype kLarge = 6 * 1024 * 1024;

// "/hop?n=3" redirects to "/hop?n=2" and so on; "/hop?n=0" answers "done".
void addHops(LoopbackServer& server)
{
    // The location "hop?n=2" is relative, so the client has to resolve it against the current URL.
    // A missing n reads as 0 and ends the chain.
    server.route("/hop", [](const LoopbackServer::Request& req) {
        const int n = req.query.queryItemValue(QStringLiteral("n")).toInt();
        if (n <= 0)
            return Reply::text("done");
        return Reply::redirect("hop?n=" + QByteArray::number(n - 1));
    });
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsWhatItIsGiven()
    {
        LoopbackServer server;
        // The route is a pattern, while the server records the path without its query, so "/api/x"
        // and the items are checked apart.
        server.route("/api/*", Reply::json(R"({"a":1})"));
        HttpRequest req = request(server.url("/api/x?action=get&n=2"));
        req.method = "POST";
        req.body = "payload";
        req.headers.append({QByteArray("X-Test"), QByteArray("yes")});
        const HttpResponse r = run(req);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"a":1})"));
        // Asked for in capitals on purpose: header names are matched without regard to case.
        QCOMPARE(r.header("CONTENT-TYPE"), QByteArray("application/json"));
        QCOMPARE(server.requests().size(), 1);
        const auto& seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/api/x"));
        QCOMPARE(seen.query.queryItemValue(QStringLiteral("action")), QStringLiteral("get"));
        QCOMPARE(seen.header("x-test"), QByteArray("yes"));
        QCOMPARE(seen.body, QByteArray("payload"));
    }

    // An error status is still an answer: ok() holds and the body is there to read. Callers have
    // to look at the status themselves.
    void errorStatusesAreAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("401") << 401;
        QTest::newRow("429") << 429;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void errorStatusesAreAnswers()
    {
        QFETCH(int, status);
        LoopbackServer server;
        server.route("/x", Reply::withStatus(status, "nope"));
        const HttpResponse r = run(request(server.url("/x")));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, QByteArray("nope"));
    }

    void deadlineCoversASlowBody()
    {
        LoopbackServer server;
        server.route("/slow", trickle(20, 100, 150)); // about 3 s in all
        QElapsedTimer t;
        t.start();
        // The deadline covers the whole exchange and is not renewed by each piece. One arrives
        // every 150 ms, so a limit on silence alone would not end this in 600 ms.
        const HttpResponse r = run(request(server.url("/slow"), 600ms));
        QCOMPARE(r.error, Error::Timeout);
        QCOMPARE(r.status, 200); // the head had come; the body had not finished
        QVERIFY(t.elapsed() < 2500);
        QTRY_COMPARE(server.openConnections(), 0); // the transfer really stopped
    }

    void deadlineCoversASilentServer()
    {
        LoopbackServer server;
        Reply never;
        // Here -1 makes the server accept the request and leave it unanswered.
        never.delayMs = -1;
        server.route("/never", never);
        const HttpResponse r = run(request(server.url("/never"), 400ms));
        QCOMPARE(r.error, Error::Timeout);
        // No head arrived, so there is no status, unlike the slow body above, which reports 200.
        QCOMPARE(r.status, 0);
    }

    void connectDeadline()
    {
        UnresponsivePort port;
        HttpRequest req = request(port.url(), 5s);
        // Much shorter than the 5 s for the whole request. The separate error and the bound of 3 s
        // both show that this limit ended it.
        req.connectDeadline = 300ms;
        QElapsedTimer t;
        t.start();
        QCOMPARE(run(req).error, Error::ConnectTimeout);
        QVERIFY(t.elapsed() < 3000);
    }

    void connectDeadlineDoesNotCoverTheAnswer()
    {
        LoopbackServer server;
        Reply late = Reply::text("late");
        // The answer takes 700 ms, longer than the connect limit of 200 ms. That limit stops
        // counting once the connection stands.
        late.delayMs = 700;
        server.route("/late", late);
        HttpRequest req = request(server.url("/late"), 5s);
        req.connectDeadline = 200ms;
        const HttpResponse r = run(req);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("late"));
    }

    void redirectChains_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<Error>("error");
        QTest::newRow("none") << 0 << Error::None;
        QTest::newRow("one") << 1 << Error::None;
        QTest::newRow("five") << 5 << Error::None;
        // Five redirects are followed and the sixth is refused.
        QTest::newRow("six") << 6 << Error::TooManyRedirects;
    }
    void redirectChains()
    {
        QFETCH(int, hops);
        QFETCH(Error, error);
        LoopbackServer server;
        addHops(server);
        const HttpResponse r = run(request(server.url(QStringLiteral("/hop?n=%1").arg(hops))));
        QCOMPARE(r.error, error);
        if (error == Error::None) {
            QCOMPARE(r.body, QByteArray("done"));
            QCOMPARE(r.finalUrl, server.url("/hop?n=0"));
        }
        // Six hops ask for n=6 down to n=1, six requests, and stop before n=0. With fewer hops it
        // is each redirect plus the final answer.
        QCOMPARE(server.count("/hop"), std::min(hops, 5) + 1);
    }

    void redirectLoop()
    {
        LoopbackServer server;
        // Two different redirect codes, so the limit has to count them together.
        server.route("/a", Reply::redirect("/b", 301));
        server.route("/b", Reply::redirect("/a", 307));
        QCOMPARE(run(request(server.url("/a"))).error, Error::TooManyRedirects);
        QCOMPARE(server.requests().size(), 6); // the first request and five redirects
    }

    void redirectStatuses_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("followedAs");
        QTest::newRow("301") << 301 << QByteArray("GET") << QByteArray("GET");
        QTest::newRow("302") << 302 << QByteArray("GET") << QByteArray("GET");
        // 303 turns a POST into a GET, and so do 301 and 302 in practice. 307 and 308 repeat the
        // method with its body.
        QTest::newRow("303 POST") << 303 << QByteArray("POST") << QByteArray("GET");
        QTest::newRow("302 POST") << 302 << QByteArray("POST") << QByteArray("GET");
        QTest::newRow("307 POST") << 307 << QByteArray("POST") << QByteArray("POST");
        QTest::newRow("308 POST") << 308 << QByteArray("POST") << QByteArray("POST");
        // An empty followedAs means that the response itself is handed back although it names a
        // location.
        QTest::newRow("300 not followed") << 300 << QByteArray("GET") << QByteArray();
        QTest::newRow("304 not followed") << 304 << QByteArray("GET") << QByteArray();
    }
    void redirectStatuses()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, followedAs);
        LoopbackServer server;
        server.route("/from", Reply::redirect("/to", code));
        server.route("/to", Reply::text("arrived"));
        HttpRequest req = request(server.url("/from"));
        req.method = method;
        // Only a POST gets a body, so the check at the end can tell whether it was sent again or
        // dropped along with the method.
        req.body = method == "POST" ? QByteArray("form") : QByteArray();
        const HttpResponse r = run(req);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        if (followedAs.isEmpty()) {
            QCOMPARE(r.status, code);
            QCOMPARE(server.count("/to"), 0);
            return;
        }
        QCOMPARE(r.body, QByteArray("arrived"));
        const auto& second = server.requests().last();
        QCOMPARE(second.method, followedAs);
        QCOMPARE(second.body, followedAs == "POST" ? QByteArray("form") : QByteArray());
    }

    void redirectToAnotherServerDropsCredentials()
    {
        LoopbackServer first;
        LoopbackServer second;
        second.route("/end", Reply::text("ok"));
        // Two steps: the first stays on the same server and keeps the header, the second leaves
        // it. Both servers run on this machine, so a different port already counts as another
        // server.
        first.route("/same", Reply::redirect("/other"));
        first.route("/other", Reply::redirect(second.url("/end").toEncoded()));
        HttpRequest req = request(first.url("/same"));
        req.headers.append({QByteArray("Authorization"), QByteArray("Bearer secret")});
        QVERIFY(run(req).ok());
        QCOMPARE(first.requests().last().header("authorization"), QByteArray("Bearer secret"));
        // Makes sure that the request did arrive, since the missing header would prove nothing
        // otherwise.
        QCOMPARE(second.requests().size(), 1);
        QVERIFY(second.requests().first().header("authorization").isEmpty());
    }

    void redirectRule_data()
    {
        QTest::addColumn<QUrl>("from");
        QTest::addColumn<QUrl>("to");
        QTest::addColumn<bool>("allowed");
        // Only the step from https down to http is refused, even on the same host. The host plays
        // no part in this rule.
        QTest::newRow("https to http") << QUrl("https://a.example/x") << QUrl("http://a.example/x") << false;
        QTest::newRow("HTTPS to http") << QUrl("HTTPS://a.example/x") << QUrl("http://b.example/") << false;
        QTest::newRow("https to https") << QUrl("https://a.example/x") << QUrl("https://b.example/") << true;
        QTest::newRow("http to https") << QUrl("http://a.example/") << QUrl("https://a.example/") << true;
        QTest::newRow("http to http") << QUrl("http://a.example/") << QUrl("http://b.example/") << true;
    }
    void redirectRule()
    {
        QFETCH(QUrl, from);
        QFETCH(QUrl, to);
        QFETCH(bool, allowed);
        QCOMPARE(HttpClient::isAllowedRedirect(from, to), allowed);
    }

    // Run once per process: trusting the certificate is process-wide.
    void tlsIsVerifiedAndNeverDowngraded()
    {
        const TestTlsIdentity identity = TestTlsIdentity::make();
        LoopbackServer tls(identity.serverConfiguration());
        LoopbackServer plain;
        // The two servers differ in TLS alone: "/down" leads out of it to the plain server, "/up"
        // stays inside.
        tls.route("/hello", Reply::text("secure"));
        tls.route("/down", Reply::redirect(plain.url("/landing").toEncoded()));
        tls.route("/up", Reply::redirect("/hello"));
        plain.route("/landing", Reply::text("should never be asked"));

        // Before it is trusted (on a server of its own: Qt keeps per-server TLS state).
        LoopbackServer early(identity.serverConfiguration());
        early.route("/hello", Reply::text("secure"));
        const HttpResponse untrusted = run(request(early.url("/hello")));
        QCOMPARE(untrusted.error, Error::Network); // a self-signed certificate is not accepted
        // The handshake failed, so no request was sent and the server has nothing on record.
        QCOMPARE(early.requests().size(), 0);

        // This can't be taken back within the process, so the refusal has to be checked before
        // this line.
        identity.trustProcessWide();
        const HttpResponse trusted = run(request(tls.url("/hello")));
        QVERIFY2(trusted.ok(), qPrintable(trusted.errorText));
        QCOMPARE(trusted.body, QByteArray("secure"));
        QVERIFY(run(request(tls.url("/up"))).ok()); // https to https is fine

        const HttpResponse down = run(request(tls.url("/down")));
        QCOMPARE(down.error, Error::InsecureRedirect);
        // The final URL names the refused target, though it was not contacted: the plain server
        // has accepted no connection at all.
        QCOMPARE(down.finalUrl, plain.url("/landing"));
        QCOMPARE(plain.acceptedConnections(), 0);
    }

    // A server must not be able to lead the client to local files or built-in resources, which
    // Qt's network classes could otherwise open.
    void redirectToAnotherSchemeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("file") << QByteArray("file:///etc/passwd");
        QTest::newRow("data") << QByteArray("data:text/plain,hi");
        QTest::newRow("qrc") << QByteArray("qrc:/Quendal/Main.qml");
    }
    void redirectToAnotherSchemeIsRefused()
    {
        QFETCH(QByteArray, location);
        LoopbackServer server;
        server.route("/r", Reply::redirect(location));
        const HttpResponse r = run(request(server.url("/r")));
        // The same error as for asking such a URL directly, and with no body.
        QCOMPARE(r.error, Error::UnsupportedScheme);
        QVERIFY(r.body.isEmpty());
    }

    void onlyHttpAndHttps_data()
    {
        QTest::addColumn<QString>("url");
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("local secret");
        file.close();
        // The rows run after this function has returned and `file` is gone, so the file has to
        // stay on disk. The test removes it at its end.
        file.setAutoRemove(false);
        QTest::newRow("file") << QUrl::fromLocalFile(file.fileName()).toString();
        QTest::newRow("qrc") << QStringLiteral("qrc:/Quendal/Main.qml");
        QTest::newRow("data") << QStringLiteral("data:text/plain,local%20secret");
        // The port is known only once the test's server is running, so onlyHttpAndHttps() fills it
        // in.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%PORT%/x");
        QTest::newRow("no host") << QStringLiteral("http:///x");
        QTest::newRow("empty") << QString();
    }
    void onlyHttpAndHttps()
    {
        QFETCH(QString, url);
        LoopbackServer server;
        url.replace(QStringLiteral("%PORT%"), QString::number(server.port()));
        const HttpResponse r = run(request(QUrl(url)));
        QCOMPARE(r.error, Error::UnsupportedScheme);
        QVERIFY(r.body.isEmpty());
        // Gives a connection made by mistake time to show up before it is ruled out.
        QTest::qWait(50);
        QCOMPARE(server.acceptedConnections(), 0); // refused before any I/O
        if (url.startsWith(QLatin1String("file:")))
            QFile::remove(QUrl(url).toLocalFile());
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString cafe = QStringLiteral("caf\u00e9");
        QTest::newRow("utf-8 declared") << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xc3\xa9") << cafe;
        QTest::newRow("UTF-8 quoted") << QByteArray("text/html;charset=\"UTF-8\"") << QByteArray("caf\xc3\xa9") << cafe;
        // The byte order mark is not part of the text.
        QTest::newRow("utf-8 with BOM") << QByteArray("text/plain; charset=utf-8") << QByteArray("\xef\xbb\xbfhi")
                                        << QStringLiteral("hi");
        QTest::newRow("latin-1 declared")
            << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("caf\xe9") << cafe;
        // The bytes C3 A9 are valid UTF-8 for é, but the declared charset decides, giving the two
        // characters Ã and ©.
        QTest::newRow("latin-1 declared wins over valid utf-8")
            << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("caf\xc3\xa9")
            << QStringLiteral("caf\u00c3\u00a9");
        QTest::newRow("none, valid utf-8") << QByteArray("application/json") << QByteArray("caf\xc3\xa9") << cafe;
        // E9 at the end of the text is not valid UTF-8, so the bytes are read as Latin-1 instead.
        QTest::newRow("none, invalid utf-8") << QByteArray("application/json") << QByteArray("caf\xe9") << cafe;
        QTest::newRow("no content type") << QByteArray() << QByteArray("caf\xe9") << cafe;
        // A charset nobody knows is treated like none at all: UTF-8 if the bytes allow it.
        QTest::newRow("unknown charset, valid utf-8")
            << QByteArray("text/plain; charset=x-nonsense") << QByteArray("caf\xc3\xa9") << cafe;
        QTest::newRow("windows-1256 declared")
            << QByteArray("text/plain; charset=windows-1256") << QByteArray("\xe3\xd1\xcd\xc8\xc7")
            << QStringLiteral("\u0645\u0631\u062d\u0628\u0627");
    }
    void charsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Qt always decodes Unicode and Latin-1, but windows-1256 only in some builds.
        if (contentType.contains("windows-1256") && !QStringDecoder("windows-1256").isValid())
            QSKIP("this Qt has no windows-1256 decoder");
        LoopbackServer server;
        server.route("/t", Reply::text(bytes, contentType));
        const HttpResponse r = run(request(server.url("/t")));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.text(), text);
    }

    void streamsTheBody()
    {
        LoopbackServer server;
        server.route("/s", trickle(5, 1000, 20));
        QByteArray got;
        int calls = 0;
        int statusSeen = 0;
        HttpResponse r = QCoro::waitFor(
            HttpClient::stream(request(server.url("/s")), [&](const HttpResponse& head, const QByteArray& chunk) {
                ++calls;
                statusSeen = head.status;
                got += chunk;
                return true;
            }));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(got, QByteArray(5000, 'x'));
        // Not exactly five: the network may join or split the server's pieces, so only the sum of
        // 5000 bytes is certain.
        QVERIFY(calls >= 2);
        QCOMPARE(statusSeen, 200);
        // What went to the sink is not collected a second time in the response.
        QVERIFY(r.body.isEmpty());
    }

    void streamStopsWhenTheSinkSaysSo()
    {
        LoopbackServer server;
        // 50 pieces 30 ms apart last about 1.5 s, so the server is still sending when the sink
        // says no.
        server.route("/s", trickle(50, 1000, 30));
        int calls = 0;
        HttpResponse r = QCoro::waitFor(HttpClient::stream(
            request(server.url("/s")), [&](const HttpResponse&, const QByteArray&) { return ++calls < 2; }));
        QCOMPARE(r.error, Error::Aborted);
        // After the false no further piece may be delivered, even if more has already arrived.
        QCOMPARE(calls, 2);
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void ownerDestroyedMidRequest()
    {
        LoopbackServer server;
        // The body would take about 2.5 s. The owner goes after 200 ms, and the request has to end
        // well before the body would.
        server.route("/s", trickle(50, 100, 50));
        auto* owner = new QObject;
        HttpRequest req = request(server.url("/s"));
        req.owner = owner;
        // Fires inside run(), whose event loop is the only one turning at that time.
        QTimer::singleShot(200, [owner] { delete owner; });
        QElapsedTimer t;
        t.start();
        QCOMPARE(run(req).error, Error::Aborted);
        QVERIFY(t.elapsed() < 2000);
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void ownerAlreadyGone()
    {
        LoopbackServer server;
        server.route("/s", Reply::text("x"));
        auto* owner = new QObject;
        HttpRequest req = request(server.url("/s"));
        req.owner = owner;
        // Gone between filling in the request and sending it. The client has to notice that and
        // send nothing.
        delete owner;
        QCOMPARE(run(req).error, Error::Aborted);
        QCOMPARE(server.requests().size(), 0);
    }

    void bodyLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<Error>("error");
        // The limit of 1000 bytes is itself allowed.
        QTest::newRow("at the limit") << 1000 << true << Error::None;
        QTest::newRow("over, declared") << 100000 << true << Error::TooLarge;
        QTest::newRow("over, undeclared") << 100000 << false << Error::TooLarge;
        QTest::newRow("at the limit, undeclared") << 1000 << false << Error::None;
    }
    void bodyLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, declared);
        QFETCH(Error, error);
        LoopbackServer server;
        Reply big = trickle(size / 100, 100, 1);
        // Without a Content-Length the excess shows only as the bytes are counted; with one, the
        // head already tells.
        big.sendContentLength = declared;
        server.route("/big", big);
        HttpRequest req = request(server.url("/big"));
        req.maxBodyBytes = 1000;
        const HttpResponse r = run(req);
        QCOMPARE(r.error, error);
        if (error == Error::None)
            QCOMPARE(r.body.size(), size);
    }

    // A body the connection's end cuts short of its Content-Length fails, read at once or as it
    // comes. Through a flow, with the loop slow to read (a loaded machine), Qt may see the close
    // only after the last bytes and take it for the end of a body without a length, now and then:
    // twenty exchanges, every one of them a failure.
    void truncatedBodyIsAnError_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("exchanges");
        QTest::newRow("whole") << "whole" << 1;
        QTest::newRow("streamed") << "streamed" << 1;
        QTest::newRow("through a flow, read late") << "flow" << 20;
    }
    void truncatedBodyIsAnError()
    {
        QFETCH(QString, read);
        QFETCH(int, exchanges);
        LoopbackServer server;
        Reply cut = Reply::text(QByteArray(1024 * 1024, 'x'), "application/octet-stream");
        // The head promises 1 MiB, and the connection closes after 50000 bytes.
        cut.closeAfterBytes = 50000;
        server.route("/cut", cut);
        for (int i = 0; i < exchanges; ++i) {
            HttpResponse r;
            qint64 got = 0;
            if (read == QLatin1String("whole")) {
                r = run(request(server.url("/cut")));
                got = r.body.size();
            } else {
                // A new flow for each exchange, declared before the request that points to it so
                // that it outlives it.
                HttpFlow flow;
                HttpRequest req = request(server.url("/cut"));
                if (read == QLatin1String("flow"))
                    req.flow = &flow;
                auto onHead = [&](const HttpResponse&) {
                    // Blocks this thread, event loop included, so the remaining bytes and the
                    // close pile up before the client gets to read them.
                    if (req.flow)
                        QThread::msleep(100);
                    return true;
                };
                r = QCoro::waitFor(HttpClient::stream(req, onHead, [&](const HttpResponse&, const QByteArray& chunk) {
                    got += chunk.size();
                    return true;
                }));
            }
            QVERIFY2(r.error == Error::Network,
                     qPrintable(QStringLiteral("exchange %1: %2 bytes, \"%3\"").arg(i).arg(got).arg(r.errorText)));
            // A short body may be handed over in part, but the sink can't get more than was sent.
            QVERIFY(got <= 50000);
        }
    }

    // Lists that load at once take turns past 64 MiB: one body that large in memory at a time,
    // the others waiting unread until it is done, however it ends.
    void largeBodiesTakeTurns()
    {
        LoopbackServer server;
        Reply endless = Reply::text({}, "application/json");
        endless.endlessPiece = QByteArray(64 * 1024, 'x');
        server.route("/endless", endless);
        // 8 MiB above the mark at which a body has to wait for its turn.
        const QByteArray big(HttpClient::kLargeBody + 8 * 1024 * 1024, 'y');
        server.route("/big", Reply::text(big, "application/json"));
        HttpRequest first = request(server.url("/endless"), 60s);
        first.takesLargeTurn = true;
        // The first body has no end, so this limit is what stops it. The turn is thus given up by
        // a failure, not by a finished download.
        first.maxBodyBytes = HttpClient::kLargeBody + 32 * 1024 * 1024;
        bool firstDone = false, secondDone = false, secondAfterFirst = false;
        HttpResponse a, b;
        async::detached(sendAndNote(first, &a, &firstDone));
        // The second request starts only once the first holds the turn; otherwise either could be
        // first and the order below would mean nothing.
        QTRY_VERIFY_WITH_TIMEOUT(HttpClient::largeTurnHeld(), 30000);
        HttpRequest second = request(server.url("/big"), 60s);
        second.takesLargeTurn = true;
        async::detached(sendAndNote(second, &b, &secondDone, &firstDone, &secondAfterFirst));
        // Both tasks write to this function's locals, so the test waits for the two of them.
        QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 60000);
        QCOMPARE(a.error, Error::TooLarge);
        QVERIFY2(b.ok(), qPrintable(b.errorText));
        QCOMPARE(b.body.size(), big.size());
        // Set from firstDone at the moment the second ended: it can't have finished while the
        // first still held the turn.
        QVERIFY(secondAfterFirst);
        QVERIFY(!HttpClient::largeTurnHeld());
    }

    // A HEAD names the length of a body it does not carry.
    void headNamesALength()
    {
        LoopbackServer server;
        Reply head = Reply::text({}, "video/mp4");
        // Turns off the server's own length for the empty body, so that the 3145728 below is the
        // one the client sees.
        head.sendContentLength = false;
        head.header("Content-Length", "3145728");
        server.route("/film", head);
        HttpRequest req = request(server.url("/film"));
        req.method = "HEAD";
        const HttpResponse r = run(req);
        // The same mismatch of length and body is an error for a GET, as truncatedBodyIsAnError()
        // shows.
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.header("content-length"), QByteArray("3145728"));
        QCOMPARE(server.requests().constFirst().method, QByteArray("HEAD"));
    }

    // A chunked body that ends before its last chunk is cut short, whoever reads it.
    void chunkedBodyCutShortIsAnError()
    {
        LoopbackServer server;
        // Sixteen chunks, each made of its size in hex (1000 is 4096 bytes), the data and a line
        // break. The chunk of size 0 added below marks the end.
        QByteArray body;
        for (int i = 0; i < 16; ++i)
            body += "1000\r\n" + QByteArray(0x1000, 'x') + "\r\n";
        Reply whole = Reply::text(body + "0\r\n\r\n", "application/octet-stream");
        whole.sendContentLength = false;
        whole.header("Transfer-Encoding", "chunked");
        Reply cut = whole;
        // A chunk takes 6 + 4096 + 2 = 4104 bytes, so half the body is 32832 bytes, exactly eight
        // whole chunks. No chunk is broken; only the missing end mark gives the cut away.
        cut.closeAfterBytes = body.size() / 2;
        server.route("/whole", whole);
        server.route("/cut", cut);
        // Shows that the hand-made chunks are well formed, so the failure below comes from the cut
        // and not from the format.
        const HttpResponse ok = run(request(server.url("/whole")));
        QVERIFY2(ok.ok(), qPrintable(ok.errorText));
        QCOMPARE(ok.body.size(), 16 * 0x1000);
        qint64 got = 0;
        const HttpResponse r = QCoro::waitFor(
            HttpClient::stream(request(server.url("/cut")), [&](const HttpResponse&, const QByteArray& chunk) {
                got += chunk.size();
                return true;
            }));
        QVERIFY2(!r.ok(), qPrintable(QString::number(got)));
        QVERIFY(got < 16 * 0x1000);
    }

    void bodyEndingWithTheConnectionIsComplete()
    {
        LoopbackServer server;
        Reply open = Reply::text(QByteArray(1000, 'x'), "text/plain");
        // With neither a length nor chunks, the close of the connection is the regular end of the
        // body, so this must not count as cut short.
        open.sendContentLength = false;
        server.route("/open", open);
        const HttpResponse r = run(request(server.url("/open")));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body.size(), 1000);
    }

    // Carried by the transfer thread, an exchange ends as it does on the caller's loop: answers,
    // redirects, limits, deadlines and failures alike; a request with an owner stays on the
    // caller's thread and its owner still stops it.
    void offLoopIsTheSameExchange_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("ownerGoesAfterMs"); // -1: no owner
        QTest::addColumn<Error>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // null: not checked
        // A null array, which isNull() below tells apart from an empty body that would be
        // compared.
        const QByteArray none;
        QTest::newRow("answer") << "/json" << qint64(-1) << 10000 << -1 << Error::None << 200
                                << QByteArray(R"({"a":1})");
        QTest::newRow("error status") << "/busy" << qint64(-1) << 10000 << -1 << Error::None << 503
                                      << QByteArray("busy");
        QTest::newRow("redirects") << "/hop?n=3" << qint64(-1) << 10000 << -1 << Error::None << 200
                                   << QByteArray("done");
        QTest::newRow("large, in pieces")
            << "/large" << qint64(-1) << 20000 << -1 << Error::None << 200 << pattern(kLarge);
        QTest::newRow("large, no length")
            << "/open" << qint64(-1) << 20000 << -1 << Error::None << 200 << pattern(kLarge / 2);
        QTest::newRow("over the limit") << "/large" << qint64(1000) << 10000 << -1 << Error::TooLarge << 200 << none;
        QTest::newRow("cut short") << "/cut" << qint64(-1) << 10000 << -1 << Error::Network << 200 << none;
        // The same slow route with two endings: here the deadline comes first, in the next row the
        // owner's end. Both report 200 because the head had already arrived.
        QTest::newRow("past the deadline") << "/slow" << qint64(-1) << 600 << -1 << Error::Timeout << 200 << none;
        QTest::newRow("owner gone mid-way") << "/slow" << qint64(-1) << 10000 << 200 << Error::Aborted << 200 << none;
    }
    void offLoopIsTheSameExchange()
    {
        QFETCH(QString, path);
        QFETCH(qint64, maxBody);
        QFETCH(int, deadlineMs);
        QFETCH(int, ownerGoesAfterMs);
        QFETCH(Error, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackServer server;
        server.route("/json", Reply::json(R"({"a":1})"));
        server.route("/busy", Reply::withStatus(503, "busy"));
        addHops(server);
        Reply large = Reply::text(pattern(kLarge), "application/octet-stream");
        // 6 MiB in pieces of 256 KiB are 24 pieces, enough for a lost or swapped one to show in
        // the pattern.
        large.chunkBytes = 256 * 1024;
        server.route("/large", large);
        Reply open = Reply::text(pattern(kLarge / 2), "application/octet-stream");
        open.sendContentLength = false;
        server.route("/open", open);
        Reply cut = Reply::text(QByteArray(1024 * 1024, 'x'), "application/octet-stream");
        cut.closeAfterBytes = 50000;
        server.route("/cut", cut);
        server.route("/slow", trickle(20, 100, 150));

        HttpRequest req = request(server.url(path), std::chrono::milliseconds(deadlineMs));
        req.maxBodyBytes = maxBody;
        // Rows with -1 leave the owner unset, so the transfer thread may carry them.
        if (ownerGoesAfterMs >= 0) {
            auto* owner = new QObject;
            req.owner = owner;
            QTimer::singleShot(ownerGoesAfterMs, [owner] { delete owner; });
        }
        const HttpResponse r = QCoro::waitFor(HttpClient::sendOffLoop(std::move(req)));
        QVERIFY2(r.error == error, qPrintable(r.errorText));
        QCOMPARE(r.status, status);
        if (!body.isNull()) {
            // The size comes first, so a wrong length is reported with its two numbers before the
            // content is compared.
            QCOMPARE(r.body.size(), body.size());
            QVERIFY(r.body == body);
        }
        // Holds for each ending, so neither a failure nor a finished answer leaves a connection
        // open.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    // A server that keeps the connection open after its answer: the client lets its idle
    // connection go soon after its last exchange, on the caller's loop and off it alike, instead
    // of holding it for the two minutes Qt's cache would.
    void idleConnectionsAreLetGo_data()
    {
        QTest::addColumn<bool>("offLoop");
        QTest::newRow("on the caller's loop") << false;
        QTest::newRow("off it") << true;
    }
    void idleConnectionsAreLetGo()
    {
        QFETCH(bool, offLoop);
        // A bare QTcpServer, because this server must not close the connection itself: the end has
        // to come from the client.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QPointer<QTcpSocket> peer;
        bool closed = false;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [&] {
                // A GET has no body, so the blank line after the headers is the end of the
                // request.
                if (peer->readAll().contains("\r\n\r\n"))
                    peer->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
            });
            connect(peer, &QTcpSocket::disconnected, this, [&] { closed = true; });
        });
        HttpRequest req = request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
        const HttpResponse r =
            QCoro::waitFor(offLoop ? HttpClient::sendOffLoop(std::move(req)) : HttpClient::send(std::move(req)));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, QByteArray("ok"));
        QVERIFY(peer);
        // Checked right after the answer. Closing at once would pass the wait below but would cost
        // each request in a burst a new connection.
        QVERIFY(!closed); // kept for a burst's next request
        // Well above the short time the connection may stay idle, and far below Qt's two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
    }

    void queryValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        // A bare plus is read as a space by many servers, so it becomes %2B, and the space becomes
        // %20.
        QTest::newRow("plus and space") << QStringLiteral("a+b c") << QStringLiteral("a%2Bb%20c");
        QTest::newRow("separators") << QStringLiteral("p&q=r#s?t/u") << QStringLiteral("p%26q%3Dr%23s%3Ft%2Fu");
        // The percent sign has to be encoded too, or the text after it could be taken for a code.
        // The ü becomes its two UTF-8 bytes, C3 BC.
        QTest::newRow("percent and unicode") << QStringLiteral("100%\u00fc") << QStringLiteral("100%25%C3%BC");
        QTest::newRow("unreserved kept") << QStringLiteral("A-z_0.9~") << QStringLiteral("A-z_0.9~");
    }
    void queryValuesRoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(HttpClient::encodeQueryValue(value), encoded);
        LoopbackServer server;
        server.route("/q", Reply::text("ok"));
        QVERIFY(run(request(QUrl(server.url("/q").toString() + "?password=" + encoded + "&x=1"))).ok());
        const auto& q = server.requests().first().query;
        // By default QUrlQuery leaves some codes such as %25 in place; FullyDecoded gives back the
        // original characters.
        QCOMPARE(q.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), value);
        // Still a separate item, so an & inside the value did not split the query.
        QCOMPARE(q.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
