// Home shell sync benchmark: the longest stall of the UI event loop while a large account
// (30,000 channels, 120,000 movies, 20,000 series) syncs into the database, beside the sync's wall
// time. The provider answers from a thread of its own, so its work is not counted as ours.
// Prints figures only; the last line is "sync_ms=T stall_ms_max=S goal_ms=100 ratio=S/100".
#include "base/app_paths.h"
#include "demo_catalogue.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kGoalMs = 100;

// The demo catalogue's Xtream answers over plain HTTP/1.0, one connection per request. The
// answers the sync asks for are made before the clock starts, so the figures are the app's.
class Provider : public QTcpServer {
public:
    explicit Provider(const DemoCatalogue& catalogue) : catalogue_(catalogue) {}

    // Answers every list and the account check in advance, as `port` will be asked for them.
    void prepare(quint16 port)
    {
        for (const char* action : {"", "get_live_categories", "get_vod_categories", "get_series_categories",
                                   "get_live_streams", "get_vod_streams", "get_series"}) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("username"), QStringLiteral("demo"));
            query.addQueryItem(QStringLiteral("password"), QStringLiteral("demo"));
            if (*action)
                query.addQueryItem(QStringLiteral("action"), QLatin1String(action));
            if (auto a = answerOf(QStringLiteral("/player_api.php"), query, port))
                prepared_.insert(keyOf(QStringLiteral("/player_api.php"), query), *a);
        }
    }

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
            const auto a = found != prepared_.constEnd() ? std::optional(*found) : answerOf(url.path(), query, serverPort());
            const QByteArray body = a ? a->body : QByteArray();
            // Apart, so the body is handed over as it is rather than copied behind the head.
            socket->write("HTTP/1.0 " + QByteArray::number(a ? a->status : 404) + " OK\r\nContent-Type: " +
                          (a ? a->contentType : QByteArray("text/plain")) + "\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    std::optional<DemoCatalogue::Answer> answerOf(const QString& path, const QUrlQuery& query, quint16 port) const
    {
        return catalogue_.answer(path, query, QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("127.0.0.1"),
                                 port, 0);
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

QCoro::Task<> run(quint16 port, qint64* wallMs)
{
    XtreamConfig config;
    config.name = QStringLiteral("Bench");
    config.server = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    config.username = QStringLiteral("demo");
    config.password = QStringLiteral("demo");
    auto service = makeService<XtreamService>(config, std::chrono::milliseconds(600000));
    CatalogueSync sync(service, QStringLiteral("Bench"));
    QElapsedTimer wall;
    wall.start();
    auto loading = sync._loadAll();
    co_await std::move(loading);
    *wallMs = wall.elapsed();
    auto counting = DbService::getAllMovies();
    const QList<VodStream> movies = co_await std::move(counting);
    std::printf("movies stored: %lld\n", static_cast<long long>(movies.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    AppPaths::setRoot(home.path());

    QThread serverThread;
    const DemoCatalogue catalogue(DemoSize{30000, 120000, 20000});
    auto* server = new Provider(catalogue);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const quint16 port = server->serverPort();
    server->prepare(port);
    server->moveToThread(&serverThread);
    serverThread.start();

    // The stall meter: a 1 ms timer on the UI loop; the longest gap between its ticks.
    qint64 longest = 0;
    QElapsedTimer since;
    since.start();
    QTimer meter;
    meter.setInterval(1);
    QObject::connect(&meter, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    meter.start();

    qint64 wallMs = 0;
    bool done = false;
    auto task = [&]() -> QCoro::Task<> {
        auto running = run(port, &wallMs);
        co_await std::move(running);
        done = true;
        QCoreApplication::quit();
    };
    auto started = task();
    if (!done)
        app.exec();
    meter.stop();

    QMetaObject::invokeMethod(server, [server] { server->deleteLater(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    std::printf("sync_ms=%lld stall_ms_max=%lld goal_ms=%lld ratio=%.2f\n", static_cast<long long>(wallMs),
                static_cast<long long>(longest), static_cast<long long>(kGoalMs), double(longest) / double(kGoalMs));
    return 0;
}
