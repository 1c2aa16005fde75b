/*
 * Serves registered provider URLs over HTTP to the renderers they were cast to. expose opens a
 * listener if needed and stores a route under a random token; onConnection turns away peers
 * without a route and starts serve, which reads the request head, checks the route and hands a GET
 * to relayBody. That copies the provider's bytes and, after a break, asks again from the next
 * byte. Routes, servers, timeouts and the connection count are one state reached through relay()
 * without locks, so everything has to run on one thread. Routes can vanish during a co_await,
 * hence the fresh lookups by token.
 */
#include "cast_relay.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/http_client.h"
#include "base/log_tags.h"
#include "base/peer_log.h"
#include "platform/network_interfaces.h"

#include <QCoroAbstractSocket>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int kMaxHeadBytes = 16 * 1024;
constexpr int kHeadWaitMs = 10000;
// A renderer that reads slower than the provider sends holds the provider back past this.
constexpr qint64 kHighWater = 1024 * 1024;
constexpr qint64 kLowWater = 256 * 1024;
constexpr qint64 kLastByte = std::numeric_limits<qint64>::max();
// Streams run for hours: only the silences below end an attempt.
constexpr std::chrono::milliseconds kNoDeadline = std::chrono::hours(24 * 24);

// The renderer counts its bytes from after the shift: with a shift of 1000, its byte 0 is the
// provider's byte 1000.
struct Route {
    QString url;
    qint64 shift = 0;
    QHostAddress renderer;
    std::optional<qint64> total; // the provider's length of the stream, once an answer said it
};

struct RelayState {
    QHash<QString, QTcpServer*> servers; // by local address
    QHash<QString, Route> routes;
    int connections = 0;
    CastRelay::Timeouts timeouts;
    // Strangers choose how often they knock: their refusals are capped like the remote's lines.
    PeerLog refusals{log_tag::kRelay, QStringLiteral("relay")};
};

RelayState& relay()
{
    static auto* s = new RelayState;
    return *s;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// disconnectFromHost closes after the pending bytes are written, so the answer still goes out;
// abort would drop it.
void answerEmpty(QTcpSocket* socket, int status)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

QString randomToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a relay route");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// The file extension of the source's last path segment; only a short word of letters and digits
// reaches a route, so nothing of the provider's address can.
QString routeSuffix(const QString& url)
{
    const QString segment = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1);
    static const QRegularExpression word(QStringLiteral("^[a-z0-9]{1,8}$"));
    if (segment.contains(QLatin1Char('.'))) {
        const QString ext = segment.section(QLatin1Char('.'), -1).toLower();
        if (word.match(ext).hasMatch())
            return ext;
    }
    return QStringLiteral("mp4");
}

