// The home shell: back requests, the resume card, the two layouts and the tabs' lifetimes.
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "models/catalogue_records.h"
#include "screens/home/home_screen.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "services/user/favorites_service.h"
#include "services/user/stored_url.h"
#include "services/user/watch_history.h"

#include "find_item.h"
#include "test_home.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Refers to the statically linked QML plugin so that the linker keeps it and its types get
// registered. The engines below load their components from that module.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

using namespace std::chrono_literals;
using Back = HomeScreenState::BackAction;

// Two tests drive a bare HomeScreenState; the others load the QML shell into a real window through
// showShell() or showRooted() and then send it tab changes and keys. After showShell(), `shell` is
// the HomeScreen itself; after showRooted() it is the navigation root around it, so state() works
// only with the former. init() and cleanup() run around every data row, so no row sees another's
// window or clock.
class TestHomeScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    // The bindings of `shell` run in this engine, so it has to outlive the item.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    // Owned by the test: a component hands the object it creates to the caller, and
    // setParentItem() sets only the visual parent. cleanup() therefore deletes it by hand.
    QQuickItem* shell = nullptr;

    // The shell as the root shows it, without a catalogue service.
    void showShell(int width)
    {
        engine = std::make_unique<QQmlEngine>();
        // Lets the engine resolve the module `Quendal` from the directory qrc:/Quendal in the
        // resources.
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(width, 720);
        window->show();
        QQmlComponent c(engine.get(), QUrl(QStringLiteral("qrc:/Quendal/screens/home/HomeScreen.qml")));
        // Initial properties are set before the component completes, so the first bindings already
        // see the playlist name. The cast gives null when loading fails or the root is no item,
        // and the next check then prints the QML errors.
        shell = qobject_cast<QQuickItem*>(
            c.createWithInitialProperties({{QStringLiteral("playlistName"), QStringLiteral("Home TV")}}));
        QVERIFY2(shell, qPrintable(c.errorString()));
        // Without a parent in the window's scene the item would have no window, and so no drawing,
        // no active focus and no key events.
        shell->setParentItem(window->contentItem());
        // The window does not resize its child items, so the size is copied once. This is how the
        // requested width reaches the shell.
        shell->setSize(window->size());
        shell->forceActiveFocus();
    }
    // The shell under the app's root, which lays it out right to left for Arabic and moves focus.
    void showRooted(int width)
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(width, 720);
        window->show();
        QQmlComponent c(engine.get());
        // The alias makes the inner HomeScreen reachable from C++, because the object that
        // create() returns is the navigation root.
        c.setData("import QtQuick\nimport Quendal\nTVNavigationRoot { focus: true\n"
                  "  property alias shell: shell\n  HomeScreen { id: shell; anchors.fill: parent;"
                  " playlistName: 'Home TV' } }",
                  QUrl(QStringLiteral("qrc:/test/Root.qml")));
        shell = qobject_cast<QQuickItem*>(c.create());
        QVERIFY2(shell, qPrintable(c.errorString()));
        shell->setParentItem(window->contentItem());
        shell->setSize(window->size());
        shell->forceActiveFocus();
    }
    HomeScreenState* state() const { return shell->property("home").value<HomeScreenState*>(); }
    // Searches afresh on each call. Tab items are destroyed and rebuilt, so a plain pointer kept
    // across a tab change may dangle; hold it in a QPointer instead.
    QQuickItem* item(const char* name) const { return findItem(shell, QString::fromLatin1(name), false); }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        // From here time moves only through Clock::advance(), so the tests around 2 s and 5 s
        // limits do not depend on the speed of the machine.
        Clock::setManual(QDateTime::currentDateTime());
        // The source yields an empty account list, so no test here depends on a stored account.
        // cleanup() replaces it with an empty function.
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> { co_return {}; });
    }
    void cleanup()
    {
        // The item goes first, then the window that shows it, then the engine that runs its
        // bindings. Tests that showed nothing delete a null pointer, which does nothing.
        delete shell;
        shell = nullptr;
        window.reset();
        engine.reset();
        stored_url::setAccountSource({});
        UiHost::resetForTests();
        Clock::reset();
        home.reset();
    }

    // Each row: the tab to start on, whether "setting_confirm_exit" is stored false, then
    // back requests with the time before each.
    void backRequests_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("noConfirm");
        // gapsMs[i] is the wait before request i and actions[i] its expected result, so both lists
        // must have the same length.
        QTest::addColumn<QList<int>>("gapsMs");
        QTest::addColumn<QList<Back>>("actions");
        QTest::newRow("live tab: home, then the hint")
            << 1 << false << QList<int>{0, 0} << QList<Back>{Back::ShowedHome, Back::ShowedHint};
        // The second request comes 1500 ms after the hint, inside the 2000 ms window, so it
        // leaves.
        QTest::newRow("twice 1.5 s apart leaves")
            << 0 << false << QList<int>{0, 1500} << QList<Back>{Back::ShowedHint, Back::Exit};
        QTest::newRow("twice 2.5 s apart: two hints")
            << 0 << false << QList<int>{0, 2500} << QList<Back>{Back::ShowedHint, Back::ShowedHint};
        // Pins the boundary: the window is already closed at exactly 2000 ms, so the request
        // counts as a first one again.
        QTest::newRow("exactly 2 s: a new hint")
            << 0 << false << QList<int>{0, 2000} << QList<Back>{Back::ShowedHint, Back::ShowedHint};
        QTest::newRow("no confirmation: leaves at once") << 0 << true << QList<int>{0} << QList<Back>{Back::Exit};
        // Switching off the confirmation does not skip the step to Home: the first request only
        // changes the tab, and the second one leaves.
        QTest::newRow("guide tab without confirmation")
            << 4 << true << QList<int>{0, 0} << QList<Back>{Back::ShowedHome, Back::Exit};
    }
    void backRequests()
    {
        QFETCH(int, tab);
        QFETCH(bool, noConfirm);
        QFETCH(QList<int>, gapsMs);
        QFETCH(QList<Back>, actions);
        // Otherwise the preference stays absent, so the other rows also show that asking is the
        // default.
        if (noConfirm)
            Preferences::setBool(pref::kConfirmExit, false);
        HomeScreenState s;
        s.initState();
        s.setTabIndex(tab);
        QSignalSpy exits(&s, &HomeScreenState::exitRequested);
        for (int i = 0; i < gapsMs.size(); ++i) {
            // The clock moves before the request, so each gap lies between the previous request
            // and this one.
            Clock::advance(std::chrono::milliseconds(gapsMs[i]));
            QCOMPARE(s.handleBack(), actions[i]);
            if (actions[i] == Back::ShowedHint)
                QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Press back again to exit"));
        }
        // Every row ends on Home, whether it started there or went there by its first back
        // request.
        QCOMPARE(s.tabIndex(), 0);
        // A hint or a change to Home must not emit the signal, and leaving must emit it exactly
        // once.
        QCOMPARE(exits.count(), actions.last() == Back::Exit ? 1 : 0);
    }

    void resumeCard_data()
    {
        QTest::addColumn<QVariant>("resumeSetting"); // absent when invalid
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shows");
        const QString url = QStringLiteral("http://tv.example/live/u/p/7.ts");
        // An absent setting has to behave like one stored as true; only an explicit false hides
        // the card.
        QTest::newRow("setting absent") << QVariant() << url << "News 24" << true;
        QTest::newRow("setting on") << QVariant(true) << url << "News 24" << true;
        QTest::newRow("setting off") << QVariant(false) << url << "News 24" << false;
        // The card needs both values. This row and the next each store just one of them.
        QTest::newRow("only the url") << QVariant() << url << "" << false;
        QTest::newRow("only the name") << QVariant() << ""
                                       << "News 24" << false;
    }
    void resumeCard()
    {
        QFETCH(QVariant, resumeSetting);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(bool, shows);
        if (resumeSetting.isValid())
            Preferences::setBool(pref::kResumeLastChannel, resumeSetting.toBool());
        if (!url.isEmpty())
            Preferences::setString(pref::kLastLiveUrl, url);
        if (!name.isEmpty())
            Preferences::setString(pref::kLastLiveName, name);
        HomeScreenState s;
        s.initState();
        if (!shows) {
            // No signal tells that a card will not come, so the event loop runs for 50 ms of real
            // time to let a late one appear.
            QTest::qWait(50);
            QVERIFY(!s.showResume());
            return;
        }
        // The card may appear only after initState() has returned, hence the polling. The clock is
        // manual, so this wait uses up none of the card's time.
        QTRY_VERIFY(s.showResume());
        QCOMPARE(s.resumeName(), name);
        QCOMPARE(s.resumeUrl(), url);
        // 4900 ms and then 100 ms make 5000 ms: the card is still there just before the limit and
        // gone on it. No event loop runs in between, so the change has to take effect within
        // advance().
        Clock::advance(4900ms);
        QVERIFY(s.showResume());
        Clock::advance(100ms);
        QVERIFY(!s.showResume());
    }

    // Wider than 800 logical pixels is the TV layout; 800 itself is the phone's.
    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tv");
        QTest::newRow("800") << 800 << false;
        QTest::newRow("801") << 801 << true;
    }
    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, tv);
        showShell(width);
        QCOMPARE(shell->property("tvLayout").toBool(), tv);
        // Both bars are looked up in either layout, so the unused one must exist and merely be
        // hidden.
        QCOMPARE(item("tvTabBar")->isVisible(), tv);
        QCOMPARE(item("phoneTabBar")->isVisible(), !tv);
        QCOMPARE(item("homePage")->property("tvLayout").toBool(), tv);
    }

    // Only the selected tab exists: leaving one discards it, coming back builds it anew.
    void aTabChangeDestroysThePreviousTab()
    {
        showShell(1280);
        QVERIFY(item("homePage"));
        // A QPointer turns null when its object is destroyed, which is what proves that the old
        // tab is gone and not just hidden.
        QPointer<QQuickItem> homePage = item("homePage");
        state()->setTabIndex(HomeScreenState::MoviesTab);
        // The old item may be deleted on a later turn of the event loop, so its end is polled.
        QTRY_VERIFY(homePage.isNull());
        QPointer<QQuickItem> movies = item("vodScreen");
        QVERIFY(movies);
        state()->setTabIndex(HomeScreenState::LiveTab);
        QTRY_VERIFY(movies.isNull());
        QVERIFY(item("liveScreen"));
        state()->setTabIndex(HomeScreenState::MoviesTab);
        QTRY_VERIFY(item("vodScreen"));
        QVERIFY(item("vodScreen") != movies.data() || movies.isNull());

        // A tab's own back request reaches the shell's back handler.
        QMetaObject::invokeMethod(item("vodScreen"), "backRequested");
        // Invoking a signal by name emits it, and the shell's handler has already run when the
        // call returns. Only the rebuilt home page needs polling.
        QCOMPARE(state()->tabIndex(), 0);
        QTRY_VERIFY(item("homePage"));
    }

    // The TV bar answers Select and Enter on a focused item, and no other key.
    void tvBarSelectsOnSelectAndEnter()
    {
        showShell(1280);
        // The digit in the item's name is the tab index that selecting it gives: tvTab2 leads to 2
        // and tvTab3 to 3.
        QQuickItem* movies = item("tvTab2");
        movies->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Space);
        // Space is the negative case: the item has focus, yet the index stays 0.
        QCOMPARE(state()->tabIndex(), 0);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(state()->tabIndex(), 2);
        QVERIFY(movies->hasActiveFocus()); // selecting does not move the focus
        item("tvTab3")->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Select);
        QCOMPARE(state()->tabIndex(), 3);
        QTest::keyClick(window.get(), Qt::Key_Escape); // back from a tab shows Home
        QCOMPARE(state()->tabIndex(), 0);
    }

    // Down walks every row of the home page in page order, then reaches the tab bar; Up walks
    // them back to the top bar. In both layouts and both directions, with every row filled.
    void rowsByKeyboard_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        QTest::newRow("TV, left to right") << 1280 << "en";
        QTest::newRow("TV, right to left") << 1280 << "ar";
        QTest::newRow("phone, left to right") << 700 << "en";
        QTest::newRow("phone, right to left") << 700 << "ar";
    }
    void rowsByKeyboard()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        // The language is set before the shell is created, so the page is laid out in its
        // direction from the start.
        QCoro::waitFor(AppLocale::set(language));
        Preferences::setString(pref::kLastLiveUrl, QStringLiteral("http://tv.example/live/u/p/7.ts"));
        Preferences::setString(pref::kLastLiveName, QStringLiteral("News 24"));
        for (int i = 0; i < 3; ++i) {
            QCoro::waitFor(WatchHistory::addOrUpdate(QStringLiteral("Film %1").arg(i),
                                                     QStringLiteral("http://tv.example/movie/u/p/%1.mp4").arg(i),
                                                     QStringLiteral("movie"), {}, 60000, 120000));
            FavoriteItem f;
            f.id = 40 + i;
            f.type = QStringLiteral("live");
            f.name = QStringLiteral("Fav %1").arg(i);
            QCoro::waitFor(FavoritesService::add(f));
        }

        showRooted(width);
        // `shell` is the navigation root here, so the state is reached through its alias and then
        // the HomeScreen's own property.
        auto* s = shell->property("shell").value<QQuickItem*>()->property("home").value<HomeScreenState*>();
        QList<VodStream> movies;
        QList<SeriesInfo> series;
        QList<LiveStream> channels;
        for (int i = 0; i < 12; ++i) {
            VodStream m;
            m.streamId = i;
            m.name = QStringLiteral("Movie %1").arg(i);
            movies << m;
            SeriesInfo t;
            t.seriesId = i;
            t.name = QStringLiteral("Show %1").arg(i);
            series << t;
            LiveStream l;
            l.streamId = i;
            l.rawName = QStringLiteral("Channel %1").arg(i);
            channels << l;
        }
        // There is no catalogue service to fill these three rows, so their models are filled
        // directly.
        s->featuredMovies()->replace(HomeRowModel::rowsOf(movies, &HomeRowModel::fromMovie));
        s->featuredSeries()->replace(HomeRowModel::rowsOf(series, &HomeRowModel::fromSeries));
        s->featuredLive()->replace(HomeRowModel::rowsOf(channels, &HomeRowModel::fromLive));
        // The card, the history and the favourites load on their own after the start. The walk
        // below expects every row, so no key is sent until all are there.
        QTRY_VERIFY(s->showResume());
        QTRY_COMPARE(s->history()->rowCount(), 3);
        QTRY_COMPARE(s->favorites()->rowCount(), 3);
        QTRY_VERIFY(item("liveTile0"));
        // A small tile's name stays inside it, beside its logo, in either direction.
        for (const char* tile : {"liveTile0", "favoriteTile0"}) {
            // The search starts at the tile, because each tile has a name item of its own.
            QQuickItem* name = findItem(item(tile), QStringLiteral("tileName"), false);
            QVERIFY(name);
            // An empty text would fit inside any tile, so the name must have a width before its
            // place means anything.
            QVERIFY(name->property("contentWidth").toReal() > 0);
            const QRectF tileRect = item(tile)->mapRectToScene(item(tile)->boundingRect());
            QVERIFY2(tileRect.contains(name->mapRectToScene(name->boundingRect())), tile);
        }

        // True when the focused item is the row itself or lies anywhere below it. With no focused
        // item the loop does not run and the answer is false.
        const auto focusedIn = [this](const char* name) {
            const QQuickItem* row = item(name);
            for (const QQuickItem* p = window->activeFocusItem(); p; p = p->parentItem())
                if (p == row)
                    return true;
            return false;
        };
        // The focused element is on screen once the page has scrolled to it.
        const auto onScreen = [this] {
            // Needs a focused item, so it is called only after focusedIn() has held. Only the
            // vertical edges count, since the page scrolls that way.
            const QQuickItem* f = window->activeFocusItem();
            const QRectF r = f->mapRectToScene(f->boundingRect());
            return r.top() >= 0 && r.bottom() <= window->height();
        };
        // In page order: both walks go by index, and a failure prints the name of the row that was
        // missed.
        const QList<const char*> rows{"resumeCard", "continueRow", "favoritesRow", "quickRow",
                                      "moviesRow",  "seriesRow",   "liveRow"};
        item("resumeCard")->forceActiveFocus();
        for (int i = 1; i < rows.size(); ++i) {
            QTest::keyClick(window.get(), Qt::Key_Down);
            QVERIFY2(focusedIn(rows[i]), rows[i]);
            // Scrolling may take a few frames after the focus has moved, so the position is
            // polled.
            QTRY_VERIFY2(onScreen(), rows[i]);
        }
        // The TV bar is the next stop; the phone's bar is for the pointer, so the last row keeps it.
        QTest::keyClick(window.get(), Qt::Key_Down);
        QVERIFY(focusedIn(width > 800 ? "tvTabBar" : "liveRow"));
        // The TV layout needs one Up to leave the tab bar. After it both layouts stand on the last
        // row, and the upward walk can be the same.
        if (width > 800)
            QTest::keyClick(window.get(), Qt::Key_Up);
        QVERIFY(focusedIn("liveRow"));
        // The walk is already on index 6, so it goes on from index 5, the series row, up to the
        // resume card at 0.
        for (int i = int(rows.size()) - 2; i >= 0; --i) {
            QTest::keyClick(window.get(), Qt::Key_Up);
            QVERIFY2(focusedIn(rows[i]), rows[i]);
            QTRY_VERIFY2(onScreen(), rows[i]);
        }
        QTest::keyClick(window.get(), Qt::Key_Up);
        QVERIFY(focusedIn("homeTopBar"));
        // cleanup() does not touch the language, so the test itself puts it back for those that
        // follow.
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    // The top bar mirrors whole: the product mark and name stay inside the window on the side
    // the page starts from, the name still reads "Quendal", and the buttons take the other side.
    void topBarMirrors_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        QTest::newRow("TV, left to right") << 1280 << "en";
        QTest::newRow("TV, right to left") << 1280 << "ar";
        QTest::newRow("phone, right to left") << 700 << "ar";
    }
    void topBarMirrors()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        QCoro::waitFor(AppLocale::set(language));
        showRooted(width);
        const auto rect = [this](const char* name) {
            QQuickItem* i = item(name);
            // A missing item gives an empty rectangle, so the width checks fail with a message
            // instead of the test crashing.
            return i ? i->mapRectToScene(i->boundingRect()) : QRectF();
        };
        const QRectF windowRect(0, 0, width, window->height());
        // The mark may get its size only after the first layout, and the checks below need its
        // final place.
        QTRY_VERIFY(rect("productMark").width() > 0);
        QVERIFY(windowRect.contains(rect("productMark")));
        const QRectF brand = rect("brand");
        QVERIFY(brand.width() >= rect("productMark").width());
        QVERIFY(windowRect.contains(brand));
        QVERIFY(!brand.intersects(rect("settingsButton")) && !brand.intersects(rect("profileChip")));
        const bool rtl = language == QLatin1String("ar");
        // In English the mark lies left of the settings button, so the comparison is false and
        // equals `rtl`; in Arabic both are true.
        QCOMPARE(rect("productMark").center().x() > rect("settingsButton").center().x(), rtl);
        // The two halves of the name, left to right in either direction.
        const QList<QQuickItem*> halves = item("productName")->childItems();
        QCOMPARE(halves.size(), 2);
        QCOMPARE(halves[0]->property("text").toString(), QStringLiteral("Quen"));
        // Compares positions in the scene, not the order of the children, because mirroring the
        // bar could swap the halves and leave that order as it was.
        QVERIFY(halves[0]->mapToScene(QPointF(0, 0)).x() < halves[1]->mapToScene(QPointF(0, 0)).x());
        QVERIFY(item("playlistName")->width() > 0);
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }
};

// The tests open windows and send keys, so they need the GUI application object that this macro
// creates.
QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
