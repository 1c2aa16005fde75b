// Home shell sync benchmark: the longest stall of the UI event loop while a large account
// (30,000 channels, 120,000 movies, 20,000 series) syncs into the database, beside the sync's wall
// time. The provider answers from a thread of its own, so its work is not counted as ours. The
// limit is the machine's jitter: the same loop's longest stall over as long again with no sync, in
// the same process right after it. Prints figures only; the last line is "sync_ms=T
// stall_ms_max=S jitter_ms_max=J stall_over_jitter_ms=S-J ratio=S/J".
#include "base/app_paths.h"
#include "bench_provider.h"
#include "demo_catalogue.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kGoalOverJitterMs = 40;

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
    co_await sync.loadAll();
    *wallMs = wall.elapsed();
    const QList<VodStream> movies = co_await DbService::getAllMovies();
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
    auto* server = new BenchProvider(catalogue);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const quint16 port = server->serverPort();
    server->prepare(port);
    server->moveToThread(&serverThread);
    serverThread.start();

    StallMeter meter;
    meter.start();

    qint64 wallMs = 0;
    bool done = false;
    auto task = [&]() -> QCoro::Task<> {
        co_await run(port, &wallMs);
        done = true;
        QCoreApplication::quit();
    };
    auto started = task();
    if (!done)
        app.exec();
    meter.stop();
    const qint64 longest = meter.longestMs();

    // The same loop, idle but for the meter, over the same span.
    meter.start();
    QTimer::singleShot(std::max<qint64>(wallMs, 1), &app, &QCoreApplication::quit);
    app.exec();
    meter.stop();
    const qint64 jitter = meter.longestMs();

    QMetaObject::invokeMethod(
        server, [server] { server->deleteLater(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    std::printf("goal: stall_over_jitter_ms <= %lld\n", static_cast<long long>(kGoalOverJitterMs));
    std::printf("sync_ms=%lld stall_ms_max=%lld jitter_ms_max=%lld stall_over_jitter_ms=%lld ratio=%.2f\n",
                static_cast<long long>(wallMs), static_cast<long long>(longest), static_cast<long long>(jitter),
                static_cast<long long>(longest - jitter), double(longest) / double(std::max<qint64>(jitter, 1)));
    return 0;
}
