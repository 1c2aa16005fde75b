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

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole exchange, headers and body, must end within this; Qt's own time-out only measures silence.
    std::chrono::milliseconds deadline{30000};
    // When set, the request must have been sent (connection made) within this.
    std::chrono::milliseconds connectDeadline{0};
    int maxRedirects = 5;
    qint64 maxBodyBytes = -1; // larger bodies fail with TooLarge
    // The request is aborted when this object goes away (a screen that closed).
    QPointer<QObject> owner;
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

    int status = 0;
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
    static QCoro::Task<HttpResponse> send(HttpRequest request);

    // Streams the body: onChunk sees each piece as it arrives and answers false to stop (the
    // exchange then ends as Aborted); the response carries status and headers, and no body.
    using ChunkSink = std::function<bool(const HttpResponse& head, const QByteArray& chunk)>;
    static QCoro::Task<HttpResponse> stream(HttpRequest request, ChunkSink onChunk);

    static QCoro::Task<HttpResponse> get(const QUrl& url, std::chrono::milliseconds deadline = std::chrono::seconds(30));

    static bool isAllowedScheme(const QUrl& url);
    // Percent-encodes a query value completely ("+" and "&" included).
    static QString encodeQueryValue(const QString& value);
};
