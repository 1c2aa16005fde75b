/*
 * Drives SeriesScreenState without a window and checks what its grid list holds after sorting,
 * searching, choosing categories and applying the parental lock. Most cases fill the database or
 * start a fake provider, set any lock or kids profile, and only then open a state, because its
 * first "ALL" list is built while it opens. From there they choose a category or filter, wait for
 * the returned task, and compare series ids in grid order. Preferences, profiles, clock and UI
 * host are reached through static calls, so each case begins with a new Home and ends by resetting
 * them.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "model_check.h"
#include "screens/series/series_screen.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/ui/ui_host.h"
#include "services/user/pin_hash.h"
#include "services/user/profile_service.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using db_fixture::category;

namespace {

// Builds a series and displays nothing. Category, rating and date are always overwritten, so
// leaving them out gives category "1" and an empty rating and date, whatever the fixture's own
// defaults are.
SeriesInfo show(qint64 id, const QString& name, const QString& categoryId = QStringLiteral("1"),
                const QString& rating = {}, const QString& date = {})
{
    SeriesInfo s = db_fixture::series(id, name);
    s.categoryId = categoryId;
    s.rating = rating;
    s.releaseDate = date;
    return s;
}

// Keeps the list's order and any repeats, so comparing against it also catches a wrong sort or a
// series added twice.
QList<qint64> ids(const QList<SeriesInfo>& list)
{
    QList<qint64> out;
    for (const SeriesInfo& s : list)
        out << s.seriesId;
    return out;
}

// Two categories in the database; the search cases below are written against them.
void fillDatabase()
{
    // The counts matter: category 1 has four "Spider" names and five "Dark" ones, one on each side
    // of the point where a search stops asking the database. Category 2 has one more of each, 11
    // and 12, plus 13, which can show up under category 1 only through the database. Adding or
    // renaming a series here shifts the expected lists of several tests.
    const QList<SeriesInfo> all{
        show(1, QStringLiteral("Spider Man")),
        show(2, QStringLiteral("Spider-Man Blue")),
        show(3, QStringLiteral("The Spider Nest")),
        show(4, QStringLiteral("Spider Rider")),
        show(5, QStringLiteral("Dark Matter")),
        show(6, QStringLiteral("Dark Angel")),
        show(7, QStringLiteral("Dark Winds")),
        show(8, QStringLiteral("Dark Side")),
        show(9, QStringLiteral("Darkness Falls")),
        show(10, QStringLiteral("Xy Show")),
        show(11, QStringLiteral("Spider Island"), QStringLiteral("2")),
        show(12, QStringLiteral("Dark Tales"), QStringLiteral("2")),
        show(13, QStringLiteral("Xylophone"), QStringLiteral("2")),
    };
    waitTask(DbService::syncSeries(all));
    waitTask(DbService::syncCategories(
        {category(QStringLiteral("1"), QStringLiteral("Main")), category(QStringLiteral("2"), QStringLiteral("Other"))},
        QStringLiteral("series")));
}

// Stores the locked list even when the switch is off, which lets the kids rows show that a kids
// profile hides those categories regardless of the switch. Call it before opening a state.
void lock(const QStringList& categories, bool on)
{
    QVERIFY(Preferences::setString(pref::kParentalPin, pin_hash::hash(QStringLiteral("2468"), 1000)));
    QVERIFY(Preferences::setBool(pref::kParentalEnabled, on));
    QVERIFY(Preferences::setStringList(pref::kParentalLocked, categories));
}

// The active profile is shared by the whole process, so this too has to run before the state loads
// its lists.
void useKidsProfile()
{
    Profile kid;
    kid.id = QStringLiteral("profile_kid");
    kid.name = QStringLiteral("Kid");
    kid.isKid = true;
    QVERIFY(waitTask(ProfileService::addProfile(kid)));
    waitTask(ProfileService::setActive(kid.id));
}

} // namespace

// A failed check inside open or choose returns from that helper only. The test is marked as failed
// but carries on, so the first message in the log is the one to read.
class TestSeriesBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<db_fixture::Home> home;

    // A state that has loaded its panel and its "ALL" list.
    void open(SeriesScreenState& state, XtreamService* service = nullptr)
    {
        // The service has to be set before the categories load, since that load may need the
        // provider; with null the database is the only source. The task ends while "ALL" may still
        // be loading, hence the second wait on both flags.
        state.setService(service);
        waitTask(state.loadCategories());
        QTRY_VERIFY_WITH_TIMEOUT(!state.loadingSeries() && state.allLoaded(), 30000);
    }
    void choose(SeriesScreenState& state, const QString& id)
    {
        // Waits for the category's task, so the list can be compared right after. An id missing
        // from the panel starts nothing, and the compare below then fails unless that id was
        // already selected.
        for (const Category& c : state.categories())
            if (c.id == id)
                waitTask(state.showCategory(c));
        QCOMPARE(state.selectedCategoryId(), id);
    }

private Q_SLOTS:
    void init() { home = std::make_unique<db_fixture::Home>(); }
    // Qt Test runs this after every data row, also after a failed one, so a scaled clock or an
    // open dialog does not reach the next row.
    void cleanup()
    {
        Clock::reset();
        UiHost::resetForTests();
        home.reset();
    }

    void sorting_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QList<qint64>>("order");
        QTest::addColumn<bool>("ascending");
        // Equal names and ratings fall back to the id; series without dates are "New" by id.
        QTest::newRow("name A to Z at start") << QStringList{} << QList<qint64>{2, 3, 1, 5, 4} << true;
        // The exact reverse of the row above, ties included: "alpha" (3) now comes before "Alpha"
        // (2).
        QTest::newRow("name again flips") << QStringList{"name"} << QList<qint64>{4, 5, 1, 3, 2} << false;
        // 9.5 leads, then the two sevens with the higher id first (4, 1). The empty rating (5) and
        // "x" (2) both end up below every number.
        QTest::newRow("rating highest first") << QStringList{"rating"} << QList<qint64>{3, 4, 1, 5, 2} << false;
        QTest::newRow("rating twice lowest first")
            << QStringList{"rating", "rating"} << QList<qint64>{2, 5, 1, 4, 3} << true;
        QTest::newRow("new: dates, then highest id") << QStringList{"date"} << QList<qint64>{4, 2, 5, 3, 1} << false;
        // Flipping reverses the undated series as well, so they lead from the lowest id: 1, 3, 5,
        // then 2020 and 2021.
        QTest::newRow("new flipped") << QStringList{"date", "date"} << QList<qint64>{1, 3, 5, 2, 4} << true;
        // Tapping another key does not carry the direction over: rating and date start descending,
        // name starts ascending.
        QTest::newRow("back to name starts A to Z")
            << QStringList{"rating", "name"} << QList<qint64>{2, 3, 1, 5, 4} << true;
    }
    void sorting()
    {
        QFETCH(QStringList, taps);
        QFETCH(QList<qint64>, order);
        QFETCH(bool, ascending);
        SeriesScreenState state;
        const QList<SeriesInfo> list{
            show(1, QStringLiteral("beta"), QStringLiteral("1"), QStringLiteral("7")),
            show(2, QStringLiteral("Alpha"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("2020-01-01")),
            show(3, QStringLiteral("alpha"), QStringLiteral("1"), QStringLiteral("9.5")),
            show(4, QStringLiteral("Gamma"), QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("2021-05-01")),
            show(5, QStringLiteral("delta")),
        };
        state.setFiltered(list);
        for (const QString& key : taps)
            state.sort(key);
        QCOMPARE(ids(state.filteredList()), order);
        QCOMPARE(state.sortAsc(), ascending);
        // A new list reaching the grid keeps the chosen order.
        QList<SeriesInfo> reversed(list.crbegin(), list.crend());
        // The same series arrive backwards, with 3 ahead of 2. A sort that left equal names in
        // arrival order would now give 3, 2 instead of 2, 3.
        state.setFiltered(reversed);
        QCOMPARE(ids(state.filteredList()), order);
    }

    void stars_data()
    {
        QTest::addColumn<QString>("rating");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("filled");
        // Ten points map onto five stars, and a started star counts as full: 7 / 2 = 3.5 gives 4.
        QTest::newRow("7") << "7" << true << 4;
        QTest::newRow("10") << "10" << true << 5;
        QTest::newRow("1") << "1" << true << 1;
        // 8.6 / 2 = 4.3 gives 5, where rounding to the nearest would give 4.
        QTest::newRow("8.6") << "8.6" << true << 5;
        QTest::newRow("0") << "0" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        // Text that is no number still shows the row of stars, all unfilled, while "0" and an
        // empty rating hide it.
        QTest::newRow("unparsable") << "n/a" << true << 0;
    }
    void stars()
    {
        QFETCH(QString, rating);
        QFETCH(bool, shown);
        QFETCH(int, filled);
        QCOMPARE(series_grid::showsStars(rating), shown);
        QCOMPARE(series_grid::filledStars(rating), filled);
    }

    void searchTrigger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("two characters: memory only") << "sp" << QList<qint64>{1, 4, 2, 3};
        // 11 belongs to category 2, so the supplement looks beyond the chosen category. It is
        // sorted in by name, ahead of "Spider Man", and the four series found in both places
        // appear once.
        QTest::newRow("three characters, four hits: database adds the rest") << "spi" << QList<qint64>{11, 1, 4, 2, 3};
        // "Dark Tales" (12) would be listed here if the database had been asked.
        QTest::newRow("five hits: database not asked") << "dark" << QList<qint64>{6, 5, 8, 7, 9};
        QTest::newRow("dash finds a blank") << "spider-man" << QList<qint64>{1, 2};
        QTest::newRow("upper case") << "SPIDER RIDER" << QList<qint64>{4};
        // One hit is few enough for a supplement, but the text is too short; otherwise "Xylophone"
        // (13) would appear.
        QTest::newRow("two characters, no supplement") << "xy" << QList<qint64>{10};
        QTest::newRow("no hit in memory: database") << "xylo" << QList<qint64>{13};
        QTest::newRow("empty: whole category") << "" << QList<qint64>{6, 5, 8, 7, 9, 1, 4, 2, 3, 10};
    }
    void searchTrigger()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, shown);
        fillDatabase();
        SeriesScreenState state;
        open(state);
        // Category 1 is needed here: under "ALL" all 13 series are already in memory and the
        // supplement would have nothing to add.
        choose(state, QStringLiteral("1"));
        waitTask(state.filterSeries(text));
        QCOMPARE(ids(state.filteredList()), shown);
    }

    // The in-memory search folds Latin accents as the catalogue's search does; Arabic is left
    // as it is, vowel marks and all. Two characters keep the database's supplement out of it,
    // which folds by itself.
    void accentBlindSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("plain text finds accented names") << "ca" << QList<qint64>{3};
        QTest::newRow("accented text finds plain names") << "sé" << QList<qint64>{2, 1};
        QTest::newRow("upper case and accent") << "ÇÀ" << QList<qint64>{3};
        // Series 4 has a vowel mark between its first two letters, so the typed pair is not
        // adjacent there and only 5 matches.
        QTest::newRow("Arabic as it is") << "مس" << QList<qint64>{5};
        QTest::newRow("nothing") << "xé" << QList<qint64>{};
    }
    void accentBlindSearch()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, shown);
        waitTask(DbService::syncSeries({show(1, QStringLiteral("Série Noire")), show(2, QStringLiteral("SERIE B")),
                                        show(3, QStringLiteral("Ça Va")), show(4, QStringLiteral("مُسلسل")),
                                        show(5, QStringLiteral("مسلسل الليل"))}));
        waitTask(DbService::syncCategories({category(QStringLiteral("1"), QStringLiteral("Main"))},
                                           QStringLiteral("series")));
        SeriesScreenState state;
        open(state);
        choose(state, QStringLiteral("1"));
        waitTask(state.filterSeries(text));
        QCOMPARE(ids(state.filteredList()), shown);
    }

    // A supplement that comes back after the text changed is dropped.
    void staleSupplement()
    {
        fillDatabase();
        SeriesScreenState state;
        open(state);
        choose(state, QStringLiteral("1"));
        QList<qint64> shown;
        {
            db_fixture::Gate gate;
            // Started without waiting, so its supplement is still due when the text changes. The
            // next search has two characters, needs no database and can finish before the gate
            // opens.
            state.filter(QStringLiteral("spi"));
            waitTask(state.filterSeries(QStringLiteral("sp")));
            gate.open();
        }
        // The list is already right at this point, so a retrying check would pass at once. The
        // fixed wait gives a late supplement time to arrive, which would add 11.
        QTest::qWait(200);
        QCOMPARE(ids(state.filteredList()), (QList<qint64>{1, 4, 2, 3}));
    }

    // Changing the category while the field holds text shows the new category's whole list.
    void categoryKeepsNoSearch()
    {
        fillDatabase();
        SeriesScreenState state;
        open(state);
        // The two synced categories plus the "ALL SERIES" entry at the front.
        QCOMPARE(state.categories().size(), 3);
        QCOMPARE(state.categories().first().name, QStringLiteral("ALL SERIES"));
        QCOMPARE(state.filteredList().size(), 13);
        waitTask(state.filterSeries(QStringLiteral("dark")));
        choose(state, QStringLiteral("2"));
        // With "dark" still applied, only 12 would be left.
        QCOMPARE(ids(state.filteredList()), (QList<qint64>{12, 11, 13}));
    }

    // An empty database: the panel and "ALL" come from the provider, five categories at a time.
    void allFromProvider()
    {
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        SeriesScreenState state;
        checkModel(state.filteredModel());
        QList<int> grown; // the grid's count at each change while the spinner shows
        // Connected before open, because the "ALL" load starts in there and its first step would
        // otherwise be missed.
        connect(state.filteredModel(), &SeriesGridModel::countChanged, &state, [&] {
            if (state.loadingSeries())
                grown << state.filteredModel()->rowCount();
        });
        open(state, service.get());
        const int categories = provider.catalogue().seriesCategoryCount();
        // Six categories make one full batch of five and a second batch of one, which is why the
        // grid grows in two steps, to 20 and then to 24.
        QCOMPARE(categories, 6);
        QCOMPARE(state.categories().size(), categories + 1);
        QCOMPARE(state.filteredList().size(), provider.catalogue().size().series);
        QCOMPARE(grown, (QList<int>{20, 24}));
        QCOMPARE(provider.count(QStringLiteral("get_series")), categories);

        // Once loaded, "ALL" is reused: no request and the same list.
        choose(state, QStringLiteral("3"));
        // Read after category 3 was chosen, so a request made for that category is not counted
        // against the return to "ALL".
        const int after = provider.count(QStringLiteral("get_series"));
        choose(state, QStringLiteral("__all__"));
        QTRY_VERIFY(!state.loadingSeries());
        QCOMPARE(provider.count(QStringLiteral("get_series")), after);
        QCOMPARE(state.filteredList().size(), 24);
    }

    // Choosing "ALL" again while it loads joins the running load.
    void allSingleFlight()
    {
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        SeriesScreenState state;
        QList<int> grown;
        connect(state.filteredModel(), &SeriesGridModel::countChanged, &state,
                [&] { grown << state.filteredModel()->rowCount(); });
        // The steps of open are written out here because open returns only once "ALL" has loaded,
        // and this test has to act during the load.
        state.setService(service.get());
        waitTask(state.loadCategories());
        QVERIFY(state.loadingSeries());
        state.selectCategory(0);
        state.selectCategory(0);
        QTRY_VERIFY_WITH_TIMEOUT(state.allLoaded() && !state.loadingSeries(), 30000);
        QTest::qWait(100);
        // Every count change is recorded here, whatever the spinner shows, so a second load that
        // cleared or refilled the grid would add entries.
        QCOMPARE(grown, (QList<int>{20, 24}));
        QCOMPARE(provider.count(QStringLiteral("get_series")), 6);
    }

    // The provider's "ALL" list leaves out locked categories while the lock is on or for kids.
    void lockInProviderAll_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<int>("count");
        QTest::newRow("lock off") << false << false << 24;
        QTest::newRow("lock on") << true << false << 20;
        QTest::newRow("kids profile, lock off") << false << true << 20;
    }
    void lockInProviderAll()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(int, count);
        // The lock is in place before the state opens; category 2 accounts for the 4 series
        // missing from 24 in the hidden rows.
        lock({QStringLiteral("2")}, lockOn);
        if (kids)
            useKidsProfile();
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        SeriesScreenState state;
        open(state, service.get());
        QCOMPARE(state.filteredList().size(), count);
        if (count < 24) {
            for (const SeriesInfo& s : state.filteredList())
                QVERIFY(s.categoryId != QLatin1String("2"));
            QCOMPARE(provider.count(QStringLiteral("get_series")), 5); // the hidden one is not asked
        }
    }

    // The database's "ALL" list and the search supplement leave out locked categories too.
    void lockInDatabase_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("lock off") << false << false << false;
        QTest::newRow("lock on") << true << false << true;
        QTest::newRow("kids profile, lock off") << false << true << true;
    }
    void lockInDatabase()
    {
        QFETCH(bool, lockOn);
        QFETCH(bool, kids);
        QFETCH(bool, hidden);
        fillDatabase();
        lock({QStringLiteral("2")}, lockOn);
        if (kids)
            useKidsProfile();
        SeriesScreenState state;
        open(state);
        QCOMPARE(state.filteredList().size(), hidden ? 10 : 13);
        waitTask(state.filterSeries(QStringLiteral("spi")));
        // With the lock off, 11 is already among the five hits in memory. With it hidden, only
        // four remain, so the database is asked and has to hold 11 back itself.
        QCOMPARE(ids(state.filteredList()), hidden ? (QList<qint64>{1, 4, 2, 3}) : (QList<qint64>{11, 1, 4, 2, 3}));
        if (hidden)
            return;
        // The unlocked row still needs a case where the hit can come only from the supplement:
        // category 1 has no "xylo", and 13 is in category 2.
        choose(state, QStringLiteral("1"));
        waitTask(state.filterSeries(QStringLiteral("xylo")));
        QCOMPARE(ids(state.filteredList()), QList<qint64>{13});
    }

    // A locked category whose PIN prompt is cancelled changes nothing.
    void lockedCategoryCancelled()
    {
        fillDatabase();
        lock({QStringLiteral("2")}, true);
        SeriesScreenState state;
        open(state);
        choose(state, QStringLiteral("1"));
        const QList<qint64> before = ids(state.filteredList());
        // Not waited for, since the PIN prompt stays open until the test dismisses it below. Index
        // 0 is "ALL", so 2 is the second synced category.
        state.selectCategory(2);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        UiHost::instance()->dismissDialog(UiHost::openDialogs().first());
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        // Leaves time for a category load that wrongly went ahead despite the cancel to change the
        // selection or the grid.
        QTest::qWait(100);
        QCOMPARE(state.selectedCategoryId(), QStringLiteral("1"));
        QCOMPARE(ids(state.filteredList()), before);
        QVERIFY(!state.loadingSeries());
    }

    // A category whose provider request fails ends the spinner and keeps the grid.
    void failedCategoryKeepsGrid()
    {
        fillDatabase();
        // Category 9 has no series in the database, so choosing it has to go to the provider.
        waitTask(DbService::syncCategories({category(QStringLiteral("1"), QStringLiteral("Main")),
                                            category(QStringLiteral("9"), QStringLiteral("Not synced"))},
                                           QStringLiteral("series")));
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        SeriesScreenState state;
        open(state, service.get());
        choose(state, QStringLiteral("1"));
        const QList<qint64> before = ids(state.filteredList());
        Clock::setScale(50); // the provider ladder's waits between its attempts
        QList<FakeXtreamServer::Fault> failures;
        // One failure for each attempt the ladder makes; with fewer, a later attempt would get a
        // normal answer and the category would load.
        for (int i = 0; i < XtreamRequestLadder::kAttempts; ++i)
            failures << FakeXtreamServer::status(500);
        // Scripted only after the state is open and category 1 is shown, so no earlier request can
        // use up a failure.
        provider.script(QStringLiteral("get_series"), failures);
        choose(state, QStringLiteral("9"));
        QVERIFY(provider.count(QStringLiteral("get_series")) >= 1); // the provider was asked, and failed
        QVERIFY(!state.loadingSeries());
        // The selection has moved to 9, as choose checks, while the grid still lists category 1.
        QCOMPARE(ids(state.filteredList()), before);
    }
};

// Runs on a QCoreApplication, so no window or QML item can be created here; the PIN prompt is
// reached through UiHost's list of open dialogs.
QTEST_GUILESS_MAIN(TestSeriesBrowser)
#include "tst_series_browser.moc"
