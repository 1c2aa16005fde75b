// Catalogue database benchmark: a whole sync of a large account, then token search per keystroke.
// Five rounds, each a sync followed by the same rows written by bare SQLite (bare_sqlite.h) by its
// plans, each into a file of its own; the floor is the fastest plan's median.
// Prints figures only; the last line is "sync_ms=T search_ms_max=S floor=bare_P floor_ms=F
// floor_ratio=R": T our median, R = T / F, followed by "floor beaten" when R < 0.95.
#include "bare_sqlite.h"
#include "base/app_paths.h"
#include "models/catalogue_records.h"
#include "services/db/db_service.h"
#include "services/provider/catalog_text.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kRounds = 5;
constexpr double kBeaten = 0.95; // ours this far under the floor: the floor is wrong

const char* const kWords[] = {"the",   "dark", "star", "night", "love",  "city",  "man",   "last",  "blue", "king",
                              "house", "road", "fire", "ocean", "ghost", "river", "storm", "queen", "wild", "iron"};
const char* const kTags[] = {"|FR| ", "|UK| ", "EN - ", "AR - ", "", "", "", ""};
const char* const kTails[] = {"", " HD", " FHD", " (2019)", " 4K", " MULTI", "", ""};

QString title(QRandomGenerator& rng, qint64 id)
{
    QString s = QString::fromLatin1(kTags[rng.bounded(8)]);
    const int words = 1 + int(rng.bounded(4));
    for (int w = 0; w < words; ++w) {
        if (w)
            s += QLatin1Char(rng.bounded(5) ? ' ' : '-');
        QString word = QString::fromLatin1(kWords[rng.bounded(20)]);
        word[0] = word[0].toUpper();
        s += word;
    }
    s += QLatin1Char(' ') + QString::number(id % 977);
    return s + QString::fromLatin1(kTails[rng.bounded(8)]);
}

