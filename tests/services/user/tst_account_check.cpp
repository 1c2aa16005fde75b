/*
 * Drives AccountCheck::verify against a scripted provider and compares the text it would show,
 * where an empty text means the account may be used. The tables cover readable account answers,
 * HTTP errors, no answer and playlist links. failureText, which turns a failure into such a text,
 * is also called directly, without a network. Texts are compared whole, so a change of wording in
 * the service has to be repeated here.
 */
#include "base/clock.h"
#include "fake_xtream_server.h"
#include "services/user/account_check.h"
#include "test_home.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// The expiry date is the same for every status and, read as Unix seconds, has already passed. The
// "Active" row is accepted all the same, so the status text decides here and not the date.
QByteArray account(const char* status)
{
    return QByteArray("{\"user_info\":{\"auth\":1,\"status\":\"") + status +
           "\",\"exp_date\":\"1700000000\",\"max_connections\":\"1\",\"active_cons\":\"0\"}}";
}

// Uses the default time limit; noAnswer passes its own, as it has to wait for the limit to run
// out.
QString verify(const XtreamConfig& config) { return QCoro::waitFor(AccountCheck::verify(config)); }

// The same faulty answer to every attempt of the request ladder.
QList<FakeXtreamServer::Fault> always(int status, const QByteArray& body)
{
    // Failed requests are tried again, and a script shorter than the ladder would leave the later
    // attempts without this fault.
    QList<FakeXtreamServer::Fault> faults;
    for (int i = 0; i < 5; ++i)
        faults.append(FakeXtreamServer::status(status, body));
    return faults;
}

// A playlist link is stored as a config whose server is the whole link and whose user is the
// marker kM3uUser; the password stays empty.
XtreamConfig m3uAt(const QString& url) { return XtreamConfig{QStringLiteral("List"), url, XtreamConfig::kM3uUser, {}}; }

const QString kRestricted =
    QStringLiteral("Connection restricted from your location.\n\nCheck your connection or contact your provider.");
const QString kCannotConnect = QStringLiteral("Cannot connect to server.\n\nCheck your internet and server URL.");
const QString kTimedOut = QStringLiteral("Connection timed out.\n\nServer may be slow or unreachable.");
const QString kNotActive = QStringLiteral("Account is not active or expired.");

} // namespace

