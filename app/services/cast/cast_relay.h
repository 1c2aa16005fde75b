// The stream relay: a small HTTP server that serves registered provider streams to the DLNA
// renderer they were cast to, with ranges, a byte shift and reconnection, and the MPEG-TS start
// offset of a time.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>

class CastRelay {
public:
    // Registers `url` under a new unguessable route, to be served to `renderer` only, by a server
    // on the local address of the route towards it; answers "http://<address>:<port>/<route>".
    // Throws "No LAN address found — is Wi-Fi connected?" without a usable address.
    static QString expose(const QString& url, qint64 shift, const QHostAddress& renderer);
    // Casting stopped: every route goes; the servers stay.
    static void expireRoutes();
    static int routeCount();
    static int connectionCount(); // renderers' connections open now

    // The lower-case text after the URL's last dot, its query cut off.
    static QString extensionOf(const QString& url);
    static QString contentTypeFor(const QString& url);
    // The byte offset where `targetSec` starts in an MPEG-TS source, calibrated from its PCRs;
    // none on any failure. A duration of 0 is measured from the source's last PCR.
    static QCoro::Task<std::optional<qint64>> resolveTsOffset(QString url, double durationSec, double targetSec);
    static QCoro::Task<std::optional<qint64>> probeTotal(QString url); // from a "bytes=0-0" answer
    static std::optional<qint64>
    totalOf(const QByteArray& contentRange); // the "/<total>" of a Content-Range, if not negative
    static std::optional<double> firstPcrSeconds(const QByteArray& bytes);

    // A renderer's request: its line, and the first Range header with a value.
    struct Request {
        QByteArray method;
        QString route;    // the path without its "/" and query
        QByteArray range; // empty when none
        qint64 rangeStart = 0; // of "bytes=<n>-"; 0 for any other range
        bool http10 = false;
    };
    // None unless the request line is "<method> /<path> <version>", or when a range starts past
    // 64 bits.
    static std::optional<Request> readRequest(const QByteArray& head);
    // The provider's byte a request starts at: its range start after the route's shift. None past
    // 64 bits, where no stream has a byte.
    static std::optional<qint64> sourceStart(const Request& request, qint64 shift);
    // The Content-Range of the answer to a ranged request: the renderer's start, the length the
    // provider sends (its Content-Length, else its own range's) and its total less the shift ("*"
    // when it names none). None when the provider's numbers make no range (unreadable, negative,
    // empty, past 64 bits, or past the shifted total).
    static std::optional<QByteArray> answerRange(qint64 start, qint64 shift, const QByteArray& contentLength,
                                                 const QByteArray& contentRange);

    // Where a 206 for the provider's byte `from` on lies, as a Content-Range of the provider's:
    // its own when readable (none when it starts elsewhere); else, when its length runs from
    // `from` to the known total, that whole rest. None for a part nothing places.
    static std::optional<QByteArray> placeOf(qint64 from, const QByteArray& contentRange,
                                             const QByteArray& contentLength, std::optional<qint64> total);
    static std::optional<qint64> lengthOf(const QByteArray& contentLength); // none unless a count
    // Whether a placed part ends where the stream does, by its own total or else the known one;
    // true when neither is known.
    static bool runsToEnd(const QByteArray& contentRange, std::optional<qint64> total);

    static constexpr int kMaxConnections = 8;
    // Asked of the provider on every request: byte positions count the stream as stored, which
    // a compressed answer would not keep (and Qt would undo the compression unasked).
    static constexpr auto kIdentity = "identity";
    static constexpr int kAttempts = 5;
    // The upstream's silences that count as a stall (app clock). Tests shorten them.
    struct Timeouts {
        std::chrono::milliseconds head{20000}; // status and headers, and the first bytes
        std::chrono::milliseconds chunk{25000}; // between two pieces of the body
    };
    static void setTimeoutsForTests(Timeouts timeouts);
};
