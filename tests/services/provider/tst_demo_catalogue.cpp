/*
 * Checks the fake catalogue against itself and against the project's own playlist reader. The
 * Xtream answers are parsed as JSON and their counts, ids and programme times compared with the
 * sizes the catalogue states; the M3U form is parsed, classified and compared with the same sizes.
 * Names are matched by position, which relies on the playlist listing live channels first and
 * movies right after. A larger catalogue repeats this with irregular names, so a change to the
 * generator, the parser or the classifier can fail here.
 */
#include "demo_catalogue.h"
#include "services/provider/m3u_catalogue.h"
#include "services/provider/m3u_parser.h"

#include <QSet>
#include <QtTest>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {
// The pointer pair carries the length, so no copy is made and no terminator is needed. Invalid
// JSON throws.
json parse(const QByteArray& b) { return json::parse(b.constData(), b.constData() + b.size()); }
} // namespace

// The fake provider's catalogue is what many tests stand on: it must be valid, stable and
// consistent between its Xtream and M3U forms.
class TestDemoCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void xtreamAnswersAreConsistent()
    {
        DemoCatalogue cat;
        const json live = parse(cat.liveStreams());
        QCOMPARE(int(live.size()), cat.size().live);
        const json cats = parse(cat.liveCategories());
        QCOMPARE(int(cats.size()), cat.liveCategoryCount());
        // Asking category by category must add up to the full list: a channel in no category makes
        // the sum short, one listed in two makes it too high.
        int sum = 0;
        for (const auto& c : cats)
            sum += int(parse(cat.liveStreams(QString::fromStdString(c["category_id"].get<std::string>()))).size());
        QCOMPARE(sum, cat.size().live);
        // A set drops duplicates, so its size reaches the movie count only if that many different
        // ids exist.
        QSet<qint64> ids;
        for (const auto& m : parse(cat.vodStreams()))
            ids.insert(m["stream_id"].get<qint64>());
        QCOMPARE(int(ids.size()), cat.size().movies);
        const json info = parse(cat.seriesInfo(DemoCatalogue::seriesId(2)));
        QCOMPARE(int(info["episodes"].size()), DemoCatalogue::seasonsOf(2));
        // Episodes are grouped in an object whose keys are season numbers as text, hence "1" and
        // not an index.
        QCOMPARE(int(info["episodes"]["1"].size()), DemoCatalogue::episodesPerSeason(2));
        const json epg = parse(cat.shortEpg(3, 4, 1700000000));
        QCOMPARE(int(epg["epg_listings"].size()), 4);
        const json& now = epg["epg_listings"][0];
        // Programme titles travel as Base64; decoding to nothing would mean an empty title.
        QVERIFY(!QByteArray::fromBase64(QByteArray::fromStdString(now["title"].get<std::string>())).isEmpty());
        // The timestamps are JSON strings, so get<qint64> would throw on them.
        const qint64 start = std::stoll(now["start_timestamp"].get<std::string>());
        const qint64 stop = std::stoll(now["stop_timestamp"].get<std::string>());
        QVERIFY(start <= 1700000000 && 1700000000 < stop); // the first programme is the one on now
        // A second catalogue built from scratch must give the same bytes, so nothing may depend on
        // the time, on chance or on earlier calls.
        QCOMPARE(cat.liveStreams(), DemoCatalogue().liveStreams());
    }

    void m3uFormMatches()
    {
        DemoCatalogue cat;
        // Set before m3u() is called, since the logo addresses checked below start with it.
        cat.setImageBase(QStringLiteral("http://127.0.0.1:1"));
        const auto entries = M3uParser::parseUtf8(cat.m3u(QStringLiteral("http://127.0.0.1:1"), "demo", "demo"));
        // The playlist has no entry for a series as such: each show adds seasons times episodes
        // per season.
        int episodes = 0;
        for (int i = 0; i < cat.size().series; ++i)
            episodes += DemoCatalogue::seasonsOf(i) * DemoCatalogue::episodesPerSeason(i);
        QCOMPARE(entries.size(), cat.size().live + cat.size().movies + episodes);
        const auto kinds = m3u_catalogue::classify(entries);
        QCOMPARE(kinds.live.size(), cat.size().live);
        QCOMPARE(kinds.movies.size(), cat.size().movies);
        QCOMPARE(kinds.shows.size(), cat.size().series);
        QCOMPARE(entries[0].title, cat.liveName(0));
        QVERIFY(entries[0].tvgLogo.startsWith(QLatin1String("http://127.0.0.1:1/img/live/")));
        // Live entries take indexes 0 to live - 1, so the index equal to the live count is the
        // first movie.
        QCOMPARE(entries[cat.size().live].title, cat.movieName(0));
    }

    // The large account's playlist holds one episode per show, so it is the same count of
    // entries as the account; past the first thousand of a kind the names carry panel quirks,
    // which the reader and the classification take like any other name.
    void largeFormHasOneEntryPerTitle()
    {
        // 1300 of each kind with one episode a show gives 3900 entries, and leaves indexes 1000 to
        // 1299 for the irregular names.
        DemoSize size{1300, 1300, 1300, 1};
        DemoCatalogue cat(size);
        const auto entries = M3uParser::parseUtf8(cat.m3u(QStringLiteral("http://127.0.0.1:1"), "demo", "demo"));
        QCOMPARE(entries.size(), size.entries());
        const auto kinds = m3u_catalogue::classify(entries);
        QCOMPARE(kinds.live.size(), size.live);
        QCOMPARE(kinds.movies.size(), size.movies);
        QCOMPARE(kinds.shows.size(), size.series);
        for (int i = 0; i < size.movies; ++i)
            QCOMPARE(entries[size.live + i].title, QString(cat.movieName(i)).remove(QLatin1Char('"')).trimmed());
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i)
            QVERIFY(!cat.liveName(i).contains(QLatin1String("#####")) &&
                    !cat.movieName(i).contains(QLatin1String("&amp;")));
        // These 300 indexes must show each of the five quirks at least once. The tests are
        // independent, as one name may carry several.
        for (int i = 1000; i < 1300; ++i) {
            const QString live = cat.liveName(i), movie = cat.movieName(i);
            if (live.startsWith(QLatin1String("#####")))
                seen << QStringLiteral("separator");
            if (live.contains(QStringLiteral("★")))
                seen << QStringLiteral("star");
            // The entity stays as literal text; the title comparison above expects it undecoded.
            if (movie.contains(QLatin1String("&amp;")))
                seen << QStringLiteral("entity");
            if (movie.endsWith(QLatin1Char(' ')))
                seen << QStringLiteral("trailing blank");
            if (movie.contains(QLatin1String("  ")))
                seen << QStringLiteral("double blank");
        }
        QCOMPARE(seen.size(), 5);
        // Just the size is asked for here; no catalogue of a million entries is built.
        QCOMPARE(DemoSize::large().entries(), 1000000);
    }
};

QTEST_GUILESS_MAIN(TestDemoCatalogue)
#include "tst_demo_catalogue.moc"