// Mapped addresses are converted for the comparison, so a peer seen in IPv4-mapped IPv6 form still
// matches a route stored with the plain IPv4 address.
bool isRendererOfAnyRoute(const QHostAddress& peer)
{
    for (const Route& r : std::as_const(relay().routes))
        if (r.renderer.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

void learnTotal(const QString& token, std::optional<qint64> total)
{
    const auto it = relay().routes.find(token);
    if (total && *total > 0 && it != relay().routes.end())
        it->total = total;
}

std::optional<qint64> knownTotal(const QString& token)
{
    const auto it = relay().routes.constFind(token);
    return it == relay().routes.cend() ? std::nullopt : it->total;
}

void refused(const QHostAddress& peer, const QString& message)
{
    // Both values go into one arg call, so a %1 inside the peer's own route text is not taken for
    // a placeholder.
    relay().refusals.line(peer.toString(), QStringLiteral("refused %1%2").arg(peer.toString(), message));
}

// Lives in the frame of serve, so each way out of that coroutine, an exception included, gives the
// place back.
struct ConnectionCount {
    ConnectionCount() { ++relay().connections; }
    ~ConnectionCount() { --relay().connections; }
};

QByteArray responseHead(int status, const QString& mime, const QList<QByteArray>& extra)
{
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    h += "Content-Type: " + mime.toLatin1() + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    for (const QByteArray& line : extra)
        h += line + "\r\n";
    return h + "\r\n";
}

// One GET of a route, over as many upstream attempts as it takes.
// `from` is the provider's byte the request starts at.
QCoro::Task<void> relayBody(QPointer<QTcpSocket> socket, CastRelay::Request req, QString token, Route route,
                            qint64 from)
{
    const bool ranged = !req.range.isEmpty();
    const qint64 start = req.rangeStart;
    const QString mime = CastRelay::contentTypeFor(route.url);
    // Counts body bytes handed to the socket, without headers or chunk framing, because resumeAt
    // adds it to from: a start at 1000 with 500 sent resumes at byte 1500.
    qint64 sent = 0;
    // Counts failures over the whole request; progress between them does not reset it, so the
    // fifth failure ends the relay.
    int attempts = 0;
    bool headersSent = false, chunked = false, complete = false;
    auto connected = [&] { return socket && socket->state() == QAbstractSocket::ConnectedState; };
    // Past 64 bits only a provider that sent more than any stream holds: it gets asked for the last byte.
    auto resumeAt = [&] { return from + std::min(sent, kLastByte - from); };

    // Expired routes are noticed here, between attempts: a running attempt goes on, but no further
    // one starts.
    while (attempts < CastRelay::kAttempts && connected() && relay().routes.contains(token)) {
        // Why an attempt ended, set by the callbacks and read after the await. NotResumable,
        // Unplaced and PeerGone end the loop; BadStatus, Stalled and a transport error under None
        // use up an attempt.
        enum class Stop { None, BadStatus, NotResumable, Unplaced, PeerGone, Stalled };
        Stop why = Stop::None;
        bool first = true;
        // Also the context object of the connections below: they end with it at the close of the
        // attempt, so no lambda runs on locals that are gone.
        HttpFlow flow;
        auto watch = std::make_unique<QObject>(); // its end aborts the upstream request
        ClockTimer silence;
        silence.setSingleShot(true);
        QObject::connect(&silence, &ClockTimer::timeout, &flow, [&] {
            why = Stop::Stalled;
            watch.reset();
        });
        silence.start(relay().timeouts.head);

        // The first answer of an attempt decides whether its body may follow what was sent.
        auto admit = [&](const HttpResponse& h) {
            if (h.status < 200 || h.status > 299)
                return Stop::BadStatus;
            // A 200 starts at the file's first byte again, so after part of the body it would
            // repeat bytes the renderer already has.
            if (sent > 0 && h.status != 206)
                return Stop::NotResumable;
            const QByteArray length = h.header("content-length");
            const QByteArray providerRange = h.header("content-range");
            if (headersSent) {
                // A resumed part is held to what the first one was: it starts where the relay
                // stopped and belongs to the same stream, or its bytes would pass for the file's.
                const auto total = knownTotal(token);
                const auto part = CastRelay::totalOf(providerRange);
                if (total && part && *part != *total)
                    return Stop::Unplaced;
                const auto place = CastRelay::placeOf(resumeAt(), providerRange, length, total);
                if (!place || (!ranged && !CastRelay::runsToEnd(*place, total)))
                    return Stop::Unplaced;
                return Stop::None;
            }
            QList<QByteArray> extra;
            learnTotal(token, CastRelay::totalOf(providerRange));
            if (h.status == 200 && from == 0)
                learnTotal(token, CastRelay::lengthOf(length));
            // The upstream request carries a Range every time, so a 206 is usual even for a
            // renderer that sent none. Such a renderer gets 200; 206 goes out just for its own
            // range.
            int status = 200;
            if (h.status == 206) {
                // A 206 must say where its part lies, or be the whole rest of the stream by its
                // known length: a part sent as the whole would pass for a short file.
                const auto total = knownTotal(token);
                const auto place = CastRelay::placeOf(from, providerRange, length, total);
                if (!place)
                    return Stop::Unplaced;
                if (ranged) {
                    // place is in the provider's numbers, range in the renderer's: with a shift of
                    // 1000, provider bytes 1500-1999 of 5000 become 500-999 of 4000.
                    const auto range = CastRelay::answerRange(start, route.shift, length, *place);
                    if (!range)
                        return Stop::Unplaced;
                    extra << "Content-Range: " + *range;
                    status = 206;
                } else if (!CastRelay::runsToEnd(*place, total)) {
                    return Stop::Unplaced; // the whole file was asked for
                }
            }
            // This length covers the whole answer: a resumed attempt sends no new head and has to
            // fill what was promised here. With neither length nor chunks, as can happen for
            // HTTP/1.0, closing the connection marks the end.
            if (!length.isEmpty()) {
                extra << "Content-Length: " + length;
            } else if (!req.http10 && req.method != "HEAD") {
                // Chunks let a broken upstream show as a broken body, not as a short complete one.
                extra << "Transfer-Encoding: chunked";
                chunked = true;
            }
            socket->write(responseHead(status, mime, extra));
            headersSent = true;
            return Stop::None;
        };
        // Takes each piece of the body. The first one passes through admit before it is written,
        // so no byte of a refused answer reaches the renderer.
        auto sink = [&](const HttpResponse& h, const QByteArray& chunk) {
            if (!connected()) {
                why = Stop::PeerGone;
                return false;
            }
            if (first) {
                first = false;
                why = admit(h);
                if (why != Stop::None)
                    return false;
            }
            silence.start(relay().timeouts.chunk);
            // A chunk is its size in hex, the bytes and a line end: 26 bytes go out as 1a, CRLF,
            // the bytes, CRLF.
            if (chunked)
                socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
            else
                socket->write(chunk);
            sent += chunk.size();
            // bytesToWrite is what Qt still holds in memory for this socket; without the pause, a
            // fast provider and a slow renderer would pile the stream up there.
            if (socket->bytesToWrite() > kHighWater) {
                silence.stop(); // the renderer is slow, not the provider
                flow.pause();
            }
            return true;
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, &flow, [&] {
            // The silence timer starts again with the resume, because from here on the wait is the
            // provider's once more.
            if (flow.paused() && socket && socket->bytesToWrite() < kLowWater) {
                silence.start(relay().timeouts.chunk);
                flow.resume();
            }
        });
        // While the flow is paused the silence timer is stopped and no piece reaches sink, so this
        // signal is what notices a renderer that leaves then.
        QObject::connect(socket, &QTcpSocket::disconnected, &flow, [&] {
            why = Stop::PeerGone;
            watch.reset();
        });

        HttpRequest up;
        up.url = QUrl(route.url);
        up.headers = {{"Range", "bytes=" + QByteArray::number(resumeAt()) + '-'},
                      {"Accept-Encoding", CastRelay::kIdentity}};
        up.deadline = kNoDeadline;
        up.owner = watch.get();
        up.flow = &flow;
        const HttpResponse r = co_await HttpClient::stream(std::move(up), sink);
        // The timer lives on through the sleeps below, where it must not fire and report a stall.
        silence.stop();
        // sink did not run for an empty body, so the head is checked and sent here; otherwise the
        // connection would close without any answer.
        if (first && r.ok() && connected()) // an answer without a body
            why = admit(r);
        if (why == Stop::PeerGone || !connected())
            break;
        // sent is above 0 in this case, so the head is already out and the request ends in the
        // abort below.
        if (why == Stop::NotResumable)
            break;
        if (why == Stop::Unplaced) {
            AppLog::d(log_tag::kRelay, QStringLiteral("/%1 the provider's part does not say where it lies").arg(token));
            break;
        }
        if (why == Stop::BadStatus) {
            ++attempts;
            co_await Clock::sleep(2s);
            continue;
        }
        if (why == Stop::None && r.ok()) {
            complete = true;
            break;
        }
        ++attempts;
        if (why == Stop::Stalled) {
            AppLog::d(log_tag::kRelay,
                      QStringLiteral("/%1 upstream stalled at %2 — reconnecting").arg(token).arg(sent));
            continue;
        }
        AppLog::d(log_tag::kRelay, QStringLiteral("/%1 upstream error at %2: %3 — retry %4")
                                       .arg(token)
                                       .arg(sent)
                                       .arg(r.errorText)
                                       .arg(attempts));
        co_await Clock::sleep(1s);
    }

    if (!connected())
        co_return;
    if (complete) {
        // The zero-length chunk tells the renderer that a chunked body is whole, so it is written
        // on this path and no other.
        if (chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
    } else if (!headersSent) {
        AppLog::d(log_tag::kRelay, QStringLiteral("/%1 upstream failed: nothing to relay").arg(token));
        answerEmpty(socket, 502);
    } else {
        // Never an end that reads as complete: the renderer sees the transfer break.
        AppLog::d(log_tag::kRelay,
                  QStringLiteral("/%1 upstream failed at %2 — transfer broken off").arg(token).arg(sent));
        socket->abort();
    }
}

// Handles one connection from its first byte to its end. The QPointer turns null once the socket
// deletes itself after a disconnect, so it is tested again after a wait.
QCoro::Task<void> serve(QPointer<QTcpSocket> socket)
{
    // QCoro tasks run at once up to their first wait, so the place is counted before onConnection
    // looks at the next pending socket.
    ConnectionCount counted;
    QByteArray head;
    while (socket && !head.contains("\r\n\r\n")) {
        if (head.size() > kMaxHeadBytes) {
            answerEmpty(socket, 400);
            co_return;
        }
        if (socket->bytesAvailable() == 0) {
            const bool more = co_await qCoro(socket.data()).waitForReadyRead(kHeadWaitMs);
            // A peer that closed answers the wait at once, and with nothing to read: waiting again
            // would spin the loop and hold its place among the connections for good.
            if (!socket || !more || socket->bytesAvailable() == 0) {
                if (socket)
                    socket->abort();
                co_return;
            }
        }
        head += socket->readAll();
    }
    if (!socket)
        co_return;
    const auto req = CastRelay::readRequest(head);
    if (!req) {
        answerEmpty(socket, 400);
        co_return;
    }
    // The routes may have expired while the head was on its way; a route is its renderer's only.
    const QHostAddress peer = socket->peerAddress();
    const auto it = relay().routes.constFind(req->route);
    const bool known = it != relay().routes.cend();
    // A peer with no route gets 403 for a real token and a made-up one alike. A renderer with a
    // route of its own gets 404 for an unknown token, such as one that expired.
    if ((known && !it->renderer.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4)) ||
        (!known && !isRendererOfAnyRoute(peer))) {
        refused(peer, QStringLiteral(" for /%1: not the renderer it was cast to").arg(PeerLog::peerText(req->route)));
        answerEmpty(socket, 403);
        co_return;
    }
    if (!known) {
        answerEmpty(socket, 404);
        co_return;
    }
    // A copy: the routes may change while this request awaits.
    const Route route = *it; // NOLINT(performance-unnecessary-copy-initialization)
    AppLog::d(log_tag::kRelay, QStringLiteral("%1 /%2 range=%3")
                                   .arg(QString::fromLatin1(req->method), req->route,
                                        req->range.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(req->range)));
    try {
        // A HEAD opens no stream: the total comes from a probe, and the length given is what lies
        // after the shift, 4000 for a total of 5000 and a shift of 1000. Without a total the
        // length is left out.
        if (req->method == "HEAD") {
            const auto total = co_await CastRelay::probeTotal(route.url);
            learnTotal(req->route, total);
            if (!socket)
                co_return;
            QList<QByteArray> extra;
            if (total)
                extra << "Content-Length: " + QByteArray::number(*total - route.shift);
            socket->write(responseHead(200, CastRelay::contentTypeFor(route.url), extra));
            socket->disconnectFromHost();
            co_return;
        }
        const std::optional<qint64> from = CastRelay::sourceStart(*req, route.shift);
        if (!from) {
            answerEmpty(socket, 416);
            co_return;
        }
        co_await relayBody(socket, *req, req->route, route, *from);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kRelay, QStringLiteral("proxy error: ") + QString::fromUtf8(e.what()));
        // The head may already be out, and a status written now could land inside the body, so the
        // connection is broken instead.
        if (socket)
            socket->abort();
    }
}

void onConnection(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Only a renderer something was cast to may take one of the places, before it says a word.
        if (!isRendererOfAnyRoute(socket->peerAddress())) {
            refused(socket->peerAddress(), QStringLiteral(": not a renderer anything was cast to"));
            answerEmpty(socket, 403);
            continue;
        }
        if (relay().connections >= CastRelay::kMaxConnections) {
            refused(socket->peerAddress(), QStringLiteral(": too many connections"));
            answerEmpty(socket, 503);
            continue;
        }
        async::detached(serve(socket));
    }
}

