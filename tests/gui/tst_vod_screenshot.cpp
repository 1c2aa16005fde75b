// The Movies tab and the movie dialog on a real X display, screenshotted: posters served over
// loopback (one missing, one broken), a focused card, and a dialog with everything filled in.
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "db_fixture.h"
#include "gl_driver.h"
#include "loopback_server.h"
#include "nginx_server.h"
#include "screens/movies/movie_detail_dialog.h"
#include "services/db/db_service.h"
#include "services/downloads/download_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/enrichment/language_probe.h"
#include "vod_scene.h"
#include "wait_task.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

#include <memory>

namespace {

// Renders the Movies tab and the movie dialog in a real window, grabs the frame and judges it by
// counting pixels of known colours. Before each test, init fills a fresh database, starts a
// loopback image server and opens the scene on top of both; cleanup takes them down from the scene
// backwards. The tests drive the screen by focus and key presses, wait until the server or the
// dialog's state shows that the content has arrived, and only then shoot. areaOf turns an item
// into a rectangle of the shot, and count applies a colour test such as this one to it.
bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

// A poster of one flat, clearly non-theme colour (magenta-ish): easy to find in the shot.
QColor posterColour() { return QColor(220, 40, 160); }
// A band around (220, 40, 160) rather than an exact match, so scaled or slightly blended poster
// pixels still count. It needs red above 180 while isAccent needs red below 90, so no pixel passes
// both tests.
bool isPoster(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() > 120 && c.blue() < 200; }

// Returns the encoded PNG bytes, ready to be served as a reply body; both the posters and the cast
// faces are made here.
QByteArray posterPng(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(posterColour());
    QPainter p(&image);
    p.setPen(Qt::white);
    // A one-pixel pen draws a rectangle one pixel wider and taller than its size, hence 17 and not
    // 16: at width 240 the frame runs from x 8 to 231 and leaves 8 pixels of margin on both sides.
    p.drawRect(8, 8, w - 17, h - 17);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Samples every second pixel in both directions, so the result is about a quarter of the matching
// pixels: a fully matching 100 x 100 area gives 2500. Thresholds compared with it must be scaled
// the same way.
int count(const QImage& shot, const QRect& area, bool (*test)(QColor))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            n += test(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// Item geometry is in logical units while the shot is in device pixels, so the corners are
// multiplied by the ratio. The two-pixel trim keeps blended edges out of the counts. At ratio 2,
// an item at (10, 20) sized 100 x 50 becomes x 22 to 218 and y 42 to 138.
QRect areaOf(QQuickItem* item, qreal dpr)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect((r.topLeft() * dpr).toPoint(), (r.bottomRight() * dpr).toPoint()).adjusted(2, 2, -2, -2);
}

// A failed save only warns, because the checks work on the returned image and not on the file.
QImage shoot(QQuickWindow* window, const QString& name)
{
    QTest::qWait(400); // animations and a few frames
    const QImage shot = window->grabWindow();
    const QString path = testArtifactDir() + QLatin1Char('/') + name;
    if (!shot.save(path))
        qWarning("could not save %s", qPrintable(path));
    qInfo().noquote() << "screenshot:" << path;
    return shot;
}

} // namespace

class TestVodScreenshot : public QObject {
    Q_OBJECT

    std::unique_ptr<db_fixture::Home> home;
    // Declared before vod and released after it, since the scene loads its pictures from this
    // server.
    std::unique_ptr<LoopbackServer> images;
    std::unique_ptr<VodScene> vod;
    // scene and state are borrowed from vod: init sets them again for each test, and they must not
    // be used once cleanup has reset vod.
    UiScene* scene = nullptr;
    VodScreenState* state = nullptr;

