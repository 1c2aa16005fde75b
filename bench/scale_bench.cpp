// A million titles: the demo provider's large account (300,000 channels, 500,000 movies, 200,000
// series), as an Xtream account and as the same million in one M3U playlist, taken through the
// app's own path. Each figure comes from a process of its own, so one's memory is not another's:
//   sync    login to a stored catalogue (the home shell's load into an empty database), the
//           longest stall of the UI loop meanwhile, peak and held memory, then the search screen's
//           search per keystroke over a fixed list of queries (all three kinds, no actor look-up);
//   rows    a fresh process over the stored catalogue (its files in the page cache) until the home
//           page's first catalogue row is drawn;
//   limit   the same run's floor: the stored rows written by the fastest bare SQLite plan
//           (bare_sqlite.h), or the list parse alone when that takes longer (the limit's reader for
//           M3U, m3u_limit.h; our list reader for Xtream).
// The sync and its floor run alternately, five rounds, each in an empty home; figures are medians.
// The provider answers from a thread of the parent process with answers made before any clock
// starts. Prints figures only; the last line is "entries=N sync_ms=S stall_ms_max=T
// search_ms_max=Q peak_mib=P first_rows_ms=F floor=NAME sync_over_floor=R", each figure the worse of
// the two kinds of playlist, Q the worst keystroke (the first after the screen opens included),
// followed by "floor beaten" when either kind's sync is more than 5 % under its floor.
#include "bare_sqlite.h"
#include "base/heap_trim.h"
#include "bench_home.h"
#include "bench_provider.h"
#include "demo_catalogue.h"
#include "find_item.h"
#include "m3u_limit.h"
#include "screens/search/search_screen.h"
#include "services/db/catalogue_sync.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/m3u_parser.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

constexpr double kGoalSyncMs = 8000, kGoalStallMs = 50, kGoalSearchMs = 16, kGoalPeakMib = 1500,
                 kGoalFirstRowsMs = 1000, kGoalOverFloor = 1.5;

// Typed as people type over a big French and Arabic catalogue: prefixes, words, misses, marks.
const QStringList kQueries{"th",    "the",  "the good",     "le",   "le voy", "le voyage", "in",      "info", "info 12",
                           "sport", "nuit", "la nuit lune", "dark", "dark 4", "matrx",     "qqqqq",   "ete",  "chateau",
                           "4k",    "fhd",  "multi",        "amp",  "rev",    "revenants", "الجزيرة", "باب"};

long peakRssMib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

long currentRssMib()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return long(fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024));
}

XtreamConfig accountOf(const QString& kind, const QString& server)
{
    XtreamConfig c;
    c.name = QStringLiteral("Million");
    if (kind == QLatin1String("m3u")) {
        c.server = server + QStringLiteral("/get.php?username=demo&password=demo");
        c.username = XtreamConfig::kM3uUser;
    } else {
        c.server = server;
        c.username = QStringLiteral("demo");
        c.password = QStringLiteral("demo");
    }
    return c;
}

