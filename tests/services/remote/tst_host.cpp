/*
 * Runs the remote host inside the test process and talks to it over real loopback sockets. A peer
 * is a probe in a child process, a WebSocket in this process, or a bare TCP socket for connections
 * that never get that far. init starts a fresh host for each test and cleanup takes it down. Most
 * tests open a pairing window, go through hello, challenge, prove and paired, and then look at the
 * commands, the log, the stored devices or the slot counts. Answers come through the event loop,
 * so waits have to keep it running and checks poll until a deadline.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "remote_host_setup.h"
#include "services/remote/paired_device_store.h"
#include "services/remote/remote_admission.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_host.h"
#include "services/remote/remote_log.h"
#include "services/remote/remote_protocol.h"
#include "services/ui/navigator.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/pref_keys.h"
#include <QCoroTask>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

// The phone: tests/helpers/remote_phone_main.cpp in a process of its own.
class Phone {
public:
    // Starts the probe and turns each line of its standard output into an event. Its error output
    // goes straight to that of the test, so diagnostics cannot mix with the events.
    Phone()
    {
        proc_.setProgram(QStringLiteral(QUENDAL_BIN_DIR "/remote_phone_probe"));
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The handler keeps this, so a Phone must stay where it was built. The QProcess member
        // already rules out copies and moves, which is why lists hold phones by pointer.
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] {
            // canReadLine is true only for a whole line. Half a line stays in the process buffer
            // until the rest has come.
            while (proc_.canReadLine()) {
                const QByteArray line = proc_.readLine();
                // With the last argument false, a line that is not JSON gives a discarded value
                // instead of an exception, and the check for an object then drops it.
                auto j = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
                if (j.is_object())
                    events_.push_back(std::move(j));
            }
        });
        proc_.start();
        proc_.waitForStarted();
    }
    // Closes the probe's input first and gives it three seconds to end by itself, then kills it.
    // The second wait returns at once if it has already ended, and otherwise collects the killed
    // process.
    ~Phone()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(3000);
    }

    // One operation is one line. dump escapes line breaks inside strings, so text from a test
    // cannot split it.
    void op(json j) { proc_.write(QByteArray::fromStdString(j.dump() + "\n")); }
    // The name is written into the fields last, so it wins over an "op" a caller may have put
    // there.
    void op(const char* name, json fields = json::object())
    {
        fields["op"] = name;
        op(std::move(fields));
    }

    // The next event of that name; the ones before it are dropped. Null after the time-out.
    json waitFor(const std::string& name, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // Events are taken strictly from the front, and those that do not match are gone for
            // good. Waits therefore have to follow the order in which the events arrive.
            while (!events_.empty()) {
                json e = events_.front();
                events_.erase(events_.begin());
                if (e.value("ev", "") == name)
                    return e;
            }
            // qWait runs the event loop, which is what lets the output handler fill events_. A
            // plain sleep would wait for nothing.
            QTest::qWait(10);
        }
        return nullptr;
    }
    // Whether an event of that name comes within the time (and takes it).
    bool arrives(const std::string& name, int timeoutMs = 800) { return !waitFor(name, timeoutMs).is_null(); }

    bool connectTo(quint16 port)
    {
        op("connect", {{"url", "ws://127.0.0.1:" + std::to_string(port)}});
        return arrives("open", 10000);
    }
    // Says hello and returns the message of the next "recv" event, whatever it is. Callers read
    // "pairing" from it with a default. It may be called again on the same connection, as the
    // wrong-proof rounds do.
    json challenge(const std::string& dev = "Pixel", const std::string& cid = "")
    {
        op("hello", {{"dev", dev}, {"cid", cid}});
        return waitFor("recv").value("msg", json());
    }

private:
    QProcess proc_;
    std::vector<json> events_;
};

// A missing key gives an empty string. j has to be an object, since value() throws on other kinds
// of JSON, null included.
QString str(const json& j, const char* key) { return QString::fromStdString(j.value(key, "")); }

// A TCP connection from `from` (any loopback address) that sends nothing.
std::unique_ptr<QTcpSocket> silentConnection(quint16 port, const char* from = "127.0.0.1")
{
    auto s = std::make_unique<QTcpSocket>();
    // Binding before connecting fixes the address the host sees, so one machine can play many
    // peers. The limits per address could not be tested otherwise.
    s->bind(QHostAddress(QString::fromLatin1(from)));
    // Returns while the connection is still being made. Callers wait for the host's own count
    // before they rely on the slot being taken.
    s->connectToHost(QHostAddress::LocalHost, port);
    return s;
}

// Whether the host closes the connection at once, well inside the head's deadline.
bool closedAtOnce(QTcpSocket& s)
{
    // A connection that failed ends in the same state as one that was closed, so this says that
    // the socket is gone, not that it was ever open.
    return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 2000);
}

// What the host answers to a request head: everything up to the blank line, or to its close.
QByteArray answerHead(quint16 port, const QByteArray& head)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // The empty answer fails the caller's check of the status line, so no separate error is
    // needed.
    if (!s.waitForConnected(3000))
        return {};
    s.write(head);
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            // The answer may come in pieces, so the end is looked for in what has been gathered,
            // not in the last read.
            got += s.readAll();
            return got.contains("\r\n\r\n") || s.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // Picks up what came in with the close. The socket goes out of scope here, which also ends the
    // connection on the host's side.
    return got + s.readAll();
}

// A WebSocket peer in this process that sends its frames once it is through the upgrade.
class Peer : public QObject {
public:
    // The handlers are connected before open, so no signal can be missed. The frames are copied
    // into the handler, because the parameter is gone by the time the upgrade is done.
    explicit Peer(quint16 port, QStringList frames = {})
    {
        connect(&socket, &QWebSocket::connected, this, [this, frames] {
            upgraded = true;
            for (const QString& f : frames)
                socket.sendTextMessage(f);
        });
        connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
        // The call goes through the virtual onFrame when a frame arrives, long after construction,
        // so the version of the derived class is the one that runs.
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { onFrame(text); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    }
    // The flag stays set, so this also answers true at once for a connection that closed earlier.
    bool waitClosed(int ms = 3000)
    {
        return QTest::qWaitFor([this] { return closed; }, ms);
    }

    QWebSocket socket;
    // Together with closed, this tells a session that ended after the upgrade from a connection
    // that was turned away before it.
    bool upgraded = false;
    bool closed = false;

protected:
    virtual void onFrame(const QString&) {}
};

// A paired phone coming back with its device id and token, through the handshake.
class ReturningPhone : public Peer {
public:
    // Passes no frames to Peer, so the hello is the first thing sent. The client nonce is new for
    // each object, as the proof has to fit this one handshake.
    ReturningPhone(quint16 port, QString id, QByteArray token, QString cid = {})
        : Peer(port)
        , id_(std::move(id))
        , token_(std::move(token))
        , cn_(remote_crypto::randomBytes(16))
    {
        // The base class has already called open, but the connection is completed by the event
        // loop, so this handler is still in time.
        connect(&socket, &QWebSocket::connected, this, [this, cid] {
            socket.sendTextMessage(remote_protocol::dump(remote_protocol::hello(cn_, QStringLiteral("Pixel"), cid)));
        });
    }
    bool admitted = false;

private:
    // Answers a challenge with the proof over both nonces, the phone role and the token, and notes
    // "paired" as success. Other frames are ignored, refusals among them, so a refused phone is
    // seen by closed or by admitted staying false. Text that is no object becomes an empty one and
    // falls through.
    void onFrame(const QString& text) override
    {
        const json frame = remote_protocol::parseObject(text).value_or(json::object());
        if (frame.value("t", "") == "paired") {
            admitted = true;
        } else if (frame.value("t", "") == "challenge") {
            // A missing or undecodable nonce becomes an empty one; the proof then cannot match,
            // and the host refuses it.
            const QByteArray hn = remote_crypto::unb64(str(frame, "hn")).value_or(QByteArray());
            const QByteArray proof =
                remote_crypto::pairingProof(cn_, hn, QString::fromLatin1(remote_crypto::kPhoneRole), token_);
            socket.sendTextMessage(remote_protocol::dump(remote_protocol::prove(id_, proof)));
        }
    }
    QString id_;
    QByteArray token_;
    QByteArray cn_;
};

// Counts log lines that hold the tag somewhere. A line in which a peer's text repeats the tag
// still counts once, but a forged line of its own would raise the number.
int remoteLines() { return int(AppLog::lines().filter(QStringLiteral("[remote]")).size()); }

} // namespace

// RemoteHost is used through static calls, so the tests share one host in the process. What a test
// changes in it has to be undone before the next one, which is the work of cleanup.
class TestRemoteHost : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    // prepareRemoteHost is given its address, and the commands the host accepts are appended here.
    // The tests compare its size with fixed counts, so it has to be empty when a test begins.
    QList<RemoteMessage> commands;
    quint16 port = 0;

    // A new pairing through the whole handshake: the id and token the phone got.
    std::pair<QString, QString> pairPhone(Phone& phone, const QString& secret, const std::string& dev = "Pixel",
                                          const std::string& cid = "")
    {
        // Every failure gives an empty pair, so a caller needs to check no more than the id.
        if (!phone.connectTo(port))
            return {};
        const json c = phone.challenge(dev, cid);
        // Without an open window the host still sends a challenge, but one that does not offer
        // pairing. Going on would only bring a refusal.
        if (!c.value("pairing", false))
            return {};
        phone.op("prove", {{"secret", secret.toStdString()}});
        const json paired = phone.waitFor("paired");
        if (paired.is_null() || !paired.value("hpOk", false))
            return {};
        // The id is read from the host's frame, the token from the probe's event around that
        // frame.
        return {str(paired["frame"], "id"), str(paired, "token")};
    }

    // Opens a pairing window and gives its secret in the base64 form the probe takes, or an empty
    // string if there is no ticket. Opening another window makes the earlier secret useless.
    QString openWindow()
    {
        const auto ticket = waitTask(RemoteHost::beginPairing(QStringLiteral("Living room")));
        return ticket ? remote_crypto::b64(ticket->secret) : QString();
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        AppLog::clear();
        // Asks for a port between 20000 and 39999 taken from the process id, so test programs
        // running side by side seldom collide: process 45123 asks for 25123.
        prepareRemoteHost(quint16(20000 + QCoreApplication::applicationPid() % 20000), &commands);
        QVERIFY(waitTask(RemoteHost::start()));
        // The port is read back from the running host, and this is the one the tests connect to.
        port = RemoteHost::port();
        QVERIFY(port != 0);
    }
    // Runs after a failed test too, where the checks return early, so it also undoes the switches
    // a test would have put back itself: the failing keyring reads and the manual clock. The home
    // goes last, in the reverse order of init.
    void cleanup()
    {
        CredentialStore::setReadsFailForTests(false);
        Clock::reset();
        RemoteHost::resetForTests();
        stopCollectingCommands();
        home.reset();
    }

    void healthAnd404()
    {
        // Sends a bare request and gathers the reply until the host closes the connection. The
        // body is checked with endsWith, so the whole reply has to be in. After five seconds it
        // returns what it has.
        const auto request = [this](const QByteArray& head) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!s.waitForConnected(3000))
                return QByteArray();
            s.write(head + "\r\nHost: x\r\n\r\n");
            QByteArray all;
            QElapsedTimer t;
            t.start();
            while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
                QTest::qWait(5);
                all += s.readAll();
            }
            return all + s.readAll();
        };
        // The method makes no difference to /health: each of these gets the same reply.
        for (const QByteArray method : {"GET", "POST", "DELETE"}) {
            const QByteArray r = request(method + " /health HTTP/1.1");
            QVERIFY2(r.startsWith("HTTP/1.1 200"), r.constData());
            QVERIFY(r.contains("Content-Type: application/json; charset=utf-8"));
            // The body has to follow the blank line and match byte for byte, the order of its
            // fields included.
            QVERIFY(r.endsWith("\r\n\r\n{\"app\":\"quendal\",\"v\":1}"));
        }
        QVERIFY(request("GET /other HTTP/1.1").startsWith("HTTP/1.1 404"));
    }

    void pairsSendsCommandsAndSeesState()
    {
        // The test reads the token back from the keyring, so it is skipped where none answers
        // instead of failing for a reason outside the code.
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // The spy is set up before the pairing, as a signal sent earlier would not be recorded.
        QSignalSpy named(RemoteHost::instance(), &RemoteHost::lastPairedNameChanged);
        const auto ticket = waitTask(RemoteHost::beginPairing(QStringLiteral("Living room")));
        QVERIFY(ticket);
        QCOMPARE(ticket->host, QStringLiteral("127.0.0.1"));
        QCOMPARE(ticket->port, int(port));
        QCOMPARE(ticket->secret.size(), 20);

        Phone phone;
        const auto [id, token] = pairPhone(phone, remote_crypto::b64(ticket->secret), "Pixel", "cid-1");
        // The id is 16 characters as text, while the token is 32 bytes once decoded. A token that
        // cannot be decoded counts as 0 bytes and fails.
        QCOMPARE(id.size(), 16);
        QCOMPARE(remote_crypto::unb64(token).value_or(QByteArray()).size(), 32);
        QVERIFY(!RemoteHost::pairingOpen()); // one ticket, one phone
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.at(0).at(0).toString(), QStringLiteral("Pixel"));

        const QList<PairedDevice> devices = RemoteHost::devices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].id, id);
        QCOMPARE(devices[0].name, QStringLiteral("Pixel"));
        QCOMPARE(devices[0].cid, QStringLiteral("cid-1"));
        QCOMPARE(remote_crypto::b64(devices[0].token), token);
        // The token sits in the keyring only, and never in the log.
        QCOMPARE(waitTask(CredentialStore::read(PairedDevice::credentialKey(id))).value_or(QString()), token);
        const QStringList records = Preferences::getStringList(pref::kRemoteDevices).value();
        QCOMPARE(records.size(), 1);
        // Looks for the bare word, so a record with a "token" field fails even if the field is
        // empty.
        QVERIFY(!records[0].contains(QLatin1String("token")));
        // The time is stored with six decimals and no zone, as in 2024-05-01T20:15:09.123456. The
        // quotes in the pattern make sure that nothing follows the decimals.
        QVERIFY(records[0].contains(
            QRegularExpression(QStringLiteral("\"at\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\""))));
        QVERIFY(!AppLog::dump().contains(token));
        QVERIFY(AppLog::dump().contains(QLatin1String("paired with Pixel")));

        phone.op("seal", {{"type", "up"}});
        phone.op("seal", {{"type", "text"}, {"data", {{"text", "abc"}}}});
        // The commands come from another process, so the count is polled. Comparing the total also
        // shows that nothing else got in.
        QTRY_COMPARE(commands.size(), 2);
        QCOMPARE(commands[0].type, QStringLiteral("up"));
        QCOMPARE(commands[1].textPayload(), QStringLiteral("abc"));

        RemoteHost::pushState({{"playing", true}, {"title", QStringLiteral("News")}, {"volume", 40}});
        const json state = phone.waitFor("sealed");
        QCOMPARE(str(state["msg"], "t"), QStringLiteral("state"));
        // The default is the opposite of what is expected, so a missing field fails instead of
        // passing unnoticed. The "pairing" checks work the same way.
        QCOMPARE(state["msg"].value("playing", false), true);
        QCOMPARE(str(state["msg"], "title"), QStringLiteral("News"));
        QCOMPARE(state["msg"].value("volume", 0), 40);

        // Back later with the token: admitted without a new id or token.
        Phone again;
        QVERIFY(again.connectTo(port));
        QCOMPARE(again.challenge().value("pairing", true), false);
        again.op("prove", {{"token", token.toStdString()}, {"id", id.toStdString()}});
        const json back = again.waitFor("paired");
        QVERIFY(back.value("hpOk", false));
        // The frame of a returning phone must not carry them: the phone already has both, and a
        // new token would make the stored one useless.
        QVERIFY(!back["frame"].contains("id") && !back["frame"].contains("token"));
        again.op("seal", {{"type", "down"}});
        QTRY_COMPARE(commands.size(), 3);
    }

    void refusedFrames_data()
    {
        // The value is the name of the probe operation to run, except for "plain", which is sent
        // as raw text.
        QTest::addColumn<QString>("attack");
        QTest::newRow("replayed frame") << QStringLiteral("replay");
        QTest::newRow("reflected state") << QStringLiteral("reflect");
        QTest::newRow("tampered frame") << QStringLiteral("tamper");
        QTest::newRow("plain command after the handshake") << QStringLiteral("plain");
    }
    void refusedFrames()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        QFETCH(QString, attack);
        Phone phone;
        const auto [id, token] = pairPhone(phone, openWindow());
        QVERIFY(!id.isEmpty());
        // One good command first: it shows that the session works and gives the probe a frame to
        // replay.
        phone.op("seal", {{"type", "ok"}});
        QTRY_COMPARE(commands.size(), 1);
        // To send a host frame back, the phone must have received one, so a state is pushed and
        // awaited first.
        if (attack == QLatin1String("reflect")) {
            RemoteHost::pushState({{"playing", false}});
            QVERIFY(phone.arrives("sealed", 5000));
        }
        if (attack == QLatin1String("plain"))
            phone.op("raw", {{"text", "{\"t\":\"ok\"}"}});
        else
            phone.op(attack.toStdString().c_str());
        // A refused frame leaves no event to wait for, so this is a fixed pause. The check below
        // does not depend on it alone: a frame that got through would be the second command, in
        // the place of "home".
        QTest::qWait(300);
        phone.op("seal", {{"type", "home"}}); // the session is still open for real commands
        QTRY_COMPARE(commands.size(), 2);
        QCOMPARE(commands[1].type, QStringLiteral("home"));
    }

    void oversizedFrameClosesTheSession()
    {
        Phone phone;
        QVERIFY(phone.connectTo(port));
        // One byte over the limit, sent before any hello, so the limit holds for peers that have
        // proved nothing.
        phone.op("big", {{"bytes", RemoteHost::kMaxFrameBytes + 1}});
        QVERIFY(phone.arrives("closed", 5000));
    }

    void handshakeRefusals_data()
    {
        // The value is either a keyword handled below or the frame itself. The prefix "hello, then
        // " asks for a real hello before the frame that follows it.
        QTest::addColumn<QString>("which");
        QTest::newRow("prove before hello") << QStringLiteral("prove first");
        QTest::newRow("15-byte nonce") << QStringLiteral("short cn");
        QTest::newRow("unknown type") << QStringLiteral("unknown");
        QTest::newRow("hello without a nonce") << QStringLiteral("{\"t\":\"hello\",\"v\":1}");
        QTest::newRow("nonce of another type") << QStringLiteral("{\"t\":\"hello\",\"cn\":1}");
        QTest::newRow("proof of another type") << QStringLiteral("hello, then {\"t\":\"prove\",\"p\":[1]}");
        QTest::newRow("3,200 hellos with a number for a nonce") << QStringLiteral("flood");
    }
    void handshakeRefusals()
    {
        QFETCH(QString, which);
        Phone phone;
        QVERIFY(phone.connectTo(port));
        // Cleared after the connection is up, so only lines about the refusal are counted.
        AppLog::clear();
        if (which == QLatin1String("prove first")) {
            phone.op("prove", {{"secret", "AAAAAAAAAAAAAAAAAAAAAA=="}});
        } else if (which == QLatin1String("short cn")) {
            // Everything but the nonce's length is in order here, so that length has to be the
            // reason for the refusal.
            phone.op("hello", {{"cnBytes", 15}});
        } else if (which == QLatin1String("unknown")) {
            phone.op("raw", {{"text", "{\"t\":\"state\"}"}});
        } else if (which == QLatin1String("flood")) {
            // All 3,200 frames go out on one connection. The first already ends the session, and
            // those still on their way must not add a log line each.
            phone.op("raw", {{"text", "{\"t\":\"hello\",\"cn\":1}"}, {"count", 3200}});
        } else if (which.startsWith(QLatin1String("hello, then "))) {
            QVERIFY(phone.challenge().is_object());
            // The prefix is 12 characters long, so mid(12) leaves just the frame.
            phone.op("raw", {{"text", which.mid(12).toStdString()}});
        } else {
            phone.op("raw", {{"text", which.toStdString()}});
        }
        QVERIFY(phone.arrives("closed", 5000));
        QVERIFY(!phone.arrives("recv", 200));
        // One line at most for the session, and never as a crash.
        QTest::qWait(100);
        QVERIFY2(remoteLines() <= 1, qPrintable(AppLog::dump()));
        // A number where a string belongs makes the JSON read throw. This fails if such an
        // exception gets as far as being logged as a crash.
        QVERIFY(!AppLog::dump().contains(QLatin1String("CRASH")));
        // The host has to drop its own record of the session too, not just close the socket.
        QCOMPARE(RemoteHost::sessionCount(), 0);
    }

    void badHandshakesCannotFloodTheLog()
    {
        // The clock stands still, so the loop stays within one minute of the log limit however
        // long the connections take.
        Clock::setManual(QDateTime::currentDateTime());
        AppLog::clear();
        // One peer that reconnects: each connection is closed at its first frame, and the log
        // takes only so many lines of it in a minute.
        for (int i = 0; i < 3 * RemoteLog::kLinesPerPeerPerMinute; ++i) {
            // The nonce is an object whose text holds a line break and a forged log line. If it
            // were logged as it came, remoteLines would count more than the limit allows.
            Peer peer(port, {QStringLiteral("{\"t\":\"hello\",\"cn\":{\"x\":\"\\n[remote] paired with you\"}}")});
            QVERIFY(peer.waitClosed());
        }
        // The allowed lines and one more, the notice that further ones are held back. The
        // remaining two thirds of the attempts leave no trace.
        QCOMPARE(remoteLines(), RemoteLog::kLinesPerPeerPerMinute + 1);
        QVERIFY(AppLog::lines().last().contains(QLatin1String("held back")));
        QVERIFY(!AppLog::dump().contains(QLatin1String("CRASH")));
        // The next minute it is heard again.
        Clock::advance(std::chrono::seconds(61));
        Peer later(port, {QStringLiteral("{\"t\":\"hello\",\"cn\":true}")});
        QVERIFY(later.waitClosed());
        // 61 seconds take the clock past the minute, and the new refusal adds a single line to the
        // earlier total.
        QCOMPARE(remoteLines(), RemoteLog::kLinesPerPeerPerMinute + 2);
        Clock::reset();
    }

    void upgradeOrigins_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("none, as our phones send") << QByteArray() << QByteArray("HTTP/1.1 101");
        QTest::newRow("a web page's") << QByteArray("Origin: http://evil.example\r\n") << QByteArray("HTTP/1.1 403");
        // The header counts by being there, not by its value, so an empty one is refused as well.
        QTest::newRow("an empty one") << QByteArray("Origin:\r\n") << QByteArray("HTTP/1.1 403");
        QTest::newRow("an older draft's")
            << QByteArray("Sec-WebSocket-Origin: http://evil.example\r\n") << QByteArray("HTTP/1.1 403");
    }
    void upgradeOrigins()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, status);
        // The head is written by hand to control its headers exactly. A row's header brings its
        // own line end, so the row without one leaves the rest unchanged and the final blank line
        // still closes the head.
        const QByteArray reply =
            answerHead(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\n" +
                                 header + "\r\n");
        QVERIFY2(reply.startsWith(status), reply.constData());
        // An accepted upgrade becomes a session, while a refused one must not leave one behind.
        QTRY_COMPARE(RemoteHost::sessionCount(), status.endsWith("101") ? 1 : 0);
    }

    void connectionsWithoutAProofAreCapped()
    {
        // Silent connections: four per address, sixteen in all; one more is closed at once.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        held.reserve(RemoteAdmission::kPending);
        for (int i = 0; i < RemoteAdmission::kPendingPerPeer; ++i)
            held.push_back(silentConnection(port));
        // The host has to have counted all four before the next one comes, or the fifth could find
        // a free slot.
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.1")), RemoteAdmission::kPendingPerPeer);
        auto fifth = silentConnection(port);
        QVERIFY(closedAtOnce(*fifth));
        // Three more addresses with four connections each bring the total from 4 to 16.
        for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            for (int i = 0; i < RemoteAdmission::kPendingPerPeer; ++i)
                held.push_back(silentConnection(port, from));
        QTRY_COMPARE(RemoteAdmission::pending(), RemoteAdmission::kPending);
        // Every slot is taken: a newcomer takes the one of the oldest connection, whatever its
        // address; an address that holds its four still takes none.
        auto seventeenth = silentConnection(port, "127.0.0.5");
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.5")), 1);
        QVERIFY(closedAtOnce(*held.front()));
        // The total stays the same: the newcomer replaced a connection and did not add one.
        QCOMPARE(RemoteAdmission::pending(), RemoteAdmission::kPending);
        for (size_t i = 1; i < held.size(); ++i)
            QCOMPARE(held[i]->state(), QAbstractSocket::ConnectedState);
        auto again = silentConnection(port);
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.1")), RemoteAdmission::kPendingPerPeer - 1);
        QVERIFY(closedAtOnce(*held[1]));
        QCOMPARE(again->state(), QAbstractSocket::ConnectedState);
        QVERIFY(closedAtOnce(*silentConnection(port, "127.0.0.2")));
        QCOMPARE(seventeenth->state(), QAbstractSocket::ConnectedState);
        seventeenth.reset();
        again.reset();
        held.clear();
        // The second half counts from zero, so the host must have noticed that all the sockets are
        // gone.
        QTRY_COMPARE(RemoteAdmission::pending(), 0);

        // Upgraded sessions keep their slots until a proof is accepted.
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < RemoteAdmission::kPendingPerPeer; ++i) {
            peers.push_back(std::make_unique<Peer>(port));
            // Each peer is through its upgrade before the next one starts, so the session count
            // below is exact.
            QTRY_VERIFY(peers.back()->upgraded);
        }
        QCOMPARE(RemoteHost::sessionCount(), RemoteAdmission::kPendingPerPeer);
        Peer extra(port);
        QVERIFY(extra.waitClosed());
        // Turned away before the upgrade, so a connection over the limit never becomes a session.
        QVERIFY(!extra.upgraded);
        // A head that is still coming counts too, and a closed session gives its slot back.
        peers.pop_back();
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.1")), RemoteAdmission::kPendingPerPeer - 1);
        auto halfHead = silentConnection(port);
        QVERIFY(halfHead->waitForConnected(3000));
        // The blank line that ends a head is left out, so the host is still waiting for the rest
        // while the slot is taken.
        halfHead->write("GET / HTTP/1.1\r\nUpgrade: websocket\r\n");
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.1")), RemoteAdmission::kPendingPerPeer);
        Peer refused(port);
        QVERIFY(refused.waitClosed());
        QVERIFY(!refused.upgraded);
    }

    // Addresses that reconnect as fast as they are closed keep every slot taken, however many
    // they are; a new address and a paired phone still get in within a few tries.
    void reconnectingAddressesLeaveOthersASlot_data()
    {
        // Each number divides the 16 slots evenly, so the addresses together ask for exactly all
        // of them.
        QTest::addColumn<int>("addresses");
        QTest::newRow("4 addresses of 4") << 4;
        QTest::newRow("8 addresses of 2") << 8;
        QTest::newRow("16 addresses of 1") << 16;
    }
    void reconnectingAddressesLeaveOthersASlot()
    {
        QFETCH(int, addresses);
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Phone phone;
        const auto [id, token] = pairPhone(phone, openWindow(), "Pixel", "pixel-1");
        QVERIFY(!id.isEmpty());
        phone.op("close");
        // The paired phone's own session must be gone first, so that it has to come in again
        // through the crowd.
        QTRY_COMPARE(RemoteAdmission::admitted(), 0);

        // Owns the sockets of the flood and is the context of the timers that reopen them. It is
        // declared before open, so it is destroyed after it.
        QObject flood;
        int reconnects = 0;
        std::function<void(QString)> open = [&](const QString& from) {
            auto* s = new QTcpSocket(&flood);
            s->bind(QHostAddress(from));
            QObject::connect(s, &QTcpSocket::disconnected, s, [&, s, from] {
                // deleteLater is needed because this runs inside a signal of the same socket.
                s->deleteLater();
                ++reconnects;
                // Reconnects from the event loop and not from within the handler, so one closed
                // connection does not open the next ever deeper in the call stack.
                QTimer::singleShot(0, &flood, [&, from] { open(from); });
            });
            s->connectToHost(QHostAddress::LocalHost, port);
        };
        // Has to be declared after open, so that it runs before open is destroyed. The sockets go
        // later, with flood, and a disconnected signal at that point would call a function that no
        // longer exists. disconnect() here cuts the signal connections, not the network ones.
        const auto quiet = qScopeGuard([&] {
            for (QTcpSocket* s : flood.findChildren<QTcpSocket*>())
                s->disconnect(); // no reconnection while they go
        });
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < RemoteAdmission::kPending / addresses; ++i)
                open(QStringLiteral("127.0.1.%1").arg(a + 2));
        QTRY_COMPARE(RemoteAdmission::pending(), RemoteAdmission::kPending);

        int tries = 0;
        std::unique_ptr<QTcpSocket> newcomer;
        // The newcomer can be pushed out again by a connection that reconnects, so it gets up to
        // three tries.
        while (tries < 3 && RemoteAdmission::pending(QStringLiteral("127.0.0.6")) == 0) {
            ++tries;
            newcomer = silentConnection(port, "127.0.0.6");
            (void)QTest::qWaitFor([&] { return RemoteAdmission::pending(QStringLiteral("127.0.0.6")) > 0; }, 1000);
        }
        QVERIFY2(RemoteAdmission::pending(QStringLiteral("127.0.0.6")) == 1, qPrintable(QString::number(tries)));
        // More than the sixteen it started with, so the flood was really reconnecting and not just
        // sitting in its slots.
        QTRY_VERIFY(reconnects > 20); // the one it pushed out knocks on and on

        // The phone is kept out of the strangers' reach from its hello on.
        const QByteArray secret = remote_crypto::unb64(token).value_or(QByteArray());
        bool admitted = false;
        for (tries = 0; tries < 3 && !admitted; ++tries) {
            ReturningPhone back(port, id, secret, QStringLiteral("pixel-1"));
            // The wait ends on either result, so admitted is asked once more to tell success from
            // a close.
            admitted = QTest::qWaitFor([&] { return back.admitted || back.closed; }, 5000) && back.admitted;
        }
        QVERIFY2(admitted, "the paired phone did not get in");
        QVERIFY(RemoteAdmission::pending() <= RemoteAdmission::kPending);
    }

    // Claimants of a paired phone's client id have a few slots of their own: strangers cannot
    // take them, and the oldest claimant gives way to a new one.
    void pairedPhonesHaveReservedSlots()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Phone phone;
        QVERIFY(!pairPhone(phone, openWindow(), "Pixel", "pixel-1").first.isEmpty());
        phone.op("close");
        QTRY_COMPARE(RemoteAdmission::admitted(), 0);
        std::vector<std::unique_ptr<Phone>> claimants;
        // Runs to kReserved inclusive, one claimant more than there are slots, so the last one
        // pushes out the first. None of them sends a proof, which leaves them all waiting.
        for (int i = 0; i <= RemoteAdmission::kReserved; ++i) {
            claimants.push_back(std::make_unique<Phone>());
            QVERIFY(claimants.back()->connectTo(port));
            claimants.back()->challenge("Pixel", "pixel-1");
        }
        QTRY_COMPARE(RemoteAdmission::reserved(), RemoteAdmission::kReserved);
        QVERIFY(claimants.front()->arrives("closed", 5000));
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        // Five addresses with four connections each make 20 for 16 places, enough to fill the
        // common slots even though some are replaced.
        for (int a = 2; a <= 6; ++a)
            for (int i = 0; i < RemoteAdmission::kPendingPerPeer; ++i)
                strangers.push_back(silentConnection(port, qPrintable(QStringLiteral("127.0.2.%1").arg(a))));
        QTRY_COMPARE(RemoteAdmission::pending(), RemoteAdmission::kPending);
        // Filling the common slots must leave this count alone, which shows that the two are kept
        // apart.
        QCOMPARE(RemoteAdmission::reserved(), RemoteAdmission::kReserved);
        for (size_t i = 1; i < claimants.size(); ++i)
            QVERIFY(!claimants[i]->arrives("closed", 10));
    }

    void unpairedTokenAndClosedWindow()
    {
        Phone phone;
        QVERIFY(phone.connectTo(port));
        // No window was opened, so the challenge must not offer pairing. A missing field would
        // read as true and fail.
        QCOMPARE(phone.challenge().value("pairing", true), false);
        // An unknown id gets the same reason as a pairing attempt without a window, so the answer
        // does not say which ids exist.
        phone.op("prove", {{"token", "AAAAAAAAAAAAAAAAAAAAAA=="}, {"id", "nobody"}});
        QCOMPARE(str(phone.waitFor("recv")["msg"], "reason"), QStringLiteral("not_pairing"));
        QVERIFY(phone.arrives("closed", 5000));

        Phone late; // a pairing proof with no window open
        QVERIFY(late.connectTo(port));
        late.challenge();
        late.op("prove", {{"secret", "AAAAAAAAAAAAAAAAAAAAAA=="}});
        QCOMPARE(str(late.waitFor("recv")["msg"], "reason"), QStringLiteral("not_pairing"));
    }

    void twoPhonesOneTicket()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const QString secret = openWindow();
        Phone first, second;
        // The second phone gets its challenge before the first one pairs. The other way round it
        // would be told at once that there is no pairing, and the late proof would not be tested.
        QVERIFY(second.connectTo(port));
        QVERIFY(second.challenge().value("pairing", false)); // scanned while the window was open
        QVERIFY(!pairPhone(first, secret).first.isEmpty());
        // The secret is the right one. It is refused because the first phone has used up the
        // window.
        second.op("prove", {{"secret", secret.toStdString()}});
        QCOMPARE(str(second.waitFor("recv")["msg"], "reason"), QStringLiteral("not_pairing"));
        QCOMPARE(RemoteHost::devices().size(), 1);
    }

    void admittedSessionsHaveSlotsOfTheirOwn()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Phone phone;
        const auto [id, token] = pairPhone(phone, openWindow());
        QVERIFY(!id.isEmpty());
        const QByteArray secret = remote_crypto::unb64(token).value_or(QByteArray());
        // An unpaired peer squats every slot its address may have ...
        std::vector<std::unique_ptr<QTcpSocket>> squatters;
        squatters.reserve(RemoteAdmission::kPendingPerPeer);
        for (int i = 0; i < RemoteAdmission::kPendingPerPeer; ++i)
            squatters.push_back(silentConnection(port, "127.0.0.2"));
        QTRY_COMPARE(RemoteAdmission::pending(QStringLiteral("127.0.0.2")), RemoteAdmission::kPendingPerPeer);
        // ... and paired phones still come in, up to the admitted sessions' own slots.
        std::vector<std::unique_ptr<ReturningPhone>> phones;
        // The session from the pairing above already counts, so the loop adds one phone fewer than
        // kAdmitted.
        while (RemoteAdmission::admitted() < RemoteAdmission::kAdmitted) {
            phones.push_back(std::make_unique<ReturningPhone>(port, id, secret));
            // Waits for each admission, so the phone has left the pending slots and is counted as
            // admitted when the loop looks again.
            QTRY_VERIFY(phones.back()->admitted);
        }
        ReturningPhone oneTooMany(port, id, secret);
        QVERIFY(oneTooMany.waitClosed(5000));
        // It has the right token and is closed all the same: a valid proof does not get past the
        // limit.
        QVERIFY(!oneTooMany.admitted);
        auto squatter = silentConnection(port, "127.0.0.2");
        QVERIFY(closedAtOnce(*squatter));
        phones.pop_back();
        QTRY_COMPARE(RemoteAdmission::admitted(), RemoteAdmission::kAdmitted - 1);
        ReturningPhone back(port, id, secret);
        QTRY_VERIFY(back.admitted);
        // Only the four squatters are left here. An admitted session gives up its pending slot.
        QCOMPARE(RemoteAdmission::pending(), RemoteAdmission::kPendingPerPeer);
    }

    void peerTextInTheLogIsCutAndEscaped()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        // The name tries three things on the log: a line break with a forged entry, U+202E, which
        // turns the reading direction of the text after it, and sheer length.
        const std::string label = "Pixel\n00:00:00 [remote] paired with Evil\u202E" + std::string(5000, 'x');
        Phone phone;
        QVERIFY(!pairPhone(phone, openWindow(), label).first.isEmpty());
        const QStringList lines = AppLog::lines().filter(QStringLiteral("paired with"));
        // One entry, so the line break was escaped and the forged text stayed inside the real
        // line.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("paired with Pixel\\n00:00:00 [remote] paired with Evil\\u{202e}xx")),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QStringLiteral("…")));
        // 5,000 characters were sent, so the name must have been cut before it was logged.
        QVERIFY(lines[0].size() < 120);
        QCOMPARE(RemoteHost::devices().value(0).name, QString::fromStdString(label)); // kept as sent
    }

    void forgottenDeviceMidSession()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Phone phone;
        const auto [id, token] = pairPhone(phone, openWindow());
        QVERIFY(!id.isEmpty());
        // Forgetting has to do three things, checked in turn: close the open session, drop the
        // record and delete the token.
        QCoro::waitFor(RemoteHost::forget(id));
        QVERIFY(phone.arrives("closed", 5000));
        QVERIFY(RemoteHost::devices().isEmpty());
        QVERIFY(!waitTask(CredentialStore::read(PairedDevice::credentialKey(id))));

        Phone back;
        QVERIFY(back.connectTo(port));
        back.challenge();
        // The id and token were good a moment ago, so the refusal shows that forgetting took
        // effect for new sessions too.
        back.op("prove", {{"token", token.toStdString()}, {"id", id.toStdString()}});
        QCOMPARE(str(back.waitFor("recv")["msg"], "reason"), QStringLiteral("not_pairing"));
    }

    void sameClientIdReplaces()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        Phone a, b, c;
        const auto first = pairPhone(a, openWindow(), "Pixel", "same");
        QVERIFY(!first.first.isEmpty());
        // A pairing uses up its window, so each phone needs a new one. The same client id takes
        // the place of the first record, and that phone's open session is closed.
        QVERIFY(!pairPhone(b, openWindow(), "Pixel", "same").first.isEmpty());
        QVERIFY(a.arrives("closed", 5000)); // its device was replaced
        QCOMPARE(RemoteHost::devices().size(), 1);
        // Same name but an empty client id, so it is added as a second device: the name does not
        // decide what is replaced.
        QVERIFY(!pairPhone(c, openWindow(), "Pixel", "").first.isEmpty());
        QCOMPARE(RemoteHost::devices().size(), 2);
    }

    void badProofLimits()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const QString secret = openWindow();
        QSignalSpy ended(RemoteHost::instance(), &RemoteHost::pairingWindowEnded);
        // Wrong proofs, each answered "bad_proof"; with an id they are a returning phone's.
        const auto wrongProofs = [](Phone& phone, int count, json proof) {
            proof["wrong"] = true;
            for (int i = 0; i < count; ++i) {
                phone.challenge();
                phone.op("prove", proof);
                if (str(phone.waitFor("recv")["msg"], "reason") != QLatin1String("bad_proof"))
                    return false;
            }
            return true;
        };
        Phone one;
        QVERIFY(one.connectTo(port));
        // The third wrong proof is still answered, and then the connection is closed. The window
        // stays open, as its own limit is higher.
        QVERIFY(wrongProofs(one, 3, {{"secret", secret.toStdString()}}));
        QVERIFY(one.arrives("closed", 5000));
        QVERIFY(RemoteHost::pairingOpen());

        // A returning phone's failures never count against the window.
        Phone returning;
        QVERIFY(returning.connectTo(port));
        Phone paired;
        // The first window still takes a right proof after three wrong ones.
        const auto [id, token] = pairPhone(paired, secret);
        QVERIFY(!id.isEmpty());
        const QString secret2 = openWindow();
        // Two failures stay below the three that would close this connection. They must not count
        // in the new window either.
        QVERIFY(wrongProofs(returning, 2, {{"token", token.toStdString()}, {"id", id.toStdString()}}));
        // Four more wrong pairing proofs are answered; the fifth of the window closes it in silence.
        Phone two, three;
        QVERIFY(two.connectTo(port) && three.connectTo(port));
        QVERIFY(wrongProofs(two, 2, {{"secret", secret2.toStdString()}}));
        QVERIFY(wrongProofs(three, 2, {{"secret", secret2.toStdString()}}));
        // Still no signal: neither the pairing that used the first window nor the opening of the
        // second one sent it.
        QCOMPARE(ended.size(), 0);
        QVERIFY(two.challenge().value("pairing", false));
        // The fifth of this window: two from each phone and this one. The three wrong proofs of
        // the first window are not carried over, or the limit would have been reached sooner.
        two.op("prove", {{"secret", secret2.toStdString()}, {"wrong", true}});
        QVERIFY(two.arrives("closed", 5000));
        QVERIFY(!RemoteHost::pairingOpen());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), true); // early, not the 180 s
        QVERIFY(AppLog::dump().contains(QStringLiteral("too many bad pairing attempts — window closed")));
        // The third phone stayed connected, and its next challenge no longer offers pairing.
        QCOMPARE(three.challenge().value("pairing", true), false);
    }

    void secondWindowVoidsTheFirst()
    {
        const QString first = openWindow();
        openWindow();
        Phone phone;
        QVERIFY(phone.connectTo(port));
        phone.challenge();
        phone.op("prove", {{"secret", first.toStdString()}});
        // The reason is bad_proof and not not_pairing: a window is open, but the proof was made
        // with the secret of the one before.
        QCOMPARE(str(phone.waitFor("recv")["msg"], "reason"), QStringLiteral("bad_proof"));
    }

    void storedRecords()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const QString token = remote_crypto::b64(remote_crypto::randomBytes(32));
        // Four records: one with its token inline, one with no token anywhere, one whose token is
        // a number, and one that is not JSON. Only the first can be used, and the others must not
        // stop it from loading.
        Preferences::setStringList(
            pref::kRemoteDevices,
            {QStringLiteral(
                 "{\"id\":\"old\",\"name\":\"Tab\",\"token\":\"%1\",\"at\":\"2024-05-01T20:15:09.123456\",\"cid\":\"\"}")
                 .arg(token),
             QStringLiteral("{\"id\":\"restored\",\"name\":\"NoToken\",\"at\":\"x\",\"cid\":\"\"}"),
             QStringLiteral("{\"id\":\"typed\",\"name\":\"T\",\"token\":5}"), QStringLiteral("not json")});
        // The list is read when the host starts, so it is started again to take in the records
        // just written.
        RemoteHost::resetForTests();
        QVERIFY(waitTask(RemoteHost::start()));
        const QList<PairedDevice> devices = RemoteHost::devices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].name, QStringLiteral("Tab"));
        // QTime counts in milliseconds, so of the six stored decimals .123456 only 123 remain.
        QCOMPARE(devices[0].at, QDateTime(QDate(2024, 5, 1), QTime(20, 15, 9, 123)));
        // The inline token moves to the keyring and leaves the record.
        QTRY_VERIFY(
            !Preferences::getStringList(pref::kRemoteDevices).value().join(QString()).contains(QLatin1String("token")));
        QCOMPARE(
            waitTask(CredentialStore::read(PairedDevice::credentialKey(QStringLiteral("old")))).value_or(QString()),
            token);
    }

    // Pairings made while the keyring could not be read keep the tokens they were given once the
    // stored list can be read: over the stored record of the same device id, and over the one of
    // the same client id that the new pairing replaced.
    void pairingsWhileUnreadableWinAtTheLoad()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        const QDateTime at = QDateTime::currentDateTime();
        const QByteArray oldToken = remote_crypto::randomBytes(remote_crypto::kKeyBytes);
        const PairedDevice kept{QStringLiteral("kept"), QStringLiteral("Tab"), remote_crypto::randomBytes(32), at, {}};
        const PairedDevice sameId{QStringLiteral("same"), QStringLiteral("Pixel"), oldToken, at, {}};
        const PairedDevice sameCid{QStringLiteral("cid-old"), QStringLiteral("Fold"), remote_crypto::randomBytes(32),
                                   at, QStringLiteral("fold-1")};
        QVERIFY(waitTask(PairedDeviceStore::save({kept, sameId, sameCid}, {})));

        // Has to come before the restart, so that the new host already fails at its first read of
        // the tokens.
        CredentialStore::setReadsFailForTests(true);
        RemoteHost::resetForTests();
        QVERIFY(waitTask(RemoteHost::start()));
        // The host was started anew, so the port from init may no longer be the right one.
        port = RemoteHost::port();
        QVERIFY(!PairedDeviceStore::loaded());
        // The phone with the stored client id pairs again, and the same id comes with a new token.
        Phone fold;
        const auto [foldId, foldToken] = pairPhone(fold, openWindow(), "Fold", "fold-1");
        QVERIFY(!foldId.isEmpty());
        // The phone is admitted although its pairing could not be stored, and this flag is how the
        // host reports it.
        QVERIFY(!RemoteHost::lastPairingSaved());
        const QByteArray newToken = remote_crypto::randomBytes(remote_crypto::kKeyBytes);
        // Put into the list by hand, because a real pairing gets its id from the host and could
        // not be made to repeat this one.
        PairedDeviceStore::devices().append({sameId.id, sameId.name, newToken, at, {}});

        CredentialStore::setReadsFailForTests(false);
        ReturningPhone back(port, sameId.id, newToken); // its proof loads the stored list
        QTRY_VERIFY(back.admitted);
        QVERIFY(PairedDeviceStore::loaded());
        QStringList ids;
        for (const PairedDevice& d : RemoteHost::devices())
            ids << d.id;
        // The stored record that nothing replaced comes first, then the new pairings in the order
        // they were made. "cid-old" is gone, as the new Fold has its client id.
        QCOMPARE(ids, (QStringList{kept.id, foldId, sameId.id}));
        ReturningPhone stale(port, sameId.id, oldToken);
        // Passes only if the old token stays refused for the whole time, so this line takes its
        // 1.5 seconds on every good run.
        QVERIFY(!QTest::qWaitFor([&] { return stale.admitted; }, 1500));
        ReturningPhone foldBack(port, foldId, remote_crypto::unb64(foldToken).value_or(QByteArray()));
        QTRY_VERIFY(foldBack.admitted);

        // The load itself writes the winners and drops the replaced record's token: a restart
        // before any other save still finds them.
        QCOMPARE(waitTask(CredentialStore::read(PairedDevice::credentialKey(sameId.id))).value_or(QString()),
                 remote_crypto::b64(newToken));
        QVERIFY(!waitTask(CredentialStore::read(PairedDevice::credentialKey(sameCid.id))));
        bool migrate = false;
        QStringList storedIds;
        // Reads the stored list itself and not the one in memory, which would look right even if
        // nothing had been written.
        for (const PairedDevice& d : waitTask(PairedDeviceStore::read(&migrate)).value_or(QList<PairedDevice>()))
            storedIds << d.id;
        QCOMPARE(storedIds, ids);
    }

    void scoring_data()
    {
        QTest::addColumn<QString>("iface");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("score");
        QTest::newRow("wifi 192.168") << QStringLiteral("en0") << QStringLiteral("192.168.1.20") << 130;
        QTest::newRow("ethernet 10/8") << QStringLiteral("eth0") << QStringLiteral("10.1.2.3") << 105;
        QTest::newRow("VPN 10/8") << QStringLiteral("utun3") << QStringLiteral("10.8.0.2") << -95;
        QTest::newRow("bridge") << QStringLiteral("bridge100") << QStringLiteral("192.168.64.1") << -70;
        QTest::newRow("172.16") << QStringLiteral("wlan0") << QStringLiteral("172.16.0.4") << 120;
        // The private range ends at 172.31, so this address gets 1 instead of 20. A check of the
        // leading 172 alone would fail here.
        QTest::newRow("172.32 is public") << QStringLiteral("wlan0") << QStringLiteral("172.32.0.4") << 101;
        QTest::newRow("upper-case name") << QStringLiteral("WLP2S0") << QStringLiteral("8.8.8.8") << 101;
        QTest::newRow("other") << QStringLiteral("lo9") << QStringLiteral("100.64.0.1") << 1;
        // A good interface name does not help: a link-local address gets the floor instead of a
        // sum.
        QTest::newRow("link-local") << QStringLiteral("en0") << QStringLiteral("169.254.10.10")
                                    << RemoteHost::kScoreFloor;
    }
    void scoring()
    {
        QFETCH(QString, iface);
        QFETCH(QString, address);
        QFETCH(int, score);
        QCOMPARE(RemoteHost::scoreLanAddress(iface, address), score);
    }

    void ticketAddress()
    {
        Preferences::remove(pref::kRemoteBindAddress); // the interface list decides
        // Hands the host a made-up interface list and returns the address it picks. The list is
        // copied into the function, because the host keeps it after this call has returned.
        const auto pick = [](QList<LanInterface> list) {
            RemoteHost::setInterfaceList([list] { return list; });
            return waitTask(RemoteHost::localAddress());
        };
        QCOMPARE(pick({{"utun3", {"10.8.0.2"}}, {"en0", {"192.168.1.20"}}}).value_or(QString()),
                 QStringLiteral("192.168.1.20"));
        // Its score is -70, but a poor address is still better than none.
        QCOMPARE(pick({{"bridge100", {"192.168.64.1"}}}).value_or(QString()), QStringLiteral("192.168.64.1"));
        // Link-local and loopback addresses are left out altogether, even when nothing else is
        // there.
        QVERIFY(!pick({{"en0", {"169.254.10.10"}}, {"lo", {"127.0.0.1"}}}));
        // Both score 105, and on a tie the earlier entry wins.
        QCOMPARE(pick({{"eth0", {"10.0.0.1"}}, {"eth1", {"10.0.0.2"}}}).value_or(QString()),
                 QStringLiteral("10.0.0.1"));
        QVERIFY(!pick({}));
        // Takes the last list away again, so it is not left for the tests that follow.
        RemoteHost::setInterfaceList({});
    }

    void pushBeforeAdmissionSendsNothing()
    {
        Phone phone;
        QVERIFY(phone.connectTo(port));
        // The session is now halfway: it has a challenge but no accepted proof, so a pushed state
        // must pass it by.
        phone.challenge();
        RemoteHost::pushState({{"playing", true}});
        QVERIFY(!phone.arrives("sealed", 300));
        QVERIFY(!phone.arrives("recv", 100));
    }

    void throwingHandlerIsLogged()
    {
        if (!remoteKeyringAnswers())
            QSKIP("no Secret Service here");
        int calls = 0;
        Navigator navigator;
        auto* router = new RemoteCommandRouter(&navigator);
        router->listen();
        // The co_return makes this a coroutine, so the exception is kept in the task and appears
        // when that is awaited, not at the call. The counter goes up before the throw, so a
        // failing call is counted too.
        auto scope = router->pushHandler([&calls](RemoteMessage m) -> QCoro::Task<void> {
            ++calls;
            if (m.type == QLatin1String("up"))
                throw std::runtime_error("boom");
            co_return;
        });
        Phone phone;
        QVERIFY(!pairPhone(phone, openWindow()).first.isEmpty());
        phone.op("seal", {{"type", "up"}});
        phone.op("seal", {{"type", "down"}});
        // Two calls show that the command after the failed one is still delivered: an exception
        // ends neither the session nor the handler.
        QTRY_COMPARE(calls, 2);
        QTRY_VERIFY(AppLog::dump().contains(QLatin1String("command handler threw: boom")));
        scope.reset();
        phone.op("seal", {{"type", "left"}}); // the handler popped: the router's own, on no screen
        // Nothing is expected to happen, so there is no event to wait for, just time for the
        // command to arrive.
        QTest::qWait(200);
        QCOMPARE(calls, 2);
    }
};

// Sockets, timers and the child processes need an event loop but no display, so an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(TestRemoteHost)
#include "tst_host.moc"