    // Climbs from the item with active focus to its parents, because focus may sit on something
    // inside the card. Gives an empty string when nothing has focus or the focus is outside the
    // cards, so callers can poll it.
    QString focusedCard() const
    {
        for (QQuickItem* i = scene->window()->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName().startsWith(QLatin1String("movieCard")))
                return i->objectName();
        return {};
    }

private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void init()
    {
        home = std::make_unique<db_fixture::Home>();
        images = std::make_unique<LoopbackServer>();
        // The wildcard serves the same picture under each number, while the distinct paths let a
        // test count the requests for one particular poster. No route covers /missing/.
        images->route(QStringLiteral("/poster/*"), LoopbackServer::Reply::text(posterPng(240, 360), "image/png"));
        images->route(QStringLiteral("/face/*"), LoopbackServer::Reply::text(posterPng(80, 80), "image/png"));
        QList<VodStream> list;
        const char* names[] = {"The Long Night (2019)", "FR| Le Grand Voyage [MULTI] 1080p",
                               "Ocean Drift",           "A Very Long Movie Title That Needs Two Lines Or More To Fit",
                               "Quiet Hours",           "Red Harbour",
                               "Northern Lights",       "Paper Moons",
                               "Glass Garden",          "Silver Line",
                               "Night Train",           "Last Summer"};
        for (int i = 0; i < 12; ++i) {
            VodStream m = db_fixture::movie(i + 1, QString::fromUtf8(names[i]));
            // Ratings run from 3.5 to 9.5 and start again at the eighth movie, where 7 % 7 gives
            // 3.5.
            m.rating = QString::number(3 + i % 7) + QStringLiteral(".5");
            if (i != 4) // one card without a poster, one whose poster is missing on the server
                m.streamIcon =
                    images->url(i == 9 ? QStringLiteral("/missing/9.png") : QStringLiteral("/poster/%1.png").arg(i))
                        .toString();
            list << m;
        }
        // Movies and categories are stored before the scene is created, so the screen finds a
        // complete catalogue when it starts.
        waitTask(DbService::syncMovies(list));
        waitTask(
            DbService::syncCategories({db_fixture::category(QStringLiteral("1"), QStringLiteral("|EN| New Releases")),
                                       db_fixture::category(QStringLiteral("2"), QStringLiteral("|FR| Cinéma")),
                                       db_fixture::category(QStringLiteral("3"), QStringLiteral("Kids"))},
                                      QStringLiteral("vod")));
        vod = std::make_unique<VodScene>();
        // A failure here returns before scene and state are set; Qt Test then skips the test
        // function, so it never runs with stale pointers.
        QVERIFY(vod->start(12));
        scene = vod->scene.get();
        state = vod->state;
    }
    void cleanup()
    {
        // The scene goes first because it uses everything below it. The service sources are global
        // and would carry over into the next test, and the IMDb one reads images, so they are
        // cleared before the server goes. The home comes last, after all users of its database.
        vod.reset();
        ImdbService::setSources({}, {});
        ContentWarningService::setSource({});
        LanguageProbe::setSource({});
        images.reset();
        home.reset();
    }

