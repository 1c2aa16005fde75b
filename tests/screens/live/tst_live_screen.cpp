// The Live browser's state against the fake provider and a filled catalogue database.
#include "base/clock.h"
#include "screens/live/live_screen.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/ui/ui_host.h"
#include "services/user/favorites_service.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"
#include "widgets/pin_dialog.h"

#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "wait_task.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using Fault = FakeXtreamServer::Fault;
using namespace std::chrono_literals;

namespace {

// Keeps order and duplicates, so comparing two id lists checks the content and the sequence of the
// channels at once.
QList<qint64> ids(const QList<LiveStream>& list)
{
    QList<qint64> out;
    for (const LiveStream& s : list)
        out << s.streamId;
    return out;
}

QStringList categoryIds(const LiveCategoryModel& m)
{
    QStringList out;
    for (const Category& c : m.rows())
        out << c.id;
    return out;
}

// The demo catalogue's channels of one category, in the provider's order.
QList<qint64> demoChannels(const DemoCatalogue& demo, int category)
{
    // The demo channels are dealt out to the categories in turn, and categories count from 1. With
    // 7 categories, channels 0, 7 and 14 would fall into category 1.
    QList<qint64> out;
    for (int i = 0; i < demo.size().live; ++i)
        if (i % demo.liveCategoryCount() + 1 == category)
            out << DemoCatalogue::liveId(i);
    return out;
}

// Uses the same ids from 1 upwards as demoChannels(), so a stored category and the provider's
// category with that id mean the same one.
QList<Category> demoCategories(const DemoCatalogue& demo)
{
    QList<Category> out;
    for (int c = 1; c <= demo.liveCategoryCount(); ++c)
        out << db_fixture::category(QString::number(c), QStringLiteral("Category %1").arg(c));
    return out;
}

LiveStream inCategory(qint64 id, const QString& name, const QString& category)
{
    LiveStream s = db_fixture::channel(id, name);
    s.categoryId = category;
    return s;
}

// Builds what the favourites store keeps for a live channel. An empty `category` is allowed, and
// lockRule() uses it for a favourite whose category has to be looked up.
FavoriteItem favourite(qint64 id, const QString& name, const QString& category)
{
    FavoriteItem f;
    f.id = id;
    f.name = name;
    f.type = QStringLiteral("live");
    f.url = QStringLiteral("http://127.0.0.1/live/demo/demo/%1.ts").arg(id);
    f.categoryId = category;
    return f;
}

// Both syncs have finished when this returns, so a tab opened afterwards finds the data. With an
// empty channel list the second sync is left out.
void fillDatabase(const QList<Category>& categories, const QList<LiveStream>& channels)
{
    waitTask(DbService::syncCategories(categories, QStringLiteral("live")));
    if (!channels.isEmpty())
        waitTask(DbService::syncLive(channels));
}

// One tab's world: its own home and database, the provider, the service and the state.
struct Tab {
    db_fixture::Home home;
    FakeXtreamServer provider;
    std::shared_ptr<XtreamService> service = makeService<XtreamService>(provider.config());
    LiveScreenState state;
    // The testers check every change signal of both models for as long as the tab lives, and
    // report a broken one as a failure of the running test. A test thus covers model consistency
    // without asking for it.
    QAbstractItemModelTester channelTester{state.channels(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester categoryTester{state.categories(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The state gets a plain pointer; the shared pointer in this struct keeps the service alive
    // for it.
    Tab() { state.setService(service.get()); }
    // Loading the categories also selects ALL and loads its channels, so after a successful load
    // the tab is at rest with a full list.
    void open() { waitTask(state.loadCategories()); }
    // Goes through the model's rows as a user would, so a category that is not on show cannot be
    // selected. Returns when the selection has finished, which rules it out for one that waits for
    // a PIN.
    void select(const QString& id)
    {
        for (const Category& c : state.categories()->rows())
            if (c.id == id) {
                waitTask(state.showCategory(c));
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no category ") + id));
    }
    // Returns a copy, which stays valid while a selection started with it is still running. An
    // unknown id gives a default Category.
    Category category(const QString& id)
    {
        for (const Category& c : state.categories()->rows())
            if (c.id == id)
                return c;
        return {};
    }
};

// Answers the next PIN prompt with `answer` (a string for a typed PIN, nothing for cancel).
void answerPin(QSignalSpy& opened, const QVariant& answer)
{
    // The spy must exist before the selection starts and must not have seen an earlier dialog,
    // because exactly one is expected and the first is used. The signal carries the dialog's
    // number first and its URL second; the number is what finishes it.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.first().at(1).toUrl(), pin_dialog::dialogUrl());
    UiHost::instance()->finishDialog(opened.first().at(0).toInt(), answer);
}

} // namespace

// Most tests fill the database or script the provider's replies first, then open a Tab and compare
// the channels it shows. waitTask() runs a task to its end, while startTask() leaves it running,
// so that a test can act in the middle of a load or a PIN prompt.
class TestLiveScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The host is shared by all tests, so a snack text or dialog left by one row could
        // otherwise satisfy the checks of the next.
        UiHost::resetForTests();
        Clock::setScale(50); // the request ladder's waits between attempts
    }
    void cleanup() { Clock::reset(); }

    void emptyCatalogueShowsThePseudoCategoriesOnly()
    {
        Tab tab;
        tab.provider.script(QStringLiteral("get_live_categories"), {FakeXtreamServer::body("[]")});
        QSignalSpy focus(&tab.state, &LiveScreenState::initialFocusRequested);
        // The state counts as loading before anything has been asked for, so there is no moment in
        // which it looks loaded and empty.
        QVERIFY(tab.state.loadingCategories());
        tab.open();
        QCOMPARE(categoryIds(*tab.state.categories()), (QStringList{"__favorites__", "__all__"}));
        const Category fav = tab.state.categories()->rows().at(0), all = tab.state.categories()->rows().at(1);
        // The display name can differ from the raw one: ALL is shown as ALL CHANNELS.
        QCOMPARE(LiveCategoryModel::displayName(fav), QStringLiteral("FAVORITES"));
        QCOMPARE(all.rawName, QStringLiteral("ALL"));
        QCOMPARE(LiveCategoryModel::displayName(all), QStringLiteral("ALL CHANNELS"));
        QCOMPARE(tab.state.selectedCategoryId(), QStringLiteral("__all__"));
        QVERIFY(!tab.state.loadingCategories());
        QVERIFY(!tab.state.loadingStreams());
        QVERIFY(tab.state.allLoaded());
        QCOMPARE(tab.state.channels()->count(), 0);
        // The focus is asked for even though there is no channel to put it on, and only once.
        QCOMPARE(focus.count(), 1);
        // Channels are fetched category by category, so without real categories there is nothing
        // to ask for.
        QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")), 0);
    }

    void failingCategoriesLeaveAnEmptyPanel()
    {
        Tab tab;
        // One failure for each attempt the ladder could make, so no later attempt can get a good
        // reply.
        tab.provider.script(QStringLiteral("get_live_categories"),
                            QList<Fault>(XtreamRequestLadder::kAttempts, FakeXtreamServer::status(500)));
        tab.open();
        // Not even FAVORITES and ALL are there, unlike after an empty but successful reply, which
        // gives both.
        QCOMPARE(tab.state.categories()->count(), 0);
        QVERIFY(!tab.state.loadingCategories());
        QVERIFY(tab.state.selectedCategoryId().isEmpty());
        QCOMPARE(tab.state.channels()->count(), 0);
    }

    void databaseIsReadFirst()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        // The first channel belongs to category 2 and the second to category 1, so the check below
        // shows that ALL keeps the stored order and does not sort by category.
        const QList<LiveStream> stored{inCategory(501, QStringLiteral("Stored One"), QStringLiteral("2")),
                                       inCategory(502, QStringLiteral("Stored Two"), QStringLiteral("1"))};
        fillDatabase(demoCategories(demo), stored);
        tab.open();
        // The two extra rows are FAVORITES and ALL.
        QCOMPARE(tab.state.categories()->count(), demo.liveCategoryCount() + 2);
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{501, 502}));
        tab.select(QStringLiteral("1"));
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{502}));
        // Neither the category list nor the two selections reached the provider; the stored rows
        // were enough.
        QCOMPARE(tab.provider.requests().size(), 0);
        // A category with nothing stored asks the provider.
        tab.select(QStringLiteral("3"));
        QCOMPARE(ids(tab.state.filtered()), demoChannels(demo, 3));
        QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")), 1);
    }

    // The provider fallback walks the categories five at a time and grows the list by inserts.
    void allChannelsFromTheProviderInBatches()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        // With no more categories than fit in one batch, the counts below would say nothing about
        // batching.
        QVERIFY(demo.liveCategoryCount() > LiveScreenState::kBatch);
        // The spies are set before the tab opens, because the selection of ALL happens inside
        // open() and its reset and loading change must be counted.
        QSignalSpy inserted(tab.state.channels(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(tab.state.channels(), &QAbstractItemModel::modelReset);
        QSignalSpy loading(&tab.state, &LiveScreenState::loadingStreamsChanged);
        tab.open();
        QList<qint64> expected;
        // The expected list goes category by category, which differs from the provider's own
        // numbering, where neighbouring channels lie in different categories.
        for (int c = 1; c <= demo.liveCategoryCount(); ++c)
            expected << demoChannels(demo, c);
        QCOMPARE(ids(tab.state.allStreams()), expected);
        QCOMPARE(ids(tab.state.filtered()), expected);
        QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")), demo.liveCategoryCount());
        // Division rounded up: 7 categories in batches of 5 would give (7 + 4) / 5 = 2, with the
        // last batch only partly full.
        const int batches = (demo.liveCategoryCount() + LiveScreenState::kBatch - 1) / LiveScreenState::kBatch;
        // One insertion per batch: the rows already on show stay in place while the list grows,
        // and only the selection resets the model.
        QCOMPARE(inserted.count(), batches);
        QCOMPARE(reset.count(), 1); // the selection itself
        QCOMPARE(loading.count(), 2); // on at the selection, off once at the end
        QVERIFY(!tab.state.loadingStreams());
    }

    void failingCategoryInTheFallbackContributesNothing()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        // One request of the first batch fails (a 500 is not tried again); the others answer.
        tab.provider.script(QStringLiteral("get_live_streams"), {FakeXtreamServer::status(500)});
        tab.open();
        QVERIFY(tab.state.allLoaded());
        QVERIFY(!tab.state.loadingStreams());
        // Which request of the batch meets the failure is not fixed, so the missing category is
        // worked out from the result.
        QList<int> missing;
        QList<qint64> expected;
        for (int c = 1; c <= demo.liveCategoryCount(); ++c) {
            // The first channel stands for its whole category; the comparison with `expected`
            // below then checks all the others.
            const bool present = ids(tab.state.allStreams()).contains(demoChannels(demo, c).first());
            if (present)
                expected << demoChannels(demo, c);
            else
                missing << c;
        }
        QCOMPARE(missing.size(), 1);
        // Categories count from 1, so the first batch holds the numbers 1 to kBatch.
        QVERIFY(missing.first() <= LiveScreenState::kBatch);
        // The remaining categories keep their order, with no gap or placeholder where the failed
        // one would have been.
        QCOMPARE(ids(tab.state.allStreams()), expected);
        // The failed request is part of this count, so an equal number shows that it was not sent
        // again.
        QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")), demo.liveCategoryCount());
    }

    void allChannelsLoadOncePerTab()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        // The late reply keeps the first load running long enough to select ALL a second time.
        tab.provider.script(QStringLiteral("get_live_streams"), {FakeXtreamServer::stall(400)});
        auto first = startTask(tab.state.loadCategories());
        // The selected id is set before the channels arrive, so it tells when the first load has
        // begun.
        QTRY_COMPARE(tab.state.selectedCategoryId(), QStringLiteral("__all__"));
        // ALL again while the first load runs, then another category and ALL once more.
        tab.select(QStringLiteral("__all__"));
        // The second selection has returned while the first load is still going: it neither waits
        // for that load nor switches its loading flag off.
        QVERIFY(tab.state.loadingStreams());
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 30000);
        // One request per category in total, so selecting ALL again did not start a second round.
        QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")), demo.liveCategoryCount());
        QCOMPARE(tab.state.allStreams().size(), demo.size().live);
        QCOMPARE(tab.state.filtered().size(), demo.size().live);
        QVERIFY(!tab.state.loadingStreams());

        tab.select(QStringLiteral("2"));
        // Counted after the visit to category 2, which has nothing stored and may ask the provider
        // itself. From here ALL must come from the list kept in memory.
        const int before = tab.provider.requests().size();
        tab.select(QStringLiteral("__all__"));
        QCOMPARE(tab.provider.requests().size(), before);
        QCOMPARE(tab.state.filtered().size(), demo.size().live);
        QVERIFY(!tab.state.loadingStreams());
    }

    void laterSelectionWins()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        // B is stored; A is not, so A goes to the provider, which answers late.
        fillDatabase(demoCategories(demo), {inCategory(900, QStringLiteral("B channel"), QStringLiteral("2"))});
        // ALL is read from the database here, so the provider has had no channel request yet and
        // the first one counted below belongs to A.
        tab.open();
        // Scripted only after the tab is open, so that the late reply is kept for A.
        tab.provider.script(QStringLiteral("get_live_streams"), {FakeXtreamServer::stall(600)});
        auto a = startTask(tab.state.showCategory(tab.category(QStringLiteral("1"))));
        // Waits until A's request has really gone out. Only then is A past the database and
        // certain to end after B.
        QTRY_COMPARE(tab.provider.count(QStringLiteral("get_live_streams")), 1);
        auto b = startTask(tab.state.showCategory(tab.category(QStringLiteral("2"))));
        QTRY_VERIFY(b->done);
        // B is complete while A still waits, so the later check can tell whether A's reply
        // overwrites it.
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{900}));
        QTRY_VERIFY_WITH_TIMEOUT(a->done, 30000);
        QCOMPARE(tab.state.selectedCategoryId(), QStringLiteral("2"));
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{900}));
        // The full list behind the filter must be B's as well, or the next keystroke would bring
        // A's channels back.
        QCOMPARE(ids(tab.state.streams()), (QList<qint64>{900}));
        QVERIFY(!tab.state.loadingStreams());
    }

    void failingSelectionKeepsThePreviousChannels()
    {
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        fillDatabase(demoCategories(demo), {inCategory(900, QStringLiteral("B channel"), QStringLiteral("2"))});
        tab.open();
        tab.select(QStringLiteral("2"));
        tab.provider.script(QStringLiteral("get_live_streams"),
                            QList<Fault>(XtreamRequestLadder::kAttempts, FakeXtreamServer::status(500)));
        tab.select(QStringLiteral("1"));
        // The selection moves to the new category although its load failed; only the channels stay
        // those of category 2.
        QCOMPARE(tab.state.selectedCategoryId(), QStringLiteral("1"));
        QVERIFY(!tab.state.loadingStreams());
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{900}));
    }

    void parentalGate_data()
    {
        QTest::addColumn<bool>("kids");
        // An empty map stands for a cancelled prompt, because an invalid value already means that
        // no prompt is expected.
        QTest::addColumn<QVariant>("answer"); // what the PIN prompt finishes with; invalid: no prompt
        QTest::addColumn<bool>("opens");
        QTest::newRow("right PIN") << false << QVariant(QStringLiteral("1234")) << true;
        QTest::newRow("wrong PIN") << false << QVariant(QStringLiteral("0000")) << false;
        QTest::newRow("cancelled") << false << QVariant(QVariantMap()) << false;
        QTest::newRow("kids profile") << true << QVariant() << false;
    }
    void parentalGate()
    {
        QFETCH(bool, kids);
        QFETCH(QVariant, answer);
        QFETCH(bool, opens);
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        fillDatabase(demoCategories(demo), {inCategory(900, QStringLiteral("Open"), QStringLiteral("1")),
                                            inCategory(901, QStringLiteral("Locked"), QStringLiteral("2"))});
        // The PIN and the lock are stored before the tab opens, so its first load already runs
        // under them.
        waitTask(ParentalService::setPin(QStringLiteral("1234")));
        waitTask(ParentalService::lockCategory(QStringLiteral("2")));
        if (kids) {
            Profile kid;
            kid.id = QStringLiteral("kid");
            kid.name = QStringLiteral("Kid");
            kid.isKid = true;
            QVERIFY(waitTask(ProfileService::addProfile(kid)));
            waitTask(ProfileService::setActive(kid.id));
        }
        tab.open();
        // Starts from an open category, so a refused selection has a known id and channel to stay
        // on.
        tab.select(QStringLiteral("1"));
        QSignalSpy opened(UiHost::instance(), &UiHost::dialogOpened);
        // The task stops at the PIN prompt, so it is only started here; waiting for its end would
        // leave no chance to answer.
        auto gate = startTask(tab.state.showCategory(tab.category(QStringLiteral("2"))));
        // Anything but a string is passed on as an invalid value, which is how the dialog reports
        // a cancel.
        if (answer.isValid())
            answerPin(opened, answer.typeId() == QMetaType::QString ? answer : QVariant());
        QTRY_VERIFY(gate->done);
        // A kids profile is turned away without a prompt and sees only a short message, so not
        // even the right PIN could open the category there.
        if (!answer.isValid()) {
            QCOMPARE(opened.count(), 0);
            QCOMPARE(UiHost::instance()->snackText(), pin_dialog::kidsRefusalText());
        }
        // A refusal must leave both the selected id and the channels as they were, not just one of
        // them.
        QCOMPARE(tab.state.selectedCategoryId(), opens ? QStringLiteral("2") : QStringLiteral("1"));
        QCOMPARE(ids(tab.state.filtered()), opens ? QList<qint64>{901} : QList<qint64>{900});
        // The pseudo categories never ask.
        tab.select(QStringLiteral("__favorites__"));
        // The count is the same as before FAVORITES was selected: one prompt for the locked
        // category, or none for the kids profile.
        QCOMPARE(opened.count(), answer.isValid() ? 1 : 0);
    }

    void favourites()
    {
        Tab tab;
        fillDatabase(demoCategories(tab.provider.catalogue()),
                     {inCategory(900, QStringLiteral("Alpha"), QStringLiteral("1")),
                      inCategory(901, QStringLiteral("Beta"), QStringLiteral("1"))});
        tab.open();
        tab.select(QStringLiteral("__favorites__"));
        QCOMPARE(tab.state.channels()->count(), 0);

        // Marking from a category stores the channel with its play URL and category.
        tab.select(QStringLiteral("1"));
        waitTask(tab.state.toggleFavoriteOf(tab.state.filtered().at(0)));
        waitTask(tab.state.toggleFavoriteOf(tab.state.filtered().at(1)));
        QCOMPARE(tab.state.favoriteIds(), (QSet<qint64>{900, 901}));
        // The shown row already carries its mark, without the category being selected again.
        QVERIFY(tab.state.channels()->data(tab.state.channels()->index(0), LiveChannelModel::FavoriteRole).toBool());
        const QList<FavoriteItem> stored = waitTask(FavoritesService::getByType(QStringLiteral("live")));
        QCOMPARE(stored.size(), 2);
        // Beta was marked last and the store returns the newest first, so Alpha is at index 1.
        QCOMPARE(stored.at(1).name, QStringLiteral("Alpha"));
        QCOMPARE(stored.at(1).categoryId, QStringLiteral("1"));
        QCOMPARE(stored.at(1).url, tab.service->getLiveUrl(900));

        // Newest first; unmarking in FAVORITES takes the channel off the list, down to none.
        tab.select(QStringLiteral("__favorites__"));
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{901, 900}));
        QCOMPARE(tab.state.filtered().at(0).displayName(), QStringLiteral("Beta"));
        waitTask(tab.state.toggleFavoriteOf(tab.state.filtered().at(0)));
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{900}));
        waitTask(tab.state.toggleFavoriteOf(tab.state.filtered().at(0)));
        QCOMPARE(tab.state.channels()->count(), 0);
        // The channel also leaves the list behind the filter, so a later search cannot bring it
        // back.
        QCOMPARE(tab.state.streams().size(), 0);
        QVERIFY(tab.state.favoriteIds().isEmpty());

        // A new tab reads them at start.
        waitTask(FavoritesService::add(favourite(901, QStringLiteral("Beta"), QStringLiteral("1"))));
        // A second state on the same database, without a service: the favourites come from storage
        // alone.
        LiveScreenState again;
        waitTask(again.loadFavorites());
        QCOMPARE(again.favoriteIds(), (QSet<qint64>{901}));
    }

    void search_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("found"); // indices into names
        const QStringList sports{"Sky Sports 1", "SKY-NEWS", "sky_cinema", "BBC One", "FR: TF1 HD"};
        // Dashes and blanks count as the same character, in the name as well as in the search
        // text.
        QTest::newRow("dash where the name has a blank") << sports << "sky-sports" << QList<int>{0};
        QTest::newRow("blank where the name has a dash") << sports << "sky news" << QList<int>{1};
        QTest::newRow("case does not matter") << sports << "bBc oNE" << QList<int>{3};
        // The raw name has an underscore, so this match is possible only through the cleaned name
        // "sky cinema".
        QTest::newRow("cleaned raw name") << sports << "sky cinema" << QList<int>{2};
        // The search text is cleaned like the names: "FR: tf1" becomes "tf1", which is found in
        // "TF1 HD".
        QTest::newRow("cleaned search text") << sports << "FR: tf1" << QList<int>{4};
        QTest::newRow("several in order") << sports << "sky" << QList<int>{0, 1, 2};
        QTest::newRow("nothing") << sports << "arte" << QList<int>{};
        QTest::newRow("non-Latin case") << QStringList{"ÉCOLE TV", "Ελλάδα"} << "école" << QList<int>{0};
        // Latin accents folded as the catalogue's search folds them; Arabic left as it is.
        const QStringList cinema{"FR: Cinéma 1", "CINÉMA+ HD", "Ciné-Club", "Canal+ Cinema", "Arte"};
        // "Ciné-Club" is left out, since its folded form goes on with "club" and not with "ma".
        QTest::newRow("plain text finds accented names") << cinema << "cinema" << QList<int>{0, 1, 3};
        // The accent is folded in the search text too: "ciné" becomes "cine", which all four names
        // with that beginning contain.
        QTest::newRow("accented text finds plain names") << cinema << "ciné" << QList<int>{0, 1, 2, 3};
        QTest::newRow("accents and dashes together") << cinema << "CINE CLUB" << QList<int>{2};
        // One letter can fold into two: "Œ" becomes "oe", and in the next row "ß" becomes "ss".
        QTest::newRow("ligature and sharp s") << QStringList{"Œuvre TV", "Straße 1"} << "oeuvre" << QList<int>{0};
        QTest::newRow("sharp s") << QStringList{"Œuvre TV", "Straße 1"} << "strasse" << QList<int>{1};
        const QStringList arabic{"AR: قناة الجزيرة 2", "مُسلسلات", "مسلسلات"};
        QTest::newRow("Arabic as it is") << arabic << "الجزيرة" << QList<int>{0};
        // The second name differs from the third only by a vowel mark, and the plain text finds
        // only the third.
        QTest::newRow("Arabic marks are not dropped") << arabic << "مسلسلات" << QList<int>{2};
    }
    void search()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, query);
        QFETCH(QList<int>, found);
        Tab tab;
        // A cleaner of the kind the runtime rules make: country prefixes off, "_" to blanks.
        catalog_text::setCleanerSource([] {
            return catalog_text::Cleaner([](const QString& n) {
                QString out = n;
                // Takes off two capital letters, a colon and a blank at the very start, so "FR:
                // TF1 HD" becomes "TF1 HD".
                out.remove(QRegularExpression(QStringLiteral("^[A-Z]{2}: ")));
                out.replace(QLatin1Char('_'), QLatin1Char(' '));
                return out.trimmed();
            });
        });
        QList<LiveStream> channels;
        // The ids start at 100 in the order of the names, so index 3 in `found` means channel 103.
        for (int i = 0; i < names.size(); ++i)
            channels << inCategory(100 + i, names.at(i), QStringLiteral("1"));
        fillDatabase({db_fixture::category(QStringLiteral("1"), QStringLiteral("One"))}, channels);
        tab.open();
        tab.state.filterStreams(query);
        QList<qint64> expected;
        for (int i : found)
            expected << 100 + i;
        QCOMPARE(ids(tab.state.filtered()), expected);
        // An empty text brings back the whole list in its first order, with nothing lost by the
        // filtering.
        tab.state.filterStreams(QString());
        QCOMPARE(ids(tab.state.filtered()), ids(channels));
    }

    void searchKeepsToTheSelectedCategory()
    {
        Tab tab;
        fillDatabase({db_fixture::category(QStringLiteral("1"), QStringLiteral("One")),
                      db_fixture::category(QStringLiteral("2"), QStringLiteral("Two"))},
                     {inCategory(1, QStringLiteral("News 24"), QStringLiteral("1")),
                      inCategory(2, QStringLiteral("Sport 1"), QStringLiteral("1")),
                      inCategory(3, QStringLiteral("News Extra"), QStringLiteral("2")),
                      inCategory(4, QStringLiteral("Cinema"), QStringLiteral("2"))});
        tab.open();
        tab.select(QStringLiteral("1"));
        tab.state.filterStreams(QStringLiteral("news"));
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{1}));
        // A new category shows its whole list under the old text; the next keystroke filters it.
        tab.select(QStringLiteral("2"));
        QCOMPARE(tab.state.searchQuery(), QStringLiteral("news"));
        // "Cinema" is shown although the text "news" is still set, which proves that selecting a
        // category does not apply the old text.
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{3, 4}));
        tab.state.filterStreams(QStringLiteral("news e"));
        // "News 24" in category 1 stays out of reach: the search covers only the list of the
        // selected category.
        QCOMPARE(ids(tab.state.filtered()), (QList<qint64>{3}));
    }

    // Keystrokes change the shown rows by removals and insertions that always leave the model
    // equal to a plain filter of the list (the model tester checks every signal).
    void keystrokesEditTheShownRows()
    {
        Tab tab;
        QList<LiveStream> channels;
        const QStringList words{"news", "sport", "cinema", "kids", "music"};
        // The words repeat every five channels, which gives "news 0", "sport 1" and so on up to
        // "music 399". A word thus matches 80 rows spread over the list, so edits happen in many
        // places and not only at the ends.
        for (int i = 0; i < 400; ++i)
            channels << inCategory(i + 1, words.at(i % 5) + QLatin1Char(' ') + QString::number(i), QStringLiteral("1"));
        fillDatabase({db_fixture::category(QStringLiteral("1"), QStringLiteral("One"))}, channels);
        tab.open();
        // Set after the tab is open, so it counts only resets caused by keystrokes.
        QSignalSpy reset(tab.state.channels(), &QAbstractItemModel::modelReset);
        // The texts grow, shrink, clear and jump, so rows have to be taken out as well as put back
        // in. From "s" to "sp", for example, "news" and "music" drop out, and going back returns
        // them.
        const QStringList typed{"s", "sp", "spo", "sp", "s", "", "1", "12", "1", "news 1", "news", "", "3", "39", ""};
        for (const QString& text : typed) {
            tab.state.filterStreams(text);
            QList<qint64> expected;
            for (const LiveStream& s : channels)
                if (s.rawName.contains(text))
                    expected << s.streamId;
            // Checked after each keystroke, so an edit that goes wrong is caught at the text that
            // caused it.
            QCOMPARE(ids(tab.state.channels()->rows()), expected);
        }
        QVERIFY(reset.count() < typed.size()); // most keystrokes are edits, not resets
    }

    // While the lock is on, or for a kids profile, ALL, FAVORITES and the search leave out the
    // locked categories' channels without asking; a favourite stored without a category is judged
    // by its category in the catalogue.
    void lockRule_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("stored");
        QTest::newRow("lock on, database") << "lock" << true;
        QTest::newRow("lock on, provider") << "lock" << false;
        QTest::newRow("kids, database") << "kids" << true;
        QTest::newRow("kids, provider") << "kids" << false;
        QTest::newRow("lock off, database") << "off" << true;
        QTest::newRow("lock off, provider") << "off" << false;
    }
    void lockRule()
    {
        QFETCH(QString, who);
        QFETCH(bool, stored);
        Tab tab;
        const DemoCatalogue& demo = tab.provider.catalogue();
        if (stored)
            fillDatabase(demoCategories(demo), {inCategory(900, QStringLiteral("Open news"), QStringLiteral("1")),
                                                inCategory(901, QStringLiteral("Locked news"), QStringLiteral("2")),
                                                inCategory(902, QStringLiteral("Other locked"), QStringLiteral("2"))});
        waitTask(ParentalService::setPin(QStringLiteral("1234")));
        waitTask(ParentalService::lockCategory(QStringLiteral("2")));
        // The lock is off for the kids rows as well, so these show that the profile alone is
        // enough to hide the channels.
        if (who != QLatin1String("lock"))
            waitTask(ParentalService::setEnabled(false));
        if (who == QLatin1String("kids")) {
            Profile kid;
            kid.id = QStringLiteral("kid");
            kid.isKid = true;
            QVERIFY(waitTask(ProfileService::addProfile(kid)));
            waitTask(ProfileService::setActive(kid.id));
        }
        // Added in the order 900, 901, 902, so FAVORITES lists them the other way round.
        waitTask(FavoritesService::add(favourite(900, QStringLiteral("Open news"), QStringLiteral("1"))));
        waitTask(FavoritesService::add(favourite(901, QStringLiteral("Locked news"), QStringLiteral("2"))));
        // Stored without a category. With a filled database the catalogue places it in category 2,
        // which is locked.
        waitTask(FavoritesService::add(favourite(902, QStringLiteral("Other locked"), QString())));
        const bool hides = who != QLatin1String("off");
        QSignalSpy opened(UiHost::instance(), &UiHost::dialogOpened);

        tab.open();
        // Without stored channels the list comes from the provider, so there the hidden ones are
        // the demo channels of category 2.
        const QList<qint64> locked = stored ? QList<qint64>{901, 902} : demoChannels(demo, 2);
        for (qint64 id : locked)
            QCOMPARE(ids(tab.state.filtered()).contains(id), !hides);
        // A locked category is not even asked for, so the provider sees one request fewer than
        // there are categories.
        if (!stored)
            QCOMPARE(tab.provider.count(QStringLiteral("get_live_streams")),
                     demo.liveCategoryCount() - (hides ? 1 : 0));
        if (stored) {
            tab.state.filterStreams(QStringLiteral("news"));
            // Channel 902 has no "news" in its name and is missing in each case; 901 is the one
            // that the lock decides.
            QCOMPARE(ids(tab.state.filtered()), hides ? QList<qint64>({900}) : QList<qint64>({900, 901}));
        }

        tab.select(QStringLiteral("__favorites__"));
        QList<qint64> favourites{902, 901, 900};
        // Channel 901 is hidden either way by the category stored with it. Channel 902 is hidden
        // only when the database can name its category; otherwise it stays.
        if (hides)
            favourites = stored ? QList<qint64>{900} : QList<qint64>{902, 900}; // unknown to an empty catalogue
        QCOMPARE(ids(tab.state.filtered()), favourites);
        // The locked channels were left out without a single prompt, in ALL, in the search and in
        // FAVORITES.
        QCOMPARE(opened.count(), 0);
    }
};

// The tests work on the state and its models without opening a window, so a core application
// without GUI is enough.
QTEST_GUILESS_MAIN(TestLiveScreen)
#include "tst_live_screen.moc"
