// The demo catalogue served from a thread of its own over plain HTTP/1.0, one connection per
// request, for the benchmarks that sync: the answers they ask for are made before the clock
// starts, so the figures are the app's.
#pragma once

#include "demo_catalogue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

// The longest gap between ticks of a 1 ms timer on the UI loop while it runs: how long the loop
// was held at most.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
    }
    void start()
    {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

class BenchProvider : public QTcpServer {
public:
    explicit BenchProvider(const DemoCatalogue& catalogue) : catalogue_(catalogue) {}

    // Answers every list and the account check in advance, as `port` will be asked for them.
    void prepare(quint16 port)
    {
        for (const char* action : {"", "get_live_categories", "get_vod_categories", "get_series_categories",
                                   "get_live_streams", "get_vod_streams", "get_series"})
            prepareOne(QStringLiteral("/player_api.php"), action, port);
    }

    // The same catalogue as one M3U playlist, "/get.php?username=demo&password=demo".
    void prepareM3u(quint16 port) { prepareOne(QStringLiteral("/get.php"), "", port); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QList<QByteArray> line = socket->readLine().split(' ');
            const QUrl url(QString::fromLatin1(line.value(1)));
            const QUrlQuery query(url);
            const auto found = prepared_.constFind(keyOf(url.path(), query));
            const auto a =
                found != prepared_.constEnd() ? std::optional(*found) : answerOf(url.path(), query, serverPort());
            const QByteArray body = a ? a->body : QByteArray();
            // Apart, so the body is handed over as it is rather than copied behind the head.
            socket->write("HTTP/1.0 " + QByteArray::number(a ? a->status : 404) +
                          " OK\r\nContent-Type: " + (a ? a->contentType : QByteArray("text/plain")) +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void prepareOne(const QString& path, const char* action, quint16 port)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("username"), QStringLiteral("demo"));
        query.addQueryItem(QStringLiteral("password"), QStringLiteral("demo"));
        if (*action)
            query.addQueryItem(QStringLiteral("action"), QLatin1String(action));
        if (auto a = answerOf(path, query, port))
            prepared_.insert(keyOf(path, query), *a);
    }

    std::optional<DemoCatalogue::Answer> answerOf(const QString& path, const QUrlQuery& query, quint16 port) const
    {
        return catalogue_.answer(path, query, QStringLiteral("demo"), QStringLiteral("demo"),
                                 QStringLiteral("127.0.0.1"), port, 0);
    }

    static QString keyOf(const QString& path, const QUrlQuery& query)
    {
        const auto item = [&](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
        return path + QLatin1Char('\n') + item("username") + QLatin1Char('\n') + item("password") + QLatin1Char('\n') +
               item("action") + QLatin1Char('\n') + item("category_id") + QLatin1Char('\n') + item("series_id") +
               QLatin1Char('\n') + item("stream_id") + QLatin1Char('\n') + item("limit");
    }

    const DemoCatalogue& catalogue_;
    QHash<QString, DemoCatalogue::Answer> prepared_;
};
