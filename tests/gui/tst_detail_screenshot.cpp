// The title detail page on a real X display, screenshotted in both layouts and in English and
// Arabic: a movie with metadata, cast and warnings, and a series with its seasons and progress.
#include "fake_xtream_server.h"
#include "gl_driver.h"
#include "l10n/app_strings.h"
#include "loopback_server.h"
#include "qml_harness.h"
#include "screens/detail/detail_screen.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/ui/app_locale.h"
#include "services/user/watch_history.h"
#include "test_home.h"
#include "wait_task.h"

#include <QBuffer>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// The page's inputs are bound to context properties, so layouts() has to set every one of them on
// the root context before it loads this text.
const QByteArray kPage = "import QtQuick\nimport Quendal\n"
                         "TVNavigationRoot { DetailScreen { objectName: \"page\"; anchors.fill: parent;"
                         " service: testService; title: testTitle; streamUrl: testUrl; cover: testCover;"
                         " seriesId: testSeriesId; resumePositionMs: testResume } }\n";

// Makes a plain picture with a white frame, encoded in memory. For 240 by 360 the frame runs from
// pixel 6 to 233 across, which leaves 6 pixels on either side.
QByteArray png(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawRect(6, 6, w - 13, h - 13);
    // Ends the painting before the image is saved, so the painter no longer holds it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Tight enough to leave out the test's own pictures: the poster's red is 40 and the face's 160,
// both below the 200 asked for.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 40 && c.blue() < 50; }

// Looks at every second pixel both ways, about a quarter of the image, so 300 hits stand for some
// 1200 pixels. The pixels are those of the grab, so the result grows with the screen's scale.
int count(const QImage& shot, bool (*test)(QColor))
{
    int n = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            n += test(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// One image server serves all rows. The metadata and warning sources are static and hand out its
// URLs, so it must stay up for as long as they are set; initTestCase() sets them and
// cleanupTestCase() puts them back.
class TestDetailScreenshot : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackServer> images;

private Q_SLOTS:
    void initTestCase()
    {
        keepGlDriverLoaded();
        images = std::make_unique<LoopbackServer>();
        images->route(QStringLiteral("/poster/*"),
                      LoopbackServer::Reply::text(png(240, 360, QColor(40, 90, 160)), "image/png"));
        images->route(QStringLiteral("/face/*"),
                      LoopbackServer::Reply::text(png(80, 80, QColor(160, 120, 60)), "image/png"));
        const QString poster = images->url(QStringLiteral("/poster/big.png")).toString();
        const QString face = images->url(QStringLiteral("/face/1.png")).toString();
        // The lambda keeps its own copies of the two URLs, because it is called long after this
        // slot has returned.
        ImdbService::setSources(
            [poster, face](ImdbService::SearchArgs args) -> QCoro::Task<std::optional<ImdbInfo>> {
                ImdbInfo info;
                info.imdbId = QStringLiteral("tt0000002");
                info.posterUrl = poster;
                info.year = 2019;
                info.runtimeMinutes = 128;
                info.rating = 7.8;
                info.voteCount = 184000;
                info.genres = {QStringLiteral("Drama"), QStringLiteral("Thriller"), QStringLiteral("Mystery")};
                info.overview = QStringLiteral("A lighthouse keeper on a remote island finds that the long winter "
                                               "night hides more than storms.");
                info.director = QStringLiteral("Ana Ferreira");
                // Only a movie gets a certification, so the series pages also show the header
                // without one.
                info.certification = args.mediaType == QLatin1String("movie") ? QStringLiteral("PG-13") : QString();
                // The gaps are on purpose: every third member, from the first, has no character
                // and every fourth no photo. Actor 1 lacks both, actor 4 only the character, actor
                // 5 only the photo.
                for (int i = 0; i < 18; ++i)
                    info.cast << ImdbCastMember{QStringLiteral("Actor Name %1").arg(i + 1),
                                                i % 3 ? QStringLiteral("Character %1").arg(i + 1) : QString(),
                                                i % 4 ? face : QString()};
                co_return info;
            },
            {});
        ContentWarningService::setSource([](std::optional<QString>, QString,
                                            int) -> QCoro::Task<std::optional<ContentRating>> {
            ContentRating r;
            r.itemId = 5;
            r.answeredTopics = 30;
            r.warnings = {ContentWarning{QStringLiteral("Violence"), QStringLiteral("A fight scene"), 12, 2},
                          ContentWarning{QStringLiteral("Other"), QStringLiteral("Strong language throughout"), 9, 1}};
            co_return r;
        });
    }
    void cleanupTestCase()
    {
        ImdbService::resetForTests();
        ContentWarningService::resetForTests();
    }

    void layouts_data()
    {
        // The row's tag becomes the name of its screenshot, so two rows with the same tag would
        // overwrite each other's picture.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("series");
        QTest::newRow("tv-en-series") << "en" << QSize(1280, 720) << true;
        QTest::newRow("tv-ar-movie") << "ar" << QSize(1280, 720) << false;
        QTest::newRow("tv-en-movie") << "en" << QSize(1280, 720) << false;
        QTest::newRow("phone-en-movie") << "en" << QSize(420, 860) << false;
        QTest::newRow("phone-ar-series") << "ar" << QSize(420, 860) << true;
    }
    void layouts()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        QFETCH(bool, series);
        TestHome home;
        QCoro::waitFor(AppLocale::set(lang));
        FakeXtreamServer provider;
        auto service = makeService<XtreamService>(provider.config());
        const int index = 5; // three seasons
        const qint64 id = DemoCatalogue::seriesId(index);
        // The second episode of season 1 is the one the page is opened with, and also the one left
        // half watched below.
        const QString episodeUrl =
            service->getSeriesUrl(QString::number(DemoCatalogue::episodeId(index, 1, 2)), QStringLiteral("mkv"));
        if (series) {
            // The first episode stands at 58000 of 60000 ms, about 97 percent, and the second at
            // 25000, about 42 percent. Both are stored under the series id, with URLs from the
            // same service the page is given.
            waitTask(WatchHistory::addOrUpdate(
                "watched",
                service->getSeriesUrl(QString::number(DemoCatalogue::episodeId(index, 1, 1)), QStringLiteral("mkv")),
                QStringLiteral("series"), std::nullopt, 58000, 60000, id));
            waitTask(WatchHistory::addOrUpdate("half", episodeUrl, QStringLiteral("series"), std::nullopt, 25000, 60000,
                                               id));
        }
        // Declared after the service and the provider, so it is destroyed before them and the page
        // never holds a dead service pointer.
        QmlHarness h;
        QQmlContext* ctx = h.view()->engine()->rootContext();
        ctx->setContextProperty(QStringLiteral("testService"), service.get());
        ctx->setContextProperty(QStringLiteral("testTitle"), series ? provider.catalogue().seriesName(index)
                                                                    : QStringLiteral("The Long Winter (2019)"));
        ctx->setContextProperty(QStringLiteral("testUrl"),
                                series ? episodeUrl : service->getVodUrl(7, QStringLiteral("mkv")));
        ctx->setContextProperty(QStringLiteral("testCover"), QString());
        // QML numbers are doubles, which hold whole ids exactly up to 2^53. The movie gets 0, as
        // it has no series.
        ctx->setContextProperty(QStringLiteral("testSeriesId"), series ? double(id) : 0.0);
        // 95 minutes are 5,700,000 ms, which the play label must later show as "1h 35m".
        ctx->setContextProperty(QStringLiteral("testResume"), series ? 0.0 : 95.0 * 60000);
        QVERIFY(h.load(kPage, size));
        auto* page = h.item("page")->property("state").value<DetailScreenState*>();
        QVERIFY(page);
        // Details, warnings and metadata are checked separately, so a shot taken after just one of
        // them could miss the others.
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && page->contentRating().has_value() && page->hasImdb(), 30000);
        if (series) {
            QCOMPARE(page->seasonLabels().size(), 3);
            QTRY_VERIFY(!page->episodeProgress().isEmpty());
        }
        // The count only proves that the poster was asked for, not that it is on screen, hence the
        // fixed wait that follows.
        QTRY_VERIFY_WITH_TIMEOUT(images->count(QStringLiteral("/poster/big.png")) >= 1, 20000);
        QTest::qWait(800); // images decoded, the focus glow
        // The Latin overview starts the line on the layout's side, on the right in Arabic.
        if (!series && size.width() > 800) {
            QQuickItem* overview = h.item("overview");
            QVERIFY(overview);
            // The effective alignment is read because it includes mirroring, which the plain
            // property would not show. Its values equal the Qt::Alignment ones, so plain ints can
            // be compared.
            QCOMPARE(overview->property("effectiveHorizontalAlignment").toInt(),
                     int(lang == QLatin1String("ar") ? Qt::AlignRight : Qt::AlignLeft));
        }
        const QImage shot = h.view()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString path =
            testArtifactDir() + QStringLiteral("/detail_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        QVERIFY(count(shot, isRed) > 300); // the play button
        QQuickItem* heading = h.item("heading");
        QVERIFY(heading && heading->isVisible());
        QVERIFY(!heading->property("text").toString().isEmpty());
        QVERIFY(h.item("warningLine")->isVisible());
        if (series) {
            // The same 800-pixel limit as above separates the two layouts: 1280 has episode cards,
            // 420 has rows.
            QVERIFY(h.item(size.width() > 800 ? "episodeCard0" : "episodeRow0"));
        } else {
            QCOMPARE(page->playLabelTv(), app_strings::tr(QStringLiteral("detail.continue"),
                                                          {{QStringLiteral("time"), QStringLiteral("1h 35m")}}));
            QTRY_VERIFY(h.item("castCard0"));
            // 18 members were sent, yet there must be no card with index 15. The wait for
            // castCard0 comes first, since before the row is built the absence would prove
            // nothing.
            QVERIFY(!h.item("castCard15"));
        }
        // The language is set through a static call and outlasts this row, so it is put back to
        // English.
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }
};

QTEST_MAIN(TestDetailScreenshot)
#include "tst_detail_screenshot.moc"