    void grid()
    {
        QQuickItem* screen = scene->find(QStringLiteral("vodScreen"));
        QMetaObject::invokeMethod(screen, "focusCard", Q_ARG(QVariant, 1));
        QTRY_COMPARE(focusedCard(), QStringLiteral("movieCard1"));
        // Card 11 is the last of the twelve, so its request shows that loading has reached the end
        // of the grid. A request does not mean the picture is on screen yet, hence the extra wait
        // after it.
        QTRY_COMPARE_WITH_TIMEOUT(images->count(QStringLiteral("/poster/11.png")), 1, 20000);
        QTest::qWait(500); // the last posters decode
        const QImage shot = shoot(scene->window(), QStringLiteral("vod_grid.png"));
        QVERIFY(!shot.isNull());
        const qreal dpr = shot.devicePixelRatio();
        // Posters fill their cards; the card without one and the broken one show none.
        const QList<VodStream>& shown = state->movies()->movies();
        // Expectations come from the model's own list, so card i is compared with the movie it
        // really shows, whatever order the grid uses.
        for (int i = 0; i < shown.size(); ++i) {
            const QRect card = areaOf(scene->find(QStringLiteral("movieCard%1").arg(i)), dpr);
            // The limit below is half the card: the first division by 4 matches count's sampling,
            // the second by 2 asks for half. A 200 x 300 card has 15000 samples and needs more
            // than 7500.
            const int poster = count(shot, card, isPoster);
            if (shown[i].streamIcon.isEmpty() || shown[i].streamIcon.contains(QLatin1String("missing")))
                QVERIFY2(poster == 0, qPrintable(shown[i].name));
            else
                QVERIFY2(poster > card.width() * card.height() / 4 / 2, qPrintable(shown[i].name));
        }
        // Every panel row carries its name, drawn in light text.
        QCOMPARE(scene->find(QStringLiteral("categoryTile0"))->property("name").toString(),
                 QStringLiteral("ALL MOVIES"));
        QCOMPARE(scene->find(QStringLiteral("categoryTile2"))->property("name").toString(),
                 QStringLiteral("|FR| Cinéma"));
        // Four rows: the ALL MOVIES entry, which was not among the synced categories, and the
        // three that were.
        for (int i = 0; i < 4; ++i) {
            const QRect row = areaOf(scene->find(QStringLiteral("categoryTile%1").arg(i)), dpr);
            QVERIFY2(count(shot, row, [](QColor c) { return c.lightness() > 100; }) > 5,
                     qPrintable(QString::number(i)));
        }
        // The focus ring and the selected row and chip are drawn in the accent colour.
        QVERIFY(count(shot, areaOf(scene->find(QStringLiteral("movieCard1")), dpr).adjusted(-6, -6, 6, 6), isAccent) >
                40);
        QVERIFY(count(shot, shot.rect(), isAccent) > 200);
    }

