// The parental lock in the catalogue's lists: what lies outside the PIN gate leaves out the
// hidden categories in the statement itself, so pages and counts agree.
#include "db_fixture.h"
#include "services/db/db_service.h"
#include "services/db/search_fold.h"
#include "services/user/lock_filter.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include <QtTest>

using namespace db_fixture;

namespace {

// The pointer to member lets one helper read streamId from films and channels and id from
// favourites. The list's order is kept, so comparing the result checks order as well as content.
template <class T, class Id>
QList<qint64> idsOf(const QList<T>& list, Id T::*id)
{
    QList<qint64> out;
    for (const T& r : list)
        out << r.*id;
    return out;
}

QList<qint64> rowIds(const QList<DbRow>& rows)
{
    QList<qint64> out;
    for (const DbRow& r : rows)
        out << r.value(QStringLiteral("stream_id")).toLongLong();
    return out;
}

FavoriteItem favourite(qint64 id, const char* type, const char* category)
{
    FavoriteItem f;
    f.id = id;
    f.type = QString::fromLatin1(type);
    f.name = QStringLiteral("fav");
    f.categoryId = QString::fromLatin1(category);
    return f;
}

} // namespace

// init() and cleanup() run around every data row, so each of the three rows starts from a new Home
// and syncs its own records.
class TestLockRule : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<Home>();
        waitTask(ProfileService::init());
    }
    void cleanup() { home_.reset(); }

    // hidden is the expected result: either the lock or a kids profile is enough to hide category
    // 8, and only the last row, with neither, shows it.
    void listsOutsideTheGate_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("lock on") << true << false << true;
        QTest::newRow("kids profile, lock off") << false << true << true;
        QTest::newRow("lock off") << false << false << false;
    }
    void listsOutsideTheGate()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(bool, hidden);

        // The films are stored before the lock is set, so the lists must leave film 2 out when
        // they are read; it is the only film in category 8.
        waitTask(DbService::syncMovies(
            {movie(1, "Open film", "7"), movie(2, "Adult film", "8"), movie(3, "Other film", "7")}));
        LiveStream open = channel(10, "News");
        open.categoryId = QStringLiteral("7");
        LiveStream adult = channel(11, "Night news");
        adult.categoryId = QStringLiteral("8");
        waitTask(DbService::syncLive({open, adult}));
        SeriesInfo show = series(20, "Show");
        show.categoryId = QStringLiteral("8");
        waitTask(DbService::syncSeries({show, series(21, "Kids show")}));

        QVERIFY(lockCategory(QStringLiteral("8"), lockOn, kids));

        const QList<qint64> allMovies = hidden ? QList<qint64>{1, 3} : QList<qint64>{1, 2, 3};
        QCOMPARE(idsOf(waitTask(DbService::getAllMovies()), &VodStream::streamId), allMovies);
        // The date key sorts by stream id, so the page comes in the same order as allMovies: 1, 3
        // when hidden, else 1, 2, 3.
        QCOMPARE(idsOf(waitTask(DbService::getMoviesPage(true, "__all__", 0, "date")), &VodStream::streamId),
                 allMovies);
        QCOMPARE(waitTask(DbService::getMoviesCount("__all__")), allMovies.size());
        QCOMPARE(waitTask(DbService::getFeaturedMovies()).size(), allMovies.size());
        QCOMPARE(waitTask(DbService::movieSearch("film")).size(), allMovies.size());
        QCOMPARE(rowIds(waitTask(DbService::searchMovies("film"))).size(), allMovies.size());
        // A category opened through the gate lists all of its own.
        QCOMPARE(waitTask(DbService::getMoviesPage(true, "8", 0, "date")).size(), 1);
        QCOMPARE(waitTask(DbService::getMoviesCount("8")), 1);

        const QList<qint64> live = hidden ? QList<qint64>{10} : QList<qint64>{10, 11};
        QCOMPARE(idsOf(waitTask(DbService::getAllLive()), &LiveStream::streamId), live);
        QCOMPARE(waitTask(DbService::getFeaturedLive()).size(), live.size());
        QCOMPARE(rowIds(waitTask(DbService::searchLive("news"))), live);
        QCOMPARE(waitTask(DbService::getLiveByCategory("8")).size(), 1);

        QCOMPARE(waitTask(DbService::getAllSeries()).size(), hidden ? 1 : 2);
        QCOMPARE(waitTask(DbService::getFeaturedSeries()).size(), hidden ? 1 : 2);

        // Favourites: a stored category, and one taken from the catalogue when none was stored.
        const QList<FavoriteItem> favs{favourite(1, "movie", "7"), favourite(2, "movie", "8"),
                                       favourite(11, "live", ""), favourite(20, "series", ""),
                                       favourite(99, "live", "")};
        // Favourite 2 is dropped by its stored category 8. For 11 and 20 none is stored, so the
        // catalogue supplies 8 and they go too. 99 has no category and is not in the catalogue, so
        // nothing marks it as hidden and it stays: 1 and 99 remain.
        const QList<FavoriteItem> shown = waitTask(lock_filter::visibleFavorites(favs));
        QCOMPARE(idsOf(shown, &FavoriteItem::id), hidden ? (QList<qint64>{1, 99}) : (QList<qint64>{1, 2, 11, 20, 99}));
    }

    // While a sync writes the table the statement answers in place of the in-memory copy.
    void statementLeavesOutHiddenCategories()
    {
        const db_sql::Clause c = db_sql::tokenSearch(QStringLiteral("live"), db_sql::TokenTerms{"bbc", {"bbc"}, "bbc"},
                                                     {QStringLiteral("8"), QStringLiteral("9")});
        // The bracket before AND matters: the token clause contains an OR, and since AND binds
        // tighter, a name matching the left side would otherwise get past the category test.
        QVERIFY(c.sql.contains(QStringLiteral(") AND category_id NOT IN (?, ?) ORDER BY")));
        // Parameters bind by position, so the two categories must be the last arguments, after
        // those of the token search.
        QCOMPARE(c.args.mid(c.args.size() - 2), (QVariantList{QStringLiteral("8"), QStringLiteral("9")}));
        waitTask(DbService::db());
        SQLite::Database db = peer();
        search_fold::registerSql(db); // the statement folds names as the app's connection does
        // Constructing the Statement prepares the SQL, which needs the live table and search_fold
        // to be known to this connection already.
        SQLite::Statement q(db, c.sql.toStdString());
        db_sql::bind(q, c.args);
        // No channel was synced in this Home, so the result is empty; the check is that the SQL
        // prepares, takes its arguments and runs.
        QVERIFY(db_sql::readRows(q).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLockRule)
#include "tst_lock_rule.moc"
