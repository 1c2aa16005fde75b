// download_bench: throughput of one large file over loopback, our transfer engine beside curl in
// the same run, both fetching from the same nginx. The last line is "ratio=X", our time over
// curl's (below 1: we were faster).
//   download_bench [--size-mb N] [--runs N]
#include "services/downloads/download_service.h"

#include "base/app_paths.h"
#include "base/pref_keys.h"
#include "base/preferences.h"

#include "nginx_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

bool writeSource(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(4 * 1048576, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < block.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        block[i] = char(x >> 24);
    }
    block[0] = char(0x1a);
    for (qint64 left = size; left > 0; left -= block.size())
        if (f.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

double curlSeconds(const QUrl& url, const QString& out)
{
    QElapsedTimer t;
    t.start();
    const int rc =
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), out, url.toString()});
    return rc == 0 ? double(t.elapsed()) / 1000.0 : -1.0;
}

double oursSeconds(const QUrl& url)
{
    QElapsedTimer t;
    t.start();
    bool done = false;
    bool failed = false;
    QObject guard;
    const QString id = DownloadService::idFromUrl(url.toString());
    QObject::connect(DownloadService::progressStream(), &DownloadProgressStream::published, &guard,
                     [&](const DownloadProgress& e) {
                         if (e.id != id)
                             return;
                         done = done || e.done;
                         failed = failed || e.failed;
                     });
    auto task =
        DownloadService::startDownload(QString(), QStringLiteral("bench"), QStringLiteral("movie"), url.toString());
    while (!done && !failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double s = double(t.elapsed()) / 1000.0;
    while (DownloadService::activeCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    auto removing = DownloadService::deleteAll();
    while (!removing.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return failed ? -1.0 : s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption(
        {QStringLiteral("size-mb"), QStringLiteral("file size in MiB"), QStringLiteral("n"), QStringLiteral("1024")});
    args.addOption({QStringLiteral("runs"), QStringLiteral("runs of each"), QStringLiteral("n"), QStringLiteral("3")});
    args.process(app);
    if (!NginxServer::available()) {
        std::fprintf(stderr, "nginx is not installed (scripts/setup installs nginx-light)\n");
        return 1;
    }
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
    const int runs = qMax(1, args.value(QStringLiteral("runs")).toInt());
    std::vector<double> curl, ours;
    for (int i = 0; i < runs; ++i) {
        curl.push_back(curlSeconds(url, home.filePath(QStringLiteral("curl.out"))));
        QFile::remove(home.filePath(QStringLiteral("curl.out")));
        ours.push_back(oursSeconds(url));
        std::printf("run %d: curl %.2fs  ours %.2fs\n", i + 1, curl.back(), ours.back());
    }
    const double mb = double(size) / 1048576.0;
    const double c = median(curl), o = median(ours);
    std::printf("size=%.0fMiB curl=%.0fMiB/s ours=%.0fMiB/s\n", mb, mb / c, mb / o);
    std::printf("ratio=%.2f\n", o / c);
    return 0;
}