    void dialog()
    {
        // The fake source answers without suspending, so the result is ready as soon as it is
        // called. It captures this to build image URLs, which is why cleanup must remove it.
        ImdbService::setSources(
            [this](ImdbService::SearchArgs) -> QCoro::Task<std::optional<ImdbInfo>> {
                ImdbInfo info;
                info.imdbId = QStringLiteral("tt0000001");
                info.posterUrl = images->url(QStringLiteral("/poster/big.png")).toString();
                info.year = 2019;
                info.runtimeMinutes = 128;
                info.rating = 7.8;
                info.voteCount = 184000;
                info.genres = {QStringLiteral("Drama"), QStringLiteral("Thriller"), QStringLiteral("Mystery")};
                info.overview = QStringLiteral("A lighthouse keeper on a remote island finds that the long winter "
                                               "night hides more than storms. As the supply boat fails to come, the "
                                               "few people left on the island turn on one another.");
                info.director = QStringLiteral("Ana Ferreira");
                info.certification = QStringLiteral("PG-13");
                // Mixes complete and incomplete entries: actors 1, 4, 7, 10 and 13 have no
                // character, actors 1, 5, 9 and 13 have no photo, so 1 and 13 lack both.
                for (int i = 0; i < 14; ++i)
                    info.cast << ImdbCastMember{QStringLiteral("Actor Name %1").arg(i + 1),
                                                i % 3 ? QStringLiteral("Character %1").arg(i + 1) : QString(),
                                                i % 4 ? images->url(QStringLiteral("/face/%1.png").arg(i)).toString()
                                                      : QString()};
                co_return info;
            },
            {});
        ContentWarningService::setSource([](std::optional<QString>, QString,
                                            int) -> QCoro::Task<std::optional<ContentRating>> {
            ContentRating r;
            r.itemId = 5;
            r.answeredTopics = 30;
            r.warnings = {ContentWarning{QStringLiteral("Violence"), QStringLiteral("A fight scene"), 12, 2},
                          ContentWarning{QStringLiteral("Sex"), QStringLiteral("Brief nude scene"), 7, 3},
                          ContentWarning{QStringLiteral("Other"), QStringLiteral("Strong language throughout"), 9, 1}};
            co_return r;
        });
        LanguageProbe::setSource([](QString, QString) -> QCoro::Task<std::optional<StreamLanguages>> {
            co_return StreamLanguages{{QStringLiteral("en"), QStringLiteral("fr")}, {}};
        });
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        ProbeTarget probe;
        // The recording stays transferring while the screenshot is taken.
        LoopbackServer::Reply film = LoopbackServer::Reply::text(QByteArray(300000, '\x1a'), "video/mp4");
        film.held = true;
        // Routed before recordAction, so the recording's request meets the held reply.
        vod->provider->http().route(QStringLiteral("/movie/*"), film);
        QQuickItem* screen = scene->find(QStringLiteral("vodScreen"));
        QMetaObject::invokeMethod(screen, "focusCard", Q_ARG(QVariant, 0));
        QTRY_COMPARE(focusedCard(), QStringLiteral("movieCard0"));
        // Sent only after the focus check, because a key press goes to whatever has focus at that
        // moment.
        QTest::keyClick(scene->window(), Qt::Key_Return);
        QTRY_VERIFY(scene->find(QStringLiteral("movieDetailDialog")));
        auto* detail =
            scene->find(QStringLiteral("movieDetailDialog"))->property("detail").value<MovieDetailDialogState*>();
        QVERIFY(detail);
        // The three lookups finish independently; shooting before all are in would catch a
        // half-filled dialog.
        QTRY_VERIFY(detail->hasImdb() && !detail->probingLanguages() && detail->rating().has_value());
        detail->recordAction();
        QTRY_COMPARE(detail->recordState(), QStringLiteral("recording"));
        DownloadProgress progress;
        // The id is derived from the dialog's own URL, so the hand-made progress is matched to
        // this recording.
        progress.id =
            DownloadService::idFromUrl(scene->find(QStringLiteral("movieDetailDialog"))->property("url").toString());
        // 456 of 1000 is 45.6 %, which tells rounding from truncation: the label must read 46% and
        // not 45%.
        progress.received = 456;
        progress.total = 1000;
        progress.message = QStringLiteral("Slow connection, retrying in 5 s");
        DownloadService::progressStream()->publish(progress);
        QTRY_COMPARE_WITH_TIMEOUT(images->count(QStringLiteral("/poster/big.png")), 1, 20000);
        QTest::qWait(500);
        const QImage shot = shoot(scene->window(), QStringLiteral("vod_dialog.png"));
        QVERIFY(!shot.isNull());
        const qreal dpr = shot.devicePixelRatio();
        QQuickItem* box = scene->find(QStringLiteral("movieDetailDialog"));
        const QRect dialogArea = areaOf(box, dpr);
        QCOMPARE(detail->recordLabel(), QStringLiteral("Recording 46%"));
        QVERIFY(count(shot, dialogArea, isPoster) > 500); // the poster, drawn
        // Nothing of the dialog lies outside the window, and its buttons are inside the dialog.
        QVERIFY(shot.rect().contains(dialogArea));
        for (const char* name : {"playButton", "recordButton"}) {
            QQuickItem* button = scene->find(QString::fromLatin1(name));
            QVERIFY(button && button->isVisible());
            QVERIFY2(dialogArea.contains(areaOf(button, dpr).center()), name);
        }
        QVERIFY(count(shot, areaOf(scene->find(QStringLiteral("playButton")), dpr), isAccent) > 200);
        // The held reply would keep the transfer open, so the recording is deleted and its end
        // awaited before cleanup removes the servers and the database.
        waitTask(DownloadService::deleteAll());
        QTRY_COMPARE(DownloadService::activeCount(), 0);
    }
};

QTEST_MAIN(TestVodScreenshot)
#include "tst_vod_screenshot.moc"
