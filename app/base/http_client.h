// The one HTTP helper: wall-clock deadlines, checked redirects, http/https only, streamed bodies.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

// The object whose end aborts a request. It remembers having been given, so an owner that died
// before the call was even made still stops it (a bare QPointer would read as "no owner").
class HttpOwner {
public:
    HttpOwner() = default;
    HttpOwner(QObject* owner) : ptr_(owner), given_(owner != nullptr) {} // NOLINT: req.owner = this
    QObject* get() const { return ptr_.data(); }
    bool gone() const { return given_ && ptr_.isNull(); }

private:
    QPointer<QObject> ptr_;
    bool given_ = false;
};

// Holds a streamed body back: while paused nothing more is read, so once the read buffer is full
// TCP stops the sender. A consumer slower than the network (a relay's peer) keeps memory flat.
class HttpFlow : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadBuffer = 512 * 1024;
    void pause() { paused_ = true; }
    void resume()
    {
        if (std::exchange(paused_, false))
            Q_EMIT resumed();
    }
    bool paused() const { return paused_; }

Q_SIGNALS:
    void resumed();

private:
    bool paused_ = false;
};

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole exchange, redirects and body included, must end within this; Qt's own time-out only
    // measures silence. Real time, never Clock: a frozen or sped-up test clock does not touch it.
    std::chrono::milliseconds deadline{30000};
    // When set, each hop's request must have been sent (connection made) within this.
    std::chrono::milliseconds connectDeadline{0};
    // When set, each hop's response head must arrive within this (Timeout).
    std::chrono::milliseconds headDeadline{0};
    // When set, a body that brings no data for this long fails (Timeout): a long body cannot fit
    // one deadline, but a silent server must still be noticed.
    std::chrono::milliseconds idleTimeout{0};
    int maxRedirects = 5; // followed by hand: 301, 302, 303, 307, 308 with a Location
    qint64 maxBodyBytes = -1; // larger bodies fail with TooLarge
    // A body that may grow large beside others of its kind (the lists of a sync): past
    // HttpClient::kLargeBody it takes the one turn such bodies share, and waits, unread, while
    // another holds it. The turn ends with the exchange.
    bool takesLargeTurn = false;
    // The request is aborted when this object goes away (a screen that closed).
    HttpOwner owner;
    // Streams only: the read buffer is bounded and reading stops while this is paused.
    QPointer<HttpFlow> flow;
};

struct HttpResponse {
    enum class Error {
        None,
        Timeout,
        ConnectTimeout,
        Network,
        UnsupportedScheme,
        TooManyRedirects,
        InsecureRedirect,
        TooLarge,
        Aborted,
    };

    int status = 0; // an HTTP error status (404, 503) is an answer: ok() stays true
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QUrl finalUrl;
    Error error = Error::None;
    QString errorText;

    bool ok() const { return error == Error::None; }
    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
    QString contentType() const { return QString::fromLatin1(header("content-type")); }
    QString text() const { return decodeBody(body, contentType()); }

    // The declared charset decides; with none, UTF-8 when the bytes are valid UTF-8, else Latin-1.
    static QString decodeBody(const QByteArray& bytes, const QString& contentType);
    static QString charsetOf(const QString& contentType);
};

class HttpClient {
public:
    static constexpr qint64 kLargeBody = qint64(64) << 20;
    static bool largeTurnHeld(); // whether a body past kLargeBody holds the turn now
    static QCoro::Task<HttpResponse> send(HttpRequest request);
    // The same exchange carried by a thread of its own, for answers of tens of megabytes: their
    // bytes are copied and their fresh pages touched there, never on the caller's loop. A request
    // with an owner or a flow is sent as send() does.
    static QCoro::Task<HttpResponse> sendOffLoop(HttpRequest request);

    // Streams the body: onChunk sees each piece as it arrives and answers false to stop (the
    // exchange then ends as Aborted); the response carries status and headers, and no body.
    using ChunkSink = std::function<bool(const HttpResponse& head, const QByteArray& chunk)>;
    static QCoro::Task<HttpResponse> stream(HttpRequest request, ChunkSink onChunk);
    // The same, with a look at the final answer's head before any of its body: answering false
    // stops there (Aborted), so a caller can refuse a body it does not want without reading it.
    using HeadSink = std::function<bool(const HttpResponse& head)>;
    static QCoro::Task<HttpResponse> stream(HttpRequest request, HeadSink onHead, ChunkSink onChunk);

    static QCoro::Task<HttpResponse> get(const QUrl& url,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // Only http and https with a host; checked before any I/O, on every hop.
    static bool isAllowedScheme(const QUrl& url);
    // Never from https down to http.
    static bool isAllowedRedirect(const QUrl& from, const QUrl& to);
    // Percent-encodes a query value completely ("+" and "&" included).
    static QString encodeQueryValue(const QString& value);
};
