// Title cleaning over a sync-sized catalogue: ns per name with the runtime rules, against a plain
// trim + lower-case of the same names in the same run (the reference). The last line is
// "ns_per_name=N reference_ns_per_name=R ratio_to_reference=N/R".
#include "bench_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int kNames = 250000;

// Rules of the kind the service sends for provider names.
const QByteArray kDocument = R"json({"version":1,"catalog":{"name_rules":[
  {"p":"^(?:[A-Z]{2,3}|4K|VIP)\\s*[|:\\-]\\s*","f":"i","r":""},
  {"p":"\\s*\\((?:4K|UHD|FHD|HD|SD|\\d{3,4}p)\\)","f":"i","r":""},
  {"p":"\\s*\\[(?:Not 24/7|Geo-blocked|Backup)\\]","f":"i","r":""},
  {"p":"\\s+(?:FHD|UHD|HD|SD|4K|HEVC|H\\.?26[45])\\b","f":"i","r":""},
  {"p":"\\s*\\b(?:MULTI|VOSTFR|VF|TRUEFRENCH)\\b","f":"i","r":""},
  {"p":"[_.]+","r":" "},
  {"p":"\\s{2,}","r":" "},
  {"p":"\\s*-\\s*$","r":""}
]}})json";

QStringList generateNames()
{
    const QStringList prefixes{"", "", "FR - ", "AR | ", "DE: ", "UK - ", "VIP | ", "EN - ", "4K - "};
    const QStringList words{"The",    "Last",  "Knight", "Night", "Al",       "Jazeera", "Sports",
                            "Cinéma", "Arte",  "Bein",   "News",  "Kids",     "Movie",   "Dragon",
                            "Shadow", "River", "Джон",   "Уик",   "الأردنية", "Film"};
    const QStringList suffixes{"",        "",      " (4K)", " FHD", " HD", " [Geo-blocked]", " (1080p)", " MULTI",
                               " VOSTFR", " 2019", " HEVC", "  ",   " -"};
    QRandomGenerator rng(42);
    QStringList names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
        QString n = prefixes.at(rng.bounded(prefixes.size()));
        const int count = 1 + rng.bounded(5);
        for (int w = 0; w < count; ++w) {
            if (w)
                n += rng.bounded(8) ? QStringLiteral(" ") : QStringLiteral("_");
            n += words.at(rng.bounded(words.size()));
        }
        if (rng.bounded(4) == 0)
            n += QStringLiteral(" ") + QString::number(1 + rng.bounded(12));
        n += suffixes.at(rng.bounded(suffixes.size()));
        names << n;
    }
    return names;
}

// Best of a few passes, in ns per name.
double measure(const QStringList& names, const std::function<QString(const QString&)>& fn, qsizetype& checksum)
{
    double best = 1e300;
    for (int pass = 0; pass < 3; ++pass) {
        QElapsedTimer t;
        t.start();
        for (const QString& n : names)
            checksum += fn(n).size();
        best = std::min(best, double(t.nsecsElapsed()) / double(names.size()));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchHome home;
    home.serveRules(kDocument);

    const QStringList names = generateNames();
    qsizetype checksum = 0;
    const double reference = measure(
        names, [](const QString& n) { return n.trimmed().toLower(); }, checksum);
    const double noRules = measure(
        names, [](const QString& n) { return RuntimeConfig::cleanName(n).toLower(); }, checksum);

    if (!QCoro::waitFor(RuntimeConfig::load())) {
        std::fprintf(stderr, "the runtime document did not load\n");
        return 1;
    }
    const double withRules = measure(
        names, [](const QString& n) { return RuntimeConfig::cleanName(n).toLower(); }, checksum);

    std::printf("clean_name over %d generated names (best of 3 passes)\n", kNames);
    std::printf("  reference trimmed().toLower():      %8.1f ns/name\n", reference);
    std::printf("  cleanName + toLower, no rules:      %8.1f ns/name  (%.2fx reference)\n", noRules,
                noRules / reference);
    std::printf("  cleanName + toLower, 8 rules:       %8.1f ns/name  (%.2fx reference)\n", withRules,
                withRules / reference);
    std::printf("  a whole sync's names with rules:    %8.1f ms\n", withRules * kNames / 1e6);
    std::printf("  (checksum %lld)\n", static_cast<long long>(checksum));
    std::printf("  sample: \"%s\" -> \"%s\"\n", qPrintable(names.at(2)),
                qPrintable(RuntimeConfig::cleanName(names.at(2))));
    std::printf("ns_per_name=%.1f reference_ns_per_name=%.1f ratio_to_reference=%.2f\n", withRules, reference,
                withRules / reference);
    return 0;
}
