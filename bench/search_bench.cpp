// The search screen's search per keystroke over the demo catalogue's 150,000 movies, 50,000 channels
// and 20,000 series in the database, with the runtime cleaning rules in force: the time from the
// debounce firing to the hits being in place. The floor asks the same forms of the query (the
// whole text, then up to two shortenings) of a bare copy of the same in-memory index, built from
// the same file, and reads the first form's hits by one statement per table: no worker hop, no
// ranking, no screen. Ours and the floor alternately, five passes.
#include "base/app_paths.h"
#include "bench_demo.h"
#include "bench_home.h"
#include "screens/search/search_screen.h"
#include "services/db/db_search_index.h"
#include "services/db/db_service.h"
#include "services/db/db_sql.h"
#include "services/db/search_fold.h"
#include "services/enrichment/imdb_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// What a person types, mistypes and corrects; each entry is one debounced search. The last ones
// are accented names as a remote's A-Z keyboard types them.
const QStringList kTyped{"th",       "the",   "the g",  "the good", "the good, the", "sp",   "spo", "sport",
                         "sport 1",  "matrx", "qqqqq",  "le",       "les",           "star", "nig", "night",
                         "night 12", "news",  "cinema", "cinema 7", "letranger",     "ete"};

class BareSearch {
public:
    explicit BareSearch(const QString& file) : db_(file.toStdString(), SQLite::OPEN_READONLY)
    {
        search_fold::registerSql(db_);
        for (const QString& table : kTables)
            index_.refresh(db_, table);
    }

    qsizetype operator()(const QString& text)
    {
        const QString whole = text.trimmed();
        if (whole.size() < 2)
            return 0;
        std::vector<db_sql::TokenTerms> forms{db_sql::tokenTerms(whole, catalog_text::currentCleaner())};
        for (QString q = whole; forms.size() < 3 && q.size() >= 4;) {
            q = q.chopped(1);
            while (!q.isEmpty() && q.back().isSpace())
                q.chop(1);
            forms.push_back(db_sql::tokenTerms(q, catalog_text::currentCleaner()));
        }
        for (size_t f = 0; f < forms.size(); ++f) {
            const auto found = index_.searchEach(kTables, {forms[f]}, db_sql::kTokenSearchLimit);
            qsizetype rows = 0;
            for (qsizetype t = 0; t < kTables.size(); ++t)
                if (found[size_t(t)] && !found[size_t(t)]->empty())
                    rows += read(kTables[t], found[size_t(t)]->front());
            if (rows > 0)
                return rows;
        }
        return 0;
    }

private:
    // The hits' rows, every column read as the app reads them.
    qsizetype read(const QString& table, const std::vector<qint64>& ids)
    {
        if (ids.empty())
            return 0;
        std::string sql = "SELECT * FROM " + table.toStdString() + " WHERE " +
                          (table == QLatin1String("series") ? "series_id" : "stream_id") + " IN (";
        for (size_t i = 0; i < ids.size(); ++i)
            sql += i ? ",?" : "?";
        SQLite::Statement q(db_, sql + ")");
        for (size_t i = 0; i < ids.size(); ++i)
            q.bind(int(i + 1), static_cast<int64_t>(ids[i]));
        qsizetype rows = 0;
        while (q.executeStep()) {
            for (int c = 0; c < q.getColumnCount(); ++c)
                bytes_ += size_t(q.getColumn(c).getBytes());
            ++rows;
        }
        return rows;
    }

    inline static const QStringList kTables{QStringLiteral("live"), QStringLiteral("movies"), QStringLiteral("series")};
    SQLite::Database db_;
    DbSearchIndex index_;
    size_t bytes_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchHome home;
    if (!home.loadNameRules())
        return 1;
    ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });

    const DemoCatalogue demo(DemoSize{50000, 150000, 20000});
    const QList<LiveStream> channels = demoChannels(demo);
    QList<VodStream> movies;
    QList<SeriesInfo> series;
    QStringList names;
    for (const LiveStream& c : channels)
        names << c.rawName;
    for (int i = 0; i < demo.size().movies; ++i) {
        VodStream m;
        m.streamId = DemoCatalogue::movieId(i);
        m.name = demo.movieName(i);
        m.categoryId = QString::number(i % demo.vodCategoryCount() + 1);
        movies << m;
        names << m.name;
    }
    for (int i = 0; i < demo.size().series; ++i) {
        SeriesInfo s;
        s.seriesId = DemoCatalogue::seriesId(i);
        s.name = demo.seriesName(i);
        s.categoryId = QString::number(i % demo.seriesCategoryCount() + 1);
        series << s;
        names << s.name;
    }
    QCoro::waitFor(DbService::syncLive(channels));
    QCoro::waitFor(DbService::syncMovies(movies));
    QCoro::waitFor(DbService::syncSeries(series));

    SearchScreenState state;
    state.initState();
    while (!state.dbChecked())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);

    BareSearch bare(AppPaths::supportDir() + QStringLiteral("/iptv.db"));
    qsizetype checksum = 0, floorChecksum = 0;
    const KeystrokeTimes k = timeAlternately(
        kTyped, 5,
        [&](const QString& text) {
            QCoro::waitFor(state.search(text));
            checksum += state.results().size();
        },
        [&](const QString& text) { floorChecksum += bare(text); });
    state.dispose();

    std::printf("search over %lld titles, %lld searches (goal: under one frame, 16 ms); hits ours %lld, floor %lld\n",
                static_cast<long long>(names.size()), static_cast<long long>(k.later.size() + 1),
                static_cast<long long>(checksum), static_cast<long long>(floorChecksum));
    printKeystrokeFigures(k, "bare_index_query", static_cast<long long>(checksum));
    return 0;
}