// Keeps one server per local address, reused by later casts, on a port the system picks (0). It
// enters the map after listen succeeds, so a failure leaves nothing behind and the next call tries
// anew.
QTcpServer* ensureServer(const QHostAddress& local)
{
    auto& servers = relay().servers;
    const QString key = local.toString();
    if (QTcpServer* s = servers.value(key))
        return s;
    auto* server = new QTcpServer;
    if (!server->listen(local, 0)) {
        const QString error = server->errorString();
        delete server;
        throw std::runtime_error(QStringLiteral("the relay could not listen on %1: %2").arg(key, error).toStdString());
    }
    QObject::connect(server, &QTcpServer::newConnection, server, [server] { onConnection(server); });
    QObject::connect(server, &QTcpServer::acceptError, server, [server] {
        AppLog::d(log_tag::kRelay, QStringLiteral("server error: ") + server->errorString());
    });
    servers.insert(key, server);
    AppLog::d(log_tag::kRelay, QStringLiteral("listening on %1 port %2").arg(key).arg(server->serverPort()));
    return server;
}

} // namespace

// Ties a new token to the URL and returns the address to give the renderer. The server comes
// first: if it cannot listen, the exception leaves no route behind.
QString CastRelay::expose(const QString& url, qint64 shift, const QHostAddress& renderer)
{
    QHostAddress local = network_interfaces::routeTowards(renderer);
    if (local.isNull()) {
        const QList<QHostAddress> lan = network_interfaces::lanAddresses();
        if (lan.isEmpty())
            throw std::runtime_error("No LAN address found — is Wi-Fi connected?");
        local = lan.first();
    }
    const QTcpServer* server = ensureServer(local);
    const QString token = randomToken() + QLatin1Char('.') + routeSuffix(url);
    relay().routes.insert(token, Route{url, shift, renderer, std::nullopt});
    const QString relayUrl =
        QStringLiteral("http://%1:%2/%3").arg(local.toString()).arg(server->serverPort()).arg(token);
    // One arg call takes all three values: with chained calls, a percent escape in the provider's
    // URL, such as %20, could be read as a placeholder.
    QString line = QStringLiteral("expose %1 as %2 for %3").arg(url, relayUrl, renderer.toString());
    if (shift >= 1)
        line += QStringLiteral(" (shift %1MB)").arg(shift / 1048576);
    AppLog::d(log_tag::kRelay, line);
    return relayUrl;
}

