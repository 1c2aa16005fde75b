// provider_bench: fetches and parses the large demo catalogue from a loopback server through the
// catalogue service, then parses the same bytes with simdjson and with QJsonDocument into the same
// records, and prints times, items per second, the ratio and peak memory.
#include "base/app_paths.h"
#include "demo_catalogue.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Answers every GET with the section its action names; one request per connection.
void serve(QTcpServer& server, const QHash<QString, QByteArray>& bodies)
{
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &bodies] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &bodies] {
                const QByteArray head = s->peek(s->bytesAvailable());
                if (!head.contains("\r\n\r\n"))
                    return;
                s->readAll();
                const QString target = QString::fromLatin1(head.split(' ').value(1));
                const QString action = QUrlQuery(QUrl(target).query()).queryItemValue(QStringLiteral("action"));
                const QByteArray body = bodies.value(action, "[]");
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n");
                s->write(body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

template <class T>
qsizetype readAll(const XtreamListParser::Parsed& parsed)
{
    return XtreamListParser::readRecords<T>(parsed.list, [](const Json& j) { return T::fromJson(j); }).size();
}

template <class T>
void compare(const char* section, const QByteArray& body)
{
    QElapsedTimer t;
    t.start();
    const qsizetype ours = readAll<T>(XtreamListParser::parseList(body));
    const double oursMs = double(t.nsecsElapsed()) / 1e6;
    const double oursPeak = peakMb();
    t.restart();
    const qsizetype ref = readAll<T>(XtreamListParser::parseListReference(body));
    const double refMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("%-6s parse  body=%.1f MB items=%lld  simdjson=%.0f ms (%.0f items/s, peak %.0f MB)  "
                "QJsonDocument=%.0f ms (%.0f items/s)  ratio=%.2f%s\n",
                section, double(body.size()) / 1e6, static_cast<long long>(ours), oursMs, double(ours) / oursMs * 1000,
                oursPeak, refMs, double(ref) / refMs * 1000, refMs / oursMs, ours == ref ? "" : "  MISMATCH");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    AppPaths::setRoot(home.path()); // the disk cache of this run stays out of the user's folders

    const DemoCatalogue catalogue(DemoSize::large());
    QHash<QString, QByteArray> bodies{{QStringLiteral("get_live_streams"), catalogue.liveStreams()},
                                      {QStringLiteral("get_vod_streams"), catalogue.vodStreams()},
                                      {QStringLiteral("get_series"), catalogue.seriesList()}};
    QTcpServer server;
    serve(server, bodies);
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    std::printf("peak before fetching: %.0f MB\n", peakMb());

    auto service = makeService<XtreamService>(
        XtreamConfig{QStringLiteral("bench"), QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()),
                     QStringLiteral("demo"), QStringLiteral("demo")});
    QElapsedTimer t;
    auto fetch = [&](const char* section, auto task, const QByteArray& body) {
        t.restart();
        const qsizetype n = QCoro::waitFor(std::move(task)).size();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        std::printf("%-6s fetch+parse  body=%.1f MB items=%lld  %.0f ms (%.0f items/s)  peak %.0f MB\n", section,
                    double(body.size()) / 1e6, static_cast<long long>(n), ms, double(n) / ms * 1000, peakMb());
    };
    fetch("live", service->getLiveStreams(std::nullopt, true), bodies[QStringLiteral("get_live_streams")]);
    fetch("movies", service->getVodStreams(std::nullopt, true), bodies[QStringLiteral("get_vod_streams")]);
    fetch("series", service->getSeries(std::nullopt, true), bodies[QStringLiteral("get_series")]);

    compare<LiveStream>("live", bodies[QStringLiteral("get_live_streams")]);
    compare<VodStream>("movies", bodies[QStringLiteral("get_vod_streams")]);
    compare<SeriesInfo>("series", bodies[QStringLiteral("get_series")]);
    std::printf("peak memory: %.0f MB\n", peakMb());
    return 0;
}
