/*
 * Checks the text rules that turn catalogue titles into series names and episode titles, decide
 * whether two titles mean the same work, and read an episode's id out of its address. Most tests
 * are a table and a short function that runs for each row and compares the result with the row's
 * last column. The runtime rules are shared state and are reset once before the first row, so the
 * results rest on the built-in rules alone.
 */
#include "screens/detail/detail_naming.h"
#include "services/provider/runtime_config.h"

#include <QtTest>

// The rules run with no runtime rules in force: the catalogue cleaner only trims.
class TestDetailNaming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { RuntimeConfig::resetForTests(); }

    // Everything from the episode code or episode word onwards is dropped, along with the dash
    // before it.
    void cleanedTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clean");
        QTest::newRow("episode code and name") << "Show - S01E02 - Pilot"
                                               << "Show";
        QTest::newRow("code without dash") << "Show S1E2"
                                           << "Show";
        QTest::newRow("episode word") << "Show - Episode 4 - Finale"
                                      << "Show";
        QTest::newRow("e number") << "Show - E12"
                                  << "Show";
        // Nothing is left when the title is only a code, so a caller has to expect an empty
        // result.
        QTest::newRow("only a code") << "S01E01"
                                     << "";
        // A year in brackets is part of the title and stays; only the outer blanks go.
        QTest::newRow("film") << "  Heat (1995) "
                              << "Heat (1995)";
    }
    void cleanedTitles()
    {
        QFETCH(QString, title);
        QTEST(detail_naming::cleanedTitle(title), "clean");
    }

    void seriesNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("doubled") << "Tides - Tides - S01E03"
                                 << "Tides";
        // A dash alone doesn't end the name; otherwise this would shrink to the country code.
        QTest::newRow("country prefix kept") << "FR - Tides"
                                             << "FR - Tides";
        QTest::newRow("e code needs a blank") << "Tides - E3 Storm"
                                              << "Tides";
        // With no blank after the number the code is kept, unlike in cleanedTitle, which cuts
        // "Show - E12" down to "Show".
        QTest::newRow("e code at the end stays") << "Tides - E3"
                                                 << "Tides - E3";
    }
    void seriesNames()
    {
        QFETCH(QString, title);
        QTEST(detail_naming::seriesName(title), "name");
    }

    void episodeTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("shown");
        // With no usable text the number makes the title. A title that merely repeats the series
        // name is treated the same way further down.
        QTest::newRow("empty") << "" << 3 << "Tides"
                               << "Episode 3";
        QTest::newRow("code and name") << "Tides S01E03 - The Storm" << 3 << "Tides"
                                       << "The Storm";
        QTest::newRow("last part") << "Show - The Long Night" << 3 << "Show"
                                   << "The Long Night";
        QTest::newRow("exactly the series") << "Show" << 5 << "Show"
                                            << "Episode 5";
        // Only the series name itself is cut off, so the colon and the blank after it remain.
        QTest::newRow("series prefix") << "Tides: Landfall" << 1 << "Tides"
                                       << ": Landfall";
        // The part after the dash begins with the series name but keeps it: cutting the short "24"
        // would leave just "Day One".
        QTest::newRow("short series name") << "24 - 24 Day One" << 1 << "24"
                                           << "24 Day One";
        QTest::newRow("short series, new part") << "24 - Day One" << 1 << "24"
                                                << "Day One";
    }
    void episodeTitles()
    {
        QFETCH(QString, title);
        QFETCH(int, number);
        QFETCH(QString, series);
        QTEST(detail_naming::episodeTitle(title, number, series), "shown");
    }

    void titleMatches_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        QTest::newRow("year dropped") << "Silver Coast (2008)"
                                      << "silver coast" << true;
        // Both words of the shorter title occur in the longer one, 2 of 2, so the extra word does
        // no harm.
        QTest::newRow("smaller side counts") << "The Harbour US"
                                             << "the harbour" << true;
        // One word of two is not enough.
        QTest::newRow("half the words") << "Night Shift"
                                        << "Night Watch" << false;
        // Equal texts still don't match when they yield no words to compare; the row with only
        // digits ends the same way.
        QTest::newRow("non-latin") << "Дозор"
                                   << "Дозор" << false;
        QTest::newRow("numbers only") << "24"
                                      << "24" << false;
        // Four of the shorter side's five words are shared, which is 80 percent and enough, though
        // the other side has six.
        QTest::newRow("four of five") << "a b c d e"
                                      << "a b c d x y" << true;
    }
    void titleMatches()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(detail_naming::titlesMatch(a, b), "match");
    }

    void episodeIds()
    {
        // The id is the file name without its ending, accepted only under a series path and only
        // when it is a number; the two checks below break one condition each.
        QCOMPARE(detail_naming::targetEpisodeId(QStringLiteral("http://h/series/u/p/1234.mkv")).value_or(QString()),
                 QStringLiteral("1234"));
        QVERIFY(!detail_naming::targetEpisodeId(QStringLiteral("http://h/movie/u/p/1234.mkv")));
        QVERIFY(!detail_naming::targetEpisodeId(QStringLiteral("http://h/series/u/p/abc.mkv")));
        // 95 minutes are 5,700,000 ms, shown as one hour and 35 minutes. The 31 seconds in the
        // next check show that a started minute is not rounded up.
        QCOMPARE(detail_naming::formatMs(95 * 60000), QStringLiteral("1h 35m"));
        QCOMPARE(detail_naming::formatMs(31000), QStringLiteral("0m"));
    }
};

QTEST_GUILESS_MAIN(TestDetailNaming)
#include "tst_detail_naming.moc"
