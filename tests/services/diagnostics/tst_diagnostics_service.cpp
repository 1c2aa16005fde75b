/*
 * Runs DiagnosticsService against servers on the loopback address and checks the rows it returns,
 * the updates it sends on the way and the report made from them. init() starts two servers for
 * each test: one answers the internet probe, whose address is kept in a preference, the other
 * plays the provider. A test changes a route if it needs to, calls runFor() and compares a row
 * through shape(), which hides measured times. The clock is scaled in init() so that the probe
 * limits pass quickly, and reset in cleanup(). Port, shortened failure, expiry date and report are
 * also checked directly, without a run.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/version.h"
#include "services/diagnostics/diagnostics_service.h"
#include "services/provider/xtream_request_ladder.h"

#include "loopback_server.h"
#include "test_home.h"
#include "test_tls_identity.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QtTest>

namespace {

// An unusual text, so finding it in a row or in the report can only mean that the password got
// there.
const QString kPassword = QStringLiteral("s3cr3t-Pa55");

// The final rows and, in order, each list passed to the callback. The lists hold shared pointers,
// so an early list shows the later state of its rows.
struct Outcome {
    DiagChecks checks;
    QList<DiagChecks> updates;
};

// Blocks until the run is over. waitFor keeps an event loop going, so sockets and timers on this
// thread still work in the meantime, and the service outlives its own task.
Outcome runFor(const XtreamConfig& config)
{
    Outcome out;
    DiagnosticsService service(config);
    out.checks = QCoro::waitFor(service.run([&out](DiagChecks checks) { out.updates.append(checks); }));
    return out;
}

const char* stateText(CheckState s)
{
    // Indexed by the enum's value, so the order must follow CheckState; moving an entry there
    // would mislabel the rows here.
    static const char* const names[] = {"pass", "warn", "fail", "running"};
    return names[int(s)];
}

// "state|detail" with every measured time written as N, so rows compare as text.
QString shape(const DiagCheckPtr& c)
{
    // A copy, because the record is shared with the other lists of the run.
    QString detail = c->detail;
    // "Online (12ms)" becomes "Online (Nms)". A limit such as "within 6 s" has no such brackets
    // and stays, so the tests still check it.
    detail.replace(QRegularExpression(QStringLiteral("\\(\\d+ms\\)")), QStringLiteral("(Nms)"));
    return QString::fromLatin1(stateText(c->state)) + QLatin1Char('|') + detail;
}

QStringList names(const DiagChecks& checks)
{
    QStringList out;
    for (const auto& c : checks)
        out << c->name;
    return out;
}

// listen() without a port takes a free one. Once the socket is destroyed, a connection to that
// port is refused at once instead of timing out.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // nothing listens once s is gone
}

// A delay of -1 means the reply never comes, so a probe ends only at its own limit.
LoopbackServer::Reply stalled()
{
    LoopbackServer::Reply r;
    r.delayMs = -1;
    return r;
}

// Head at once, then a body that never finishes.
LoopbackServer::Reply trickle(const QByteArray& start)
{
    // The first piece is exactly the given start, and the next would follow after 60 seconds, far
    // beyond the probe limits. An empty start would make the piece size 0, so playlistRow() sets
    // that itself.
    LoopbackServer::Reply r = LoopbackServer::Reply::text(start + QByteArray(100000, ' '));
    r.chunkBytes = int(start.size());
    r.chunkDelayMs = 60000;
    return r;
}

// The counts and the expiry are sent as text here; accountRow_data() has rows that send them as
// numbers.
const QByteArray kActive =
    R"({"user_info":{"status":"Active","active_cons":"1","max_connections":"3","exp_date":"1893456000"},"server_info":{}})";

} // namespace

class TestDiagnosticsService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    // Only the internet probe goes here, so the requests counted at the provider are those of the
    // provider checks.
    std::unique_ptr<LoopbackServer> resolver_; // stands for the public DNS resolver
    std::unique_ptr<LoopbackServer> provider_;

    XtreamConfig xtream() const
    {
        return XtreamConfig{QStringLiteral("Main"), provider_->url(QStringLiteral("/")).toString(),
                            QStringLiteral("viewer"), kPassword};
    }
    // The special user name is what makes this a playlist account: the run then has a playlist row
    // in place of the login row.
    XtreamConfig m3u(const QString& path = QStringLiteral("/get.m3u")) const
    {
        return XtreamConfig{QStringLiteral("List"), provider_->url(path).toString(), XtreamConfig::kM3uUser, {}};
    }
    // The probe takes its address from this preference, as host and port. A failed QVERIFY marks
    // the test as failed but returns only from this helper.
    void resolverAt(const QString& address) { QVERIFY(Preferences::setString(pref::kDownloadProbeAddress, address)); }

private Q_SLOTS:
    // The home is made once and shared by all tests, while the servers and the preference are set
    // anew for each.
    void initTestCase() { home_ = std::make_unique<TestHome>(); }
    void init()
    {
        // A reply's error reported to Qt twice (an abort after an error status) is a fault here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QNetworkReply")));
        // At this scale 6 s pass in 0.6 s and 15 s in 1.5 s. The messages still name the unscaled
        // limit, such as "No connection within 6 s".
        Clock::setScale(10); // the probes' limits, 6 to 15 s, in under two seconds
        resolver_ = std::make_unique<LoopbackServer>();
        provider_ = std::make_unique<LoopbackServer>();
        resolverAt(QStringLiteral("127.0.0.1:%1").arg(resolver_->port()));
        // The default routes describe a healthy account, so a test needs to replace only the route
        // it is about.
        provider_->route(QStringLiteral("/"), LoopbackServer::Reply::text("<html>panel</html>", "text/html"));
        provider_->route(QStringLiteral("/player_api.php"), LoopbackServer::Reply::json(kActive));
    }
    void cleanup()
    {
        Clock::reset();
        provider_.reset();
        resolver_.reset();
    }

    void healthyAccountPassesEveryCheck()
    {
        const Outcome run = runFor(xtream());
        const QString host = QStringLiteral("127.0.0.1");
        const int port = provider_->port();
        QCOMPARE(names(run.checks), (QStringList{"Internet connection", "Provider address (" + host + ")",
                                                 QStringLiteral("Port %1 reachable").arg(port),
                                                 "Provider server responds", "Account / login", "Local database"}));
        QStringList shapes;
        for (const auto& c : run.checks) {
            shapes << shape(c);
            // Each finished row carries its duration, the database row as well.
            QVERIFY(c->ms.has_value());
        }
        // Worked out from the same seconds in local time, because the day depends on the time
        // zone: 1893456000 is 2030-01-01 in UTC but still 2029-12-31 to the west of it.
        const QString expiry = QDateTime::fromSecsSinceEpoch(1893456000).toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(shapes,
                 (QStringList{"pass|Online (Nms)", "pass|127.0.0.1 (Nms)", "pass|Open (Nms)", "pass|HTTP 200 (Nms)",
                              "pass|Active — 1/3 connections in use, expires " + expiry + " (Nms)", "pass|OK (Nms)"}));

        // Both HTTP probes speak as the provider client's first agent.
        QCOMPARE(provider_->requests().size(), 2);
        // There are two requests, one from the server row and one from the account row. The port
        // row only opens a connection and sends no HTTP.
        for (const auto& request : provider_->requests())
            QCOMPARE(request.header("user-agent"), XtreamRequestLadder::agent(1));
        // The server row asks first, so the login is the second request; the password travels in
        // its query.
        QCOMPARE(provider_->requests()[1].query.queryItemValue(QStringLiteral("password")), kPassword);

        // An update for each row added and each row finished; every list holds the same records.
        QCOMPARE(run.updates.size(), 12);
        // Six rows give twelve updates, an added and a finished one in turn, so update i holds i /
        // 2 + 1 rows: 1 at index 0, 4 at index 6 and 6 at index 11.
        QCOMPARE(run.updates[0].size(), 1);
        QCOMPARE(run.updates[0][0]->state, CheckState::pass); // filled in since it was handed out
        // The same object, not an equal copy, which is why the state above already reads pass.
        QCOMPARE(run.updates[0][0].get(), run.checks[0].get());
        QCOMPARE(run.updates[6].size(), 4);
        QCOMPARE(run.updates[11].size(), 6);
    }

    // Without the internet the run stops at its first row.
    void noInternetEndsTheRun_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << QStringLiteral("127.0.0.1:%1").arg(closedPort()) << "Connection refused";
        // An empty address tells the test to use its own silent port.
        QTest::newRow("time-out") << QString() << "No connection within 6 s";
    }
    void noInternetEndsTheRun()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        // Made in either case and kept to the end of the test, so the port stays unanswered for
        // the whole run.
        UnresponsivePort silent;
        resolverAt(address.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(silent.port()) : address);
        QElapsedTimer took;
        took.start();
        const Outcome run = runFor(xtream());
        // The 6 s limit takes about 0.6 s here, so reaching 4 s would mean that the scale was not
        // applied.
        QVERIFY(took.elapsed() < 4000);
        QCOMPARE(run.checks.size(), 1);
        QCOMPARE(run.checks[0]->state, CheckState::fail);
        QCOMPARE(run.checks[0]->detail, "No internet — check Wi-Fi/Ethernet. " + reason);
        // The provider must not be contacted once the internet check has failed.
        QCOMPARE(provider_->requests().size(), 0);
    }

    // A playlist read from a file has no host: the run ends at the address, named with empty brackets.
    void addressWithoutHostEndsTheRun()
    {
        const Outcome run = runFor(
            XtreamConfig{QStringLiteral("Local"), QStringLiteral("/home/me/list.m3u"), XtreamConfig::kM3uUser, {}});
        // The first row still passes, since the resolver is up; the failed address is the second
        // and last row.
        QCOMPARE(names(run.checks), (QStringList{"Internet connection", "Provider address ()"}));
        QCOMPARE(shape(run.checks[1]), QStringLiteral("fail|Host did not resolve — check the URL spelling."));
    }

    void portFromTheAddress_data()
    {
        // These hosts are never looked up: portOf() works on the text of the address alone.
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::newRow("https without port") << "https://tv.example.test" << 443;
        QTest::newRow("https, trailing slash") << "https://tv.example.test/" << 443;
        QTest::newRow("written port") << "http://tv.example.test:8080" << 8080;
        QTest::newRow("http without port") << "http://tv.example.test" << 80;
        QTest::newRow("upper-case scheme") << "HTTPS://tv.example.test" << 443;
    }
    void portFromTheAddress()
    {
        QFETCH(QString, server);
        QFETCH(int, port);
        // A written port wins; without one the scheme decides, 443 for https and 80 for http,
        // whatever its case.
        QCOMPARE(DiagnosticsService::portOf(XtreamConfig{{}, server, QStringLiteral("u"), QStringLiteral("p")}), port);
    }

    // A closed provider port fails its row and the server row, and the run still reaches the database.
    void closedPortDoesNotEndTheRun()
    {
        const XtreamConfig config{QStringLiteral("Main"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                                  QStringLiteral("viewer"), kPassword};
        const Outcome run = runFor(config);
        QCOMPARE(run.checks.size(), 6);
        // The advice comes first and the socket's own reason last, so the two ends are checked
        // separately.
        QVERIFY(run.checks[2]->detail.startsWith(
            QStringLiteral("Port %1 blocked. Likely a firewall").arg(DiagnosticsService::portOf(config))));
        QVERIFY(run.checks[2]->detail.endsWith(QLatin1String("Try a VPN. Connection refused")));
        QCOMPARE(run.checks[3]->state, CheckState::fail);
        QVERIFY(run.checks[3]->detail.startsWith(
            QLatin1String("Server not answering on HTTP. Firewall or provider issue. ")));
        QCOMPARE(run.checks[4]->state, CheckState::fail);
        // The database row does not depend on the provider, so it passes although three rows
        // before it failed.
        QCOMPARE(shape(run.checks[5]), QStringLiteral("pass|OK (Nms)"));
    }

    void serverRow_data()
    {
        // Values below zero are codes of this test and not HTTP: -1 never answers, -2 sends a body
        // that does not end.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // "state|detail", or "state|" and a detail prefix
        QTest::newRow("503 warns") << 503 << "warn|HTTP 503 (Nms)";
        QTest::newRow("500 warns") << 500 << "warn|HTTP 500 (Nms)";
        // The row asks whether a server answers at all, so a 404 passes, while an error on the
        // server's side only warns.
        QTest::newRow("404 passes") << 404 << "pass|HTTP 404 (Nms)";
        QTest::newRow("stall")
            << -1 << "fail|Server not answering on HTTP. Firewall or provider issue. No answer within 10 s";
        // The status is known once the head is in, so the row passes without waiting for the rest
        // of the body.
        QTest::newRow("endless body") << -2 << "pass|HTTP 200 (Nms)";
    }
    void serverRow()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        provider_->route(QStringLiteral("/"), status == -1   ? stalled()
                                              : status == -2 ? trickle("#EXTM3U\n")
                                                             : LoopbackServer::Reply::withStatus(status, "busy"));
        QElapsedTimer took;
        took.start();
        const Outcome run = runFor(xtream());
        // The 10 s limit of this row takes about one second at the test's scale.
        QVERIFY(took.elapsed() < 8000); // the real limits are longer
        QCOMPARE(run.checks.size(), 6);
        QCOMPARE(shape(run.checks[3]), expected);
        // The login has a route of its own, which still answers, so a failed server row must not
        // stop or spoil it.
        QCOMPARE(run.checks[4]->state, CheckState::pass); // the run went on
    }

    // A TLS server whose certificate nobody trusts: the port is open, HTTP does not get through.
    void tlsFailure()
    {
        const TestTlsIdentity identity = TestTlsIdentity::make();
        LoopbackServer tls(identity.serverConfiguration());
        tls.route(QStringLiteral("/"), LoopbackServer::Reply::text("ok"));
        const XtreamConfig config{QStringLiteral("Main"), tls.url(QStringLiteral("/")).toString(),
                                  QStringLiteral("viewer"), kPassword};
        const Outcome run = runFor(config);
        QCOMPARE(run.checks.size(), 6);
        // The port check ends with the TCP connection, before any certificate is looked at.
        QCOMPARE(run.checks[2]->state, CheckState::pass);
        QCOMPARE(run.checks[3]->state, CheckState::fail);
        // Only the word is looked for, in any case, since the rest of the text is not fixed by
        // this test.
        QVERIFY2(run.checks[3]->detail.contains(QLatin1String("SSL"), Qt::CaseInsensitive),
                 qPrintable(run.checks[3]->detail));
        QCOMPARE(run.checks[4]->state, CheckState::fail);
        QVERIFY(run.checks[4]->detail.startsWith(
            QStringLiteral("Login failed — wrong URL or credentials, or provider down. ")));
        // The handshake fails before HTTP begins, so the login with its password was never sent to
        // this server.
        QCOMPARE(tls.requests().size(), 0);
    }

    void accountRow_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status"); // -1: never answers; -2: the body never ends; -3: a body past the bound
        QTest::addColumn<QString>("expected");
        // The two prefixes tell a failed login from a refused player; the reason of the single
        // case follows them.
        const QString failed = QStringLiteral("fail|Login failed — wrong URL or credentials, or provider down. ");
        const QString blocked =
            QStringLiteral("fail|Provider blocked the request (they filter unknown players / too many connections). ");
        // The status is also accepted outside user_info, and a count that was not sent is shown as
        // a question mark.
        QTest::newRow("top-level status")
            << QByteArray(R"({"status":"Active"})") << 200 << "pass|Active — ?/? connections in use (Nms)";
        // Counts sent as numbers work like text, and a real 0 is shown as 0, not as unknown.
        QTest::newRow("lower case") << QByteArray(
                                           R"({"user_info":{"status":"active","active_cons":0,"max_connections":2}})")
                                    << 200 << "pass|Active — 0/2 connections in use (Nms)";
        // The status is compared without regard to case and shown as "Active". An expiry that is
        // present but unusable still gets its place in the text, as a question mark.
        QTest::newRow("capitals, expiry 0") << QByteArray(R"({"user_info":{"status":"ACTIVE","exp_date":"0"}})") << 200
                                            << "pass|Active — ?/? connections in use, expires ? (Nms)";
        QTest::newRow("expiry not a number") << QByteArray(R"({"user_info":{"status":"Active","exp_date":"soon"}})")
                                             << 200 << "pass|Active — ?/? connections in use, expires ? (Nms)";
        // Null counts as not sent, so the part about the expiry is left out altogether.
        QTest::newRow("expiry null") << QByteArray(R"({"user_info":{"status":"Active","exp_date":null}})") << 200
                                     << "pass|Active — ?/? connections in use (Nms)";
        QTest::newRow("expired, quoted as sent") << QByteArray(R"({"user_info":{"status":"Expired"}})") << 200
                                                 << "fail|Account status: \"Expired\" (expired or suspended).";
        // An answer without a status only warns, since the server did reply with a proper object.
        QTest::newRow("no status") << QByteArray(R"({"user_info":{"auth":0}})") << 200
                                   << "warn|Server answered but no account status. Credentials may be wrong.";
        QTest::newRow("HTML in place of JSON")
            << QByteArray("<html><body>Login</body></html>") << 200 << failed + "the answer is not a JSON object";
        QTest::newRow("M3U in place of JSON") << QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://x/1.ts\n") << 200
                                              << failed + "the answer is not a JSON object";
        QTest::newRow("JSON array") << QByteArray("[]") << 200 << failed + "the answer is not a JSON object";
        // 403 and 456 are taken as the provider refusing the player; 404, like other failures,
        // gets the login text.
        QTest::newRow("403") << QByteArray() << 403 << blocked + "HTTP 403";
        QTest::newRow("456") << QByteArray() << 456 << blocked + "HTTP 456";
        QTest::newRow("404") << QByteArray() << 404 << failed + "HTTP 404";
        QTest::newRow("no answer") << QByteArray() << -1 << failed + "No answer within 12 s";
        QTest::newRow("endless body") << QByteArray() << -2 << failed + "No answer within 12 s";
        // Going past the bound ends in the same words as a time-out.
        QTest::newRow("body past the bound") << QByteArray() << -3 << failed + "No answer within 12 s";
    }
    void accountRow()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        LoopbackServer::Reply reply = LoopbackServer::Reply::json(body);
        // The negative codes replace the whole reply; any other value becomes the HTTP status of
        // the reply built from the body.
        if (status == -1)
            reply = stalled();
        else if (status == -2)
            reply = trickle("{\"user_info\":");
        else if (status == -3)
            reply = LoopbackServer::Reply::json("{\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
        else
            reply.status = status;
        provider_->route(QStringLiteral("/player_api.php"), reply);
        QElapsedTimer took;
        took.start();
        const Outcome run = runFor(xtream());
        QVERIFY(took.elapsed() < 8000); // the real limits are longer
        QCOMPARE(run.checks.size(), 6);
        QCOMPARE(run.checks[4]->name, QStringLiteral("Account / login"));
        QCOMPARE(shape(run.checks[4]), expected);
        // Whatever the login gave, the run goes on to the database row.
        QCOMPARE(run.checks[5]->state, CheckState::pass);
    }

    void playlistRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("M3U") << 0 << "pass|Playlist loads (Nms)";
        QTest::newRow("HTML page") << 1 << "fail|Playlist did not return M3U data.";
        // The text alone would pass, so this row shows that the HTTP status counts as well.
        QTest::newRow("404 with M3U text") << 2 << "fail|Playlist did not return M3U data.";
        QTest::newRow("not UTF-8") << 3 << "fail|Playlist download failed. the playlist is not valid UTF-8";
        // Once the head has arrived, silence counts as a playlist without M3U data. With no head
        // at all, as in the next row, the download itself has failed.
        QTest::newRow("head, then silence") << 4 << "fail|Playlist did not return M3U data.";
        QTest::newRow("no answer") << 5 << "fail|Playlist download failed. No answer within 15 s";
    }
    void playlistRow()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const QByteArray list = "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1/1.ts\n";
        LoopbackServer::Reply reply = LoopbackServer::Reply::text(list, "audio/x-mpegurl");
        // The page contains "#EXT" further in, so finding that mark somewhere is not enough to
        // pass.
        if (kind == 1)
            reply = LoopbackServer::Reply::text("<html>#EXT</html>", "text/html");
        else if (kind == 2)
            reply.status = 404;
        else if (kind == 3)
            reply = LoopbackServer::Reply::text("#EXTM3U\n\xff\xfe\n", "audio/x-mpegurl");
        else if (kind == 4)
            reply = trickle(QByteArray());
        else if (kind == 5)
            reply = stalled();
        // trickle() with an empty start leaves a piece size of 0. One byte in one piece gives a
        // reply whose head is sent at once and whose only byte is due after 60 seconds.
        if (kind == 4) { // a head without body: the first piece never comes
            reply.chunkBytes = 1;
            reply.body = " ";
        }
        provider_->route(QStringLiteral("/get.m3u"), reply);
        const Outcome run = runFor(m3u());
        QCOMPARE(run.checks.size(), 6);
        QCOMPARE(run.checks[4]->name, QStringLiteral("Playlist download"));
        QCOMPARE(shape(run.checks[4]), expected);
        // The server row fetched the playlist's own address first.
        QCOMPARE(provider_->count(QStringLiteral("/get.m3u")), 2);
        // A playlist account has no login, so the player API must not be asked.
        QCOMPARE(provider_->count(QStringLiteral("/player_api.php")), 0);
    }

    void shortText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shortened");
        // Each "Exception: " is cut out, even at the end of a longer word, so "SocketException:
        // refused" becomes "Socketrefused".
        QTest::newRow("prefix removed everywhere") << "Exception: SocketException: refused"
                                                   << "Socketrefused";
        // The limit is 160 characters of text. The ellipsis comes on top of that, so a cut text is
        // 161 long.
        QTest::newRow("160 kept") << QString(160, QLatin1Char('a')) << QString(160, QLatin1Char('a'));
        QTest::newRow("200 cut") << QString(200, QLatin1Char('b')) << QString(160, QLatin1Char('b')) + "…";
        // 176 characters shrink to 165 when the prefix goes and are then cut to 160. Cutting first
        // would leave only 149 of them.
        QTest::newRow("cut after removal")
            << "Exception: " + QString(165, QLatin1Char('c')) << QString(160, QLatin1Char('c')) + "…";
    }
    void shortText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shortened);
        QCOMPARE(DiagnosticsService::shortFailure(failure), shortened);
    }

    // A provider that echoes the credentials, and the password in the request: none of it is shown
    // or copied.
    void reportMasksTheAccount()
    {
        // The provider sends the user name and the password back inside the status, which the
        // failed row quotes.
        provider_->route(
            QStringLiteral("/player_api.php"),
            LoopbackServer::Reply::json("{\"user_info\":{\"status\":\"Banned viewer/" + kPassword.toUtf8() + "\"}}"));
        const XtreamConfig config = xtream();
        const Outcome run = runFor(config);
        QCOMPARE(run.checks[4]->state, CheckState::fail);
        QVERIFY(!run.checks[4]->detail.contains(kPassword));
        QVERIFY(run.checks[4]->detail.contains(QLatin1String("***")));

        const QString report = DiagnosticsService::report(run.checks, config);
        QVERIFY(!report.contains(kPassword));
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 12); // 5 head lines, 6 rows, and the empty text after the last break
        QCOMPARE(lines[0], QStringLiteral("Quendal diagnostics"));
        QCOMPARE(lines[1], AppVersion::full());
        QCOMPARE(lines[2], "Platform: linux " + QSysInfo::prettyProductName());
        QCOMPARE(lines[3], QStringLiteral("Provider: 127.0.0.1"));
        QCOMPARE(lines[4], QString());
        QVERIFY(lines[5].startsWith(QStringLiteral("[PASS] Internet connection — Online (")));
        QVERIFY(lines[10].startsWith(QStringLiteral("[PASS] Local database — OK (")));
        // In this line the user name stays as the provider sent it and the password has become
        // three stars.
        QVERIFY(lines[9].startsWith(QStringLiteral("[FAIL] Account / login — Account status: \"Banned viewer/***\"")));
        QCOMPARE(lines[11], QString());
    }

    void reportTagsEveryState()
    {
        // The records are made by hand, since a finished run would leave no row in the running
        // state.
        DiagChecks checks;
        const CheckState states[] = {CheckState::pass, CheckState::warn, CheckState::fail, CheckState::running};
        for (CheckState s : states) {
            auto c = std::make_shared<DiagCheck>();
            c->name = QString::fromLatin1(stateText(s));
            c->state = s;
            // A running row has no detail yet, so its line ends right after the dash and the
            // space.
            c->detail = s == CheckState::running ? QString() : QStringLiteral("d");
            checks << c;
        }
        const QString report =
            DiagnosticsService::report(checks, XtreamConfig{{}, "https://tv.example.test:8443/", "u", "p"});
        // Only the host is named, without scheme, port or path, and an empty line parts the head
        // from the rows.
        QVERIFY(report.contains(QLatin1String("\nProvider: tv.example.test\n\n")));
        // Matching the end of the report fixes the order of the rows and the line break after the
        // last one.
        QVERIFY(
            report.endsWith(QStringLiteral("\n[PASS] pass — d\n[WARN] warn — d\n[FAIL] fail — d\n[…] running — \n")));
    }

    void expiryDate_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("date");
        // Local time again, so the expected day is worked out on the machine that runs the test.
        const QString day = QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd"));
        QTest::newRow("text") << QByteArray("\"1700000000\"") << day;
        QTest::newRow("number") << QByteArray("1700000000") << day;
        QTest::newRow("zero") << QByteArray("0") << "?";
        QTest::newRow("negative") << QByteArray("\"-5\"") << "?";
        // A fraction is not rounded to whole seconds but treated as no date.
        QTest::newRow("fraction") << QByteArray("1700000000.5") << "?";
        QTest::newRow("words") << QByteArray("\"never\"") << "?";
        // The number still fits a signed 64-bit integer, so it parses as JSON and has to be turned
        // down as a date.
        QTest::newRow("past any calendar") << QByteArray("9000000000000000000") << "?";
    }
    void expiryDate()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, date);
        // Parsing gives a text node or a number node, and expDate() must treat both alike.
        QCOMPARE(DiagnosticsService::expDate(nlohmann::ordered_json::parse(json.toStdString())), date);
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestDiagnosticsService)
#include "tst_diagnostics_service.moc"