// Runs `task` on the loop until it ends.
template <class T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The sync, then the search, in this process: "key=value" lines on stdout.
int syncMain(const QString& kind, const QString& server, const QString& root)
{
    BenchHome home(root);
    if (!home.loadNameRules())
        return 1;
    ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });
    const long before = currentRssMib();

    StallMeter meter;
    meter.start();
    QElapsedTimer wall;
    wall.start();
    auto service = makeService<XtreamService>(accountOf(kind, server), std::chrono::milliseconds(600000));
    auto sync = std::make_unique<CatalogueSync>(service, QStringLiteral("Million"));
    run(sync->loadAll());
    const qint64 syncMs = wall.elapsed();
    meter.stop();
    const long peakAfterSync = peakRssMib();
    settle(1000);
    const long held = currentRssMib();
    const qint64 stored = run(DbService::getMoviesCount(QStringLiteral("__all__")));

    SearchScreenState state;
    state.initState();
    while (!state.dbChecked())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    double first = 0;
    std::vector<double> later;
    timeKeystrokes(
        kQueries, 2, [&](const QString& text) { run(state.search(text)); }, first, later);
    // The slow ones by name, on stderr, to say what bounds the worst.
    for (const QString& text : kQueries) {
        QElapsedTimer t;
        t.start();
        run(state.search(text));
        if (const double ms = double(t.nsecsElapsed()) / 1e6; ms >= kGoalSearchMs)
            std::fprintf(stderr, "  search \"%s\": %.2f ms, %lld hits\n", qPrintable(text), ms,
                         static_cast<long long>(state.results().size()));
    }
    state.dispose();
    std::sort(later.begin(), later.end());
    // What bounds a miss: the database's token search of all three kinds, which a hitless query
    // makes three times (the whole text and two shortenings).
    QElapsedTimer missTimer;
    missTimer.start();
    constexpr int kMissRounds = 10;
    for (int i = 0; i < kMissRounds; ++i) {
        run(DbService::searchLive(QStringLiteral("qqqqq")));
        run(DbService::searchMovies(QStringLiteral("qqqqq")));
        run(DbService::searchSeries(QStringLiteral("qqqqq")));
    }
    const double missMs = double(missTimer.nsecsElapsed()) / 1e6 / kMissRounds;

    std::printf("rss_before_mib=%ld\nsync_ms=%lld\nstall_ms_max=%lld\npeak_sync_mib=%ld\nheld_mib=%ld\n"
                "movies_stored=%lld\nsearch_first_ms=%.2f\nsearch_median_ms=%.2f\nsearch_ms_max=%.2f\n"
                "peak_mib=%ld\nmiss_ms=%.2f\n",
                before, static_cast<long long>(syncMs), static_cast<long long>(meter.longestMs()), peakAfterSync, held,
                static_cast<long long>(stored), first, later[later.size() / 2], std::max(first, later.back()),
                peakRssMib(), missMs);
    // What the service's own copies of the lists hold: the same process once it is gone.
    sync.reset();
    service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // no exec() here runs deleteLater
    settle(1500); // its lists are freed on workers
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    settle(200);
    std::printf("without_service_mib=%ld\n", currentRssMib());
    std::fflush(stdout);
    return 0;
}

// A fresh process over the stored catalogue: milliseconds from its start to the home page's first
// catalogue row on screen.
int rowsMain(const QString& kind, const QString& server, const QString& root, const QElapsedTimer& sinceStart)
{
    BenchHome home(root);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    auto service = makeService<XtreamService>(accountOf(kind, server), std::chrono::milliseconds(600000));
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/Quendal/screens/home/HomeScreen.qml")));
    std::unique_ptr<QQuickItem> shell(qobject_cast<QQuickItem*>(
        c.createWithInitialProperties({{QStringLiteral("service"), QVariant::fromValue(service.get())},
                                       {QStringLiteral("playlistName"), QStringLiteral("Million")}})));
    if (!shell) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return 1;
    }
    shell->setParentItem(window.contentItem());
    shell->setSize(window.size());

    bool shown = false;
    qint64 drawnMs = -1;
    qint64 drawnAt = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (shown && drawnMs < 0) {
            drawnMs = sinceStart.elapsed();
            drawnAt = QDateTime::currentMSecsSinceEpoch();
        }
    });
    QElapsedTimer limit;
    limit.start();
    while (drawnMs < 0 && limit.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!shown)
            for (const char* row : {"liveRow", "moviesRow", "seriesRow"})
                shown = shown || findItem(shell.get(), QString::fromLatin1(row));
        if (shown)
            window.update();
    }
    std::printf("first_rows_in_main_ms=%lld\ndrawn_at_ms=%lld\n", static_cast<long long>(drawnMs),
                static_cast<long long>(drawnAt));
    std::fflush(stdout);
    shell.reset();
    return drawnMs < 0 ? 1 : 0;
}

