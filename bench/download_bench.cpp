// download_bench: throughput of one large file over loopback from a local nginx, our transfer
// engine against its floor in the same run: the same file fetched as two equal ranges at once (the
// app's part count for a lone download) by two threads over plain sockets, each written at its
// offset into a file sized up front, as the app writes its parts. curl's single stream is shown
// beside. Ours and the floor alternately, five rounds by default; the last line is "ratio=X
// floor=bare_ranges_2 ours_mib_s=O floor_mib_s=F floor_ratio=R", X our time over curl's, R ours
// over the floor's, then "floor beaten" when ours is more than 5 % under the floor.
//   download_bench [--size-mb N] [--runs N]
#include "services/downloads/download_service.h"

#include "base/app_paths.h"
#include "base/pref_keys.h"
#include "base/preferences.h"

#include "nginx_server.h"

#include "bench_rounds.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Repeats one 4 MiB block and cuts the last copy to what is left, so a 6 MiB file holds one whole
// block and half of another. Memory use does not grow with the file.
bool writeSource(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(4 * 1048576, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < block.size(); ++i) {
        // The unsigned arithmetic wraps at 2^32, which is defined. The top byte is taken because
        // the low byte of such a generator repeats every 256 steps.
        x = x * 1664525u + 1013904223u;
        block[i] = char(x >> 24);
    }
    block[0] = char(0x1a);
    for (qint64 left = size; left > 0; left -= block.size())
        if (f.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

// Wall time of a whole curl process, its start-up included, or -1 when it cannot be started,
// crashes or exits with a nonzero code.
double curlSeconds(const QUrl& url, const QString& out)
{
    QElapsedTimer t;
    t.start();
    const int rc =
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out, url.toString()});
    return rc == 0 ? double(t.elapsed()) / 1000.0 : -1.0;
}

