// The parental lock in the movies browser: a locked category opens only through the PIN gate
// (a kids profile is refused it), and the person search adds no movie of a locked category.
#include "db_fixture.h"
#include "screens/movies/vod_screen.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include <QtTest>

using namespace db_fixture;

class TestVodLock : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;
    std::unique_ptr<VodScreenState> state_;

    VodScreenState& start()
    {
        state_ = std::make_unique<VodScreenState>();
        state_->initState();
        [this] { QTRY_VERIFY(!state_->loadingCategories() && !state_->loadingMovies()); }();
        return *state_;
    }

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<Home>();
        waitTask(ProfileService::init());
        waitTask(DbService::syncMovies(moviesIn(QStringLiteral("1"), 10, 1, QStringLiteral("Open")) +
                                       moviesIn(QStringLiteral("8"), 5, 100, QStringLiteral("Locked"))));
        waitTask(DbService::syncCategories({category(QStringLiteral("1"), QStringLiteral("Open")),
                                            category(QStringLiteral("8"), QStringLiteral("Adult"))},
                                           QStringLiteral("vod")));
        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        waitTask(ParentalService::lockCategory(QStringLiteral("8")));
        waitTask(ParentalService::setEnabled(true));
    }
    void cleanup()
    {
        state_.reset();
        ImdbService::setSources({}, {});
        UiHost::resetForTests();
        home_.reset();
    }

    // The PIN prompt's answer decides; a refusal leaves the selection and the grid as they were.
    void lockedCategoryThroughTheGate_data()
    {
        QTest::addColumn<QVariant>("answer"); // what the prompt finishes with
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("rows");
        QTest::newRow("cancelled") << QVariant() << "__all__" << 10;
        QTest::newRow("wrong PIN") << QVariant(QStringLiteral("1111")) << "__all__" << 10;
        QTest::newRow("right PIN") << QVariant(QStringLiteral("2580")) << "8" << 5;
    }
    void lockedCategoryThroughTheGate()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, selected);
        QFETCH(int, rows);
        VodScreenState& s = start();
        QCOMPARE(s.movies()->rowCount(), 10);
        s.selectCategory(2);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        UiHost::instance()->finishDialog(UiHost::openDialogs().first(), answer);
        QTest::qWait(500); // the PIN check hashes off the UI thread
        QTRY_COMPARE_WITH_TIMEOUT(s.selectedCategoryId(), selected, 20000);
        QTRY_VERIFY(!s.loadingMovies());
        QTRY_COMPARE(s.movies()->rowCount(), rows);
    }

    void kidsProfileIsRefused()
    {
        Profile kid;
        kid.id = QStringLiteral("kid");
        kid.name = QStringLiteral("Kid");
        kid.isKid = true;
        QVERIFY(waitTask(ProfileService::addProfile(kid)));
        waitTask(ProfileService::setActive(kid.id));
        VodScreenState& s = start();
        s.selectCategory(2);
        QTRY_COMPARE(UiHost::instance()->snackText(),
                     QStringLiteral("This content is not available for kids profiles."));
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(s.selectedCategoryId(), QStringLiteral("__all__"));
        QCOMPARE(s.movies()->rowCount(), 10);
    }

    // The filmography names movies of both categories; only the open one is added.
    void personSearchLeavesLockedOut_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("lock on") << true << QStringList{"Open 3"};
        QTest::newRow("lock off") << false << QStringList{"Locked 101", "Open 3"};
    }
    void personSearchLeavesLockedOut()
    {
        QFETCH(bool, lockOn);
        QFETCH(QStringList, listed);
        waitTask(ParentalService::setEnabled(lockOn));
        ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> {
            co_return QStringList{QStringLiteral("Locked 101 (2001)"), QStringLiteral("Open 3 (2003)")};
        });
        VodScreenState& s = start();
        s.filterStreams(QStringLiteral("some actor"));
        QTRY_COMPARE(s.movies()->rowCount(), listed.size());
        QTest::qWait(50);
        QStringList names;
        for (const VodStream& m : s.movies()->movies())
            names << m.name;
        names.sort();
        QCOMPARE(names, listed);
    }
};

QTEST_GUILESS_MAIN(TestVodLock)
#include "tst_vod_lock.moc"
