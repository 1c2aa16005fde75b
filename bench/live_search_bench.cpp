// The Live browser's search per keystroke over 50,000 channels of the demo catalogue, read from the
// database as the tab reads them, with the runtime cleaning rules in force. Each keystroke is the
// whole step the tab runs (match and the list model's edits); the reference is a search that
// cleans every name again at each keystroke.
#include "bench_home.h"
#include "demo_catalogue.h"
#include "screens/live/live_screen.h"
#include "services/provider/name_search.h"
#include "services/db/db_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray kRules = "{\"version\":1,\"catalog\":{\"name_rules\":["
                          "{\"p\":\"^(?:[A-Z]{2,3}|4K|VIP)\\\\s*[|:\\\\-]\\\\s*\",\"f\":\"i\",\"r\":\"\"},"
                          "{\"p\":\"\\\\s+(?:FHD|UHD|HD|SD|4K|HEVC)\\\\b\",\"f\":\"i\",\"r\":\"\"},"
                          "{\"p\":\"[_.]+\",\"r\":\" \"},"
                          "{\"p\":\"\\\\s{2,}\",\"r\":\" \"}]}}";

const QStringList kTyped{"s", "sp", "spo", "spor", "sport", "sport ", "sport 1", "sport ", "sport", "spor",
                         "spo", "sp", "s", "", "n", "ne", "new", "news", "news-", "news-2"};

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
    home.serveRules(kRules);
    if (!QCoro::waitFor(RuntimeConfig::load())) {
        std::fprintf(stderr, "the runtime document did not load\n");
        return 1;
    }

    const DemoCatalogue demo(DemoSize{50000, 0, 0});
    QList<LiveStream> channels;
    for (int i = 0; i < demo.size().live; ++i) {
        LiveStream s;
        s.streamId = DemoCatalogue::liveId(i);
        s.rawName = demo.liveName(i);
        s.categoryId = QString::number(i % demo.liveCategoryCount() + 1);
        channels << s;
    }
    QCoro::waitFor(DbService::syncLive(channels));

    LiveScreenState state;
    QCoro::waitFor(state._selectCategory(LiveScreenState::allCategory()));
    const qsizetype total = state.filtered().size();

    std::vector<double> ms;
    double first = 0;
    qsizetype checksum = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (const QString& text : kTyped) {
            QElapsedTimer t;
            t.start();
            state._filterStreams(text);
            const double took = double(t.nsecsElapsed()) / 1e6;
            checksum += state.channels()->count();
            if (pass == 0 && ms.empty() && first == 0)
                first = took; // the keys of the list are made here
            else
                ms.push_back(took);
        }
    std::sort(ms.begin(), ms.end());
    double naiveWorst = 0;
    for (const QString& text : kTyped.mid(0, 5)) {
        QElapsedTimer t;
        t.start();
        checksum += naive(state.streams(), text);
        naiveWorst = std::max(naiveWorst, double(t.nsecsElapsed()) / 1e6);
    }

    std::printf("live search over %lld channels, %lld keystrokes (goal: under one frame, 16 ms)\n",
                static_cast<long long>(total), static_cast<long long>(ms.size() + 1));
    std::printf("  first keystroke (makes the keys):   %8.2f ms\n", first);
    std::printf("  later keystrokes, median:           %8.2f ms\n", ms[ms.size() / 2]);
    std::printf("  later keystrokes, 95th percentile:  %8.2f ms\n", ms[ms.size() * 95 / 100]);
    std::printf("  later keystrokes, worst:            %8.2f ms\n", ms.back());
    std::printf("  reference, cleaning per keystroke:  %8.2f ms worst  (%.1fx the median)\n", naiveWorst,
                naiveWorst / std::max(ms[ms.size() / 2], 1e-6));
    std::printf("  (checksum %lld)\n", static_cast<long long>(checksum));
    return 0;
}
