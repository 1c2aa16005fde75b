// The search screen's search per keystroke over the demo catalogue's 150,000 movies, 50,000 channels
// and 20,000 series in the database, with the runtime cleaning rules in force: the time from the
// debounce firing to the hits being in place. The reference cleans and compares every title
// again for each keystroke, as a search without the database's index would.
#include "bench_demo.h"
#include "bench_home.h"
#include "screens/search/search_screen.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"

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

qsizetype naive(const QStringList& names, const QString& text)
{
    const QString q = text.trimmed().toLower();
    qsizetype n = 0;
    for (const QString& name : names)
        n += RuntimeConfig::cleanName(name).toLower().contains(q);
    return n;
}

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

    std::vector<double> ms;
    double first = 0;
    qsizetype checksum = 0;
    timeKeystrokes(
        kTyped, 3,
        [&](const QString& text) {
            QCoro::waitFor(state.search(text));
            checksum += state.results().size();
        },
        first, ms);
    const double naiveWorst = worstOf(kTyped.mid(0, 4), [&](const QString& text) { checksum += naive(names, text); });
    state.dispose();

    std::printf("search over %lld titles, %lld searches (goal: under one frame, 16 ms)\n",
                static_cast<long long>(names.size()), static_cast<long long>(ms.size() + 1));
    printKeystrokeFigures(first, ms, naiveWorst, static_cast<long long>(checksum));
    return 0;
}
