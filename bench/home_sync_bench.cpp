// Home shell sync benchmark: the longest stall of the UI event loop while a large account
// (30,000 channels, 120,000 movies, 20,000 series) syncs into the database, beside the sync's wall
// time. The provider answers from a thread of its own, so its work is not counted as ours. The
// stall's limit is the machine's jitter: the same loop's longest stall over as long again with no
// sync, in the same process right after it. The sync's floor is the rows it stored written again by
// the fastest bare SQLite plan (bare_sqlite.h), with the app's settings. Five rounds, ours and the
// floor alternately: the first sync fills the empty database, the others are the refresh button's.
// Prints figures only; the last line is "sync_ms=T stall_ms_max=S jitter_ms_max=J
// stall_over_jitter_ms=S-J ratio=S/J floor=bare_P floor_ms=F floor_ratio=T/F", T our median, S the
// worst round's, then "floor beaten" when ours is more than 5 % under the floor.
#include "bare_sqlite.h"
#include "base/app_paths.h"
#include "bench_provider.h"
#include "bench_rounds.h"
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

    XtreamConfig config;
    config.name = QStringLiteral("Bench");
    config.server = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    config.username = QStringLiteral("demo");
    config.password = QStringLiteral("demo");
    auto service = makeService<XtreamService>(config, std::chrono::milliseconds(600000));
    CatalogueSync sync(service, QStringLiteral("Bench"));

    StallMeter meter;
    qint64 longest = 0;
    bool synced = false;
    QTemporaryDir bareDir;
    bare_sqlite::Plans bare(bareDir.path());
    std::vector<bare_sqlite::Rows> stored;
    std::vector<bare_sqlite::Times> floors;
    const bench_rounds::Medians rounds = bench_rounds::alternate(
        [&] {
            meter.start();
            QElapsedTimer wall;
            wall.start();
            QCoro::waitFor(synced ? sync.refreshCatalog() : sync.loadAll());
            QCoro::waitFor(DbService::searchMovies(QStringLiteral("x"))); // waits for the search copies
            const double ms = double(wall.nsecsElapsed()) / 1e6;
            meter.stop();
            synced = true;
            longest = std::max(longest, meter.longestMs());
            return ms;
        },
        [&] {
            if (stored.empty()) { // what the first sync stored, as it wrote it
                SQLite::Database ours((AppPaths::supportDir() + QStringLiteral("/iptv.db")).toStdString(),
                                      SQLite::OPEN_READONLY);
                for (const char* table : {"live", "movies", "series"})
                    stored.push_back(bare_sqlite::readTable(ours, table));
            }
            floors.push_back(bare.run(stored));
            return floors.back().floorMs();
        });
    for (size_t r = 0; r < floors.size(); ++r)
        std::printf("round %zu (%s): ours %.0f ms; bare SQLite indexed %.0f ms, batched %.0f ms, rebuilt %.0f ms\n",
                    r + 1, r ? "refresh" : "empty database", rounds.ours[r], floors[r].ms[0], floors[r].ms[1],
                    floors[r].ms[2]);
    std::printf("movies stored: %lld\n", static_cast<long long>(QCoro::waitFor(DbService::getAllMovies()).size()));
    const bare_sqlite::Times floor = bare_sqlite::medians(floors);
    const double syncMs = rounds.oursMedian(), floorRatio = syncMs / floor.floorMs();
    const auto wallMs = qint64(syncMs);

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
    std::printf("sync_ms=%lld stall_ms_max=%lld jitter_ms_max=%lld stall_over_jitter_ms=%lld ratio=%.2f "
                "floor=bare_%s floor_ms=%.0f floor_ratio=%.2f%s\n",
                static_cast<long long>(wallMs), static_cast<long long>(longest), static_cast<long long>(jitter),
                static_cast<long long>(longest - jitter), double(longest) / double(std::max<qint64>(jitter, 1)),
                floor.faster(), floor.floorMs(), floorRatio, floorRatio < bench_rounds::kBeaten ? " floor beaten" : "");
    return 0;
}
