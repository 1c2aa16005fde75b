// Every TV screen driven by the keyboard alone, in English and in Arabic: the first arrow key
// reaches the first element, Down and Up walk every row in order with each one scrolled into view,
// the keys along a line mirror in Arabic, every text that starts a line starts it on the right in
// Arabic, and the player's timeline keeps time left to right.
// A new screen gets a row here.
#include "db_fixture.h"
#include "fake_xtream_server.h"
#include "find_item.h"
#include "media_server.h"
#include "qml_harness.h"
#include "test_media.h"
#include "wait_task.h"

#include "screens/series/series_detail_screen.h"
#include "services/db/db_service.h"
#include "services/ui/app_locale.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QtTest>

#include <memory>

namespace {

// Series 4 of the demo catalogue: one season of six episodes, the last three below the fold.
constexpr qint64 kSeries = 4;
constexpr int kItems = 30; // movies, channels, series: five rows of six, six rows of five

QByteArray sceneFor(const QString& screen)
{
    static const QHash<QString, QByteArray> screens{
        {QStringLiteral("movies"), "VodScreen { objectName: 'screen'; anchors.fill: parent; focus: true;"
                                   " service: testService }"},
        {QStringLiteral("live"), "LiveScreen { objectName: 'screen'; anchors.fill: parent; focus: true;"
                                 " service: testService }"},
        {QStringLiteral("series"), "SeriesScreen { objectName: 'screen'; anchors.fill: parent; focus: true }"},
        {QStringLiteral("seriesPage"), "SeriesDetailScreen { objectName: 'screen'; anchors.fill: parent;"
                                       " service: testService; series: testSeries }"},
        {QStringLiteral("guide"), "EpgScreen { objectName: 'screen'; anchors.fill: parent; focus: true;"
                                  " service: testService }"},
        {QStringLiteral("player"), "PlayerScreen { objectName: 'screen'; anchors.fill: parent; title: 'Movie';"
                                   " url: testUrl }"},
        {QStringLiteral("search"), "SearchScreen { objectName: 'screen'; anchors.fill: parent; focus: true;"
                                   " service: testService }"},
        {QStringLiteral("saved"), "DownloadsScreen { objectName: 'screen'; anchors.fill: parent; focus: true }"},
        {QStringLiteral("settings"), "SettingsScreen { objectName: 'screen'; anchors.fill: parent; focus: true }"},
        {QStringLiteral("home"), "HomeScreen { objectName: 'screen'; anchors.fill: parent; service: testService;"
                                 " playlistName: 'Home TV' }"},
        {QStringLiteral("detail"), "DetailScreen { objectName: 'screen'; anchors.fill: parent; title: 'Movie 1';"
                                   " streamUrl: testUrl; service: testService }"},
        {QStringLiteral("pairing"), "RemotePairScreen { objectName: 'screen'; anchors.fill: parent; name: 'Quendal' }"},
    };
    return "import QtQuick\nimport Quendal\nTVNavigationRoot { focus: true\n  " + screens.value(screen) + "\n}\n";
}

// The name of the element holding the focus: the focusable around the focused item, or the
// nearest named item around it (a channel tile's ring sits inside its named cell).
QString nameOf(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        const QString n = i->objectName();
        if (!n.isEmpty() && n != QLatin1String("tile") && n != QLatin1String("input"))
            return n;
    }
    return {};
}

QQuickItem* elementOf(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (i->activeFocusOnTab())
            return i;
    return item;
}

QRectF sceneRect(const QQuickItem* i) { return i->mapRectToScene(i->boundingRect()); }

// Wholly shown: inside the window and inside every clipping item around it.
bool wholeInView(QQuickItem* item)
{
    const QRectF r = sceneRect(item).adjusted(1, 1, -1, -1);
    if (!QRectF(QPointF(0, 0), QSizeF(item->window()->size())).contains(r))
        return false;
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->clip() && !sceneRect(p).contains(r))
            return false;
    return true;
}