// Runs one download through the service and returns its seconds, or -1 on failure. Needs the
// application object to exist, since it pumps the event loop itself while it waits.
double oursSeconds(const QUrl& url)
{
    QElapsedTimer t;
    t.start();
    bool done = false;
    bool failed = false;
    // Context object of the connection below: its destruction on return disconnects the lambda,
    // which holds references to this call's locals.
    QObject guard;
    const QString id = DownloadService::idFromUrl(url.toString());
    QObject::connect(DownloadService::progressStream(), &DownloadProgressStream::published, &guard,
                     [&](const DownloadProgress& e) {
                         if (e.id != id)
                             return;
                         // Both flags latch, so a later event for the same download cannot clear
                         // an end already seen.
                         done = done || e.done;
                         failed = failed || e.failed;
                     });
    // Started only after the connection is made, so that an early end cannot be missed; the first
    // wait below has no other way out.
    auto task =
        DownloadService::startDownload(QString(), QStringLiteral("bench"), QStringLiteral("movie"), url.toString());
    while (!done && !failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Taken before the waits below, so winding down and deleting are not charged to the transfer.
    const double s = double(t.elapsed()) / 1000.0;
    while (DownloadService::activeCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Every round fetches the same URL, so the finished download is removed for the next one to
    // start without it.
    auto removing = DownloadService::deleteAll();
    while (!removing.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return failed ? -1.0 : s;
}

// Bytes [first, last] of `path` on the loopback `port` into `fd` at their offset; false on any
// fault or a short answer.
bool bareRange(quint16 port, const QByteArray& path, qint64 first, qint64 last, int fd)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || ::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (sock >= 0)
            ::close(sock);
        return false;
    }
    const QByteArray request = "GET " + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + QByteArray::number(first) + '-' +
                               QByteArray::number(last) + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    std::vector<char> buf(1 << 20);
    // File offset of the next body byte; header bytes never count towards it.
    qint64 at = first;
    bool inBody = false, ok = ::send(sock, request.constData(), size_t(request.size()), 0) == request.size();
    QByteArray head;
    while (ok && at <= last) {
        const ssize_t n = ::recv(sock, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        const char* data = buf.data();
        size_t len = size_t(n);
        if (!inBody) {
            // The header may arrive in several pieces, so it is gathered until its blank line
            // shows up.
            head.append(data, qsizetype(len));
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            // A 200 answer would carry the whole file from byte 0, and the second part would then
            // write those bytes at the wrong offset.
            if (!head.startsWith("HTTP/1.1 206"))
                break;
            inBody = true;
            data = head.constData() + end + 4;
            // Body bytes that came along with the end of the header are written out of `head`:
            // with 1000 bytes received and the blank line found at 296, the body starts at 300 and
            // 700 bytes of it are here.
            len = size_t(head.size() - end - 4);
        }
        // pwrite takes its own offset, so both threads can share one descriptor without moving a
        // common file position. A read that ends exactly with the header leaves len at 0 and
        // nothing to write.
        ok = len == 0 || ::pwrite(fd, data, len, at) == ssize_t(len);
        at += qint64(len);
    }
    ::close(sock);
    // Equality refuses an answer cut short as well as one longer than the range.
    return ok && at == last + 1;
}

// The floor: two equal ranges at once into a file of the whole size; seconds, or -1.
double bareSeconds(quint16 port, const QByteArray& path, qint64 size, const QString& out)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1.0;
    }
    constexpr int kParts = 2;
    std::atomic<int> failed{0};
    std::vector<std::thread> parts;
    // Rounded down; the last part runs to size - 1 and so takes the remainder: 5 bytes would give
    // [0, 1] and [2, 4].
    const qint64 share = size / kParts;
    // Each thread gets its own copy of i, which the loop goes on changing, and refers to the other
    // locals. Those and fd must outlive the threads, hence the joins before the close.
    for (int i = 0; i < kParts; ++i)
        parts.emplace_back([&, i] {
            if (!bareRange(port, path, i * share, i == kParts - 1 ? size - 1 : (i + 1) * share - 1, fd))
                ++failed;
        });
    for (std::thread& p : parts)
        p.join();
    ::close(fd);
    const double s = double(t.elapsed()) / 1000.0;
    QFile::remove(out);
    return failed ? -1.0 : s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption(
        {QStringLiteral("size-mb"), QStringLiteral("file size in MiB"), QStringLiteral("n"), QStringLiteral("1024")});
    args.addOption(
        {QStringLiteral("runs"), QStringLiteral("rounds of each"), QStringLiteral("n"), QStringLiteral("5")});
    args.process(app);
    if (!NginxServer::available()) {
        std::fprintf(stderr, "nginx is not installed (scripts/setup installs nginx-light)\n");
        return 1;
    }
    // Declared before the server object and so destroyed after it; the served file lies inside
    // this directory.
    QTemporaryDir home;
    AppPaths::setRoot(home.path());
    QDir().mkpath(home.filePath(QStringLiteral("support")));
    Preferences::setFilePath(home.filePath(QStringLiteral("support/preferences.json")));
    Preferences::setDouble(pref::kDownloadStorageLimit, 1000.0);
    ProbeTarget probe;

    const qint64 size = args.value(QStringLiteral("size-mb")).toLongLong() * 1048576;
    const QString www = home.filePath(QStringLiteral("www"));
    QDir().mkpath(www + QStringLiteral("/movie/u/p"));
    if (!writeSource(www + QStringLiteral("/movie/u/p/1.mkv"), size)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    NginxServer nginx(www);
    if (!nginx.isRunning()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    const QUrl url = nginx.url(QStringLiteral("/movie/u/p/1.mkv"));
    // Text that is not a number reads as 0, so it gives one round, as zero and negative values do.
    const int runs = qMax(1, args.value(QStringLiteral("runs")).toInt());
    std::vector<double> curl;
    const bench_rounds::Medians m =
        bench_rounds::alternate([&] { return oursSeconds(url); },
                                [&] {
                                    // curl runs in the floor's turn but outside its time, since
                                    // bareSeconds starts its own timer. Each turn adds one entry,
                                    // and the print below looks them up by round.
                                    curl.push_back(curlSeconds(url, home.filePath(QStringLiteral("curl.out"))));
                                    QFile::remove(home.filePath(QStringLiteral("curl.out")));
                                    return bareSeconds(quint16(url.port()), url.path().toLatin1(), size,
                                                       home.filePath(QStringLiteral("bare.out")));
                                },
                                runs);
    for (int i = 0; i < runs; ++i)
        std::printf("run %d: ours %.2fs  floor (bare, 2 ranges) %.2fs  curl %.2fs\n", i + 1, m.ours[size_t(i)],
                    m.floor[size_t(i)], curl[size_t(i)]);
    const double mb = double(size) / 1048576.0;
    const double c = bench_rounds::median(curl), o = m.oursMedian(), f = m.floorMedian();
    // Rates divide the size by the median time: 1024 MiB in 0.8 s is 1280 MiB/s. The ratio on the
    // last line divides times instead, so 1.0 s of ours against 0.8 s of curl gives 1.25, and
    // above 1 means ours is slower.
    std::printf("size=%.0fMiB curl=%.0fMiB/s ours=%.0fMiB/s floor=%.0fMiB/s\n", mb, mb / c, mb / o, mb / f);
    std::printf("ratio=%.2f floor=bare_ranges_2 ours_mib_s=%.0f floor_mib_s=%.0f floor_ratio=%.2f%s\n", o / c, mb / o,
                mb / f, m.ratio(), m.verdict());
    return 0;
}