// A transfer under way works on its own copy of the Route and runs on, but loses its retries. With
// the table empty, new connections are refused until the next expose.
void CastRelay::expireRoutes()
{
    if (!relay().routes.isEmpty())
        AppLog::d(log_tag::kRelay, QStringLiteral("%1 routes expired").arg(relay().routes.size()));
    relay().routes.clear();
}

int CastRelay::routeCount() { return int(relay().routes.size()); }

int CastRelay::connectionCount() { return relay().connections; }

QString CastRelay::extensionOf(const QString& url)
{
    // The text after the last dot is taken first and the query cut second: /a/Film.MKV?x=1 gives
    // MKV?x=1, then MKV, then mkv.
    return url.section(QLatin1Char('.'), -1).section(QLatin1Char('?'), 0, 0).toLower();
}

QString CastRelay::contentTypeFor(const QString& url)
{
    const QString ext = extensionOf(url);
    if (ext == QLatin1String("mkv"))
        return QStringLiteral("video/x-matroska");
    if (ext == QLatin1String("ts"))
        return QStringLiteral("video/mp2t");
    if (ext == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    if (ext == QLatin1String("avi"))
        return QStringLiteral("video/x-msvideo");
    // Also the answer for an address without a known extension, in line with the mp4 that
    // routeSuffix falls back to.
    return QStringLiteral("video/mp4");
}

void CastRelay::setTimeoutsForTests(Timeouts timeouts) { relay().timeouts = timeouts; }
