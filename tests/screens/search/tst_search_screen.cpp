// The search screen in the app's root: its two layouts, hardware typing and Enter after it, text
// from a paired phone, what a hit opens, and what the screen leaves behind when it closes.
#include "base/clock.h"
#include "base/completion.h"
#include "fake_xtream_server.h"
#include "platform/hardware_keyboard.h"
#include "screens/search/search_screen.h"
#include "search_fixture.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/remote/remote_command_router.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "ui_scene.h"

#include <QtTest>

using namespace db_fixture;

namespace {

const QUrl kSearchScreen(QStringLiteral("qrc:/Quendal/screens/search/SearchScreen.qml"));

QCoro::Task<> awaitPush(QUrl url, QVariantMap props) { co_await UiHost::push(url, props); }

void sendKey(QWindow* window, int key, const QString& text, bool autoRepeat = false)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(window, &up);
}

} // namespace

class TestSearchScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<SearchWorld> world_;
    std::unique_ptr<UiScene> scene_;
    RemoteCommandRouter* router_ = nullptr; // the phone's, on the scene's navigator
    QTemporaryDir dir_;

    // The app's root with a stand-in home screen, then the search pushed over it.
    SearchScreenState* show(int width)
    {
        scene_ = std::make_unique<UiScene>();
        router_ = new RemoteCommandRouter(&scene_->navigator());
        scene_->window()->resize(width, 720);
        if (!QTest::qWaitForWindowExposed(scene_->window()))
            return nullptr;
        static const QByteArray qml = "import QtQuick\n"
                                      "import Quendal\n"
                                      "TVNavigationRoot {\n"
                                      "    id: root\n"
                                      "    property var nav\n"
                                      "    focus: true\n"
                                      "    RootNavigator {\n"
                                      "        anchors.fill: parent\n"
                                      "        focus: true\n"
                                      "        navigator: root.nav\n"
                                      "        initialItem: Item { objectName: \"homeStandIn\" }\n"
                                      "    }\n"
                                      "}\n";
        QQuickItem* root = scene_->make(qml, {{QStringLiteral("nav"), QVariant::fromValue(&scene_->navigator())}});
        if (!root)
            return nullptr;
        root->setZ(-1);
        for (QQuickItem* layer : scene_->window()->contentItem()->childItems())
            layer->setSize(scene_->window()->size());
        root->forceActiveFocus();
        awaitPush(kSearchScreen, {{QStringLiteral("service"), QVariant::fromValue(world_->service.get())}});
        QQuickItem* screen = nullptr;
        if (!QTest::qWaitFor([&] { return (screen = scene_->find(QStringLiteral("searchScreen"))) != nullptr; }))
            return nullptr;
        auto* state = screen->findChild<SearchScreenState*>();
        if (!state || !QTest::qWaitFor([&] { return state->dbChecked(); }))
            return nullptr;
        return state;
    }

    QQuickItem* focused() const { return scene_->window()->activeFocusItem(); }
    bool focusIsIn(const QString& objectName) const
    {
        for (QQuickItem* it = focused(); it; it = it->parentItem())
            if (it->objectName() == objectName)
                return true;
        return false;
    }

    QUrl aboveScreen()
    {
        const QString path = dir_.filePath(QStringLiteral("Above.qml"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("import QtQuick\nRectangle { objectName: \"aboveScreen\"; color: \"black\"; focus: true }\n");
        return QUrl::fromLocalFile(path);
    }

private Q_SLOTS:
    void init()
    {
        world_ = std::make_unique<SearchWorld>();
        QList<LiveStream> live{channel(100, "Matrix TV")};
        waitTask(DbService::syncLive(live));
        waitTask(DbService::syncMovies({movie(5, "The Matrix"), movie(6, "Heat")}));
        SeriesInfo s = series(200, "Matrix Stories");
        waitTask(DbService::syncSeries({s}));
    }
    void cleanup()
    {
        UiHost::resetForTests();
        scene_.reset();
        Clock::reset();
        world_.reset();
    }

    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tv");
        QTest::newRow("800 is a phone") << 800 << false;
        QTest::newRow("801 is a TV") << 801 << true;
    }
    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, tv);
        SearchScreenState* s = show(width);
        QVERIFY(s);
        QCOMPARE(s->tvLayout(), tv);
        QCOMPARE(scene_->find("searchKeyboard")->isVisible(), tv);
        QCOMPARE(scene_->find("searchBox")->isVisible(), tv);
        QCOMPARE(scene_->find("searchField")->isVisible(), !tv);
        QTRY_VERIFY(focusIsIn(tv ? "key_A" : "searchField"));
    }

    // Arabic mirrors the whole screen: back and the keyboard on the right, the query in view, the
    // type chips on the right facing the count. Placed by x, they once stayed put and the query
    // box, anchored to the back button, went off the screen.
    void arabicMirrorsTheLayout_data() { layoutByWidth_data(); }
    void arabicMirrorsTheLayout()
    {
        QFETCH(int, width);
        QFETCH(bool, tv);
        QCoro::waitFor(AppLocale::set(QStringLiteral("ar")));
        auto english = qScopeGuard([] { QCoro::waitFor(AppLocale::set(QStringLiteral("en"))); });
        QVERIFY(show(width));
        auto box = [&](const char* name) {
            QQuickItem* it = scene_->find(QString::fromLatin1(name));
            return it ? it->mapRectToScene(QRectF(0, 0, it->width(), it->height())) : QRectF();
        };
        const QRectF back = box("backButton");
        const QRectF query = box(tv ? "searchBox" : "searchField");
        QVERIFY2(back.left() > width / 2.0, qPrintable(QString::number(back.left())));
        QVERIFY2(query.left() >= 0 && query.right() <= back.left(),
                 qPrintable(QStringLiteral("%1..%2").arg(query.left()).arg(query.right())));
        QVERIFY(query.width() > width / 3.0);
        if (tv)
            QVERIFY(box("searchKeyboard").left() > width / 2.0);
        const QRectF all = box("typeChip0"); // "All", the first chip, starts the row on the right
        const QRectF series = box("typeChip3");
        QVERIFY2(all.left() > series.right(), qPrintable(QStringLiteral("%1 %2").arg(all.left()).arg(series.right())));
    }

    // Printable ASCII is typed as is, in both layouts, and only once into the phone's field.
    void hardwareTyping_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("tv") << 1280;
        QTest::newRow("phone") << 600;
    }
    void hardwareTyping()
    {
        QFETCH(int, width);
        SearchScreenState* s = show(width);
        QVERIFY(s);
        scene_->type("Ma x~");
        QCOMPARE(s->query(), QStringLiteral("Ma x~"));
        for (int i = 0; i < 3; ++i)
            sendKey(scene_->window(), Qt::Key_Backspace, QStringLiteral("\b"), i > 0);
        QCOMPARE(s->query(), QStringLiteral("Ma"));
        QVERIFY(s->typingPhysically());
        QTRY_COMPARE(s->results().size(), 3);
        // Not the handler's: on a TV nothing takes it; a phone's field types it itself, once.
        sendKey(scene_->window(), Qt::Key_Eacute, QStringLiteral("é"));
        const bool phone = width <= 800;
        QCOMPARE(s->query(), phone ? QStringLiteral("Maé") : QStringLiteral("Ma"));
        if (phone)
            QCOMPARE(scene_->find("searchField")->property("text").toString(), QStringLiteral("Maé"));
    }

    // Enter within 3 s of typing moves into the hits (or to "All" without any); later it is the
    // focused on-screen key's.
    void enterAfterTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("query");
        QTest::newRow("to the first hit") << "matrix" << 1000 << "resultRow0"
                                          << "matrix";
        QTest::newRow("to All without hits") << "qqqq" << 2900 << "typeChip0"
                                             << "qqqq";
        QTest::newRow("4 s later: the key") << "matrix" << 4000 << "key_A"
                                            << "matrixa";
    }
    void enterAfterTyping()
    {
        QFETCH(QString, typed);
        QFETCH(int, afterMs);
        QFETCH(QString, focus);
        QFETCH(QString, query);
        SearchScreenState* s = show(1280);
        QVERIFY(s);
        Clock::setManual(QDateTime::currentDateTime());
        scene_->type(typed);
        Clock::advance(std::chrono::milliseconds(afterMs)); // the debounce fires on the way
        QTRY_VERIFY(!s->loading() && (typed == "qqqq" || s->visibleResults().size() == 3));
        QTRY_VERIFY(scene_->find("resultRow0") || typed == "qqqq"); // the list makes its rows on a later frame
        QTest::keyClick(scene_->window(), Qt::Key_Return);
        QTRY_VERIFY2(focusIsIn(focus), qPrintable(focused() ? focused()->objectName() : QString("none")));
        QCOMPARE(s->query(), query);
    }

    // While another screen is over the search, typed letters stay out of its query; once the
    // search closes, its handler and the phone's sink are gone.
    void keyboardOnlyWhileOnTop()
    {
        const int before = HardwareKeyboard::handlerCount();
        SearchScreenState* s = show(1280);
        QVERIFY(s);
        QCOMPARE(HardwareKeyboard::handlerCount(), before + 1);
        scene_->type("ab");
        awaitPush(aboveScreen(), {});
        QTRY_VERIFY(scene_->find("aboveScreen"));
        QTRY_COMPARE(scene_->navigator().currentScreen()->objectName(), QStringLiteral("aboveScreen"));
        scene_->type("cd");
        sendKey(scene_->window(), Qt::Key_Backspace, QStringLiteral("\b"));
        QCOMPARE(s->query(), QStringLiteral("ab"));
        QVERIFY(scene_->navigator().pop());
        QTRY_COMPARE(scene_->navigator().currentScreen()->objectName(), QStringLiteral("searchScreen"));
        scene_->type("e");
        QCOMPARE(s->query(), QStringLiteral("abe"));

        QPointer<SearchScreenState> gone(s);
        QVERIFY(scene_->navigator().pop());
        QTRY_VERIFY(!gone);
        QCOMPARE(HardwareKeyboard::handlerCount(), before);
        QVERIFY(!router_->hasTextSink());
    }

    // Phone text replaces the query and searches 350 ms later; after close it reaches nothing.
    void remoteText()
    {
        SearchScreenState* s = show(1280);
        QVERIFY(s);
        scene_->type("he");
        RemoteMessage m;
        m.type = QStringLiteral("text");
        m.data = {{"text", "matrix"}};
        auto sending = router_->handle(m);
        QCOMPARE(s->query(), QStringLiteral("matrix"));
        QTest::qWait(200);
        QVERIFY(s->results().isEmpty() || s->results().first().title != QLatin1String("The Matrix"));
        QTRY_COMPARE(s->results().size(), 3);
        QVERIFY(scene_->find("searchBoxText")->property("text").toString() == QLatin1String("matrix"));

        QPointer<SearchScreenState> gone(s);
        QVERIFY(scene_->navigator().pop());
        QTRY_VERIFY(!gone);
        QVERIFY(!router_->hasTextSink());
        auto after = router_->handle(m); // reaches no closed screen
    }

    // "No results" is the empty outcome of the text now typed. Before that outcome comes (the
    // debounce, a search still running) the screen shows that it searches, and a new text hides
    // the old outcome's "No results" at once.
    void noResultsOnlyForAnOutcome_data()
    {
        QTest::addColumn<bool>("holdSearch");
        QTest::newRow("while the debounce waits") << false;
        QTest::newRow("while the search runs") << true;
    }
    void noResultsOnlyForAnOutcome()
    {
        QFETCH(bool, holdSearch);
        async::Completion<QStringList> filmography; // the actor look-up that ends a hitless search
        if (holdSearch)
            ImdbService::setSources(
                {}, [filmography](QString) mutable -> QCoro::Task<QStringList> { co_return co_await filmography; });
        SearchScreenState* s = show(1280);
        QVERIFY(s);
        QQuickItem* none = scene_->find(QStringLiteral("noResults"));
        QQuickItem* spinner = scene_->find(QStringLiteral("searchSpinner"));
        QVERIFY(none && spinner);
        const auto searching = [&] { return !none->isVisible() && spinner->property("running").toBool(); };

        scene_->type("zq");
        QVERIFY(searching());
        if (holdSearch) {
            QTRY_VERIFY(s->loading());
            QTest::qWait(2 * SearchScreenState::kDebounceMs);
            QVERIFY(searching());
            filmography.complete({});
        }
        QTRY_VERIFY(none->isVisible());
        QVERIFY(!spinner->property("running").toBool());
        QVERIFY(s->results().isEmpty());

        scene_->type("x");
        QVERIFY(searching());
        QTRY_VERIFY(none->isVisible());

        // A text that finds hits shows them, never "No results" on the way.
        for (int i = 0; i < 3; ++i)
            sendKey(scene_->window(), Qt::Key_Backspace, QStringLiteral("\b"));
        scene_->type("matr");
        bool sawNone = false;
        QVERIFY(QTest::qWaitFor([&] {
            sawNone = sawNone || none->isVisible();
            return s->settled() && !s->results().isEmpty();
        }));
        QVERIFY(!sawNone);
        QVERIFY(!none->isVisible());
    }

    // A movie or a series opens its detail page, a channel the player; the search stays below
    // with its query and hits.
    void openingHits_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("opened");
        QTest::newRow("movie") << int(SearchType::movies) << "detailScreen";
        QTest::newRow("series") << int(SearchType::series) << "detailScreen";
        QTest::newRow("channel") << int(SearchType::live) << "playerScreen";
    }
    void openingHits()
    {
        QFETCH(int, type);
        QFETCH(QString, opened);
        SearchScreenState* s = show(1280);
        QVERIFY(s);
        s->selectType(type);
        scene_->type("matrix");
        QTRY_COMPARE(s->visibleResults().size(), 1);
        QTRY_VERIFY(scene_->find("resultRow0"));
        s->openHit(0);
        QTRY_VERIFY_WITH_TIMEOUT(scene_->find(opened), 20000);
        QTRY_COMPARE(scene_->navigator().currentScreen()->objectName(), opened);
        QVERIFY(scene_->navigator().pop());
        QTRY_COMPARE(scene_->navigator().currentScreen()->objectName(), QStringLiteral("searchScreen"));
        QCOMPARE(s->query(), QStringLiteral("matrix"));
        QCOMPARE(s->visibleResults().size(), 1);
        QCOMPARE(s->typeIndex(), type);
    }

    // The phone field hands focus down to "All" while there is no hit.
    void phoneFieldDownToAll()
    {
        SearchScreenState* s = show(600);
        QVERIFY(s);
        QTRY_VERIFY(focusIsIn("searchField"));
        QTest::keyClick(scene_->window(), Qt::Key_Down);
        QTRY_VERIFY(focusIsIn("typeChip0"));
        QCOMPARE(s->query(), QString());
    }
};

QTEST_MAIN(TestSearchScreen)
#include "tst_search_screen.moc"
