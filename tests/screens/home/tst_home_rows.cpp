// The home page's row rules: the collapsed history, episode tags and series names, the rating
// badge, the thumbnail fill and its icon-only write, and the lock rule on every row.
#include "screens/home/home_rows.h"
#include "screens/home/home_screen.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/ui/ui_host.h"
#include "services/user/active_profile.h"
#include "services/user/favorites_service.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"
#include "services/user/stored_url.h"
#include "services/user/watch_history.h"

#include "db_fixture.h"
#include "model_check.h"

#include <QtTest>

using namespace db_fixture;

namespace {

// Builds an entry stopped halfway, at 60 of 120 seconds, which historyRowTexts() expects as a
// progress of 0.5 and "1m left". An empty icon argument leaves the icon unset, since the thumbnail
// tests ask whether there is one at all.
WatchItem entry(const QString& title, const QString& url, qint64 seriesId = 0, const QString& icon = {})
{
    WatchItem w;
    w.title = title;
    w.url = url;
    w.seriesId = seriesId;
    if (!icon.isEmpty())
        w.icon = icon;
    // Anything without "/series/" in its URL gets the type "movie", live URLs included.
    w.type = url.contains(QLatin1String("/series/")) ? QStringLiteral("series") : QStringLiteral("movie");
    w.positionMs = 60000;
    w.durationMs = 120000;
    return w;
}

QStringList titles(const QList<WatchItem>& list)
{
    QStringList out;
    for (const WatchItem& w : list)
        out << w.title;
    return out;
}

// The id in the address is what links an entry to a film or channel of the catalogue: url("movie",
// 2) belongs to movie(2, ...) in the lock test.
QString url(const char* kind, int id)
{
    return QStringLiteral("http://tv.example/%1/u/p/%2.mp4").arg(QLatin1String(kind)).arg(id);
}

// The history is stored newest first: add in reverse.
void store(const QList<WatchItem>& newestFirst)
{
    // Each call puts its entry in front, so going backwards leaves the first of the list on top,
    // and a test can compare the stored order with the list it wrote.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        waitTask(WatchHistory::addOrUpdate(it->title, it->url, it->type, it->icon, it->positionMs, it->durationMs,
                                           it->seriesId));
}

// Puts the shared model check on all five rows. The tests call it before initState(), while the
// rows have not been loaded yet.
void checkRows(HomeScreenState& s)
{
    for (HomeRowModel* row : {s.featuredLive(), s.featuredMovies(), s.featuredSeries(), s.history(), s.favorites()})
        checkModel(row);
}

} // namespace