// The login screen's check against a real HTTP provider on loopback.
class TestAccountCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        // Without the scale each errorRows row would sit through the real waits between attempts.
        Clock::setScale(1000); // the request ladder's waits between attempts
    }
    void cleanup()
    {
        Clock::reset();
        home.reset();
    }

    void accountStatus_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Active") << account("Active") << QString();
        // The status is compared with its case: "active" is refused where "Active" passes.
        QTest::newRow("active, lower case") << account("active") << kNotActive;
        QTest::newRow("Expired") << account("Expired") << kNotActive;
        // There is no status in this answer at all; a failed login gives the same text as an
        // expired account.
        QTest::newRow("wrong credentials") << QByteArray("{\"user_info\":{\"auth\":0}}") << kNotActive;
    }
    void accountStatus()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        FakeXtreamServer provider;
        provider.script(QString(), {FakeXtreamServer::body(answer)});
        QCOMPARE(verify(provider.config()), expected);
        // A readable answer ends the ladder, even if it refuses the account. Only failures are
        // asked again.
        QCOMPARE(provider.count(QString()), 1);
    }

    void errorRows_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The page is recognised by its upper-case tag. In failureTextTable a lower-case page
        // passes through as ordinary text.
        QTest::newRow("HTML page") << 404 << QByteArray("<HTML><BODY>Not here</BODY></HTML>") << kRestricted;
        QTest::newRow("geo block") << 451 << QByteArray("geo blocked for your region") << kRestricted;
        // The provider did answer over HTTP, yet the user is told that no connection was possible,
        // because the refusal lies behind it.
        QTest::newRow("refused upstream") << 502 << QByteArray("Connection refused") << kCannotConnect;
        QTest::newRow("gateway timeout") << 504 << QByteArray("Gateway Timeout") << kTimedOut;
        // The spaces around the body are trimmed before it is appended to the status.
        QTest::newRow("other status") << 500 << QByteArray("  Internal error  ")
                                      << "Connection failed: HTTP 500 from provider: Internal error";
        // A 403 with an empty body leaves no provider text to show, so a sentence of the client's
        // own takes its place.
        QTest::newRow("blocked") << 403 << QByteArray()
                                 << "Connection failed: Provider blocked the request (HTTP 403). Your IP may be "
                                    "rate-limited by the IPTV provider. Wait 15–60 min and retry.";
    }
    void errorRows()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeXtreamServer provider;
        provider.script(QString(), always(status, body));
        QCOMPARE(verify(provider.config()), expected);
    }

    // No answer at all: what the provider client's failure was decides the row; the text of the
    // failure stays the client's own.
    void noAnswer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QString>("expected");
        // Listening without a port lets the system choose a free one. Once closed, that port
        // refuses connections, which gives a real refusal on loopback.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port has to be read before close(), since a server that is not listening reports 0.
        const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        QTest::newRow("connection refused") << refused << false << kCannotConnect;
        // The server column stays empty because the provider's address is known only once the test
        // itself has created it.
        QTest::newRow("never answers") << QString() << true << kTimedOut;
        // A link of another scheme that named get.php: nothing this client can ask.
        QTest::newRow("not http") << QStringLiteral("rtmp://tv.example") << false
                                  << QStringLiteral(
                                         "Connection failed: Network unreachable — could not contact provider.");
    }
    void noAnswer()
    {
        QFETCH(QString, server);
        QFETCH(bool, hangs);
        QFETCH(QString, expected);
        FakeXtreamServer provider;
        if (hangs) {
            // Every attempt has to hang; an answer to a later one would turn the timeout into some
            // other row.
            provider.script(QString(), QList<FakeXtreamServer::Fault>(5, FakeXtreamServer::hang()));
            server = provider.serverUrl();
        }
        const XtreamConfig config{QStringLiteral("x"), server, QStringLiteral("demo"), QStringLiteral("demo")};
        // The explicit 300 ms limit keeps the hanging row short. The other two rows fail for their
        // own reasons under the same limit.
        QCOMPARE(QCoro::waitFor(AccountCheck::verify(config, std::chrono::milliseconds(300))), expected);
    }

    void m3uLinks_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QString>("expected");
        QTest::newRow("channels") << QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://cdn.example/1.ts\n") << QString();
        // The request succeeds here; it is the missing #EXTM3U header that fails the check.
        QTest::newRow("not M3U") << QByteArray("hello") << "Connection failed: Not a valid M3U playlist";
        // The header is right, but a playlist without a single entry is no usable account either.
        QTest::newRow("no channels") << QByteArray("#EXTM3U\n") << "Connection failed: Playlist contains no channels";
    }
    void m3uLinks()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(QString, expected);
        FakeXtreamServer provider;
        // Scripted under get.php, the path of the link, while the account tests script the request
        // without an action.
        provider.script(QStringLiteral("get.php"), {FakeXtreamServer::body(playlist, "audio/x-mpegurl")});
        QCOMPARE(verify(m3uAt(provider.serverUrl() + QStringLiteral("/get.php?type=m3u"))), expected);
    }

    // Whatever a provider echoes back, credentials never reach the screen.
    void providerTextsAreMasked()
    {
        // The login is chosen so that its user name and password can be searched for in the shown
        // text.
        FakeXtreamServer provider(DemoSize::small(), QStringLiteral("ann"), QStringLiteral("s3cret!"));
        // The password appears twice, once as a path segment of a stream link and once in plain
        // prose, so masking links alone would not be enough.
        const QByteArray echo =
            "bad request for " + provider.serverUrl().toUtf8() + "/live/ann/s3cret!/1.ts (password s3cret! rejected)";
        provider.script(QString(), always(500, echo));
        const QString shown = verify(provider.config());
        // The text before the link must survive: masking replaces the credentials and does not
        // drop the provider's message.
        QVERIFY2(shown.startsWith(QLatin1String("Connection failed: HTTP 500 from provider: bad request for ")),
                 qPrintable(shown));
        // Searched without the exclamation mark, so a mask that covered only part of the password
        // would fail too.
        QVERIFY2(!shown.contains(QLatin1String("s3cret")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("/live/***/***/1.ts")), qPrintable(shown));
    }

    void failureTextTable_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        // "Exception: " is removed wherever it stands, even inside a longer word:
        // "FormatException: Unexpected" shrinks to "FormatUnexpected".
        QTest::newRow("Exception: removed") << "FormatException: Unexpected character"
                                            << "Connection failed: FormatUnexpected character";
        QTest::newRow("case-sensitive html") << "HTTP 404 from provider: <html></html>"
                                             << "Connection failed: HTTP 404 from provider: <html></html>";
        // The text matches two rows of the table, and the HTML test comes before the one for a
        // refused connection.
        QTest::newRow("HTML first") << "HTML page, Connection refused" << kRestricted;
        QTest::newRow("query credentials") << "see http://h/get.php?username=ann&password=pw1"
                                           << "Connection failed: see http://h/get.php?username=***&password=***";
        QTest::newRow("unreachable, said in words")
            << "Exception: Network unreachable — could not contact provider."
            << "Connection failed: Network unreachable — could not contact provider.";
    }
    void failureTextTable()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        // User and password are those in the "query credentials" row, so that row covers masking
        // by known value as well as by parameter name.
        const XtreamConfig config{QStringLiteral("x"), QStringLiteral("http://h"), QStringLiteral("ann"),
                                  QStringLiteral("pw1")};
        QCOMPARE(AccountCheck::failureText(failure, config), expected);
    }
};

// A core application is enough, since the check returns text and shows nothing itself.
QTEST_GUILESS_MAIN(TestAccountCheck)
#include "tst_account_check.moc"
