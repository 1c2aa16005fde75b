// Title cleaning over a sync-sized catalogue: ns per name with the runtime rules. The floor is the
// bare loop a reviewer would write for the same rules: each pattern compiled once as the app
// compiles it (JIT included), per rule the matches spliced out of the name (a name without a
// match is left uncopied), then trim, over the same names. QString::replace took 1.2x as long, so
// it is not the floor. Ours and the floor alternately, five rounds; the last line is
// "ns_per_name=N floor=bare_splice floor_ns_per_name=F floor_ratio=N/F", then "floor beaten" when
// ours is more than 5 % under it.
#include "bench_home.h"
#include "bench_rounds.h"
#include "readers/ecma_regex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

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

struct BareRule {
    QRegularExpression re;
    QString replacement;
};

// The document's rules, read and compiled here rather than by the app.
std::vector<BareRule> bareRules()
{
    std::vector<BareRule> out;
    const auto doc = nlohmann::json::parse(kDocument.constBegin(), kDocument.constEnd());
    for (const auto& item : doc["catalog"]["name_rules"]) {
        const bool ignoreCase = item.value("f", std::string()).find('i') != std::string::npos;
        out.push_back({ecma_regex::compile(QString::fromStdString(item["p"].get<std::string>()), ignoreCase),
                       QString::fromStdString(item.value("r", std::string()))});
    }
    return out;
}

// One pass over all names, in ns per name.
double pass(const QStringList& names, const std::function<QString(const QString&)>& fn, qsizetype& checksum)
{
    QElapsedTimer t;
    t.start();
    for (const QString& n : names)
        checksum += fn(n).size();
    return double(t.nsecsElapsed()) / double(names.size());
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
    const std::vector<BareRule> rules = bareRules();
    const auto bare = [&rules](const QString& n) {
        QString s = n;
        for (const BareRule& r : rules) {
            QRegularExpressionMatchIterator it = r.re.globalMatch(s);
            if (!it.hasNext())
                continue;
            QString out;
            qsizetype last = 0;
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                out += QStringView(s).mid(last, match.capturedStart() - last);
                out += r.replacement;
                last = match.capturedEnd();
            }
            out += QStringView(s).mid(last);
            s = std::move(out);
        }
        return s.trimmed().toLower();
    };
    qsizetype oursSum = 0, floorSum = 0;
    const bench_rounds::Medians m = bench_rounds::alternate(
        [&] {
            return pass(
                names, [](const QString& n) { return RuntimeConfig::cleanName(n).toLower(); }, oursSum);
        },
        [&] { return pass(names, bare, floorSum); });
    const double withRules = m.oursMedian(), floor = m.floorMedian();

    std::printf("clean_name over %d generated names\n", kNames);
    std::printf("  reference trimmed().toLower():      %8.1f ns/name (best of 3)\n", reference);
    std::printf("  cleanName + toLower, no rules:      %8.1f ns/name (best of 3, %.2fx reference)\n", noRules,
                noRules / reference);
    for (int r = 0; r < bench_rounds::kRounds; ++r)
        std::printf("  round %d: ours %8.1f ns/name   floor (bare splice, %zu rules) %8.1f ns/name\n", r + 1,
                    m.ours[size_t(r)], rules.size(), m.floor[size_t(r)]);
    std::printf("  medians: ours %.1f ns/name, floor %.1f ns/name; a whole sync's names with rules %.1f ms\n",
                withRules, floor, withRules * kNames / 1e6);
    std::printf("  (checksum %lld, ours %lld, floor %lld)\n", static_cast<long long>(checksum),
                static_cast<long long>(oursSum), static_cast<long long>(floorSum));
    std::printf("  sample: \"%s\" -> \"%s\"\n", qPrintable(names.at(2)),
                qPrintable(RuntimeConfig::cleanName(names.at(2))));
    std::printf("ns_per_name=%.1f floor=bare_splice floor_ns_per_name=%.1f floor_ratio=%.2f%s\n", withRules, floor,
                m.ratio(), m.verdict());
    return 0;
}
