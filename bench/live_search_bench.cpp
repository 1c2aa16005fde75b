// The Live browser's search per keystroke over 50,000 channels of the demo catalogue, read from the
// database as the tab reads them, with the runtime cleaning rules in force. Each keystroke is the
// whole step the tab runs (match and the list model's edits); the reference is a search that
// cleans every name again at each keystroke. The keystrokes start 300 ms after the list shows.
#include "bench_demo.h"
#include "bench_home.h"
#include "screens/live/live_screen.h"
#include "services/db/db_service.h"
#include "services/provider/name_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const QStringList kTyped{"s",   "sp", "spo", "spor", "sport", "sport ", "sport 1", "sport ", "sport", "spor",
                         "spo", "sp", "s",   "",     "n",     "ne",     "new",     "news",   "news-", "news-2"};

// The naive search: every name cleaned again for every keystroke.
qsizetype naive(const QList<LiveStream>& all, const QString& text)
{
    const name_search::Query q = name_search::queryFor(text, &RuntimeConfig::cleanName);
    qsizetype n = 0;
    for (const LiveStream& s : all)
        n += name_search::matches(name_search::keyFor(s.name, &RuntimeConfig::cleanName), q);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchHome home;
    if (!home.loadNameRules())
        return 1;

    const DemoCatalogue demo(DemoSize{50000, 0, 0});
    const QList<LiveStream> channels = demoChannels(demo);
    QCoro::waitFor(DbService::syncLive(channels));

    // Typed the instant the list shows, the first keystroke waits for the keys still being made;
    // a user's comes a moment later, by when they are made.
    double atOnce = 0;
    {
        LiveScreenState early;
        QCoro::waitFor(early.showCategory(LiveScreenState::allCategory()));
        QElapsedTimer t;
        t.start();
        early.filterStreams(kTyped.first());
        atOnce = double(t.nsecsElapsed()) / 1e6;
    }
    LiveScreenState state;
    QCoro::waitFor(state.showCategory(LiveScreenState::allCategory()));
    QEventLoop pause;
    QTimer::singleShot(300, &pause, &QEventLoop::quit);
    pause.exec();
    const qsizetype total = state.filtered().size();

    std::vector<double> ms;
    double first = 0;
    qsizetype checksum = 0;
    timeKeystrokes(
        kTyped, 3,
        [&](const QString& text) {
            state.filterStreams(text);
            checksum += state.channels()->count();
        },
        first, ms);
    const double naiveWorst =
        worstOf(kTyped.mid(0, 5), [&](const QString& text) { checksum += naive(state.streams(), text); });

    std::printf("live search over %lld channels, %lld keystrokes (goal: under one frame, 16 ms)\n",
                static_cast<long long>(total), static_cast<long long>(ms.size()) + 1);
    std::printf("  first step typed at once:           %8.2f ms\n", atOnce);
    printKeystrokeFigures(first, ms, naiveWorst, static_cast<long long>(checksum));
    return 0;
}
