// What a benchmark sets up before it measures: its own home folder, and title-cleaning rules
// served to RuntimeConfig from a loopback server.
#pragma once

#include "base/app_paths.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/provider/runtime_config.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QHttpServer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Runs `step` for every text of `typed`, `passes` times over, timing each: the very first apart
// (it builds what the others reuse), the others in `later`.
template <class Step>
void timeKeystrokes(const QStringList& typed, int passes, Step step, double& first, std::vector<double>& later)
{
    bool firstDone = false;
    for (int pass = 0; pass < passes; ++pass)
        for (const QString& text : typed) {
            QElapsedTimer t;
            t.start();
            step(text);
            const double took = double(t.nsecsElapsed()) / 1e6;
            if (!firstDone)
                first = took;
            else
                later.push_back(took);
            firstDone = true;
        }
}

// Ours and the floor alternately for every text of `typed`, `passes` times over, so a busy machine
// weighs on both alike: each one's very first step apart (it builds what the others reuse).
struct KeystrokeTimes {
    double first = 0, floorFirst = 0;
    std::vector<double> later, floorLater;
};

template <class Ours, class Floor>
KeystrokeTimes timeAlternately(const QStringList& typed, int passes, Ours ours, Floor floor)
{
    KeystrokeTimes out;
    bool firstDone = false;
    for (int pass = 0; pass < passes; ++pass)
        for (const QString& text : typed) {
            for (int which = 0; which < 2; ++which) {
                QElapsedTimer t;
                t.start();
                which ? floor(text) : ours(text);
                const double took = double(t.nsecsElapsed()) / 1e6;
                if (firstDone)
                    (which ? out.floorLater : out.later).push_back(took);
                else
                    (which ? out.floorFirst : out.first) = took;
            }
            firstDone = true;
        }
    return out;
}

inline double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The figures of a per-keystroke benchmark against its floor: ours' first step (which builds what
// the rest reuse; `first` may be worse, as when typed the instant a list shows), the spread of the
// later ones, and the same of the floor. The last line is "keystroke_ms_max=W floor=NAME
// floor_ms_max=F median_ms=M floor_median_ms=FM floor_ratio=M/FM", W ours' worst step, the first
// included, followed by "floor beaten" when ours is more than 5 % under the floor.
inline void printKeystrokeFigures(const KeystrokeTimes& k, const char* floorName, long long checksum)
{
    std::vector<double> later = k.later, floorLater = k.floorLater;
    std::sort(later.begin(), later.end());
    std::sort(floorLater.begin(), floorLater.end());
    const double median = medianOf(later), floorMedian = medianOf(floorLater);
    const double worst = std::max(k.first, later.back());
    const double floorWorst = std::max(k.floorFirst, floorLater.back());
    const double ratio = median / std::max(floorMedian, 1e-6);
    std::printf("  first step:                         %8.2f ms   floor %8.2f ms\n", k.first, k.floorFirst);
    std::printf("  later steps, median:                %8.2f ms   floor %8.2f ms\n", median, floorMedian);
    std::printf("  later steps, 95th percentile:       %8.2f ms   floor %8.2f ms\n", later[later.size() * 95 / 100],
                floorLater[floorLater.size() * 95 / 100]);
    std::printf("  later steps, worst:                 %8.2f ms   floor %8.2f ms\n", later.back(), floorLater.back());
    std::printf("  (checksum %lld)\n", checksum);
    std::printf("keystroke_ms_max=%.2f floor=%s floor_ms_max=%.2f median_ms=%.3f floor_median_ms=%.3f "
                "floor_ratio=%.2f%s\n",
                worst, floorName, floorWorst, median, floorMedian, ratio, ratio < 0.95 ? " floor beaten" : "");
}

// Name rules of the kind providers' catalogues need, for the benchmarks that search names.
inline const QByteArray kBenchNameRules =
    "{\"version\":1,\"catalog\":{\"name_rules\":["
    "{\"p\":\"^(?:[A-Z]{2,3}|4K|VIP)\\\\s*[|:\\\\-]\\\\s*\",\"f\":\"i\",\"r\":\"\"},"
    "{\"p\":\"\\\\s+(?:FHD|UHD|HD|SD|4K|HEVC)\\\\b\",\"f\":\"i\",\"r\":\"\"},"
    "{\"p\":\"[_.]+\",\"r\":\" \"},"
    "{\"p\":\"\\\\s{2,}\",\"r\":\" \"}]}}";

class BenchHome {
public:
    // In a folder of its own, or in `root` when given (which a later process may open again).
    explicit BenchHome(const QString& root = {}) : root_(root.isEmpty() ? dir_.path() : root)
    {
        AppPaths::setRoot(root_);
        Preferences::setFilePath(root_ + QStringLiteral("/preferences.json"));
    }

    // Serves `document` as "/v1/runtime" and points RuntimeConfig at it; the rules load with load().
    void serveRules(const QByteArray& document)
    {
        server_.route(QStringLiteral("/v1/runtime"),
                      [document] { return QHttpServerResponse(QByteArrayLiteral("application/json"), document); });
        const quint16 port = server_.listen(QHostAddress::LocalHost, 0);
        Preferences::setString(pref::kEnrichmentUrl, QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    // serveRules with kBenchNameRules, then loads them; false (with a line on stderr) when they did not.
    bool loadNameRules()
    {
        serveRules(kBenchNameRules);
        if (QCoro::waitFor(RuntimeConfig::load()))
            return true;
        std::fprintf(stderr, "the runtime document did not load\n");
        return false;
    }

private:
    QTemporaryDir dir_;
    QString root_;
    QHttpServer server_;
};
