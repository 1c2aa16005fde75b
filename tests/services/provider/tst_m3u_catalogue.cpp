/*
 * Pins down how playlist entries are sorted into live channels, movies and series, and how
 * episodes are gathered into shows. The smaller steps come first, each with its own table: the
 * kind of one entry, the extension of its URL and the episode mark in its title. The last two
 * tests run whole lists through classify, which puts out indexes into the list it was given and
 * not copies of the entries. The rows record an order of precedence, so a new rule has to be
 * placed between existing ones with care.
 */
#include "services/provider/m3u_catalogue.h"

#include <QtTest>

namespace {
// Sets just the fields these tests vary; the rest keep their defaults.
M3uChannel entry(const QString& title, const QString& url, const QString& group = {})
{
    M3uChannel c;
    c.title = title;
    c.url = url;
    c.groupTitle = group;
    return c;
}
} // namespace

class TestM3uCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kind_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("kind");
        // The kinds go through the table as int, which QFETCH and QCOMPARE handle without
        // registering the enum.
        const int live = int(M3uKind::live), movie = int(M3uKind::movie), series = int(M3uKind::series);
        // The path is matched whatever its case, and it beats both the "Series" group and the .ts
        // extension.
        QTest::newRow("movie path wins over group") << "A"
                                                    << "http://h/MOVIE/u/p/1.ts"
                                                    << "Series" << movie;
        QTest::newRow("series path") << "A"
                                     << "http://h/series/u/p/1.mkv"
                                     << "" << series;
        // The title alone would make this a series; a "/live/" path is looked at before the mark.
        QTest::newRow("live path beats episode mark") << "Dark S01E02"
                                                      << "http://h/live/u/p/1.ts"
                                                      << "" << live;
        // The mark in turn beats the .ts extension and the "News" group. The next row has the same
        // URL and group without a mark, and is live.
        QTest::newRow("episode mark") << "Dark - S1 E3"
                                      << "http://h/x.ts"
                                      << "News" << series;
        QTest::newRow("ts news is live") << "News 24"
                                         << "http://h/x.ts"
                                         << "News" << live;
        QTest::newRow("mp4 is a movie") << "Something"
                                        << "http://h/x.mp4"
                                        << "" << movie;
        // The accented "é" must match as well, and the group outweighs .ts here.
        QTest::newRow("group series accented") << "Anything"
                                               << "http://h/x.ts"
                                               << "Séries TV" << series;
        QTest::newRow("group vod") << "Anything"
                                   << "http://h/x"
                                   << "VOD Movies (EN)" << movie;
        // The ".mkv" stands in the query, so the URL has no extension, and with no group or mark
        // to go by the entry falls back to live.
        QTest::newRow("query does not make an extension") << "X"
                                                          << "http://h/play?f=a.mkv"
                                                          << "" << live;
    }
    void kind()
    {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, group);
        QFETCH(int, kind);
        QCOMPARE(int(m3u_catalogue::kindOf(entry(title, url, group))), kind);
    }

    void extension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        // The extension comes back in lower case, without its dot.
        QTest::newRow("mkv") << "http://h/movie/u/p/7.MKV"
                             << "mkv";
        // The dot belongs to a folder: only the last path segment counts, otherwise the result
        // would be "2/stream".
        QTest::newRow("dot in folder") << "http://h/v1.2/stream"
                                       << "";
        QTest::newRow("query ignored") << "http://h/a.m3u8?token=x.y"
                                       << "m3u8";
        QTest::newRow("plain path") << "/media/film.avi"
                                    << "avi";
        // The dots are in the host, and there is no path after it. Cutting at the last dot would
        // give "1:1234".
        QTest::newRow("none") << "udp://@239.0.0.1:1234"
                              << "";
    }
    void extension()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(m3u_catalogue::urlExtension(url), ext);
    }

    void episodeMark_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::newRow("compact") << "Dark S01E02" << true << "Dark" << 1 << 2;
        QTest::newRow("spaced dash") << "Dark - S1 E3" << true << "Dark" << 1 << 3;
        // The dash, the colon and the blanks between name and mark are all stripped from the name;
        // the letters may be lower case.
        QTest::newRow("dashes and colon") << QString("Show \u2014: s2e10 Title") << true << "Show" << 2 << 10;
        // A season has at most two digits: after "S12" comes a "3" where the "E" should be, so
        // nothing matches.
        QTest::newRow("three-digit season is no mark") << "X S123E4" << false << "" << 0 << 0;
        // An episode takes at most three digits: 1234 is read as 123 and the last digit is left
        // over.
        QTest::newRow("long episode") << "Soap S1E1234" << true << "Soap" << 1 << 123;
        // The "S" of "Sons" has no digits after it, so the search must go on to the later one.
        QTest::newRow("later s") << "Sons S02E05" << true << "Sons" << 2 << 5;
        QTest::newRow("nbsp between") << QString("A S01\u00A0E02") << true << "A" << 1 << 2;
        // A mark with no name before it still counts as found; classify then has to find a name
        // elsewhere, as entry 7 of showsAssembled does.
        QTest::newRow("mark first") << "S01E01" << true << "" << 1 << 1;
        QTest::newRow("none") << "Seven" << false << "" << 0 << 0;
    }
    void episodeMark()
    {
        QFETCH(QString, title);
        QFETCH(bool, found);
        QFETCH(QString, show);
        QFETCH(int, season);
        QFETCH(int, episode);
        const auto m = m3u_catalogue::episodeMark(title);
        QCOMPARE(m.found, found);
        // Without a mark the other members are not checked, and the zeros in those rows are
        // fillers.
        if (found) {
            QCOMPARE(m.showName, show);
            QCOMPARE(m.season, season);
            QCOMPARE(m.episode, episode);
        }
    }

    void showsAssembled()
    {
        const QList<M3uChannel> list = {
            entry("News", "http://h/n.ts", "News"),           // 0 live
            entry("Dark S01E02", "http://h/d2.mkv", "Shows"), // 1 series
            entry("Film", "http://h/f.mp4"),                   // 2 movie
            entry("Dark - S1 E3", "http://h/d3.mkv", "Other"), // 3 same show
            entry("Doc", "http://h/doc1.ts", "Series"),        // 4
            entry("Doc", "http://h/doc2.ts", "Series"),        // 5
            entry("Doc", "http://h/doc3.ts", "Series"),        // 6
            entry("S01E01", "http://h/x.ts", "Series"),        // 7: empty show name, keyed by title
        };
        // Eight entries become one live channel, one movie and three shows: Dark from 1 and 3, Doc
        // from 4 to 6, and S01E01 from 7.
        const auto c = m3u_catalogue::classify(list);
        QCOMPARE(c.live, QList<int>{0});
        QCOMPARE(c.movies, QList<int>{2});
        QCOMPARE(c.shows.size(), 3);
        const M3uShow& dark = c.shows[0];
        // A show's id is the list index of its first entry, so it changes when entries are
        // inserted before it.
        QCOMPARE(dark.id, 1);
        QCOMPARE(dark.name, QStringLiteral("Dark"));
        // The first episode decides the group; entry 3 says "Other" and still joins this show.
        QCOMPARE(dark.group, QStringLiteral("Shows"));
        QCOMPARE(dark.episodes.size(), 2);
        // channelIndex points into the list passed to classify, so that list has to keep its order
        // for as long as the result is used.
        QCOMPARE(dark.episodes[1].channelIndex, 3);
        QCOMPARE(dark.episodes[1].episode, 3);
        QCOMPARE(dark.episodes[1].extension, QStringLiteral("mkv"));
        const M3uShow& doc = c.shows[1];
        QCOMPARE(doc.id, 4);
        QCOMPARE(doc.episodes.size(), 3);
        // Entries with no mark but the same title form one show, all in season 1, numbered in list
        // order: 4, 5 and 6 become episodes 1, 2 and 3.
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(doc.episodes[k].season, 1);
            QCOMPARE(doc.episodes[k].episode, k + 1);
        }
        QCOMPARE(c.shows[2].name, QStringLiteral("S01E01"));
    }

    void differentTitlesMakeDifferentShows()
    {
        // Sharing the group "Series" does not join entries; unmarked ones are keyed by title, so
        // three titles give three shows of one episode.
        const auto c =
            m3u_catalogue::classify({entry("A", "http://h/1.ts", "Series"), entry("B", "http://h/2.ts", "Series"),
                                     entry("C", "http://h/3.ts", "Series")});
        QCOMPARE(c.shows.size(), 3);
        for (const auto& s : c.shows)
            QCOMPARE(s.episodes.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestM3uCatalogue)
#include "tst_m3u_catalogue.moc"
