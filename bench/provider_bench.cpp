// provider_bench: fetches and parses the large demo catalogue from a loopback server through the
// catalogue service, then reads the same bytes into the same records with simdjson's on-demand reader
// and with QJsonDocument (through the tree the records were read from before), and prints times,
// items per second, the ratios and the peak memory of a read over the body's size. The floor of the
// fetch is a bare GET of each list over a plain socket from the same server, padded and read by
// the same simdjson reader into the same records: ours (the service, refreshing) and the floor
// alternately, five rounds, each round all three lists. Last line: "live_ratio=A movies_ratio=B
// series_ratio=C ratio_min=M goal_ratio=10 peak_over_body_max=P goal_peak=2 fetch_ms=T
// floor=bare_get_simdjson floor_ms=F floor_ratio=T/F", then "floor beaten" when ours is more than
// 5 % under the floor.
#include "base/app_paths.h"
#include "bench_provider.h"
#include "bench_rounds.h"
#include "demo_catalogue.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The whole answer to one GET over HTTP/1.0, its head cut off; empty on failure.
QByteArray bareGet(quint16 port, const QByteArray& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray out;
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    const QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
        ::close(fd);
        return out;
    }
    qsizetype headEnd = -1;
    for (;;) {
        if (out.capacity() - out.size() < 1 << 16)
            out.reserve(std::max<qsizetype>(out.capacity() * 2, 1 << 20));
        const qsizetype at = out.size();
        out.resize(out.capacity());
        const ssize_t n = ::recv(fd, out.data() + at, size_t(out.size() - at), 0);
        out.resize(at + std::max<ssize_t>(n, 0));
        if (n <= 0)
            break;
        if (headEnd < 0 && (headEnd = out.indexOf("\r\n\r\n")) >= 0) {
            const qsizetype length = out.indexOf("Content-Length: ");
            if (length >= 0 && length < headEnd) // the body's whole size at once
                out.reserve(headEnd + 4 + out.mid(length + 16, 20).split('\r').value(0).toLongLong() + 64);
        }
    }
    ::close(fd);
    return headEnd < 0 ? QByteArray() : out.mid(headEnd + 4);
}

template <class T>
qsizetype bareFetch(quint16 port, const char* action)
{
    QByteArray body = bareGet(port, QByteArray("/player_api.php?username=demo&password=demo&action=") + action);
    XtreamListParser::pad(body);
    return XtreamListParser::readList<T>(std::move(body)).records.size();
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
    // The reads first, while the heap holds no freed lists that would hide their peaks.
    for (QByteArray& body : bodies)
        XtreamListParser::pad(body); // as the service does before it shares the body
    const int runs = 5;
    const Figures live = compare<LiveStream>("live", bodies[QStringLiteral("get_live_streams")], runs);
    const Figures movies = compare<VodStream>("movies", bodies[QStringLiteral("get_vod_streams")], runs);
    const Figures series = compare<SeriesInfo>("series", bodies[QStringLiteral("get_series")], runs);
    QThread serverThread;
    auto* server = new BenchProvider(catalogue);
    if (!server->listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = server->serverPort();
    server->prepare(port);
    server->moveToThread(&serverThread);
    serverThread.start();
    std::printf("peak before fetching: %.0f MB\n", peakMb()); // the catalogue and the reads

    auto service = makeService<XtreamService>(XtreamConfig{QStringLiteral("bench"),
                                                           QStringLiteral("http://127.0.0.1:%1").arg(port),
                                                           QStringLiteral("demo"), QStringLiteral("demo")});
    qsizetype oursItems = 0, floorItems = 0;
    const auto timed = [](auto work) {
        QElapsedTimer t;
        t.start();
        work();
        return double(t.nsecsElapsed()) / 1e6;
    };
    const bench_rounds::Medians fetches = bench_rounds::alternate(
        [&] {
            return timed([&] {
                oursItems = QCoro::waitFor(service->getLiveStreams(std::nullopt, true)).size() +
                            QCoro::waitFor(service->getVodStreams(std::nullopt, true)).size() +
                            QCoro::waitFor(service->getSeries(std::nullopt, true)).size();
            });
        },
        [&] {
            return timed([&] {
                floorItems = bareFetch<LiveStream>(port, "get_live_streams") +
                             bareFetch<VodStream>(port, "get_vod_streams") + bareFetch<SeriesInfo>(port, "get_series");
            });
        });
    for (int r = 0; r < bench_rounds::kRounds; ++r)
        std::printf("round %d: fetch+parse of the three lists: ours %.0f ms (%lld items)  floor (bare GET + "
                    "simdjson) %.0f ms (%lld items)\n",
                    r + 1, fetches.ours[size_t(r)], static_cast<long long>(oursItems), fetches.floor[size_t(r)],
                    static_cast<long long>(floorItems));
    std::printf("peak after fetching: %.0f MB\n", peakMb());
    QMetaObject::invokeMethod(
        server, [server] { server->deleteLater(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("peak memory: %.0f MB\n", peakMb());
    std::printf("live_ratio=%.1f movies_ratio=%.1f series_ratio=%.1f ratio_min=%.1f goal_ratio=10 "
                "peak_over_body_max=%.2f goal_peak=2 fetch_ms=%.0f floor=bare_get_simdjson floor_ms=%.0f "
                "floor_ratio=%.2f%s\n",
                live.ratio, movies.ratio, series.ratio, std::min({live.ratio, movies.ratio, series.ratio}),
                std::max({live.peakOverBody, movies.peakOverBody, series.peakOverBody}), fetches.oursMedian(),
                fetches.floorMedian(), fetches.ratio(), fetches.verdict());
    return 0;
}