// The floor: the stored rows by the faster of the two bare plans, and the list parse alone (the
// limit's own reader for M3U, our list reader for Xtream). A sync may overlap its parse with its
// writes, so the floor is the larger of the two, never their sum.
int limitMain(const QString& kind, const QString& server, const QString& root)
{
    AppPaths::setRoot(root);
    const QString db = AppPaths::supportDir() + QStringLiteral("/iptv.db");
    const QString bareDir = root + QStringLiteral("/bare");
    bare_sqlite::Times times;
    {
        std::vector<bare_sqlite::Rows> tables;
        SQLite::Database stored(db.toStdString(), SQLite::OPEN_READONLY);
        for (const char* t : {"live", "movies", "series"})
            tables.push_back(bare_sqlite::readTable(stored, t));
        QDir(bareDir).removeRecursively();
        QDir().mkpath(bareDir);
        bare_sqlite::Plans plans(bareDir);
        times = plans.run(tables);
    }
    QDir(bareDir).removeRecursively();

    DemoCatalogue catalogue(DemoSize::large()); // as the parent serves it
    catalogue.setImageBase(server);
    double parseMs = 0;
    qsizetype parsed = 0;
    auto timed = [&](auto&& parse) {
        QElapsedTimer t;
        t.start();
        parsed += parse();
        parseMs += double(t.nsecsElapsed()) / 1e6;
    };
    if (kind == QLatin1String("m3u")) {
        const QString path = root + QStringLiteral("/limit.m3u"); // just written, so in the page cache
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(catalogue.m3u(server, QStringLiteral("demo"), QStringLiteral("demo"))) < 0)
                return 1;
        }
        timed([&] {
            std::vector<m3u_limit::Entry> entries;
            return m3u_limit::read(path, entries).isEmpty() ? qsizetype(entries.size()) : qsizetype(0);
        });
        QFile::remove(path);
    } else {
        QByteArray live = catalogue.liveStreams(), movies = catalogue.vodStreams(), series = catalogue.seriesList();
        for (QByteArray* b : {&live, &movies, &series})
            XtreamListParser::pad(*b);
        timed([&] { return XtreamListParser::readList<LiveStream>(std::move(live)).records.size(); });
        timed([&] { return XtreamListParser::readList<VodStream>(std::move(movies)).records.size(); });
        timed([&] { return XtreamListParser::readList<SeriesInfo>(std::move(series)).records.size(); });
    }
    for (size_t p = 0; p < bare_sqlite::kPlans; ++p)
        std::printf("bare_%s_ms=%.0f\n", bare_sqlite::kPlanNames[p], times.ms[p]);
    std::printf("parse_ms=%.0f\nparsed=%lld\n", parseMs, static_cast<long long>(parsed));
    std::fflush(stdout);
    return 0;
}

using Figures = std::map<QString, double>;

// This program again in `mode`; its "key=value" lines, and how long it took from start to end.
Figures child(const QString& mode, const QString& kind, const QString& server, const QString& root,
              qint64* wallMs = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    const qint64 spawnedAt = QDateTime::currentMSecsSinceEpoch();
    p.start(QCoreApplication::applicationFilePath(), {mode, kind, server, root});
    p.waitForFinished(-1);
    if (wallMs)
        *wallMs = t.elapsed();
    Figures out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            out[QString::fromLatin1(line.left(eq))] = line.mid(eq + 1).toDouble();
    }
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s %s ended with %d\n", qPrintable(mode), qPrintable(kind), p.exitCode());
    // From the spawn, so the program's loading counts as a user's restart pays it.
    if (const auto drawn = out.find(QStringLiteral("drawn_at_ms")); drawn != out.end())
        out[QStringLiteral("first_rows_ms")] = drawn->second - double(spawnedAt);
    return out;
}

struct KindFigures {
    Figures sync, rows, limit;
    double overFloor = 0, floorMs = 0;
    std::string floorName;
};

constexpr int kRounds = 5;
constexpr double kBeaten = 0.95; // ours this far under the floor: the floor is wrong

// Per key, the median over rounds; for the figures whose goal is a worst case, the worst.
Figures combine(const std::vector<Figures>& rounds)
{
    static const QStringList worstKeys{QStringLiteral("stall_ms_max"), QStringLiteral("search_ms_max"),
                                       QStringLiteral("peak_mib"), QStringLiteral("peak_sync_mib")};
    std::map<QString, std::vector<double>> all;
    for (const Figures& f : rounds)
        for (const auto& [key, value] : f)
            all[key].push_back(value);
    Figures out;
    for (auto& [key, values] : all)
        out[key] =
            worstKeys.contains(key) ? *std::max_element(values.begin(), values.end()) : bare_sqlite::median(values);
    return out;
}

