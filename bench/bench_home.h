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

// The slowest run of `step` over `typed`, in milliseconds.
template <class Step>
double worstOf(const QStringList& typed, Step step)
{
    double worst = 0;
    for (const QString& text : typed) {
        QElapsedTimer t;
        t.start();
        step(text);
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    return worst;
}

// The figures of a per-keystroke benchmark: the first step (which builds what the rest reuse),
// the spread of the later ones, and the reference's worst against their median. The last line is
// "keystroke_ms_max=W reference_ms_max=R ratio_to_reference=W/R", W the worst step, the first
// included.
inline void printKeystrokeFigures(double first, std::vector<double> later, double referenceWorst, long long checksum)
{
    std::sort(later.begin(), later.end());
    const double median = later[later.size() / 2];
    const double worst = std::max(first, later.back());
    std::printf("  first step:                         %8.2f ms\n", first);
    std::printf("  later steps, median:                %8.2f ms\n", median);
    std::printf("  later steps, 95th percentile:       %8.2f ms\n", later[later.size() * 95 / 100]);
    std::printf("  later steps, worst:                 %8.2f ms\n", later.back());
    std::printf("  reference, cleaning per step:       %8.2f ms worst  (%.1fx the median)\n", referenceWorst,
                referenceWorst / std::max(median, 1e-6));
    std::printf("  (checksum %lld)\n", checksum);
    std::printf("keystroke_ms_max=%.2f reference_ms_max=%.2f ratio_to_reference=%.3f\n", worst, referenceWorst,
                worst / std::max(referenceWorst, 1e-6));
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
