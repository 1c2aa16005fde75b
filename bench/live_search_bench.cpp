// The Live browser's search per keystroke over 50,000 channels of the demo catalogue, read from the
// database as the tab reads them, with the runtime cleaning rules in force. Each keystroke is the
// whole step the tab runs (match and the list model's edits); the floor is the bare match of the
// same query over the same keys, made beforehand, into a list of indices. The keystrokes start
// 300 ms after the list shows, ours and the floor alternately, five passes; the first keystroke
// typed the instant the list shows counts in ours' worst.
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

// The floor: the keys made once, each keystroke one pass over them.
class BareMatch {
public:
    explicit BareMatch(const QList<LiveStream>& all)
    {
        keys_.reserve(size_t(all.size()));
        for (const LiveStream& s : all)
            keys_.push_back(name_search::keyFor(s.rawName, &RuntimeConfig::cleanName));
    }

    qsizetype operator()(const QString& text)
    {
        hits_.clear();
        if (text.isEmpty()) {
            for (int i = 0; i < int(keys_.size()); ++i)
                hits_.push_back(i);
            return qsizetype(hits_.size());
        }
        const name_search::Query q = name_search::queryFor(text, &RuntimeConfig::cleanName);
        for (int i = 0; i < int(keys_.size()); ++i)
            if (name_search::matches(keys_[size_t(i)], q))
                hits_.push_back(i);
        return qsizetype(hits_.size());
    }

private:
    std::vector<name_search::Key> keys_;
    std::vector<int> hits_;
};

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

    BareMatch bare(state.streams());
    qsizetype checksum = 0, floorChecksum = 0;
    KeystrokeTimes k = timeAlternately(
        kTyped, 5,
        [&](const QString& text) {
            state.filterStreams(text);
            checksum += state.channels()->count();
        },
        [&](const QString& text) { floorChecksum += bare(text); });
    k.first = std::max(k.first, atOnce);

    std::printf("live search over %lld channels, %lld keystrokes (goal: under one frame, 16 ms)\n",
                static_cast<long long>(total), static_cast<long long>(k.later.size()) + 1);
    std::printf("  first step typed at once:           %8.2f ms\n", atOnce);
    if (checksum != floorChecksum)
        std::printf("  the floor found %lld rows, ours %lld\n", static_cast<long long>(floorChecksum),
                    static_cast<long long>(checksum));
    printKeystrokeFigures(k, "bare_key_match", static_cast<long long>(checksum));
    return 0;
}
