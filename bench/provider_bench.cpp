// provider_bench: fetches and parses the large demo catalogue from a loopback server through the
// catalogue service, then reads the same bytes into the same records with simdjson's on-demand reader
// and with QJsonDocument (through the tree the records were read from before), and prints times,
// items per second, the ratios and the peak memory of a read over the body's size. Last line:
// "live_ratio=A movies_ratio=B series_ratio=C ratio_min=M goal_ratio=10 peak_over_body_max=P goal_peak=2".
#include "base/app_paths.h"
#include "demo_catalogue.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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
qsizetype readReference(const QByteArray& body)
{
    const XtreamListParser::Parsed parsed = XtreamListParser::parseListReference(body);
    return XtreamListParser::readRecords<T>(parsed.list, [](const Json& j) { return T::fromJson(j); }).size();
}

// Kilobytes of the process's resident set now, or at its peak ("VmRSS", "VmHWM").
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The peak is measured from here on (Linux resets it on "5" written to clear_refs).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Figures {
    double ratio = 0;
    double peakOverBody = 0;
};

// Ours and the reference on the same bytes, alternating, `runs` times each; medians.
template <class T>
Figures compare(const char* section, const QByteArray& body, int runs)
{
    std::vector<double> ours, ref, peaks;
    qsizetype oursN = 0, refN = 0;
    for (int r = 0; r < runs; ++r) {
        const qint64 baseKb = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        {
            const auto read = XtreamListParser::readList<T>(body);
            oursN = read.records.size();
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            peaks.push_back(double(statusKb("VmHWM:") - baseKb) * 1024.0 / double(body.size()));
        }
        t.restart();
        refN = readReference<T>(body);
        ref.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double oursMs = median(ours), refMs = median(ref);
    Figures f{refMs / oursMs, median(peaks)};
    std::printf("%-6s parse  body=%.1f MB items=%lld  simdjson=%.1f ms (%.0f items/s, peak %.2fx body)  "
                "QJsonDocument=%.0f ms (%.0f items/s)  ratio=%.1f%s\n",
                section, double(body.size()) / 1e6, static_cast<long long>(oursN), oursMs,
                double(oursN) / oursMs * 1000, f.peakOverBody, refMs, double(refN) / refMs * 1000, f.ratio,
                oursN == refN ? "" : "  MISMATCH");
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    AppPaths::setRoot(home.path()); // the disk cache of this run stays out of the user's folders

    const DemoCatalogue catalogue(DemoSize{50000, 150000, 20000}); // the size its earlier figures were taken at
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

    for (QByteArray& body : bodies)
        XtreamListParser::pad(body); // as the service does before it shares the body
    const int runs = 5;
    const Figures live = compare<LiveStream>("live", bodies[QStringLiteral("get_live_streams")], runs);
    const Figures movies = compare<VodStream>("movies", bodies[QStringLiteral("get_vod_streams")], runs);
    const Figures series = compare<SeriesInfo>("series", bodies[QStringLiteral("get_series")], runs);
    std::printf("peak memory: %.0f MB\n", peakMb());
    std::printf("live_ratio=%.1f movies_ratio=%.1f series_ratio=%.1f ratio_min=%.1f goal_ratio=10 "
                "peak_over_body_max=%.2f goal_peak=2\n",
                live.ratio, movies.ratio, series.ratio, std::min({live.ratio, movies.ratio, series.ratio}),
                std::max({live.peakOverBody, movies.peakOverBody, series.peakOverBody}));
    return 0;
}
