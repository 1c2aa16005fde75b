// The demo provider's HTTP server: Xtream answers, the M3U playlist, posters, playable streams
// and, for the enrichment service, TMDB's API v3 for the demo's own titles.
#pragma once

#include "demo_catalogue.h"
#include "demo_enrichment.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class DemoServer : public QObject {
    Q_OBJECT
public:
    DemoServer(const DemoCatalogue& catalogue, QString mediaDir, QString user, QString password,
               QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    // Appends one line per request to `path` ("GET /live/***/***/1.ts"), credentials masked.
    bool setRequestLog(const QString& path);
    // The read-access token the TMDB answers ask for ("Authorization: Bearer ..." or "api_key");
    // without one they are not served.
    void setTmdbToken(const QByteArray& token) { tmdbToken_ = token; }
    quint16 port() const { return server_.serverPort(); }
    QString host() const { return server_.serverAddress().toString(); }

private:
    void onConnection();
    void handle(class QTcpSocket* socket, const QByteArray& method, const QString& target,
                const QHash<QByteArray, QByteArray>& headers);
    void sendFile(QTcpSocket* socket, const QString& path, const QByteArray& range, bool headOnly);
    void sendLiveLoop(QTcpSocket* socket, const QString& path);
    // The player API and the M3U playlist, made on a worker; the large lists made once.
    void answerCatalogue(QTcpSocket* socket, const QString& path, const QUrl& url, bool headOnly);
    void answerTmdb(QTcpSocket* socket, const QUrl& url, const QHash<QByteArray, QByteArray>& headers);
    QByteArray poster(const QString& kind, qint64 id);
    // One line: method, path (credentials masked), range and, last, the client's user agent.
    void logRequest(const QByteArray& method, const QUrl& url, const QByteArray& range, const QByteArray& agent);

    const DemoCatalogue& catalogue_;
    DemoEnrichment enrichment_;
    QByteArray tmdbToken_;
    QString mediaDir_;
    QString user_;
    QString password_;
    QTcpServer server_;
    QFile requestLog_;
    QHash<QString, QByteArray> posters_;
    static constexpr qsizetype kKeptFrom = 1 << 20;
    QHash<QString, DemoCatalogue::Answer> kept_;
};