class TestHomeRows : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<Home>();
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> { co_return {}; });
        waitTask(ProfileService::init());
    }
    // Every source a test may have set is taken away again, also after a failure halfway. This
    // matters most for the sources that capture local variables of a test by reference: they must
    // not be called once the test has returned.
    void cleanup()
    {
        ImdbService::setSources({}, {});
        active_profile::setSource({});
        stored_url::setAccountSource({});
        UiHost::resetForTests();
        home_.reset();
    }

    // Each row: entries newest first as "title|url|seriesId", and the titles kept.
    void collapse_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("one series id, the newer wins")
            << QStringList{"Show S01E03|/series/a/3.mkv|7", "Show S01E02|/series/a/2.mkv|7"}
            << QStringList{"Show S01E03"};
        // Without an id the series name is the key: "Show S01E02" and "Show - S01E03" both reduce
        // to "Show". The first entry is the newer one and stays.
        QTest::newRow("episodes without series id by name")
            << QStringList{"Show S01E02|/series/a/2.mkv|0", "Show - S01E03|/series/a/3.mkv|0"}
            << QStringList{"Show S01E02"};
        // Text after the marker does not hinder the match, so "E5 final" joins "Episode 4". The
        // film "show" has nearly the same name but is no episode, so it keeps a card of its own.
        QTest::newRow("episode word and e-number markers")
            << QStringList{"Show - Episode 4|/series/a/4.mkv|0", "Show - E5 final|/series/a/5.mkv|0",
                           "show|/movie/9.mp4|0"}
            << QStringList{"Show - Episode 4", "show"};
        // Films are told apart by URL and not by title; the next row shows the reverse, two titles
        // with one URL.
        QTest::newRow("a film from two URLs shows twice")
            << QStringList{"Heat|/movie/1.mp4|0", "Heat|/movie/2.mp4|0"} << QStringList{"Heat", "Heat"};
        QTest::newRow("the same URL once")
            << QStringList{"Heat|/movie/1.mp4|0", "Heat (1995)|/movie/1.mp4|0"} << QStringList{"Heat"};
        // The later "B" episode is dropped without moving the others: each card keeps the place of
        // its newest entry.
        QTest::newRow("order kept across keys") << QStringList{"B S01E01|/series/b/1.mkv|0", "A|/movie/1.mp4|0",
                                                               "B S01E02|/series/b/2.mkv|0", "C|/live/3.ts|0"}
                                                << QStringList{"B S01E01", "A", "C"};
    }
    void collapse()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, kept);
        QList<WatchItem> history;
        for (const QString& e : entries) {
            // Fields are title, URL and series id. The type is not given, because entry() takes it
            // from the URL.
            const QStringList f = e.split(QLatin1Char('|'));
            history << entry(f[0], f[1], f[2].toLongLong());
        }
        QCOMPARE(titles(home_rows::deduplicateHistory(history)), kept);
    }

    void episodeTagAndSeriesName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        // The tag is put into upper case while the name keeps its own spelling.
        QTest::newRow("lower-case marker") << "show s01e02"
                                           << "S01E02"
                                           << "show";
        // The word form has no season, so the tag is only "E12".
        QTest::newRow("episode word") << "Show - Episode 12"
                                      << "E12"
                                      << "Show";
        // Without a marker the tag is empty and the whole title serves as the name.
        QTest::newRow("no marker") << "Show"
                                   << ""
                                   << "Show";
        // Removing the marker leaves "Show - Show", and the doubled name is then reduced to one.
        QTest::newRow("repeated name") << "Show - Show - S01E02"
                                       << "S01E02"
                                       << "Show";
        QTest::newRow("plain marker") << "Show S01E02"
                                      << "S01E02"
                                      << "Show";
        QTest::newRow("leading zeros kept") << "Show S001E010"
                                            << "S001E010"
                                            << "Show";
        // Only equal parts are merged. "Pilot" differs from "Show", so the title stays whole.
        QTest::newRow("two different parts stay") << "Show - Pilot"
                                                  << ""
                                                  << "Show - Pilot";
    }
    void episodeTagAndSeriesName()
    {
        QFETCH(QString, title);
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QCOMPARE(home_rows::extractEpisodeTag(title), tag);
        QCOMPARE(home_rows::extractSeriesName(title), name);
    }

    void ratingBadge_data()
    {
        QTest::addColumn<QString>("rating");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        // Shown with one decimal, rounded: 7.456 becomes 7.5.
        QTest::newRow("one decimal") << "7.456" << true << "7.5";
        QTest::newRow("exactly 0") << "0" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("10") << "10" << false << "";
        QTest::newRow("above 10") << "12.5" << false << "";
        // The limit is applied to the number before it is rounded, so 9.99 passes although its
        // text then reads 10.0.
        QTest::newRow("just below 10") << "9.99" << true << "10.0";
        // Zero is recognised by its text: "0" hides the badge, but "0.0" does not.
        QTest::newRow("0.0 is not exactly 0") << "0.0" << true << "0.0";
        // Here the badge exists with an empty text, which is different from having no badge. That
        // is why the function returns an optional and the test checks has_value() first.
        QTest::newRow("not a number: the star alone") << "N/A" << true << "";
    }
    void ratingBadge()
    {
        QFETCH(QString, rating);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        const std::optional<QString> badge = home_rows::ratingBadge(rating);
        QCOMPARE(badge.has_value(), shown);
        if (shown)
            QCOMPARE(*badge, text);
    }

    // Only the icon changes: the entry keeps its place, time and position.
    void setIconKeepsPlaceTimeAndPosition()
    {
        store({entry("Newer", url("movie", 2)), entry("Older", url("movie", 1))});
        // Taken before the icon is written, so that the times and positions below are compared
        // with what was really stored.
        const QList<WatchItem> before = waitTask(WatchHistory::getHistory());
        QVERIFY(waitTask(WatchHistory::setIcon(url("movie", 1), QStringLiteral("http://img/1.jpg"))));
        const QList<WatchItem> after = waitTask(WatchHistory::getHistory());
        // The order is checked first because the comparisons after it go by index: they only mean
        // something if entry 1 is still "Older".
        QCOMPARE(titles(after), (QStringList{"Newer", "Older"}));
        QCOMPARE(after[1].icon, std::optional<QString>(QStringLiteral("http://img/1.jpg")));
        QCOMPARE(after[1].watchedAt, before[1].watchedAt);
        QCOMPARE(after[1].positionMs, before[1].positionMs);
        QCOMPARE(after[0].watchedAt, before[0].watchedAt);
        QCOMPARE(after[0].icon, before[0].icon);
    }

    // No entry of the URL left: nothing is written (cleared, removed, or another profile's list).
    void setIconWithoutTheEntryWritesNothing()
    {
        store({entry("Film", url("movie", 1))});
        waitTask(WatchHistory::remove(url("movie", 1)));
        QVERIFY(!waitTask(WatchHistory::setIcon(url("movie", 1), QStringLiteral("http://img/1.jpg"))));
        QVERIFY(waitTask(WatchHistory::getHistory()).isEmpty());

        store({entry("Film", url("movie", 1))});
        waitTask(ProfileService::setActive(QStringLiteral("other")));
        // The entry exists in the default profile, but "other" is active and its list is empty.
        // The write must neither reach across to the default list nor create an entry here.
        QVERIFY(!waitTask(WatchHistory::setIcon(url("movie", 1), QStringLiteral("http://img/1.jpg"))));
        QVERIFY(waitTask(WatchHistory::getHistory()).isEmpty());
        waitTask(ProfileService::setActive(QStringLiteral("default")));
        // Back in the default profile, the entry must still have no icon.
        QVERIFY(!waitTask(WatchHistory::getHistory()).first().icon.has_value());
    }

    // Featured series first (an empty cover passed over), then movies, then one enrichment call
    // per entry left; entries with an icon are skipped; order and positions stay.
    void thumbnailFill()
    {
        QStringList asked;
        // Replaces the enrichment service. It notes each title and media type it is asked for, and
        // knows a poster for "Remote Film" only; for anything else it returns no result.
        ImdbService::setSources(
            [&asked](ImdbService::SearchArgs a) -> QCoro::Task<std::optional<ImdbInfo>> {
                asked << a.title + QLatin1Char('/') + a.mediaType;
                std::optional<ImdbInfo> info;
                if (a.title == QLatin1String("Remote Film")) {
                    info.emplace();
                    info->posterUrl = QStringLiteral("http://img/remote.jpg");
                }
                co_return info;
            },
            {});
        // One entry for each way a fill can go: it has an icon already, it matches a series, it
        // matches a film, the enrichment finds it, or nothing does.
        WatchItem withIcon = entry("Has Icon", url("movie", 5), 0, QStringLiteral("http://img/own.jpg"));
        WatchItem episode = entry("Big Show S01E02", url("series", 2), 7);
        WatchItem film = entry("Small Film", url("movie", 3));
        WatchItem remote = entry("Remote Film", url("movie", 4));
        WatchItem unknown = entry("Nowhere", url("movie", 6));
        store({withIcon, episode, film, remote, unknown});
        const QList<WatchItem> before = waitTask(WatchHistory::getHistory());

        // Its name fits the episode, but it has no cover, so the search has to go on to the next
        // series.
        SeriesInfo coverless = series(1, "Big Show");
        // Contains the full title "Big Show S01E02" and stands before the exact name in the list,
        // so its cover is the one expected. No series has the entry's id 7; the match is by name.
        SeriesInfo show = series(2, "The Big Show S01E02 extended");
        show.cover = QStringLiteral("http://img/show-long.jpg");
        SeriesInfo exact = series(3, "Big Show");
        exact.cover = QStringLiteral("http://img/show.jpg");
        // An empty name is contained in every title. Since it comes first in the list, its cover
        // would end up on the episode if empty names were not passed over.
        SeriesInfo nameless = series(4, "");
        nameless.cover = QStringLiteral("http://img/nameless.jpg");
        VodStream small = movie(3, "Small Film");
        small.streamIcon = QStringLiteral("http://img/small.jpg");

        const int stored = waitTask(home_rows::fixMissingThumbnails(home_rows::deduplicateHistory(before),
                                                                    {nameless, coverless, show, exact}, {small}));
        // Three icons are written: for the episode, the film and the remote film. The entry with
        // its own icon and the unknown one do not count.
        QCOMPARE(stored, 3);
        // Only the two entries that the featured lists could not fill are looked up, in the order
        // of the history.
        QCOMPARE(asked, (QStringList{"Remote Film/movie", "Nowhere/movie"}));

        const QList<WatchItem> after = waitTask(WatchHistory::getHistory());
        QCOMPARE(titles(after), titles(before));
        QStringList icons;
        for (const WatchItem& w : after)
            icons << w.icon.value_or(QString());
        // "Big Show S01E02" is held in the longer name: the first match with a cover wins.
        QCOMPARE(icons, (QStringList{"http://img/own.jpg", "http://img/show-long.jpg", "http://img/small.jpg",
                                     "http://img/remote.jpg", ""}));
        // The fill must touch nothing but the icons, because a changed time would reorder the row
        // and a changed position would spoil resuming.
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].positionMs, before[i].positionMs);
            QCOMPARE(after[i].watchedAt, before[i].watchedAt);
        }
    }

    // A profile switch during the fill: nothing is written into the other profile's list, even
    // when it holds an entry of the same URL.
    void thumbnailFillStopsAtAProfileSwitch()
    {
        // The active profile is read from this variable, so a plain assignment switches profiles
        // at an exact moment.
        QString current = QStringLiteral("default");
        active_profile::setSource([&current] { return current; });
        store({entry("Remote Film", url("movie", 4))});
        current = QStringLiteral("other");
        store({entry("Remote Film", url("movie", 4))});
        current = QStringLiteral("default");
        ImdbService::setSources(
            [&current](ImdbService::SearchArgs) -> QCoro::Task<std::optional<ImdbInfo>> {
                // The switch happens while the fill is waiting for this very answer. It then holds
                // a poster meant for the default profile while "other" is active, and "other" has
                // an entry with the same URL that a careless write would hit.
                current = QStringLiteral("other");
                std::optional<ImdbInfo> info{ImdbInfo{}};
                info->posterUrl = QStringLiteral("http://img/remote.jpg");
                co_return info;
            },
            {});
        const QList<WatchItem> mine = waitTask(WatchHistory::getHistory());
        QCOMPARE(waitTask(home_rows::fixMissingThumbnails(mine, {}, {})), 0);
        // The source left "other" active, so this reads the other list first; the default one is
        // checked after switching back.
        QVERIFY(!waitTask(WatchHistory::getHistory()).first().icon.has_value()); // the other's
        current = QStringLiteral("default");
        QVERIFY(!waitTask(WatchHistory::getHistory()).first().icon.has_value());
        // The source refers to a local variable that is gone before cleanup() runs, so it is
        // removed here already.
        active_profile::setSource({});
    }

    // Lock on or a kids profile: locked categories leave the history, favourites and featured rows.
    void lockRuleOnEveryRow_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("lock on") << true << false << true;
        QTest::newRow("kids profile, lock off") << false << true << true;
        QTest::newRow("lock off") << false << false << false;
    }
    void lockRuleOnEveryRow()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(bool, hidden);
        // Category 8 is the one that gets locked, and each kind has one title in it and one
        // outside. Every list can therefore shrink from two to one.
        waitTask(DbService::syncMovies({movie(1, "Open film", "7"), movie(2, "Adult film", "8")}));
        LiveStream open = channel(10, "News");
        open.categoryId = QStringLiteral("7");
        LiveStream adult = channel(11, "Night");
        adult.categoryId = QStringLiteral("8");
        waitTask(DbService::syncLive({open, adult}));
        SeriesInfo show = series(20, "Night Show");
        show.categoryId = QStringLiteral("8");
        waitTask(DbService::syncSeries({show, series(21, "Day Show")}));
        QVERIFY(lockCategory(QStringLiteral("8"), lockOn, kids));
        // The episodes belong to their series through the ids 20 and 21, since 901 and 902 in
        // their URLs are not in the catalogue. "Unknown" is in no list at all, so no category is
        // known for it and it must stay even under the lock.
        store({entry("Open film", url("movie", 1)), entry("Adult film", url("movie", 2)),
               entry("Night S01E01", url("series", 901), 20), entry("Day S01E01", url("series", 902), 21),
               entry("Night", url("live", 11)), entry("News", url("live", 10)), entry("Unknown", url("movie", 99))});
        FavoriteItem favAdult;
        favAdult.id = 2;
        favAdult.type = QStringLiteral("movie");
        favAdult.name = QStringLiteral("Adult film");
        // Copied from the first favourite; id, type and name are then replaced, which makes it the
        // unlocked channel 10.
        FavoriteItem favOpen = favAdult;
        favOpen.id = 10;
        favOpen.type = QStringLiteral("live");
        favOpen.name = QStringLiteral("News");
        waitTask(FavoritesService::add(favAdult));
        waitTask(FavoritesService::add(favOpen));

        HomeScreenState s;
        checkRows(s);
        s.initState();
        // Three entries go under the lock: the film, the episode of series 20 and channel 11. The
        // others keep their order.
        const QStringList history =
            hidden ? QStringList{"Open film", "Day S01E01", "News", "Unknown"}
                   : QStringList{"Open film", "Adult film", "Night S01E01", "Day S01E01", "Night", "News", "Unknown"};
        QTRY_COMPARE(titles(s.historyItems()), history);
        QTRY_COMPARE(s.favorites()->rowCount(), hidden ? 1 : 2);
        // At most seven entries, which is below the limit of the row, so every one has a card.
        QCOMPARE(s.history()->rowCount(), history.size());
        // The featured rows come from the database's lists, which leave the categories out too.
        QCOMPARE(waitTask(DbService::getFeaturedMovies()).size(), hidden ? 1 : 2);
        QCOMPARE(waitTask(DbService::getFeaturedLive()).size(), hidden ? 1 : 2);
        QCOMPARE(waitTask(DbService::getFeaturedSeries()).size(), hidden ? 1 : 2);
    }

    // The row shows at most 15 cards of the collapsed history; its entries carry the card texts.
    void historyRowTexts()
    {
        QList<WatchItem> many;
        for (int i = 0; i < 20; ++i)
            many << entry(QStringLiteral("Film %1").arg(i), url("movie", i + 1));
        // Tests both title rules at once: the doubled name shrinks to "Show" and the marker
        // becomes the badge.
        many[0].title = QStringLiteral("Show - Show - S02E05");
        // A duration of 0 has no meaningful share watched or time left, so the card must show
        // neither.
        many[0].durationMs = 0;
        store(many);
        HomeScreenState s;
        checkRows(s);
        s.initState();
        // The limit applies to the cards only; the list behind them keeps all 20 entries.
        QTRY_COMPARE(s.historyItems().size(), 20);
        QCOMPARE(s.history()->rowCount(), 15);
        const HomeRowModel::Row first = s.history()->rows().first();
        QCOMPARE(first.name, QStringLiteral("Show"));
        QCOMPARE(first.badge, QStringLiteral("S02E05"));
        QVERIFY(first.hasBadge);
        QCOMPARE(first.progress, 0.0); // no duration: no bar
        QCOMPARE(first.caption, QString());
        const HomeRowModel::Row second = s.history()->rows().at(1);
        QVERIFY(!second.hasBadge);
        // 60 of 120 seconds is half, and the remaining 60 seconds read as one minute.
        QCOMPARE(second.progress, 0.5);
        QCOMPARE(second.caption, QStringLiteral("1m left"));
    }

    // The clear link removes the active profile's stored history only, and the row at once.
    void clearLinkRemovesOnlyTheActiveHistory()
    {
        store({entry("Mine", url("movie", 1))});
        waitTask(ProfileService::setActive(QStringLiteral("other")));
        store({entry("Theirs", url("movie", 2))});
        waitTask(ProfileService::setActive(QStringLiteral("default")));
        HomeScreenState s;
        checkRows(s);
        s.initState();
        QTRY_COMPARE(s.history()->rowCount(), 1);
        s.clearHistory();
        // Checked without waiting, because the row has to be empty by the time clearHistory()
        // returns.
        QCOMPARE(s.history()->rowCount(), 0);
        QVERIFY(waitTask(WatchHistory::getHistory()).isEmpty());
        // The list is read for the active profile, so the other profile has to be made active to
        // see that its entry is still there.
        waitTask(ProfileService::setActive(QStringLiteral("other")));
        QCOMPARE(titles(waitTask(WatchHistory::getHistory())), QStringList{"Theirs"});
    }
};

// These tests use the state objects and models without any window, so no GUI application is
// needed.
QTEST_GUILESS_MAIN(TestHomeRows)
#include "tst_home_rows.moc"