// Typical provider name rules: country tags, quality and year tails.
catalog_text::Cleaner benchCleaner()
{
    static const QList<QRegularExpression> rules{
        QRegularExpression(QStringLiteral("^\\s*[|\\[]\\w+[|\\]]\\s*")),
        QRegularExpression(QStringLiteral("^[A-Z]{2}\\s*-\\s*")),
        QRegularExpression(QStringLiteral("\\b(HD|FHD|UHD|4K|SD|MULTI|VOSTFR)\\b"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\(\\d{4}\\)")),
        QRegularExpression(QStringLiteral("\\s{2,}")),
    };
    return [](const QString& name) {
        QString s = name;
        for (const QRegularExpression& r : rules)
            s.replace(r, QStringLiteral(" "));
        return s.trimmed();
    };
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

template <class T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QCoro::Task<int> run()
{
    QRandomGenerator rng(42);
    QList<LiveStream> live;
    QList<VodStream> movies;
    QList<SeriesInfo> series;
    for (qint64 i = 1; i <= 50000; ++i) {
        LiveStream c;
        c.streamId = i;
        c.rawName = title(rng, i);
        c.categoryId = QString::number(i % 300);
        c.epgChannelId = QStringLiteral("ch%1.fr").arg(i);
        c.streamIcon = QStringLiteral("http://logo.example/%1.png").arg(i);
        live << c;
    }
    for (qint64 i = 1; i <= 150000; ++i) {
        VodStream m;
        m.streamId = i;
        m.name = title(rng, i);
        m.categoryId = QString::number(i % 400);
        m.rating = QString::number(double(i % 100) / 10.0);
        m.streamIcon = QStringLiteral("http://img.example/%1.jpg").arg(i);
        m.tmdbId = QString::number(i * 7);
        movies << m;
    }
    for (qint64 i = 1; i <= 20000; ++i) {
        SeriesInfo s;
        s.seriesId = i;
        s.name = title(rng, i);
        s.plot = QStringLiteral("A plot of some length that a provider sends along with each series.");
        s.categoryId = QString::number(i % 100);
        series << s;
    }
    const qint64 rows = live.size() + movies.size() + series.size();
    const long rssBefore = peakRssKb();

    co_await DbService::db();
    QTemporaryDir bareDir;
    bare_sqlite::Plans bare(bareDir.path());
    std::vector<bare_sqlite::Rows> stored;
    // Ours and the floor alternately, so a busy machine weighs on both alike; the first round fills
    // an empty file (ours and each plan's), the others replace its rows.
    std::vector<double> syncMs;
    std::vector<bare_sqlite::Times> floors;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        auto a = DbService::syncLive(live);
        auto b = DbService::syncMovies(movies);
        auto c = DbService::syncSeries(series);
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
        co_await DbService::searchMovies(QStringLiteral("x")); // waits for the search copies
        syncMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (stored.empty()) { // what the first round stored, as the sync wrote it
            SQLite::Database ours((AppPaths::supportDir() + QStringLiteral("/iptv.db")).toStdString(),
                                  SQLite::OPEN_READONLY);
            for (const char* table : {"live", "movies", "series"})
                stored.push_back(bare_sqlite::readTable(ours, table));
        }
        floors.push_back(bare.run(stored));
        const bare_sqlite::Times& f = floors.back();
        std::printf("round %d (%s): ours %lld rows in %.0f ms, %.0f rows/s; bare SQLite indexed %.0f ms, batched "
                    "%.0f ms, rebuilt %.0f ms\n",
                    round + 1, round ? "re-sync over rows" : "empty file", static_cast<long long>(rows), syncMs.back(),
                    double(rows) / syncMs.back() * 1000.0, f.ms[0], f.ms[1], f.ms[2]);
        std::fflush(stdout);
    }
    const double oursMs = bare_sqlite::median(syncMs);
    const bare_sqlite::Times floor = bare_sqlite::medians(floors);
    const double floorRatio = oursMs / floor.floorMs();
    std::printf("medians of %d rounds: ours %.0f ms; floor (bare %s, the fastest plan) %.0f ms; ours/floor %.2f\n",
                kRounds, oursMs, floor.faster(), floor.floorMs(), floorRatio);
    std::printf("peak memory: %ld MiB (records alone: %ld MiB)\n", peakRssKb() / 1024, rssBefore / 1024);

    double worst = 0;
    for (const char* q : {"s", "sta", "storm ", "k", "kin", "king 1", "zq", "night city"}) {
        const QString text = QString::fromLatin1(q);
        QElapsedTimer t;
        t.start();
        const int rounds = 20;
        qsizetype hits = 0;
        for (int i = 0; i < rounds; ++i) {
            // One keystroke of the search screen asks all three kinds.
            auto l = DbService::searchLive(text);
            auto m = DbService::searchMovies(text);
            auto s = DbService::searchSeries(text);
            hits = (co_await std::move(l)).size() + (co_await std::move(m)).size() + (co_await std::move(s)).size();
        }
        const double ms = double(t.nsecsElapsed()) / 1e6 / rounds;
        worst = std::max(worst, ms);
        std::printf("token search \"%s\" (live+movies+series): %.2f ms per keystroke, %lld rows\n", q, ms,
                    static_cast<long long>(hits));
    }
    {
        QElapsedTimer t;
        t.start();
        co_await DbService::movieSearch(QStringLiteral("star"), 20);
        std::printf("movieSearch \"star\" limit 20 (plain statement): %.2f ms\n", double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("goal: sync <= 1.5 x the bare SQLite floor, search < 16 ms per keystroke\n");
    std::printf("sync_ms=%.0f search_ms_max=%.2f floor=bare_%s floor_ms=%.0f floor_ratio=%.2f%s\n", oursMs, worst,
                floor.faster(), floor.floorMs(), floorRatio, floorRatio < kBeaten ? " floor beaten" : "");
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRoot(dir.path());
    if (!qEnvironmentVariableIsSet("DB_BENCH_TRIM_ONLY")) // to tell cleaning from writing
        catalog_text::setCleanerSource([] { return benchCleaner(); });
    return await(run());
}