KindFigures measure(const QString& kind, const QString& server)
{
    KindFigures k;
    std::vector<Figures> syncs, limits;
    qint64 spawnToEnd = 0;
    // Ours and the floor alternately, each round in an empty home, so a busy machine weighs on both.
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir root;
        const bool last = round == kRounds - 1;
        root.setAutoRemove(!last || qEnvironmentVariableIsEmpty("SCALE_BENCH_KEEP")); // to look at the files
        syncs.push_back(child(QStringLiteral("--sync"), kind, server, root.path()));
        if (last) {
            // Twice: the first warms what a user's restart finds warm (the files and the program).
            child(QStringLiteral("--rows"), kind, server, root.path());
            k.rows = child(QStringLiteral("--rows"), kind, server, root.path(), &spawnToEnd);
        }
        limits.push_back(child(QStringLiteral("--limit"), kind, server, root.path()));
        const auto at = [](const Figures& m, const char* key) {
            return m.count(QLatin1String(key)) ? m.at(QLatin1String(key)) : -1.0;
        };
        std::printf("%s round %d: ours %.0f ms; bare indexed %.0f ms, batched %.0f ms, rebuilt %.0f ms; parse %.0f "
                    "ms\n",
                    qPrintable(kind), round + 1, at(syncs.back(), "sync_ms"), at(limits.back(), "bare_indexed_ms"),
                    at(limits.back(), "bare_batched_ms"), at(limits.back(), "bare_rebuilt_ms"),
                    at(limits.back(), "parse_ms"));
        if (!root.autoRemove())
            std::printf("%s: files kept in %s\n", qPrintable(kind), qPrintable(root.path()));
        std::fflush(stdout);
    }
    k.sync = combine(syncs);
    k.limit = combine(limits);
    const auto f = [&](const Figures& m, const char* key) {
        return m.count(QLatin1String(key)) ? m.at(QLatin1String(key)) : -1.0;
    };
    // The fastest plan by its median; a sync may overlap its parse with its writes, so the floor is
    // the larger of that plan and the parse, never their sum.
    bare_sqlite::Times plans;
    for (size_t p = 0; p < bare_sqlite::kPlans; ++p)
        plans.ms[p] = f(k.limit, (std::string("bare_") + bare_sqlite::kPlanNames[p] + "_ms").c_str());
    const double parse = f(k.limit, "parse_ms");
    k.floorMs = std::max(plans.floorMs(), parse);
    k.floorName = parse > plans.floorMs() ? std::string("parse") : std::string("bare_") + plans.faster();
    k.overFloor = k.floorMs > 0 ? f(k.sync, "sync_ms") / k.floorMs : 0;
    std::printf("%s (medians of %d rounds; stall, search and peak the worst): sync %.0f ms (movies stored %.0f), "
                "longest stall %.0f ms, peak %.0f MiB during sync, "
                "%.0f MiB at the end, held %.0f MiB after it (%.0f MiB before; %.0f MiB once the service with its "
                "copies of the lists is gone)\n",
                qPrintable(kind), kRounds, f(k.sync, "sync_ms"), f(k.sync, "movies_stored"), f(k.sync, "stall_ms_max"),
                f(k.sync, "peak_sync_mib"), f(k.sync, "peak_mib"), f(k.sync, "held_mib"), f(k.sync, "rss_before_mib"),
                f(k.sync, "without_service_mib"));
    std::printf("%s: search per keystroke: first %.2f ms, median %.2f ms, worst (the first included) %.2f ms; one "
                "database search of the three kinds that finds nothing: %.2f ms\n",
                qPrintable(kind), f(k.sync, "search_first_ms"), f(k.sync, "search_median_ms"),
                f(k.sync, "search_ms_max"), f(k.sync, "miss_ms"));
    std::printf(
        "%s: first row drawn %.0f ms after the spawn, %.0f ms after main() began (%lld ms from spawn to exit)\n",
        qPrintable(kind), f(k.rows, "first_rows_ms"), f(k.rows, "first_rows_in_main_ms"),
        static_cast<long long>(spawnToEnd));
    std::printf("%s: floor: bare SQLite indexed %.0f ms, batched %.0f ms, rebuilt %.0f ms; list parse %.0f ms (%.0f "
                "entries); floor = the larger of the fastest plan and the parse = %s %.0f ms; ours %.2fx\n",
                qPrintable(kind), plans.ms[0], plans.ms[1], plans.ms[2], parse, f(k.limit, "parsed"),
                k.floorName.c_str(), k.floorMs, k.overFloor);
    std::fflush(stdout);
    return k;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    heap_trim::fixTrimThreshold(); // as the app's start does: each child measures the app's allocator
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("--rows") && argc == 5) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_QUICK_BACKEND", "software");
        }
        QGuiApplication app(argc, argv);
        return rowsMain(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]), sinceStart);
    }
    QCoreApplication app(argc, argv);
    if ((mode == QLatin1String("--sync") || mode == QLatin1String("--limit")) && argc == 5) {
        const QString kind = QString::fromLocal8Bit(argv[2]), server = QString::fromLocal8Bit(argv[3]),
                      root = QString::fromLocal8Bit(argv[4]);
        return mode == QLatin1String("--sync") ? syncMain(kind, server, root) : limitMain(kind, server, root);
    }

    std::printf("preparing the million-entry account and playlist...\n");
    std::fflush(stdout);
    DemoCatalogue catalogue(DemoSize::large());
    QThread serverThread;
    auto* server = new BenchProvider(catalogue);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const quint16 port = server->serverPort();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    catalogue.setImageBase(base);
    server->prepare(port);
    server->prepareM3u(port);
    server->moveToThread(&serverThread);
    serverThread.start();

    const KindFigures xtream = measure(QStringLiteral("xtream"), base);
    const KindFigures m3u = measure(QStringLiteral("m3u"), base);

    QMetaObject::invokeMethod(
        server, [server] { server->deleteLater(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    const auto worst = [&](const Figures KindFigures::*part, const char* key) {
        const QString k = QLatin1String(key);
        const auto of = [&](const KindFigures& f) { return (f.*part).count(k) ? (f.*part).at(k) : -1.0; };
        return std::max(of(xtream), of(m3u));
    };
    const double s = worst(&KindFigures::sync, "sync_ms"), t = worst(&KindFigures::sync, "stall_ms_max"),
                 q = worst(&KindFigures::sync, "search_ms_max"), p = worst(&KindFigures::sync, "peak_mib"),
                 f = worst(&KindFigures::rows, "first_rows_ms");
    const double over = std::max(xtream.overFloor, m3u.overFloor);
    std::printf("goals: sync <= %.0f ms, stall < %.0f ms, search < %.0f ms, peak < %.0f MiB, first rows <= %.0f ms, "
                "sync_over_floor <= %.1f\n",
                kGoalSyncMs, kGoalStallMs, kGoalSearchMs, kGoalPeakMib, kGoalFirstRowsMs, kGoalOverFloor);
    std::printf("sync_over_floor: xtream %.2f (floor %s %.0f ms), m3u %.2f (floor %s %.0f ms)\n", xtream.overFloor,
                xtream.floorName.c_str(), xtream.floorMs, m3u.overFloor, m3u.floorName.c_str(), m3u.floorMs);
    const double under = std::min(xtream.overFloor, m3u.overFloor);
    const KindFigures& worse = xtream.overFloor >= m3u.overFloor ? xtream : m3u;
    std::printf("entries=%lld sync_ms=%.0f stall_ms_max=%.0f search_ms_max=%.2f peak_mib=%.0f first_rows_ms=%.0f "
                "floor=%s sync_over_floor=%.2f%s\n",
                static_cast<long long>(catalogue.size().entries()), s, t, q, p, f, worse.floorName.c_str(), over,
                under < kBeaten ? " floor beaten" : "");
    return 0;
}