// Texts left to their own alignment follow their letters: a Latin one sits on the left of a
// right-to-left layout, where a set start alignment mirrors to the right. The shown texts that
// start on the left of a mirrored layout, with room to stand elsewhere, each named.
void leftInMirrored(QQuickItem* item, QStringList& out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    QQmlContext* context = qmlContext(item);
    if (context && item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
        const bool mirrored = QQmlProperty(item, QStringLiteral("LayoutMirroring.enabled"), context).read().toBool();
        if (mirrored && item->property("horizontalAlignment").toInt() == Qt::AlignLeft &&
            item->property("effectiveHorizontalAlignment").toInt() == Qt::AlignLeft &&
            item->width() > item->property("contentWidth").toReal() + 1)
            out << context->baseUrl().fileName() + QLatin1Char(' ') +
                       (item->objectName().isEmpty() ? item->property("text").toString() : item->objectName());
    }
    for (QQuickItem* child : item->childItems())
        leftInMirrored(child, out);
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<db_fixture::Home> home_;
    std::unique_ptr<FakeXtreamServer> provider_;
    std::shared_ptr<XtreamService> service_;
    MediaServer media_;
    std::unique_ptr<QmlHarness> h_;

    QQuickWindow* window() const { return h_->view(); }
    QString focused() const { return nameOf(window()->activeFocusItem()); }
    void key(int k)
    {
        h_->press(k);
        h_->release(k);
        QTest::qWait(30); // a flick or a delegate made by the scroll settles
    }
    QQuickItem* find(const QString& name) const { return findItem(h_->root(), name); }

    void fillCatalogue()
    {
        QList<VodStream> movies = db_fixture::movies(kItems);
        QList<LiveStream> channels;
        QList<SeriesInfo> series;
        for (int i = 1; i <= kItems; ++i) {
            LiveStream c = db_fixture::channel(i, QStringLiteral("Channel %1").arg(i));
            c.categoryId = QStringLiteral("1");
            channels << c;
            SeriesInfo s = db_fixture::series(i, QStringLiteral("Show %1").arg(i, 2, 10, QLatin1Char('0')));
            s.categoryId = QStringLiteral("1");
            series << s;
        }
        const QList<Category> categories{db_fixture::category(QStringLiteral("1"), QStringLiteral("Drama")),
                                         db_fixture::category(QStringLiteral("2"), QStringLiteral("Comedy"))};
        waitTask(DbService::syncMovies(movies));
        waitTask(DbService::syncLive(channels));
        waitTask(DbService::syncSeries(series));
        for (const char* kind : {"vod", "live", "series"})
            waitTask(DbService::syncCategories(categories, QString::fromLatin1(kind)));
    }

    // The screen, shown and with what it lists in; false when it did not come.
    bool open(const QString& screen, const QString& language)
    {
        QCoro::waitFor(AppLocale::set(language));
        h_ = std::make_unique<QmlHarness>();
        QQmlContext* context = h_->view()->engine()->rootContext();
        context->setContextProperty(QStringLiteral("testService"), service_.get());
        SeriesInfo s;
        s.seriesId = kSeries;
        s.name = provider_->catalogue().seriesName(int(kSeries - 1));
        context->setContextProperty(QStringLiteral("testSeries"), QVariant::fromValue(s));
        context->setContextProperty(QStringLiteral("testUrl"), media_.url(QStringLiteral("/movie/u/p/1.mkv")));
        if (!h_->load(sceneFor(screen), QSize(1280, 720)))
            return false;
        static const QHash<QString, QString> ready{
            {QStringLiteral("movies"), QStringLiteral("movieCard0")},
            {QStringLiteral("live"), QStringLiteral("channel_0")},
            {QStringLiteral("series"), QStringLiteral("seriesTile0")},
            {QStringLiteral("seriesPage"), QStringLiteral("episode0")},
            {QStringLiteral("guide"), QStringLiteral("epgBlock_0_0")},
            {QStringLiteral("player"), QStringLiteral("playerSeekSlider")},
            {QStringLiteral("search"), QStringLiteral("key_A")},
            {QStringLiteral("saved"), QStringLiteral("backButton")},
            {QStringLiteral("settings"), QStringLiteral("languageRow")},
            {QStringLiteral("home"), QStringLiteral("liveTile0")}, // the rows once the sync is in
            {QStringLiteral("detail"), QStringLiteral("playButton")},
            {QStringLiteral("pairing"), QStringLiteral("pairBack")},
        };
        // The home shell's sync done: rows that come or go later would move the focused one.
        const auto settled = [&] {
            const auto* home = find(QStringLiteral("screen"))->property("home").value<QObject*>();
            return !home || !home->property("loading").toBool();
        };
        return QTest::qWaitFor([&] { return find(ready.value(screen)) != nullptr && settled(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QUENDAL_TEST_AO", "null");
        home_ = std::make_unique<db_fixture::Home>();
        provider_ = std::make_unique<FakeXtreamServer>();
        service_ = makeService<XtreamService>(provider_->config());
        fillCatalogue();
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie);
    }
    void cleanup()
    {
        h_.reset();
        // The home shell syncs the provider's catalogue over the one the other screens list.
        if (QByteArray(QTest::currentDataTag()).startsWith("home"))
            fillCatalogue();
    }
    void cleanupTestCase()
    {
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
        service_.reset();
        provider_.reset();
        home_.reset();
    }

    void screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        // The focus once the screen is in; "~" and a name where the screen gives none: the
        // element the first arrow (Down) reaches.
        QTest::addColumn<QString>("first");
        // A walk Down from `walkFrom` ends on `walkTo` after `steps` elements, and Up walks back.
        QTest::addColumn<QString>("walkFrom");
        QTest::addColumn<QString>("walkTo");
        QTest::addColumn<int>("steps");
        // The arrow toward the start of a line (Left, Right in Arabic) from `lineFrom` reaches
        // `lineTo`, which stands on that side.
        QTest::addColumn<QString>("lineFrom");
        QTest::addColumn<QString>("lineTo");
        struct Row {
            const char *screen, *first, *walkFrom, *walkTo;
            int steps;
            const char *lineFrom, *lineTo;
        };
        const Row rows[] = {
            {"movies", "categoryTile0", "movieCard0", "movieCard24", 5, "movieCard6", "categoryTile0"},
            {"live", "category___favorites__", "channel_0", "channel_25", 6, "channel_5", "category___favorites__"},
            {"series", "firstCategory", "seriesTile0", "seriesTile24", 5, "seriesTile6", "firstCategory"},
            // No element takes the focus when the page opens: the first arrow reaches the back
            // button, then the season chip, then every episode down to the last.
            {"seriesPage", "~backButton", "backButton", "episode5", 8, "recordSeason", "season0"},
            {"guide", "epgBack", "", "", 0, "epgNow", "epgBack"},
            {"player", "", "", "", 0, "", ""},
            // The on-screen keyboard: seven keys a row, then the space bar's row.
            {"search", "key_A", "key_A", "key_space", 7, "typeChip0", "key_G"},
            {"saved", "~backButton", "", "", 0, "", ""},
            {"settings", "~languageRow", "", "", 0, "", ""},
            // The featured rows scroll in one by one, then the tab bar; Down from it stays there.
            {"home", "quickTile0", "quickTile0", "tvTab0", 5, "quickTile1", "quickTile0"},
            {"detail", "playButton", "backButton", "removeFromHistory", 3, "", ""},
            {"pairing", "~pairBack", "pairBack", "pairCopy", 2, "", ""},
        };
        for (const char* language : {"en", "ar"}) {
            for (const Row& r : rows)
                QTest::addRow("%s %s", r.screen, language)
                    << QString::fromLatin1(r.screen) << QString::fromLatin1(language) << QString::fromLatin1(r.first)
                    << QString::fromLatin1(r.walkFrom) << QString::fromLatin1(r.walkTo) << r.steps
                    << QString::fromLatin1(r.lineFrom) << QString::fromLatin1(r.lineTo);
        }
    }
    void screens()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QString, first);
        QFETCH(QString, walkFrom);
        QFETCH(QString, walkTo);
        QFETCH(int, steps);
        QFETCH(QString, lineFrom);
        QFETCH(QString, lineTo);
        QVERIFY2(open(screen, language), qPrintable(screen + QStringLiteral(" did not open")));
        const bool rtl = language == QLatin1String("ar");

        if (rtl) {
            QStringList left;
            leftInMirrored(h_->root(), left);
            left.removeDuplicates();
            QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("on the left: ") + left.join(QStringLiteral(", "))));
        }

        if (first.startsWith(QLatin1Char('~'))) {
            // No element takes the focus when the screen opens; the first arrow reaches the
            // first element as the screen reads.
            QTest::qWait(300);
            QVERIFY2(!elementOf(window()->activeFocusItem())->activeFocusOnTab(),
                     qPrintable(QStringLiteral("the screen opened with the focus on ") + focused()));
            key(Qt::Key_Down);
            QTRY_COMPARE(focused(), first.mid(1));
            // It stands where a line starts: on the left, on the right in Arabic.
            const QRectF at = sceneRect(elementOf(window()->activeFocusItem()));
            if (at.width() < window()->width() / 2.0)
                QVERIFY2(rtl == (at.center().x() > window()->width() / 2.0),
                         qPrintable(first.mid(1) + QStringLiteral(" is on the wrong side")));
        } else if (!first.isEmpty()) {
            QTRY_COMPARE(focused(), first);
        }

        if (!walkFrom.isEmpty()) {
            QQuickItem* start = find(walkFrom);
            QVERIFY(start);
            start->forceActiveFocus();
            QTRY_COMPARE(focused(), walkFrom);
            QStringList down{walkFrom};
            for (int i = 0; i < steps + 2; ++i) {
                key(Qt::Key_Down);
                // A page may glide to the row (Home does): in view once the scroll settles.
                QTRY_VERIFY2(wholeInView(elementOf(window()->activeFocusItem())),
                             qPrintable(focused() + QStringLiteral(" is not wholly in view")));
                if (focused() == down.last())
                    break;
                down << focused();
            }
            QCOMPARE(down.last(), walkTo);
            QCOMPARE(down.size(), steps);
            QStringList up{walkTo};
            for (int i = 1; i < steps; ++i) {
                key(Qt::Key_Up);
                QTRY_VERIFY2(wholeInView(elementOf(window()->activeFocusItem())),
                             qPrintable(focused() + QStringLiteral(" is not wholly in view")));
                up.prepend(focused());
            }
            QCOMPARE(up, down);
        }

        if (!lineFrom.isEmpty()) {
            QQuickItem* from = find(lineFrom);
            QVERIFY(from);
            from->forceActiveFocus();
            QTRY_COMPARE(focused(), lineFrom);
            const qreal fromX = sceneRect(from).center().x();
            key(rtl ? Qt::Key_Right : Qt::Key_Left);
            QTRY_COMPARE(focused(), lineTo);
            const qreal toX = sceneRect(find(lineTo)).center().x();
            QVERIFY2(rtl ? toX > fromX : toX < fromX, "the line's start is on the wrong side");
        }

        // The guide's time runs from the channels outwards: leftwards in Arabic, as it reads.
        if (screen == QLatin1String("guide")) {
            QQuickItem* channel = find(QStringLiteral("epgChannelName_0"));
            QQuickItem* now = find(QStringLiteral("epgBlock_0_0"));
            QQuickItem* later = find(QStringLiteral("epgBlock_0_1"));
            QVERIFY(channel && now && later);
            const qreal c = sceneRect(channel).center().x(), n = sceneRect(now).center().x(),
                        l = sceneRect(later).center().x();
            QVERIFY2(rtl ? c > n && n > l : c < n && n < l, "the guide's time runs the wrong way");
        }

        // The player's timeline runs left to right in every language.
        if (screen == QLatin1String("player")) {
            QQuickItem* slider = find(QStringLiteral("playerSeekSlider"));
            QQuickItem* time = find(QStringLiteral("playerTime"));
            QQuickItem* back = find(QStringLiteral("playerSkipBack"));
            QQuickItem* forward = find(QStringLiteral("playerSkipForward"));
            QVERIFY(slider && time && back && forward);
            QVERIFY(sceneRect(back).center().x() < sceneRect(forward).center().x());
            QVERIFY(sceneRect(slider).center().x() < sceneRect(time).center().x());
            QVERIFY(!slider->property("mirrored").toBool());
            slider->setProperty("value", 0.25);
            QTRY_COMPARE(slider->property("visualPosition").toReal(), 0.25);
        }
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
