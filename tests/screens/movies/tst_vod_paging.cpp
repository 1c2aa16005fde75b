// The movies browser over a filled catalogue database: pages, sorts and searches, their races,
// paging behind the language filter, and the parental lock in ALL.
#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "model_check.h"
#include "screens/movies/vod_screen.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace db_fixture;

namespace {

QList<qint64> ids(const VodMovieModel& model)
{
    QList<qint64> out;
    for (const VodStream& m : model.movies())
        out << m.streamId;
    return out;
}

QStringList names(const VodMovieModel& model)
{
    QStringList out;
    for (const VodStream& m : model.movies())
        out << m.name;
    return out;
}

} // namespace

class TestVodPaging : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;
    std::unique_ptr<VodScreenState> state_;
    std::unique_ptr<QAbstractItemModelTester> tester_;

    void fill(const QList<VodStream>& list, const QList<Category>& categories)
    {
        waitTask(DbService::syncMovies(list));
        waitTask(DbService::syncCategories(categories, QStringLiteral("vod")));
    }
    VodScreenState& start()
    {
        state_ = std::make_unique<VodScreenState>();
        tester_ = std::make_unique<QAbstractItemModelTester>(state_->movies());
        checkModel(state_->categories());
        state_->initState();
        [this] { QTRY_VERIFY(!state_->loadingCategories() && !state_->loadingMovies()); }();
        return *state_;
    }
    void settle()
    {
        QTRY_VERIFY(!state_->loadingMovies() && !state_->loadingMore());
        QTest::qWait(20);
    }

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<Home>();
        waitTask(ProfileService::init());
    }
    void cleanup()
    {
        tester_.reset();
        state_.reset();
        ImdbService::setSources({}, {});
        home_.reset();
    }

    // 1,000 movies come in pages of 300 by inserts, and the count line follows.
    void pagesToTheEnd()
    {
        fill(moviesIn(QStringLiteral("1"), 1000, 1, QStringLiteral("Movie")),
             {category(QStringLiteral("1"), QStringLiteral("Films"))});
        VodScreenState& s = start();
        QCOMPARE(s.categories()->rowCount(), 2);
        QCOMPARE(s.selectedCategoryId(), QStringLiteral("__all__"));
        QCOMPARE(s.totalCount(), 1000);
        QSignalSpy resets(s.movies(), &QAbstractItemModel::modelReset);
        for (int expected : {300, 600, 900, 1000}) {
            QTRY_COMPARE(s.movies()->rowCount(), expected);
            QCOMPARE(s.countText(), QStringLiteral("%1 movies").arg(expected));
            s.loadMore();
            settle();
        }
        QCOMPARE(s.movies()->rowCount(), 1000);
        QVERIFY(!s.hasMore());
        QCOMPARE(resets.count(), 0);
        const QList<qint64> all = ids(*s.movies());
        QCOMPARE(QSet<qint64>(all.begin(), all.end()).size(), 1000);
    }

    // Rows the language filter drops still move the offset: paging goes on past a short page,
    // and no row is read twice or skipped.
    void languageFilterKeepsPaging()
    {
        QList<VodStream> list = moviesIn(QStringLiteral("1"), 700, 1, QStringLiteral("Movie"));
        for (int i : {5, 77, 310, 650})
            list[i].name += QStringLiteral(" DROPPED");
        fill(list, {category(QStringLiteral("1"), QStringLiteral("Films"))});
        catalog_text::setKeepSource(
            [] { return catalog_text::Keep([](const QString& n) { return !n.contains(QLatin1String("DROPPED")); }); });
        state_ = std::make_unique<VodScreenState>();
        state_->sort(QStringLiteral("date"));
        state_->sort(QStringLiteral("date")); // by id, oldest first
        VodScreenState& s = *state_;
        s.initState();
        QTRY_COMPARE(s.movies()->rowCount(), 300 - 2);
        QCOMPARE(s.loadedCount(), 300);
        QVERIFY(s.hasMore());
        s.loadMore();
        settle();
        QCOMPARE(s.movies()->rowCount(), 600 - 3);
        s.loadMore();
        settle();
        QCOMPARE(s.movies()->rowCount(), 700 - 4);
        QCOMPARE(s.countText(), QStringLiteral("696 movies"));
        QVERIFY(!s.hasMore());
        const QList<qint64> all = ids(*s.movies());
        QCOMPARE(QSet<qint64>(all.begin(), all.end()).size(), 696);
    }

    // A page the filter empties entirely is read past at once, so the grid never waits on nothing.
    void anEmptiedPageIsReadPast()
    {
        QList<VodStream> list = moviesIn(QStringLiteral("1"), 400, 1, QStringLiteral("DROPPED"));
        for (int i = 300; i < 400; ++i)
            list[i].name = QStringLiteral("Kept %1").arg(i);
        fill(list, {category(QStringLiteral("1"), QStringLiteral("Films"))});
        catalog_text::setKeepSource(
            [] { return catalog_text::Keep([](const QString& n) { return !n.contains(QLatin1String("DROPPED")); }); });
        state_ = std::make_unique<VodScreenState>();
        state_->sort(QStringLiteral("date")); // newest last once flipped: ids ascending
        state_->sort(QStringLiteral("date"));
        state_->initState();
        QTRY_COMPARE(state_->movies()->rowCount(), 100);
        QCOMPARE(state_->loadedCount(), 400);
        QVERIFY(!state_->hasMore());
    }

    void sortChips_data()
    {
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("rating once: highest first") << QStringList{"rating"} << "Nine" << false;
        QTest::newRow("rating twice: lowest first") << QStringList{"rating", "rating"} << "Zero" << true;
        QTest::newRow("rating then name: A to Z") << QStringList{"rating", "name"} << "Alpha" << true;
        QTest::newRow("new: highest id first") << QStringList{"date"} << "Zero" << false;
        QTest::newRow("name again: Z to A") << QStringList{"name"} << "Zero" << false;
        QTest::newRow("name twice: A to Z") << QStringList{"name", "name"} << "Alpha" << true;
    }
    void sortChips()
    {
        QFETCH(QStringList, chips);
        QFETCH(QString, first);
        QFETCH(bool, ascending);
        QList<VodStream> list{movie(1, QStringLiteral("Nine")), movie(2, QStringLiteral("Alpha")),
                              movie(3, QStringLiteral("Zero"))};
        list[0].rating = QStringLiteral("9.1");
        list[1].rating = QStringLiteral("5");
        list[2].rating = QStringLiteral("0.5");
        fill(list, {category(QStringLiteral("1"), QStringLiteral("Films"))});
        VodScreenState& s = start();
        for (const QString& chip : chips)
            s.sort(chip);
        settle();
        QCOMPARE(s.sortAsc(), ascending);
        QCOMPARE(names(*s.movies()).first(), first);
    }

    // Answers apply only to the selection, sort and query they were asked for: with the DB thread
    // held, several requests queue; only the last one's list may show, whatever order they end in.
    void racesKeepTheLastRequest_data()
    {
        QTest::addColumn<QStringList>("steps"); // "sort:<key>", "search:<text>", "select:<row>"
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("two sorts") << QStringList{"sort:date", "sort:date"} << "Alpha 1" << 300;
        QTest::newRow("search then clear") << QStringList{"search:Beta", "search:"} << "Alpha 1" << 300;
        QTest::newRow("sort then search") << QStringList{"sort:date", "search:Beta 7"} << "Beta 7" << 1;
        QTest::newRow("search then category") << QStringList{"search:Alpha", "select:2"} << "Beta 1" << 20;
        QTest::newRow("category then sort") << QStringList{"select:2", "sort:date"} << "Beta 20" << 20;
        QTest::newRow("narrowing search") << QStringList{"search:Al", "search:Alpha 39"} << "Alpha 39" << 1;
    }
    void racesKeepTheLastRequest()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, first);
        QFETCH(int, count);
        QList<VodStream> list = moviesIn(QStringLiteral("1"), 380, 1, QStringLiteral("Alpha"));
        for (VodStream& m : list)
            m.rating = QString::number(m.streamId % 10);
        list += moviesIn(QStringLiteral("2"), 20, 1001, QStringLiteral("Beta"));
        for (int i = 0; i < 20; ++i)
            list[380 + i].name = QStringLiteral("Beta %1").arg(i + 1);
        fill(list,
             {category(QStringLiteral("1"), QStringLiteral("A")), category(QStringLiteral("2"), QStringLiteral("B"))});
        VodScreenState& s = start();
        Gate gate;
        for (const QString& step : steps) {
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("sort")))
                s.sort(arg);
            else if (step.startsWith(QLatin1String("search")))
                s.filterStreams(arg);
            else
                s.selectCategory(arg.toInt());
            QTest::qWait(5);
        }
        gate.open();
        // A search answer ends no spinner: wait for the last request's list, then make sure no
        // earlier answer lands on top of it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !s.loadingMovies() && s.movies()->rowCount() == count && names(*s.movies()).value(0) == first, 20000);
        QTest::qWait(200);
        QVERIFY(!s.loadingMovies());
        QCOMPARE(s.movies()->rowCount(), count);
        QCOMPARE(names(*s.movies()).first(), first);
    }

    // A next page that was asked for before a new sort is dropped, and the new list pages on.
    void aStalePageIsDropped()
    {
        fill(moviesIn(QStringLiteral("1"), 700, 1, QStringLiteral("Movie")),
             {category(QStringLiteral("1"), QStringLiteral("Films"))});
        VodScreenState& s = start();
        Gate gate;
        s.loadMore();
        s.sort(QStringLiteral("date"));
        gate.open();
        settle();
        QCOMPARE(s.movies()->rowCount(), 300);
        QCOMPARE(s.movies()->movies().first().streamId, 700);
        s.loadMore();
        settle();
        QCOMPARE(s.movies()->rowCount(), 600);
        QCOMPARE(s.movies()->movies().at(300).streamId, 400);
    }

    // ALL, its count and the search leave out locked categories; the locked category itself
    // still opens through the gate (a kids profile is refused it).
    void lockedCategoriesStayOutOfAll_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<int>("allCount");
        QTest::addColumn<int>("searchCount");
        QTest::newRow("lock on") << true << 10 << 10;
        QTest::newRow("lock off") << false << 15 << 15;
    }
    void lockedCategoriesStayOutOfAll()
    {
        QFETCH(bool, lockOn);
        QFETCH(int, allCount);
        QFETCH(int, searchCount);
        fill(moviesIn(QStringLiteral("1"), 10, 1, QStringLiteral("Open")) +
                 moviesIn(QStringLiteral("8"), 5, 100, QStringLiteral("Locked")),
             {category(QStringLiteral("1"), QStringLiteral("Open")),
              category(QStringLiteral("8"), QStringLiteral("Adult"))});
        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        waitTask(ParentalService::lockCategory(QStringLiteral("8")));
        waitTask(ParentalService::setEnabled(lockOn));
        VodScreenState& s = start();
        QCOMPARE(s.movies()->rowCount(), allCount);
        QCOMPARE(s.countText(), QStringLiteral("%1 movies").arg(allCount));
        s.filterStreams(QStringLiteral("e")); // every name holds an "e"
        QTRY_COMPARE(s.movies()->rowCount(), searchCount);
    }

    // With an empty database the ALL row walks the provider's categories five at a time and
    // leaves the locked ones out; nothing pages.
    void coldFetchSkipsLockedCategories()
    {
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        const int categories = provider.catalogue().vodCategoryCount();
        QVERIFY(categories >= 3);
        auto listed = waitTask(service->getVodCategories());
        const QString locked = listed.first().id;
        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        waitTask(ParentalService::lockCategory(locked));
        state_ = std::make_unique<VodScreenState>();
        state_->setService(service.get());
        state_->initState();
        QTRY_VERIFY_WITH_TIMEOUT(
            !state_->loadingCategories() && !state_->loadingMovies() && state_->movies()->rowCount() > 0, 30000);
        QCOMPARE(state_->categories()->rowCount(), categories + 1);
        QCOMPARE(provider.count(QStringLiteral("get_vod_streams")), categories - 1);
        QVERIFY(state_->movies()->rowCount() <= 300);
        QVERIFY(!state_->hasMore());
        for (const VodStream& m : state_->movies()->movies())
            QVERIFY2(m.categoryId != locked, qPrintable(m.name));
    }

    void normKey_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::newRow("year in parentheses") << "The Matrix (1999)"
                                             << "thematrix";
        QTest::newRow("plain name") << "the matrix"
                                    << "thematrix";
        QTest::newRow("blanks inside the year") << "Big ( 1988 )"
                                                << "big";
        QTest::newRow("not a year") << "Room (237)"
                                    << "room237";
        QTest::newRow("accents dropped") << "Amélie"
                                         << "amlie";
        QTest::newRow("short") << "Up"
                               << "up";
    }
    void normKey()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QCOMPARE(VodScreenState::movieNormKey(title), key);
    }

    // The browser's search folds Latin accents as the catalogue's search does, both ways, and
    // leaves Arabic as it is (its vowel marks are letters of the name, not accents).
    void accentBlindSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("plain text finds accented names") << "cinema" << QStringList{"CINEMA VERITE", "Cinéma Paradiso"};
        QTest::newRow("accented text finds plain names")
            << "CINÉ" << QStringList{"CINEMA VERITE", "Cinéma Paradiso", "Le Cinéaste"};
        QTest::newRow("ligature and sharp s") << "oeuvre strasse" << QStringList{"Œuvre Straße"};
        QTest::newRow("Arabic as it is") << "مسلسل" << QStringList{"مسلسل الليل"};
        QTest::newRow("Arabic marks are not dropped") << "مسلسل الل" << QStringList{"مسلسل الليل"};
    }
    void accentBlindSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, listed);
        fill({movie(1, QStringLiteral("Cinéma Paradiso")), movie(2, QStringLiteral("CINEMA VERITE")),
              movie(3, QStringLiteral("Le Cinéaste")), movie(4, QStringLiteral("Œuvre Straße")),
              movie(5, QStringLiteral("مسلسل الليل")), movie(6, QStringLiteral("مُسلسل")),
              movie(7, QStringLiteral("Canal"))},
             {category(QStringLiteral("1"), QStringLiteral("Films"))});
        ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });
        VodScreenState& s = start();
        s.filterStreams(query);
        QTRY_VERIFY_WITH_TIMEOUT(names(*s.movies()) == listed, 20000);
    }

    // The person search: only for queries of 4 characters or more with a blank or few results;
    // a filmography title matches by key, 'Up' is too short, and nothing is listed twice.
    void personSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("three characters: database only") << "tom" << false << QStringList{};
        QTest::newRow("a blank: person search too") << "tom hanks" << true << QStringList{"BIG", "Cast Away"};
        QTest::newRow("few results") << "hanks" << true << QStringList{"BIG", "Cast Away"};
    }
    void personSearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, asked);
        QFETCH(QStringList, listed);
        fill({movie(1, QStringLiteral("BIG")), movie(2, QStringLiteral("Cast Away")), movie(3, QStringLiteral("Up")),
              movie(4, QStringLiteral("Bigger Stronger"))},
             {category(QStringLiteral("1"), QStringLiteral("Films"))});
        auto askedFor = std::make_shared<QStringList>();
        ImdbService::setSources({}, [askedFor](QString name) -> QCoro::Task<QStringList> {
            askedFor->append(name);
            co_return QStringList{QStringLiteral("Big (1988)"), QStringLiteral("Up"), QStringLiteral("Cast Away"),
                                  QStringLiteral("Big")};
        });
        VodScreenState& s = start();
        s.filterStreams(query);
        // The person search adds its titles after the database answer: wait for what it adds.
        if (asked)
            QTRY_VERIFY_WITH_TIMEOUT(!askedFor->isEmpty() && names(*s.movies()) == listed, 20000);
        QTest::qWait(100);
        settle();
        QCOMPARE(!askedFor->isEmpty(), asked);
        QCOMPARE(names(*s.movies()), listed);
    }
};

QTEST_GUILESS_MAIN(TestVodPaging)
#include "tst_vod_paging.moc"
