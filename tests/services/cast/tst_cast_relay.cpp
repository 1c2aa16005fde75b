// The stream relay against loopback providers: ranges and the shift, HEAD, reconnection, the
// failures a renderer must see as failures, routes and peers; and the MPEG-TS offset of a time.
#include "loopback_server.h"
#include "media_server.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/peer_log.h"
#include "platform/network_interfaces.h"
#include "services/cast/cast_relay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The loopback address plays two parts: init() makes it the relay's only LAN address, and most
// tests pass it to expose() as the renderer, so a plain fetch() from this machine is let in.
const QHostAddress kLocal(QStringLiteral("127.0.0.1"));

// Each byte depends on its position, so a body served from the wrong offset compares unequal: byte
// 0 is 0, byte 1 is 31, byte 7 is 7 * 31 + 1 = 218. The sequence repeats every 896 bytes, so a
// slip by a multiple of 896 would go unseen; keep shifts and cut points off such multiples.
QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The buffer starts uninitialised, so this loop must write every byte of it.
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 31 + i / 7) & 0xff);
    return b;
}

// A provider that honours "bytes=N-" (and "bytes=N-M") over a body, as a ranged media server.
LoopbackServer::Reply ranged(const QByteArray& body, const LoopbackServer::Request& req)
{
    // The start is required, so a suffix range such as "bytes=-500" does not match and gets the
    // whole body, as a request without a Range header does.
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = re.match(QString::fromLatin1(req.header("range")));
    if (!m.hasMatch())
        return LoopbackServer::Reply::text(body, "video/mp4");
    const qint64 from = m.captured(1).toLongLong();
    // Both ends are inclusive. An open end, or one past the body, becomes the last byte:
    // "bytes=1000-" over 10000 bytes runs to 9999.
    const qint64 to =
        m.captured(2).isEmpty() ? body.size() - 1 : std::min<qint64>(m.captured(2).toLongLong(), body.size() - 1);
    // Tested before the slice is cut, so a start at the very end is refused too; an empty body
    // refuses every start.
    if (from >= body.size())
        return LoopbackServer::Reply::withStatus(416);
    LoopbackServer::Reply r = LoopbackServer::Reply::text(body.mid(from, to - from + 1), "video/mp4");
    r.status = 206;
    r.header("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                                  QByteArray::number(body.size()));
    return r;
}

// A 206 of these bytes, placed by this Content-Range (none when empty).
LoopbackServer::Reply part(const QByteArray& bytes, const QByteArray& contentRange)
{
    // The bytes and the Content-Range are not checked against each other, which is how a test
    // builds a part that lies about its place.
    LoopbackServer::Reply r = LoopbackServer::Reply::text(bytes, "video/mp4");
    r.status = 206;
    if (!contentRange.isEmpty())
        r.header("Content-Range", contentRange);
    return r;
}

// Goes through the app's own HttpClient and blocks in waitTask until the answer is complete. An
// empty range sends no Range header at all, which the relay must tell apart from "bytes=0-".
HttpResponse fetch(const QString& url, const QByteArray& range = {}, const QByteArray& method = "GET")
{
    HttpRequest req;
    req.url = QUrl(url);
    req.method = method;
    if (!range.isEmpty())
        req.headers = {{"Range", range}};
    req.deadline = 60s;
    return waitTask(HttpClient::send(std::move(req)));
}

// The ranges the relay asked the provider for, in order. Qt sends a request once more by itself
// when it sees the connection close at a point of the answer it did not expect; a repeat of the
// range of an answer that was cut short is Qt's, not the relay's.
struct AskedRanges {
    QList<QByteArray> ranges;
    // Describes the previous reply, not the one being noted.
    bool lastCut = false;
    void note(const LoopbackServer::Request& req, const LoopbackServer::Reply& reply)
    {
        const QByteArray range = req.header("range");
        // A request is left out only when the reply before it was cut and it asks for the same
        // range again. "bytes=0-" twice after a cut counts once; five 503 answers to "bytes=0-"
        // count as five, since none of them was cut.
        if (!lastCut || ranges.isEmpty() || ranges.constLast() != range)
            ranges << range;
        // Updated after the comparison above and also for a repeat that was left out, so a run of
        // repeats after cut replies still counts once.
        lastCut = reply.closeAfterBytes >= 0;
    }
};

// One raw request from a chosen source address; the whole answer as it came. The relay answers on
// this thread, so the wait runs the event loop.
QByteArray rawGet(const QString& url, const QHostAddress& from)
{
    const QUrl u(url);
    QTcpSocket s;
    // Binding before connecting fixes the source address the relay sees, and it judges peers by
    // that. Port 0 lets the system pick a free port.
    s.bind(from, 0);
    s.connectToHost(QHostAddress(u.host()), quint16(u.port()));
    QByteArray all;
    // A refused peer can be connected and disconnected within a single qWait(). The state then
    // reads UnconnectedState with nothing sent, just as before the connection was made; `ended`
    // tells the two apart.
    bool sent = false, ended = false;
    QObject::connect(&s, &QTcpSocket::disconnected, [&ended] { ended = true; }); // perhaps before we wrote
    QElapsedTimer t;
    t.start();
    // The loop normally ends when the relay closes the connection. After 20 s it gives up and
    // returns what has come so far, so a hang shows as a failed comparison in the caller.
    while (t.elapsed() < 20000) {
        QTest::qWait(5);
        if (!sent && s.state() == QAbstractSocket::ConnectedState) {
            // Only the path is sent, without a query; the relay's routes consist of a path alone.
            s.write("GET " + u.path().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            sent = true;
        }
        // Read before the check for the end, so that bytes delivered together with the close are
        // kept.
        all += s.readAll();
        if (ended || (sent && s.state() == QAbstractSocket::UnconnectedState))
            break;
    }
    return all + s.readAll();
}

// 188-byte packets with a PCR in every one; `secondsAt(i)` gives packet i's time.
QByteArray transportStream(int packets, const std::function<double(int)>& secondsAt)
{
    // Whatever is not set below stays 0xff, the usual stuffing byte. That includes p[11], the low
    // bits of the PCR extension: some 9 microseconds, which the exact values expected in firstPcr
    // leave out.
    QByteArray out(qint64(packets) * 188, '\xff');
    for (int i = 0; i < packets; ++i) {
        char* p = out.data() + qint64(i) * 188;
        // The PCR base counts a 90 kHz clock: 7.5 s becomes 675000. A fraction of a tick is cut
        // off.
        const quint64 base = quint64(secondsAt(i) * 90000.0);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = 0x20; // adaptation field only
        // Length of the adaptation field after this byte: one byte of flags and six of PCR. With
        // less than 7 there is no room for the PCR, whatever the flag says.
        p[4] = 7;
        p[5] = 0x10; // PCR flag
        // The 33-bit base is laid out from its highest bit: bits 32 to 25 here, then 24 to 17, 16
        // to 9 and 8 to 1, with bit 0 at the top of p[10].
        p[6] = char(base >> 25);
        p[7] = char(base >> 17);
        p[8] = char(base >> 9);
        p[9] = char(base >> 1);
        p[10] = char((base & 1) << 7);
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and
// "_data". Relay, clock, log and network addresses are process-wide, so init() and cleanup() put
// them back around each row. Relay and providers answer on the test's own thread: a wait for an
// answer has to run the event loop.
class TstCastRelay : public QObject {
    Q_OBJECT

    TestHome home_;

private Q_SLOTS:
    // Runs before each row. A test that sets short or very long timeouts, a clock scale or a
    // manual time relies on this to undo it for the next one.
    void init()
    {
        network_interfaces::setForTests(QList<QHostAddress>{kLocal});
        CastRelay::setTimeoutsForTests({});
        Clock::reset();
        // Tests count log lines and assert that some are absent, so lines of an earlier row must
        // be gone.
        AppLog::clear();
    }

    // Connections are waited for first, while the test's clock still runs, and only then are the
    // routes dropped and the clock put back.
    void cleanup()
    {
        QTRY_COMPARE(CastRelay::connectionCount(), 0); // none is left for the next test to meet
        CastRelay::expireRoutes();
        Clock::reset();
    }

    // The type comes from the URL's extension alone: case does not matter, a query is cut off
    // first, and a URL without an extension is called MP4.
    void contentTypes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::newRow("mkv") << "http://h/movie/u/p/1.MKV"
                             << "video/x-matroska";
        QTest::newRow("ts with a query") << "http://h/live/u/p/5.ts?token=abc"
                                         << "video/mp2t";
        QTest::newRow("webm") << "http://h/a.webm"
                              << "video/webm";
        QTest::newRow("avi") << "http://h/a.avi"
                             << "video/x-msvideo";
        // A playlist gets the same type as a URL with no extension.
        QTest::newRow("m3u8") << "http://h/a.m3u8"
                              << "video/mp4";
        QTest::newRow("no extension") << "http://h/live/u/p/5"
                                      << "video/mp4";
    }
    void contentTypes()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QCOMPARE(CastRelay::contentTypeFor(url), type);
    }

    // The source is 10000 bytes long in each row. Renderer positions are source positions less the
    // shift, so a shifted stream looks like a shorter file that begins at 0.
    void ranges_data()
    {
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QByteArray>("range");        // the renderer's; "" for none
        QTest::addColumn<QByteArray>("asked");        // what the provider was asked
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange"); // "" for none
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("from");             // the first source byte served
        QTest::newRow("range, no shift") << qint64(0) << QByteArray("bytes=1000-") << QByteArray("bytes=1000-") << 206
                                         << QByteArray("bytes 1000-9999/10000") << qint64(9000) << qint64(1000);
        // Going up, 1000 + 4000 = 5000 is asked of the provider. Coming back, its
        // "5000-9999/10000" loses 4000 from all three numbers and becomes "1000-5999/6000", with
        // 5000 bytes to come.
        QTest::newRow("range, shift 4000") << qint64(4000) << QByteArray("bytes=1000-") << QByteArray("bytes=5000-")
                                           << 206 << QByteArray("bytes 1000-5999/6000") << qint64(5000) << qint64(5000);
        // The provider is asked for a range and answers 206, but the renderer asked for none and
        // must get 200 without a Content-Range. The length is 10000 - 4000 = 6000.
        QTest::newRow("no range, shift 4000") << qint64(4000) << QByteArray() << QByteArray("bytes=4000-") << 200
                                              << QByteArray() << qint64(6000) << qint64(4000);
        QTest::newRow("no range") << qint64(0) << QByteArray() << QByteArray("bytes=0-") << 200 << QByteArray()
                                  << qint64(10000) << qint64(0);
        // The renderer asks for 10 bytes and is offered everything from byte 10 on, 9990 bytes;
        // status, Content-Range and length all have to say so.
        QTest::newRow("closed range: its end is not passed on")
            << qint64(0) << QByteArray("bytes=10-19") << QByteArray("bytes=10-") << 206
            << QByteArray("bytes 10-9999/10000") << qint64(9990) << qint64(10);
    }
    void ranges()
    {
        QFETCH(qint64, shift);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, asked);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, length);
        QFETCH(qint64, from);
        // Declared before the provider, whose handler refers to it, so it is destroyed after it.
        // The other tests keep the same order.
        const QByteArray body = pattern(10000);
        LoopbackServer provider;
        provider.route(QStringLiteral("/movie/u/p/1.mp4"), [&](const auto& req) { return ranged(body, req); });
        const QString relay =
            CastRelay::expose(provider.url(QStringLiteral("/movie/u/p/1.mp4")).toString(), shift, kLocal);

        const HttpResponse r = fetch(relay, range);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        // A GET costs a single provider request: no probe goes ahead of it.
        QCOMPARE(provider.requests().size(), 1);
        QCOMPARE(provider.requests().constFirst().header("range"), asked);
        // Positions count the stream as stored: no compressed answer, which Qt would also undo unasked.
        QCOMPARE(provider.requests().constFirst().header("accept-encoding"), QByteArray("identity"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("content-range"), contentRange);
        QCOMPARE(r.header("content-length").toLongLong(), length);
        QCOMPARE(r.header("content-type"), QByteArray("video/mp4"));
        QCOMPARE(r.header("accept-ranges"), QByteArray("bytes"));
        // `from` counts in the source, not in the renderer's terms, so the slice needs no shift
        // added.
        QCOMPARE(r.body, body.mid(from));
        // The log shows the route without the provider's URL, and "-" where the renderer sent no
        // range.
        QVERIFY(AppLog::dump().contains(
            QStringLiteral("GET /%1 range=%2")
                .arg(QUrl(relay).path().mid(1), range.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(range))));
    }

    // A start that fits no 64-bit number, alone or after the shift: refused before the provider is
    // asked, where it once read as byte 0 or wrapped round.
    void impossibleRangesAreRefused_data()
    {
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        // Twenty nines exceed 9223372036854775807, so the number cannot be read at all: a bad
        // request, 400.
        QTest::newRow("start past 64 bits") << qint64(0) << QByteArray("bytes=99999999999999999999-") << 400;
        // This start fits by 807, so it reads well, but adding the shift of 4000 would overflow.
        // The request is well formed and cannot be satisfied, hence 416.
        QTest::newRow("start and shift past 64 bits")
            << qint64(4000) << QByteArray("bytes=9223372036854775000-") << 416;
    }
    void impossibleRangesAreRefused()
    {
        QFETCH(qint64, shift);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        LoopbackServer provider;
        provider.route(QStringLiteral("/m.mp4"), [&](const auto& req) { return ranged(pattern(100), req); });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/m.mp4")).toString(), shift, kLocal);
        const HttpResponse r = fetch(relay, range);
        QCOMPARE(r.status, status);
        // The refusal has to come before any contact with the provider; a status taken from the
        // provider's own answer would not do.
        QCOMPARE(provider.requests().size(), 0);
    }

    // The answer's Content-Range from the provider's numbers, in the renderer's terms; none for
    // numbers that make no range, where the arithmetic once wrapped round.
    void answerRange_data()
    {
        // `start` is in the renderer's terms, while `contentRange` is the provider's, still with
        // the shift in it. `length` is the Content-Length as raw text, so it can be missing or
        // nonsense.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("answer"); // "" for none
        // The last byte is 1000 + 5000 - 1 = 5999 and the total 10000 - 4000 = 6000.
        QTest::newRow("shifted") << 1000LL << 4000LL << QByteArray("5000") << QByteArray("bytes 5000-9999/10000")
                                 << QByteArray("bytes 1000-5999/6000");
        QTest::newRow("no shift") << 0LL << 0LL << QByteArray("10") << QByteArray("bytes 0-9/10")
                                  << QByteArray("bytes 0-9/10");
        QTest::newRow("size unknown") << 0LL << 0LL << QByteArray("10") << QByteArray("bytes 0-9/*")
                                      << QByteArray("bytes 0-9/*");
        // The length alone gives the last byte, 1000 + 10 - 1 = 1009. The total stays "*" rather
        // than being guessed.
        QTest::newRow("no Content-Range: size unknown")
            << 1000LL << 0LL << QByteArray("10") << QByteArray() << QByteArray("bytes 1000-1009/*");
        QTest::newRow("no length: the provider's range")
            << 1000LL << 4000LL << QByteArray() << QByteArray("bytes 5000-9999/10000")
            << QByteArray("bytes 1000-5999/6000");
        QTest::newRow("neither") << 1000LL << 0LL << QByteArray() << QByteArray() << QByteArray();
        // Bytes 0 to 9223372036854775807 are one more than a signed 64-bit count can hold, so no
        // length can be derived from the range.
        QTest::newRow("a range of every byte, no length")
            << 0LL << 0LL << QByteArray() << QByteArray("bytes 0-9223372036854775807/*") << QByteArray();
        QTest::newRow("negative length") << 0LL << 0LL << QByteArray("-10") << QByteArray("bytes 0-9/10")
                                         << QByteArray();
        // With a length of 0 the last byte would be 999, before the start at 1000; a Content-Range
        // cannot express an empty part.
        QTest::newRow("nothing sent") << 1000LL << 0LL << QByteArray("0") << QByteArray() << QByteArray();
        // A header that is present but lacks its total is not treated like an absent one: the
        // length of 10 would have been enough without it, yet the result is none.
        QTest::newRow("an unreadable Content-Range")
            << 0LL << 0LL << QByteArray("10") << QByteArray("bytes 0-9") << QByteArray();
        // The last byte would be 1000 + 9000 - 1 = 9999, while the shifted total is only 6000.
        QTest::newRow("the part ends past the shifted total")
            << 1000LL << 4000LL << QByteArray("9000") << QByteArray("bytes 5000-9999/10000") << QByteArray();
        // This is the lowest 64-bit number; taking the shift of 4000 off it would wrap round to a
        // large positive total.
        QTest::newRow("negative total") << 1000LL << 4000LL << QByteArray("10")
                                        << QByteArray("bytes 5000-5009/-9223372036854775808") << QByteArray();
        // The start is 10 below the 64-bit maximum, so adding the length to it would overflow.
        QTest::newRow("last byte past 64 bits") << 9223372036854775797LL << 0LL << QByteArray("9223372036854775807")
                                                << QByteArray("bytes 0-9/10") << QByteArray();
    }
    void answerRange()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, shift);
        QFETCH(QByteArray, length);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, answer);
        // No value is compared as an empty array, which is how the table writes "none".
        QCOMPARE(CastRelay::answerRange(start, shift, length, contentRange).value_or(QByteArray()), answer);
    }

    // A 206 always says where its part lies. Where the provider's answer does not, the part goes
    // out only when it is the whole rest of the stream by the length an earlier answer (a HEAD's
    // probe here) gave; any other fails at once rather than pass for a placed part or for the
    // whole file.
    void partsWithoutAPlace_data()
    {
        // The shift is 4000 and the provider's part 10 bytes long in each row. A renderer start of
        // 1000 is therefore source byte 5000, and a request without a range starts at source byte
        // 4000.
        QTest::addColumn<QByteArray>("providerRange"); // the provider's Content-Range; "" for none
        QTest::addColumn<bool>("withLength");          // the provider's Content-Length, or chunks
        QTest::addColumn<qint64>("probedTotal");       // the total a HEAD learns first; 0: no HEAD
        QTest::addColumn<QByteArray>("range");         // the renderer's
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("negative total") << QByteArray("bytes 5000-5009/-9223372036854775808") << true << qint64(0)
                                        << QByteArray("bytes=1000-") << 502 << QByteArray();
        // The header reads well but places the part at 0, where 4000 + 1000 = 5000 was asked for.
        QTest::newRow("not the bytes asked for")
            << QByteArray("bytes 0-9/5010") << true << qint64(0) << QByteArray("bytes=1000-") << 502 << QByteArray();
        QTest::newRow("no range, no length")
            << QByteArray() << false << qint64(0) << QByteArray("bytes=1000-") << 502 << QByteArray();
        QTest::newRow("no range, total unknown")
            << QByteArray() << true << qint64(0) << QByteArray("bytes=1000-") << 502 << QByteArray();
        // The HEAD taught a total of 5010. From 5000 on that leaves exactly the 10 bytes sent, so
        // their place is certain: 1000 to 1009 of 5010 - 4000 = 1010.
        QTest::newRow("no range, the whole rest by the known total")
            << QByteArray() << true << qint64(5010) << QByteArray("bytes=1000-") << 206
            << QByteArray("bytes 1000-1009/1010");
        // With a total of 9000 the rest from byte 5000 is 4000 bytes; a part of 10 could lie
        // anywhere in it.
        QTest::newRow("no range, short of the known total")
            << QByteArray() << true << qint64(9000) << QByteArray("bytes=1000-") << 502 << QByteArray();
        QTest::newRow("unreadable range, from the start")
            << QByteArray("bytes 4000-") << true << qint64(0) << QByteArray("bytes=0-") << 502 << QByteArray();
        QTest::newRow("whole file asked, a part without its place")
            << QByteArray() << true << qint64(0) << QByteArray() << 502 << QByteArray();
        // From 4000 to a known total of 4010 there are 10 bytes, the whole shifted stream. That
        // may go out as 200, where the row above may not.
        QTest::newRow("whole file asked, the whole rest by the known total")
            << QByteArray() << true << qint64(4010) << QByteArray() << 200 << QByteArray();
        // The part is placed where it was asked for but ends at 4009 of 9000. Sent as 200 with a
        // length of 10, it would pass for the whole file.
        QTest::newRow("whole file asked, a placed part short of its total")
            << QByteArray("bytes 4000-4009/9000") << true << qint64(0) << QByteArray() << 502 << QByteArray();
        // The header leaves the total open, so the 9000 learned from the HEAD decides that the
        // part is short.
        QTest::newRow("whole file asked, a placed part of a known total")
            << QByteArray("bytes 4000-4009/*") << true << qint64(9000) << QByteArray() << 502 << QByteArray();
        QTest::newRow("whole file asked, a placed part to its end")
            << QByteArray("bytes 4000-4009/4010") << true << qint64(0) << QByteArray() << 200 << QByteArray();
    }
    void partsWithoutAPlace()
    {
        QFETCH(QByteArray, providerRange);
        QFETCH(bool, withLength);
        QFETCH(qint64, probedTotal);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        const QByteArray body = pattern(10);
        LoopbackServer provider;
        provider.route(QStringLiteral("/m.mp4"), [&](const LoopbackServer::Request& req) {
            // No row's own request can look like the probe: with the shift added it starts at 4000
            // or later.
            if (req.header("range") == "bytes=0-0") { // the HEAD's probe
                LoopbackServer::Reply probe = LoopbackServer::Reply::text(body.left(1), "video/mp4");
                probe.status = 206;
                probe.header("Content-Range", "bytes 0-0/" + QByteArray::number(probedTotal));
                return probe;
            }
            LoopbackServer::Reply r = LoopbackServer::Reply::text(body, "video/mp4");
            r.status = 206;
            r.sendContentLength = withLength;
            if (!providerRange.isEmpty())
                r.header("Content-Range", providerRange);
            return r;
        });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/m.mp4")).toString(), 4000, kLocal);
        // The HEAD has to come before the GET, which then relies on the total it learned. Its own
        // answer is already in shifted terms: 5010 gives 1010.
        if (probedTotal > 0)
            QCOMPARE(fetch(relay, {}, "HEAD").header("content-length"), QByteArray::number(probedTotal - 4000));
        const HttpResponse r = fetch(relay, range);
        // ok() speaks of the transfer, not of the status: a complete 502 answer passes here as
        // well.
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("content-range"), contentRange);
        QCOMPARE(r.body, status == 502 ? QByteArray() : body);
        // A 200 has to state its length, so that the renderer can tell a finished body from one
        // that broke off.
        if (status == 200)
            QCOMPARE(r.header("content-length"), QByteArray("10"));
        if (status == 502) // at once: asking again would not place it
            QVERIFY2(AppLog::dump().contains(QStringLiteral("the provider's part does not say where it lies")) &&
                         !AppLog::dump().contains(QStringLiteral("retry")),
                     qPrintable(AppLog::dump()));
    }

    // A stranger that knocks again and again gets its refusals, but only its first few lines.
    void strangersCannotFloodTheLog()
    {
        LoopbackServer provider;
        provider.route(QStringLiteral("/a.mp4"), LoopbackServer::Reply::text("x", "video/mp4"));
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/a.mp4")).toString(), 0, kLocal);
        // Not the address given to expose(), so the relay has no reason to admit it.
        const QHostAddress stranger(QStringLiteral("127.0.0.3"));
        Clock::setManual(QDateTime::currentDateTime().addSecs(3600)); // a minute no other test logged in
        // Three times the allowance: every knock still gets its 403 after the log has gone quiet
        // about this peer.
        for (int i = 0; i < 3 * PeerLog::kLinesPerPeerPerMinute; ++i)
            QVERIFY(rawGet(relay, stranger).startsWith("HTTP/1.1 403 "));
        const QString dump = AppLog::dump();
        // Exactly the allowance, then a single notice that lines are being dropped; the notice is
        // not repeated for later knocks.
        QCOMPARE(dump.count(QStringLiteral("refused 127.0.0.3: not a renderer anything was cast to")),
                 PeerLog::kLinesPerPeerPerMinute);
        QCOMPARE(dump.count(QStringLiteral("too many lines about 127.0.0.3")), 1);
        QVERIFY(provider.requests().isEmpty());
    }

    // The length comes from a one-byte range request. The provider answers "bytes 0-0/10000", and
    // 10000 less the shift of 4000 is the 6000 reported.
    void headCountsInShiftedTerms()
    {
        const QByteArray body = pattern(10000);
        LoopbackServer provider;
        provider.route(QStringLiteral("/a.ts"), [&](const auto& req) { return ranged(body, req); });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/a.ts")).toString(), 4000, kLocal);
        const HttpResponse r = fetch(relay, {}, "HEAD");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-length"), QByteArray("6000"));
        // The provider calls its body video/mp4; the relay goes by the .ts in the URL instead.
        QCOMPARE(r.header("content-type"), QByteArray("video/mp2t"));
        QCOMPARE(provider.requests().constFirst().header("range"), QByteArray("bytes=0-0"));
        QCOMPARE(provider.requests().constFirst().header("accept-encoding"), QByteArray("identity"));
    }

    // The provider goes silent after 64 KiB: the relay asks again from there, and the renderer's
    // body goes on without a gap or a second head.
    void stallReconnectsWithoutAGap()
    {
        // Short enough for the silence to be noticed within the test; init() takes the values back
        // afterwards.
        CastRelay::setTimeoutsForTests({2000ms, 400ms});
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray body = pattern(400 * 1024);
        file.write(body);
        // The server is given the file by name, so the bytes must have left this object's write
        // buffer first.
        file.flush();
        MediaServer provider;
        provider.serve(QStringLiteral("/m.mkv"), file.fileName());
        provider.stallNext(64 * 1024);
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/m.mkv")).toString(), 0, kLocal);
        // Read raw because an HTTP client would hide what matters here: a second response head
        // written into the middle of the body.
        const QByteArray raw = rawGet(relay, kLocal);
        QCOMPARE(raw.count("HTTP/1.1 "), 1);
        QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\n"));
        // Everything after the first blank line. A gap, a repeat or a stray head at the
        // reconnection would all break this comparison.
        QCOMPARE(raw.mid(raw.indexOf("\r\n\r\n") + 4), body);
        QCOMPARE(provider.requestCount(), 2);
        QVERIFY2(AppLog::dump().contains(QStringLiteral("upstream stalled at 65536 — reconnecting")),
                 qPrintable(AppLog::dump()));
    }

    void dropRetriesFromTheBytesSent()
    {
        Clock::setScale(50); // the 1 s wait before a retry
        // The stall watchdog stays out of it: 20 s of that clock are 400 ms, a loaded machine's pause.
        CastRelay::setTimeoutsForTests({1h, 1h});
        const QByteArray body = pattern(300 * 1024);
        LoopbackServer provider;
        AskedRanges asked;
        provider.route(QStringLiteral("/m.mp4"), [&](const auto& req) {
            auto r = ranged(body, req);
            // Only the first request is cut; the resumed one asks for "bytes=100000-" and is
            // served to the end.
            if (req.header("range") == "bytes=0-")
                r.closeAfterBytes = 100000;
            // Noted once the cut is set, since note() reads closeAfterBytes to recognise Qt's own
            // repeats.
            asked.note(req, r);
            return r;
        });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/m.mp4")).toString(), 0, kLocal);
        const HttpResponse r = fetch(relay);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.body, body);
        QCOMPARE(asked.ranges, (QList<QByteArray>{"bytes=0-", "bytes=100000-"}));
        QVERIFY(AppLog::dump().contains(QStringLiteral("upstream error at 100000: ")));
    }

    // A failing provider is a failure for the renderer too, never a short body that looks whole.
    void upstreamFailuresReachTheRenderer_data()
    {
        // `fault` picks the branch in the provider's handler; `requests` is how many the relay may
        // make before it gives up, Qt's own repeats left out.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("requests");
        QTest::newRow("five 503 answers: 502") << "503" << 5;
        // A 200 starts again at byte 0. Appended to the 50000 bytes already sent it would corrupt
        // the body, so the relay stops after this one attempt.
        QTest::newRow("resume answered 200: the body breaks off") << "200 on resume" << 2;
        // Each answer gives at most 50000 bytes, so five of them bring no more than 250000 of the
        // 1048576. Progress between drops does not buy further attempts.
        QTest::newRow("always dropping: the body breaks off") << "drop" << 5;
        // A resumed 206 is held to the first one's checks: its place, and the stream it is of.
        QTest::newRow("resume placed at 0: the body breaks off") << "206 from 0" << 2;
        // The part starts at the right byte, but its total is 2097152 instead of 1048576: it
        // belongs to some other stream.
        QTest::newRow("resume of another length: the body breaks off") << "206 other total" << 2;
        QTest::newRow("resume without a place: the body breaks off") << "206 unplaced" << 2;
    }
    void upstreamFailuresReachTheRenderer()
    {
        QFETCH(QString, fault);
        QFETCH(int, requests);
        Clock::setScale(50);
        CastRelay::setTimeoutsForTests({1h, 1h}); // as above
        const QByteArray body = pattern(1024 * 1024);
        LoopbackServer provider;
        AskedRanges asked;
        provider.route(QStringLiteral("/m.mp4"), [&](const auto& req) {
            // Starts as an honest answer, and the branches spoil it. Apart from "503", each fault
            // lets the first request through and cuts it at 50000, so the faulty 206 or 200 always
            // answers a resume.
            auto r = ranged(body, req);
            if (fault == QLatin1String("503"))
                r = LoopbackServer::Reply::withStatus(503);
            else if (fault == QLatin1String("drop") || req.header("range") == "bytes=0-")
                r.closeAfterBytes = 50000;
            else if (fault == QLatin1String("206 from 0"))
                r = part(body.left(body.size() - 50000),
                         "bytes 0-" + QByteArray::number(body.size() - 50001) + '/' + QByteArray::number(body.size()));
            else if (fault == QLatin1String("206 other total"))
                r = part(body.mid(50000), "bytes 50000-" + QByteArray::number(body.size() - 1) + '/' +
                                              QByteArray::number(body.size() * 2));
            else if (fault == QLatin1String("206 unplaced"))
                r = part(body.left(1000), {});
            else
                r = LoopbackServer::Reply::text(body, "video/mp4"); // ignores the range
            asked.note(req, r);
            return r;
        });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/m.mp4")).toString(), 0, kLocal);
        const HttpResponse r = fetch(relay);
        // Checked before the result, so a wrong number of attempts is reported as such.
        QCOMPARE(asked.ranges.size(), requests);
        // Here nothing has been sent to the renderer yet, so the relay can still choose its
        // status. In the other cases a 200 head and some bytes are out already, and breaking off
        // the body is the only way left to signal failure.
        if (fault == QLatin1String("503")) {
            QVERIFY(r.ok());
            QCOMPARE(r.status, 502);
            QVERIFY(r.body.isEmpty());
        } else {
            QVERIFY2(!r.ok(), qPrintable(QString::number(r.body.size())));
        }
    }

    void routes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ts") << "http://h/live/user1/secret9/5.ts"
                            << ".ts";
        // The extension is taken from the path, not from the dots in the query, and is put in
        // lower case.
        QTest::newRow("query with dots") << "http://h/movie/user1/secret9/123.MKV?x=a.b"
                                         << ".mkv";
        // The dots of the host address must not count either; without an extension the route ends
        // in .mp4.
        QTest::newRow("no dot in the last segment") << "http://10.0.0.1/live/user1/secret9/123"
                                                    << ".mp4";
        QTest::newRow("php with credentials in the query") << "http://h/get.php?username=user1&password=secret9"
                                                           << ".php";
        // Copying whatever follows the last dot would put the credentials in the route, so an
        // extension that is too long or has odd characters is replaced by .mp4.
        QTest::newRow("a long or odd extension") << "http://h/a.secret9-user1"
                                                 << ".mp4";
    }
    void routes()
    {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        const QString a = CastRelay::expose(url, 0, kLocal);
        const QString b = CastRelay::expose(url, 0, kLocal);
        const QString route = QUrl(a).path().mid(1);
        // The trailing backslash in the pattern escapes the dot that begins the suffix, giving for
        // example "\.ts" after the 32 hex digits.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\") + suffix + QLatin1Char('$')).match(route).hasMatch(),
            qPrintable(route));
        QVERIFY(!a.contains(QLatin1String("user1")) && !a.contains(QLatin1String("secret9")));
        // The same URL exposed twice gets two routes, so a route cannot be derived from the URL.
        QVERIFY(a != b);
        QVERIFY(a.startsWith(QStringLiteral("http://127.0.0.1:")));
        if (!url.contains(QLatin1String("a.secret9"))) // the log masks credentials where they are known to be
            QVERIFY(!AppLog::dump().contains(QLatin1String("secret9")));
    }

    void peersAndExpiry()
    {
        const QByteArray body = pattern(1000);
        LoopbackServer provider;
        provider.route(QStringLiteral("/a.mp4"), [&](const auto& req) { return ranged(body, req); });
        const QHostAddress renderer(QStringLiteral("127.0.0.2"));
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/a.mp4")).toString(), 0, renderer);
        // Same host, port and suffix, with other digits in place of the real ones: a well-formed
        // route that was not handed out.
        QString unknown = relay;
        unknown.replace(QRegularExpression(QStringLiteral("/[0-9a-f]{32}")),
                        QStringLiteral("/0123456789abcdef0123456789abcdef"));

        QVERIFY(rawGet(relay, renderer).endsWith(body));
        // The admitted renderer learns that a route does not exist; a stranger gets 403 for real
        // and unknown routes alike, so the answer tells it nothing about which exist.
        QVERIFY(rawGet(unknown, renderer).startsWith("HTTP/1.1 404 "));
        // Anyone else is refused, also for a route that does not exist, and the refusal is logged.
        QVERIFY(rawGet(relay, kLocal).startsWith("HTTP/1.1 403 "));
        QVERIFY(rawGet(unknown, kLocal).startsWith("HTTP/1.1 403 "));
        QCOMPARE(AppLog::dump().count(QStringLiteral("refused 127.0.0.1: not a renderer anything was cast to")), 2);
        // Of the four requests so far, only the renderer's valid one may have reached the
        // provider.
        QCOMPARE(provider.requests().size(), 1);

        CastRelay::expireRoutes();
        QCOMPARE(CastRelay::routeCount(), 0);
        // Only the absence of the body is asserted: with no route left, the former renderer may be
        // turned away as a stranger or told that the route is unknown.
        QVERIFY(!rawGet(relay, renderer).endsWith(body));
        QCOMPARE(provider.requests().size(), 1);
    }

    void noLanAddress()
    {
        network_interfaces::setForTests(QList<QHostAddress>{});
        // expose() reports this by throwing at once instead of returning an unusable URL. QFAIL
        // records the failure and returns from the test; it does not end up in the handler below.
        try {
            CastRelay::expose(QStringLiteral("http://h/a.mp4"), 0, QHostAddress(QStringLiteral("192.0.2.1")));
            QFAIL("exposed without an address");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No LAN address found — is Wi-Fi connected?"));
        }
    }

    // Past the cap a renderer is refused; peers that leave without a request give their places
    // back at once, well before the wait for a request head would have run out. A stranger is
    // turned away as it connects: however many connections it holds without a word, it takes no
    // place from the renderer.
    void connectionsAreCapped_data()
    {
        // `places` is how many of the opened connections the relay should go on holding.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("places");
        // Exactly the cap, so that the very next connection is the one refused.
        QTest::newRow("the renderer's own") << "127.0.0.1" << CastRelay::kMaxConnections << CastRelay::kMaxConnections;
        // Twice the cap: if strangers took places, the renderer's request at the end would fail.
        QTest::newRow("a stranger's") << "127.0.0.3" << 2 * CastRelay::kMaxConnections << 0;
    }
    void connectionsAreCapped()
    {
        QFETCH(QString, from);
        QFETCH(int, opened);
        QFETCH(int, places);
        const QByteArray body = pattern(1000);
        LoopbackServer provider;
        provider.route(QStringLiteral("/a.mp4"), [&](const auto& req) { return ranged(body, req); });
        const QString relay = CastRelay::expose(provider.url(QStringLiteral("/a.mp4")).toString(), 0, kLocal);
        const QUrl u(relay);
        // Held by pointer because a QTcpSocket can be neither copied nor moved. The vector keeps
        // the connections open until it is cleared or the test ends.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < opened; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(idle.back()->bind(QHostAddress(from), 0));
            idle.back()->connectToHost(kLocal, quint16(u.port()));
            // This blocks without running the relay's event loop. It still succeeds, as the system
            // completes the handshake for a listening socket; the relay takes the connections in
            // during the QTRY waits below.
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        // The strangers send nothing, so a 403 here shows they were judged on connecting, not on a
        // request.
        if (places == 0) {
            for (auto& s : idle)
                QTRY_VERIFY(s->bytesAvailable() > 0 || s->state() == QAbstractSocket::UnconnectedState);
            QVERIFY(idle.front()->readAll().startsWith("HTTP/1.1 403 "));
        }
        QTRY_COMPARE(CastRelay::connectionCount(), places);
        if (places == CastRelay::kMaxConnections) {
            const QByteArray refused = rawGet(relay, kLocal);
            QVERIFY2(refused.startsWith("HTTP/1.1 503 "), refused.constData());
            QCOMPARE(provider.requests().size(), 0);
            // Destroying the sockets closes the connections, which have carried no request.
            idle.clear();
            QTRY_COMPARE_WITH_TIMEOUT(CastRelay::connectionCount(), 0, 5000);
        }
        // Both rows end with a served renderer: in one after the places came back, in the other
        // while the strangers' sockets are still in `idle`.
        const QByteArray answer = rawGet(relay, kLocal);
        QVERIFY2(answer.endsWith(body), answer.left(200).constData());
        QCOMPARE(provider.requests().size(), 1);
    }

    void firstPcr_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("seconds"); // < 0: none
        // The 17 leading bytes stand for a probe that starts in the middle of a packet, so the
        // sync has to be searched for. All four packets carry time 0 to begin with.
        QByteArray at17 = QByteArray(17, '\0') + transportStream(4, [](int) { return 0.0; });
        for (int i = 0; i < 2; ++i) // only the third packet keeps its PCR flag
            at17[17 + i * 188 + 5] = 0;
        // The third packet alone is given one second. The fourth still has its flag and time 0, so
        // a result of 1.0 shows that the first PCR after the sync was taken.
        at17[17 + 2 * 188 + 6] = 0;
        at17[17 + 2 * 188 + 7] = 0;
        at17[17 + 2 * 188 + 8] = char(0xaf);
        at17[17 + 2 * 188 + 9] = char(0xc8);
        at17[17 + 2 * 188 + 10] = 0; // base 90000: 0xaf << 9 | 0xc8 << 1 = 89600 + 400
        QTest::newRow("sync at 17, PCR in the third packet") << at17 << 1.0;
        // Three sync bytes 188 apart sit at 0, 188 and 376, which takes at least 377 bytes; one
        // fewer has to give none.
        QTest::newRow("shorter than 377 bytes") << transportStream(4, [](int) { return 5.0; }).left(376) << -1.0;
        QByteArray broken = transportStream(4, [](int) { return 5.0; });
        // Offset 376 holds the third sync byte. Without it no three in a row are left in the four
        // packets.
        broken[376] = 0;
        QTest::newRow("no three syncs 188 apart") << broken << -1.0;
        QByteArray noPcr = transportStream(4, [](int) { return 5.0; });
        for (int i = 0; i < 4; ++i)
            noPcr[i * 188 + 5] = 0;
        QTest::newRow("no PCR") << noPcr << -1.0;
        // The packets say 7.5, 8.5, 9.5 and 10.5; the earliest in the stream wins.
        QTest::newRow("the first PCR of any packet") << transportStream(4, [](int i) { return 7.5 + i; }) << 7.5;
        // A flag set in an adaptation field too short to hold the PCR: the bytes after it are payload.
        QByteArray shortField = transportStream(4, [](int i) { return 3.0 + i; });
        // A length of 1 leaves room for the flags byte only. Packet 0 would read as 3.0 and has to
        // be passed over for packet 1, at 4.0.
        shortField[4] = 1;
        QTest::newRow("PCR flag in a one-byte adaptation field") << shortField << 4.0;
    }
    void firstPcr()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, seconds);
        const auto pcr = CastRelay::firstPcrSeconds(bytes);
        // A negative number in the table means that no PCR may be found.
        QCOMPARE(pcr.has_value(), seconds >= 0);
        if (pcr)
            QCOMPARE(*pcr, seconds);
    }

    void tsOffsets_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<double>("duration"); // given to the call
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("logged");
        // At a constant rate 60 s of 100 s is 60 % of the bytes, so the first guess already lands
        // on target.
        QTest::newRow("constant rate: the estimate holds") << "constant" << 100.0 << 60.0 << "iter0";
        // The measured 93 s falls short of the real 100 because it comes from a PCR some way
        // before the end. A plain proportion would then land at 60 / 93 * 100 = 64.5 s, outside
        // the 3 s allowed below, so the result has to be checked against the stream's own times.
        QTest::newRow("no duration: measured from the tail")
            << "constant" << 0.0 << 60.0 << "TS duration measured from PCR: 93s";
        // A plain proportion would go to 30 % of the bytes, which is only 12 s in. The 30 s mark
        // lies at 56.25 %, so at least one correction is needed.
        QTest::newRow("uneven rate: calibrated") << "uneven" << 100.0 << 30.0 << "iter1";
    }
    void tsOffsets()
    {
        QFETCH(QString, rate);
        QFETCH(double, duration);
        QFETCH(double, target);
        QFETCH(QString, logged);
        const int packets = 40000; // 7.5 MB over 100 s
        // Uneven: the first half of the bytes holds the first 20 s, the second half the other 80 s.
        auto secondsAt = [&](int i) {
            const double f = double(i) / packets;
            if (rate == QLatin1String("constant"))
                return 10.0 + 100.0 * f;
            return 10.0 + (f < 0.5 ? 40.0 * f : 20.0 + 160.0 * (f - 0.5));
        };
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/XXXXXX.ts"));
        QVERIFY(file.open());
        const QByteArray ts = transportStream(packets, secondsAt);
        file.write(ts);
        file.flush();
        MediaServer provider;
        provider.serve(QStringLiteral("/v.ts"), file.fileName());
        const auto offset =
            waitTask(CastRelay::resolveTsOffset(provider.url(QStringLiteral("/v.ts")).toString(), duration, target));
        QVERIFY(offset);
        // The offset must fall on a packet boundary, or the shifted stream would begin in the
        // middle of a packet.
        QCOMPARE(*offset % 188, 0);
        // Turns the byte offset back into a packet number and that into stream time, less the 10 s
        // the clock starts at.
        const double at = secondsAt(int(*offset / 188)) - 10.0;
        QVERIFY2(std::abs(at - target) <= 3.0, qPrintable(QString::number(at)));
        QVERIFY2(AppLog::dump().contains(logged), qPrintable(AppLog::dump()));
    }

    // Each failure comes back as an empty result, not as an exception, so the caller can carry on
    // without an offset.
    void tsOffsetFailures()
    {
        LoopbackServer provider;
        provider.route(QStringLiteral("/no-range.ts"), LoopbackServer::Reply::text("x", "video/mp2t"));
        // Ranges work here, but no sync can be found: bytes of pattern() that are 188 apart differ
        // by 222 or 223 modulo 256, so two 0x47 never line up.
        provider.route(QStringLiteral("/garbage.ts"),
                       [](const auto& req) { return ranged(pattern(2 * 1024 * 1024), req); });
        QVERIFY(
            !waitTask(CastRelay::resolveTsOffset(provider.url(QStringLiteral("/no-range.ts")).toString(), 100, 50)));
        QVERIFY(!waitTask(CastRelay::resolveTsOffset(provider.url(QStringLiteral("/garbage.ts")).toString(), 100, 50)));
        // Nothing is expected to listen on this port, so the connection itself fails.
        QVERIFY(!waitTask(CastRelay::resolveTsOffset(QStringLiteral("http://127.0.0.1:9/gone.ts"), 100, 50)));
    }
};

// Supplies main() with an event loop but no GUI, so no display is needed. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCastRelay)
#include "tst_cast_relay.moc"
