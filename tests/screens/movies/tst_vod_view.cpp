// The Movies tab on a real window over a filled database: focus hand-offs between the panel, the
// search field, the sort chips and the grid; the movie dialog takes focus on Play and gives it
// back to the card it came from; a dialog reopened during a recording opens in its state.
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "db_fixture.h"
#include "nginx_server.h"
#include "screens/movies/movie_detail_dialog.h"
#include "screens/movies/vod_screen.h"
#include "services/db/db_service.h"
#include "services/downloads/download_service.h"
#include "vod_scene.h"
#include "wait_task.h"

#include <QtTest>

#include <memory>

namespace {

const QStringList kFocusNames{QStringLiteral("categoryTile"), QStringLiteral("movieCard"),
                              QStringLiteral("searchField"),  QStringLiteral("sortChip_"),
                              QStringLiteral("playButton"),   QStringLiteral("recordButton")};

} // namespace

class TestVodView : public QObject {
    Q_OBJECT

    std::unique_ptr<db_fixture::Home> home;
    std::unique_ptr<VodScene> vod;
    UiScene* scene = nullptr;
    XtreamService* service = nullptr;
    VodScreenState* state = nullptr;
    QQuickItem* screen = nullptr;

    // The named element that holds focus: the focused item or the nearest named one above it.
    QString focused() const
    {
        for (QQuickItem* i = scene->window()->activeFocusItem(); i; i = i->parentItem())
            for (const QString& name : kFocusNames)
                if (i->objectName().startsWith(name))
                    return i->objectName();
        return {};
    }
    void key(int k) { QTest::keyClick(scene->window(), Qt::Key(k)); }
    bool focusedOn(const QString& name) const
    {
        return QTest::qWaitFor([&] { return focused() == name; }, 10000) ||
               (qWarning() << "focus on" << focused(), false);
    }
    bool focusCard(int index)
    {
        QMetaObject::invokeMethod(screen, "focusCard", Q_ARG(QVariant, index));
        return focusedOn(QStringLiteral("movieCard%1").arg(index));
    }
    QQuickItem* dialog() const { return vod->dialog(); }
    MovieDetailDialogState* dialogState() const
    {
        return dialog() ? dialog()->property("detail").value<MovieDetailDialogState*>() : nullptr;
    }
    // Enter on a card opens its dialog with focus on Play.
    bool openDialog(int card)
    {
        if (!focusCard(card))
            return false;
        key(Qt::Key_Return);
        return QTest::qWaitFor([&] { return dialogState() != nullptr; }, 10000) &&
               focusedOn(QStringLiteral("playButton"));
    }
    // Escape closes it and gives focus back to the card; nothing is played.
    bool closeDialog(int card)
    {
        key(Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !dialog(); }, 10000) &&
               focusedOn(QStringLiteral("movieCard%1").arg(card)) && scene->navigator().depth() == 0;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<db_fixture::Home>();
        QList<VodStream> list;
        for (int i = 1; i <= 20; ++i)
            list << db_fixture::movie(i, QStringLiteral("Movie %1").arg(i, 2, 10, QLatin1Char('0')));
        waitTask(DbService::syncMovies(list));
        waitTask(DbService::syncCategories({db_fixture::category(QStringLiteral("1"), QStringLiteral("Films")),
                                            db_fixture::category(QStringLiteral("2"), QStringLiteral("Empty"))},
                                           QStringLiteral("vod")));
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        vod = std::make_unique<VodScene>();
        QVERIFY(vod->start(20));
        scene = vod->scene.get();
        service = vod->service.get();
        state = vod->state;
        screen = vod->screen;
        QTRY_COMPARE(focused(), QStringLiteral("categoryTile0")); // the screen's own first focus
        QCOMPARE(scene->find(QStringLiteral("categoryTile1"))->property("name").toString(), QStringLiteral("Films"));
    }
    void cleanup()
    {
        vod.reset();
        home.reset();
    }

    void focusHandOffs_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("to");
        const int L = Qt::Key_Left, R = Qt::Key_Right, U = Qt::Key_Up, D = Qt::Key_Down;
        QTest::newRow("panel down") << QList<int>{D} << "categoryTile1";
        QTest::newRow("panel right to the search") << QList<int>{R} << "searchField";
        QTest::newRow("search left to the panel") << QList<int>{R, L} << "categoryTile0";
        QTest::newRow("search down to the first card") << QList<int>{R, D} << "movieCard0";
        QTest::newRow("a row down") << QList<int>{R, D, D} << "movieCard6";
        QTest::newRow("first column left to the panel") << QList<int>{R, D, D, L} << "categoryTile0";
        QTest::newRow("second column left to the card") << QList<int>{R, D, D, R, L} << "movieCard6";
        QTest::newRow("first card up to the chips") << QList<int>{R, D, U} << "sortChip_name";
        QTest::newRow("along the chips") << QList<int>{R, D, U, R} << "sortChip_rating";
        QTest::newRow("chips up to the search") << QList<int>{R, D, U, U} << "searchField";
    }
    void focusHandOffs()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, to);
        for (int k : keys) {
            const QString before = focused();
            key(k);
            // Each move lands before the next key; the field hands on after a frame.
            QTRY_VERIFY2(focused() != before || focused() == to, qPrintable(before));
        }
        QTRY_COMPARE(focused(), to);
    }

    void sortChipTakesEnter()
    {
        for (int k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right}) {
            key(k);
            QTest::qWait(50);
        }
        QTRY_COMPARE(focused(), QStringLiteral("sortChip_rating"));
        key(Qt::Key_Return);
        QCOMPARE(state->sortBy(), QStringLiteral("rating"));
        QTRY_VERIFY(!state->loadingMovies() && state->movies()->rowCount() == 20);
        QCOMPARE(state->movies()->movies().first().rating, QStringLiteral("9"));
        QCOMPARE(focused(), QStringLiteral("sortChip_rating"));
    }

    // Typing searches the whole catalogue; the clear button empties the field, goes away, and
    // the first page of the selection comes back.
    void clearButtonEndsTheSearch()
    {
        key(Qt::Key_Right);
        QVERIFY(focusedOn(QStringLiteral("searchField")));
        scene->type(QStringLiteral("Movie 1"));
        QTRY_COMPARE(state->searchQuery(), QStringLiteral("Movie 1"));
        QTRY_COMPARE(state->movies()->rowCount(), 10); // 10 to 19
        QTRY_VERIFY(scene->find(QStringLiteral("clearSearch")));
        QQuickItem* clear = scene->find(QStringLiteral("clearSearch"));
        QTest::mouseClick(scene->window(), Qt::LeftButton, {},
                          clear->mapToScene({clear->width() / 2, clear->height() / 2}).toPoint());
        QTRY_VERIFY(state->searchQuery().isEmpty());
        QTRY_COMPARE(state->movies()->rowCount(), 20);
        QCOMPARE(scene->find(QStringLiteral("searchField"))->property("text").toString(), QString());
        QTRY_VERIFY(!scene->find(QStringLiteral("clearSearch")));
    }

    // Play has focus on opening, Record is one step right, and closing returns to the card.
    void dialogFocus()
    {
        QVERIFY(openDialog(7));
        QCOMPARE(dialogState()->title(), QStringLiteral("Movie 08"));
        key(Qt::Key_Right);
        QTRY_COMPARE(focused(), QStringLiteral("recordButton"));
        key(Qt::Key_Left);
        QTRY_COMPARE(focused(), QStringLiteral("playButton"));
        QVERIFY(closeDialog(7));
        QCOMPARE(state->focusedIndex(), 7);
    }

    // Play closes the dialog and opens the player on the movie; back returns to the grid.
    void playFromTheDialog()
    {
        QVERIFY(openDialog(5));
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(scene->navigator().depth(), 1, 20000);
        QVERIFY(!dialog());
        QQuickItem* player = scene->navigator().currentScreen();
        QVERIFY(player);
        QCOMPARE(player->property("title").toString(), QStringLiteral("Movie 06"));
        QCOMPARE(player->property("url").toString(), service->getVodUrl(6, QStringLiteral("mp4")));
        QTest::qWait(300);
        key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(scene->navigator().depth(), 0, 20000);
        QCOMPARE(state->movies()->rowCount(), 20);
    }

    // A recording goes on after its dialog closed; the next dialog of that movie opens in the
    // recording's state: running, paused, saved.
    void reopenedDialogFollowsTheRecording()
    {
        QVERIFY(openDialog(2));
        ProbeTarget probe;
        // The recording stays transferring until the provider lets its answer go.
        LoopbackServer::Reply film = LoopbackServer::Reply::text(QByteArray(300000, '\x1a'), "video/mp4");
        film.held = true;
        vod->provider->http().route(QStringLiteral("/movie/*"), film);
        const QString url = service->getVodUrl(3, QStringLiteral("mp4"));
        const QString id = DownloadService::idFromUrl(url);
        key(Qt::Key_Right);
        QTRY_COMPARE(focused(), QStringLiteral("recordButton"));
        key(Qt::Key_Return);
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("recording"));
        QVERIFY(DownloadService::isActiveDownload(id));
        QVERIFY(closeDialog(2));

        QVERIFY(openDialog(2));
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("recording"));
        QCOMPARE(dialogState()->recordLabel(), QStringLiteral("Recording…"));
        QVERIFY(dialogState()->statusBarShown());
        key(Qt::Key_Right);
        key(Qt::Key_Return); // pause
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("paused"));
        QVERIFY(closeDialog(2));

        QVERIFY(openDialog(2));
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("paused"));
        key(Qt::Key_Right);
        key(Qt::Key_Return); // resume, and this time the provider answers
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("recording"));
        vod->provider->http().release();
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("saved"));
        QVERIFY(closeDialog(2));

        QVERIFY(openDialog(2));
        QTRY_COMPARE(dialogState()->recordState(), QStringLiteral("saved"));
        QCOMPARE(dialogState()->recordLabel(), QStringLiteral("Saved"));
        QVERIFY(!scene->find(QStringLiteral("recordButton"))->isEnabled());
        QVERIFY(closeDialog(2));
    }
};

QTEST_MAIN(TestVodView)
#include "tst_vod_view.moc"
