/*
 * Tests the state object behind the series page: loading seasons, starting the player, recording
 * episodes and showing header details. A local fake provider serves the catalogue and holds
 * episode replies open, so recordings stay in progress while the tests publish progress events of
 * their own. Page results are read from the episode rows, and messages from the snack bar texts
 * and dialog count gathered through UiHost signals. Time runs on a manual clock, so snack bars and
 * screen transitions move on when a test advances it. The order in cleanup matters, because the
 * page uses the service and running recordings use the provider.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "fake_xtream_server.h"
#include "model_check.h"
#include "nginx_server.h"
#include "screens/series/series_detail_screen.h"
#include "services/ui/ui_host.h"
#include "services/user/watch_history.h"
#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

// A statically linked QML plugin has to be named in the program, or its types are not registered.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

using namespace std::chrono_literals;

namespace {

// Demo series 3 has three seasons of five episodes.
constexpr qint64 kSeries = 3;

// Series ids count from 1 but the catalogue counts from 0, so series 3 takes its name from index
// 2.
SeriesInfo demoSeries(const FakeXtreamServer& provider, qint64 id = kSeries)
{
    SeriesInfo s;
    s.seriesId = id;
    s.name = provider.catalogue().seriesName(int(id - 1));
    s.cover = QStringLiteral("http://127.0.0.1:1/cover.png");
    return s;
}

// One season of three: an untitled episode and two that a recording refuses (live playlists).
QByteArray mixedSeason()
{
    nlohmann::ordered_json eps = nlohmann::ordered_json::array();
    // The empty title is what untitledEpisode relies on: the page has to build "Episode 1" from
    // episode_num.
    eps.push_back({{"id", "501"}, {"episode_num", 1}, {"title", ""}, {"container_extension", "mkv"}});
    eps.push_back({{"id", "502"}, {"episode_num", 2}, {"title", "Two"}, {"container_extension", "m3u8"}});
    eps.push_back({{"id", "503"}, {"episode_num", 3}, {"title", "Three"}, {"container_extension", "m3u8"}});
    // The JSON library turns a list of pairs that each start with a string into an object, so this
    // gives {"seasons":[],"info":{},"episodes":{"1":[...]}}. The seasons list stays empty, which
    // leaves the key "1" as the place where the season is named.
    nlohmann::ordered_json info{{"seasons", nlohmann::ordered_json::array()},
                                {"info", nlohmann::ordered_json::object()},
                                {"episodes", {{"1", eps}}}};
    return QByteArray::fromStdString(info.dump());
}

// Builds a plain transfer event. The paused, done, failed and error fields keep their defaults,
// and a test that needs a terminal event sets them on the result.
DownloadProgress progressEvent(const QString& id, qint64 received, qint64 total)
{
    DownloadProgress e;
    e.id = id;
    e.received = received;
    e.total = total;
    return e;
}

} // namespace

class TestSeriesDetail : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    std::unique_ptr<FakeXtreamServer> provider;
    std::unique_ptr<ProbeTarget> probe;
    std::shared_ptr<XtreamService> service;
    std::unique_ptr<SeriesDetailScreenState> page;
    QStringList snacks; // every snack bar shown, in order
    // Counts openings over the whole test, whereas UiHost::openDialogs() lists just those open
    // now. A second notice that was opened and closed again would still show up here.
    int dialogsOpened = 0;

    // Opens a page the way the tests need it: the model check is attached before the first rows
    // arrive, and series and service are set before initState starts the load. Returns once
    // loading is over, so a scripted provider reply must be in place before this call.
    void openPage(const SeriesInfo& series)
    {
        page = std::make_unique<SeriesDetailScreenState>();
        checkModel(page->episodes());
        page->setSeries(series);
        // The page gets a bare pointer; the test keeps ownership and must let the page go before
        // the service.
        page->setService(service.get());
        page->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 30000);
    }
    // Looks the row up afresh on each call. Don't keep the reference across a step that may change
    // the model; copy the field instead, as the tests do with the url.
    const EpisodeRow& row(int i) const { return page->episodes()->rows().at(i); }
    // Recordings are identified by an id derived from the episode url, and this is what ties a
    // published progress event to a row.
    QString rowId(int i) const { return DownloadService::idFromUrl(row(i).url); }
    int lastDialog() const { return UiHost::openDialogs().isEmpty() ? -1 : UiHost::openDialogs().last(); }
    // Lets the snack bar queue run out, so that every queued text has been shown.
    void drainSnacks()
    {
        // Ten steps of 5 s give the queue 50 s of clock time. Handling events after each step lets
        // one text end and the next appear, and the snackChanged handler records each as it shows.
        for (int i = 0; i < 10; ++i) {
            Clock::advance(5s);
            QCoreApplication::processEvents();
        }
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        // From here on the application clock stands still until a test advances it. The QTRY
        // macros still wait in real time.
        Clock::setManual(QDateTime::currentDateTime());
        provider = std::make_unique<FakeXtreamServer>();
        probe = std::make_unique<ProbeTarget>();
        // Episodes recorded here stay transferring until the test ends.
        LoopbackServer::Reply episode = LoopbackServer::Reply::text(QByteArray(300000, '\x1a'), "video/x-matroska");
        episode.held = true;
        provider->http().route(QStringLiteral("/series/*"), episode);
        // The service takes its settings from the fake provider, so its requests stay on this
        // machine.
        service = makeService<XtreamService>(provider->config());
        // One test object serves all test functions and data rows, so what the last one gathered
        // must be cleared.
        snacks.clear();
        dialogsOpened = 0;
        // The signal can also fire when a snack bar goes away, hence the check that one is visible
        // before its text is noted.
        connect(UiHost::instance(), &UiHost::snackChanged, this, [this] {
            if (UiHost::instance()->snackVisible())
                snacks << UiHost::instance()->snackText();
        });
        connect(UiHost::instance(), &UiHost::dialogOpened, this, [this] { ++dialogsOpened; });
    }
    void cleanup()
    {
        // Disconnected first, so that resetting the UI host below can't add to the lists.
        disconnect(UiHost::instance(), nullptr, this, nullptr);
        // The page holds the bare service pointer, so it goes well before service.reset().
        page.reset();
        UiHost::resetForTests();
        // Recordings are deleted and the active count has to reach 0 while the provider still
        // runs, because their replies are held open by it. The home goes last, after everything
        // that may still use its files.
        waitTask(DownloadService::deleteAll());
        QTRY_COMPARE_WITH_TIMEOUT(DownloadService::activeCount(), 0, 20000);
        service.reset();
        provider.reset();
        probe.reset();
        Clock::reset();
        home.reset();
    }

    void seasons()
    {
        openPage(demoSeries(*provider));
        QCOMPARE(page->seasonLabels(), (QStringList{"Season 1", "Season 2", "Season 3"}));
        QCOMPARE(page->selectedSeason(), QStringLiteral("Season 1"));
        QCOMPARE(page->episodes()->rowCount(), 5);
        // The series index counts from 0 while season and episode count from 1, so (2, 1, 1) is
        // the first episode of series 3.
        QCOMPARE(row(0).title, provider->catalogue().episodeTitle(kSeries - 1, 1, 1));
        page->setSelectedSeason(QStringLiteral("Season 2"));
        QCOMPARE(row(0).title, provider->catalogue().episodeTitle(kSeries - 1, 2, 1));
        QVERIFY(row(0).url.endsWith(QStringLiteral("/%1.mkv").arg(DemoCatalogue::episodeId(kSeries - 1, 2, 1))));
    }

    // An id outside the demo series must still end the loading state and leave an empty page, with
    // no season selected.
    void noEpisodes()
    {
        openPage(demoSeries(*provider, 9999));
        QVERIFY(page->seasonLabels().isEmpty());
        QVERIFY(page->selectedSeason().isEmpty());
        QCOMPARE(page->episodes()->rowCount(), 0);
    }

    void untitledEpisode()
    {
        // Scripted before the page opens, since opening it is what requests the series info.
        provider->script(QStringLiteral("get_series_info"), {FakeXtreamServer::body(mixedSeason())});
        openPage(demoSeries(*provider));
        QCOMPARE(row(0).title, QStringLiteral("Episode 1"));
    }

    // The third episode plays with its whole season queued, from where it was left.
    void seasonQueueAndResume_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<qint64>("start");
        // The limit is strict: 30001 ms resumes at 30001, while 30000 ms gives 0. A completed
        // episode starts at 0 even with 600000 ms stored, and -1 means that no history is written
        // at all.
        QTest::newRow("just past 30 s resumes") << qint64(30001) << false << qint64(30001);
        QTest::newRow("exactly 30 s starts over") << qint64(30000) << false << qint64(0);
        QTest::newRow("finished starts over") << qint64(600000) << true << qint64(0);
        QTest::newRow("never played") << qint64(-1) << false << qint64(0);
    }
    void seasonQueueAndResume()
    {
        QFETCH(qint64, position);
        QFETCH(bool, completed);
        QFETCH(qint64, start);
        UiScene scene;
        const SeriesInfo series = demoSeries(*provider);
        openPage(series);
        const QString third = row(2).url;
        // History is written before play, which reads the start position from it. The length of
        // 1200000 ms is 20 minutes, so none of the stored positions lies near the end.
        if (position >= 0) {
            waitTask(WatchHistory::addOrUpdate(QStringLiteral("x"), third, QStringLiteral("series"), std::nullopt,
                                               position, 1200000, kSeries));
            if (completed)
                waitTask(WatchHistory::markCompleted(third));
        }
        page->play(2);
        // The navigator starts empty; depth 1 means the player has been pushed.
        QTRY_COMPARE_WITH_TIMEOUT(scene.navigator().depth(), 1, 30000);
        QQuickItem* player = scene.navigator().currentScreen();
        QCOMPARE(player->objectName(), QStringLiteral("playerScreen"));
        QCOMPARE(player->property("startIndex").toInt(), 2);
        QCOMPARE(player->property("startPositionMs").toLongLong(), start);
        QCOMPARE(player->property("url").toString(), third);
        QCOMPARE(player->property("seriesId").toLongLong(), kSeries);
        QCOMPARE(player->property("title").toString(), series.name + QStringLiteral(" - ") + row(2).title);
        const QVariantList queue = player->property("playlist").toList();
        QCOMPARE(queue.size(), 5);
        // The queue must follow the row order, because startIndex 2 is an index into it.
        for (int i = 0; i < 5; ++i) {
            const QVariantMap item = queue.at(i).toMap();
            QCOMPARE(item.value("url").toString(), row(i).url);
            QCOMPARE(item.value("icon").toString(), series.cover);
            QCOMPARE(item.value("seriesId").toLongLong(), kSeries);
        }

        // What was finished while the player was open is marked when it returns.
        waitTask(WatchHistory::addOrUpdate(QStringLiteral("x"), row(0).url, QStringLiteral("series"), std::nullopt,
                                           1200000, 1200000, kSeries));
        waitTask(WatchHistory::markCompleted(row(0).url));
        // The page doesn't follow the history while the player is open, so the row is still
        // unmarked here. That makes the later change proof of the refresh on return.
        QVERIFY(!row(0).watched);
        QVERIFY(scene.navigator().pop()); // the player leaves through its exit, on the clock
        // The comma expression advances the clock by 200 ms on each retry and then reads the row.
        // Without the advance the exit would never finish, as the clock is manual.
        QTRY_VERIFY_WITH_TIMEOUT((Clock::advance(200ms), row(0).watched), 30000);
    }

    // Only terminal events and steps of 1 % or 1 MiB redraw a row; terminal events end it.
    void recordStates()
    {
        // With the notice already accepted, downloads start without a dialog, which the
        // dialogsOpened check below confirms.
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        openPage(demoSeries(*provider));
        const QString url = row(0).url;
        waitTask(page->downloadEpisode(page->selectedEpisodes().first()));
        QVERIFY(row(0).downloading);
        // A row that has just started has no label until its first progress event.
        QCOMPARE(row(0).progressLabel, QString());
        QCOMPARE(dialogsOpened, 0);

        auto* stream = DownloadService::progressStream();
        const QString id = rowId(0);
        struct Step {
            qint64 received, total;
            QString label;
        };
        // A total of 0 means the size is unknown, so the label counts whole MiB: 2000000 / 1048576
        // is 1.9, shown as 1MB. The 2500000 step would read 2MB if redrawn, so an unchanged label
        // proves it was held back. Steps are measured from the last value shown, not the last
        // received: 3100000 is 1100000 past 2000000 but just 600000 past 2500000. The last step
        // adds only 600000 bytes to the 5000000 shown, so it is the fraction, 0.100 to 0.112, that
        // triggers it.
        const QList<Step> steps{
            {2000000, 0, "1MB"},          // the first event always redraws
            {2500000, 0, "1MB"},          // half a MiB more: no redraw
            {3100000, 0, "2MB"},          // 1 MiB past the last shown
            {5000000, 50000000, "10%"},   // a fraction
            {5200000, 50000000, "10%"},   // 0.004 and 200 KB more: no redraw
            {5600000, 50000000, "11%"},   // 0.012 more
        };
        for (const Step& s : steps) {
            stream->publish(progressEvent(id, s.received, s.total));
            QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
            QCOMPARE(row(0).progressLabel, s.label);
            QVERIFY(row(0).downloading);
        }
        // A pause ends the recording state without marking the episode as saved, and the row can
        // then be started again.
        DownloadProgress paused = progressEvent(id, 5600000, 50000000);
        paused.paused = true;
        stream->publish(paused);
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        QVERIFY(!row(0).downloading);
        QVERIFY(!row(0).downloaded);

        waitTask(page->downloadEpisode(page->selectedEpisodes().first()));
        QVERIFY(row(0).downloading);
        DownloadProgress done = progressEvent(id, 50000000, 50000000);
        done.done = true;
        stream->publish(done);
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        QVERIFY(!row(0).downloading);
        QVERIFY(row(0).downloaded);
        // The saved state is kept per url as an optional, so this asks for a known true and not
        // merely a missing value.
        QCOMPARE(page->downloaded(url), std::optional<bool>(true));

        // A failure with a text is told, whichever recording it was; a cancel is not.
        DownloadProgress cancelled = progressEvent(QStringLiteral("0123456789abcdef"), 0, 0);
        // A cancel arrives as a failure with an empty error text, and that missing text is what
        // keeps it silent. Both ids here belong to no row of the page.
        cancelled.failed = true;
        stream->publish(cancelled);
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        DownloadProgress failed = progressEvent(QStringLiteral("fedcba9876543210"), 0, 0);
        failed.failed = true;
        failed.error = QStringLiteral("Disk full");
        stream->publish(failed);
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        drainSnacks();
        // Comparing the whole list also proves that the cancel, the pause and the finished
        // recording showed nothing.
        QCOMPARE(snacks, QStringList{"Recording failed: Disk full"});

        // A closed page hears nothing.
        page->dispose();
        stream->publish(progressEvent(rowId(1), 10, 100));
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        QCOMPARE(page->progressOf(rowId(1)), std::nullopt);
    }

    // The recording notice: asked until accepted once; Cancel records nothing.
    void notice_data()
    {
        QTest::addColumn<int>("answer"); // -1 dismissed, 0 Cancel, 1 I Understand
        QTest::newRow("dismissed") << -1;
        QTest::newRow("cancel") << 0;
        QTest::newRow("accepted") << 1;
    }
    void notice()
    {
        QFETCH(int, answer);
        openPage(demoSeries(*provider));
        // Returns while the notice is still open, so the test has to wait for the dialog and
        // answer it.
        page->record(0);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        if (answer < 0)
            UiHost::instance()->dismissDialog(lastDialog());
        else
            UiHost::instance()->finishDialog(lastDialog(), answer);
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        QTRY_COMPARE(row(0).downloading, answer == 1);
        // The preference is stored on acceptance alone; value_or(false) covers the case where it
        // was never written.
        QCOMPARE(Preferences::getBool(pref::kDownloadDisclaimerShown).value_or(false), answer == 1);
        if (answer == 1) {
            // A second episode must start straight away now, with the count of opened dialogs
            // still at 1.
            waitTask(page->downloadEpisode(page->selectedEpisodes().at(1)));
            QVERIFY(row(1).downloading);
            QCOMPARE(dialogsOpened, 1);
        }
    }

    // A season asks once; Cancel ends it without a word.
    void seasonNotice_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("cancel") << false << QStringList{};
        QTest::newRow("accept") << true << QStringList{"Started recording 5 episodes."};
    }
    void seasonNotice()
    {
        QFETCH(bool, accept);
        QFETCH(QStringList, told);
        openPage(demoSeries(*provider));
        page->recordSeason();
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        UiHost::instance()->finishDialog(lastDialog(), accept ? 1 : 0);
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        // After Cancel there is no event to wait for, so a short real wait gives a wrongly started
        // recording or text the time to appear. After acceptance it gives the five starts time to
        // finish.
        QTest::qWait(100);
        drainSnacks();
        QCOMPARE(dialogsOpened, 1);
        QCOMPARE(snacks, told);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(row(i).downloading, accept);
    }

    // The count is of starts the download manager took; refusals tell their own reason.
    void seasonCountsAccepted()
    {
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        provider->script(QStringLiteral("get_series_info"), {FakeXtreamServer::body(mixedSeason())});
        openPage(demoSeries(*provider));
        waitTask(page->downloadSeason());
        drainSnacks();
        const QString refused =
            QStringLiteral("This stream is a live playlist and cannot be saved for offline viewing.");
        // Each refusal is told as it happens and the summary follows at the end, counting 1 of 3
        // and using the singular.
        QCOMPARE(snacks, (QStringList{refused, refused, "Started recording 1 episode."}));
        QVERIFY(row(0).downloading);
        QVERIFY(!row(1).downloading);
        QVERIFY(!row(2).downloading);

        // Again: the one recording is skipped, the refused ones are tried (and refused) again.
        snacks.clear();
        waitTask(page->downloadSeason());
        drainSnacks();
        // With no new start there is no summary line. The "already saved or recording" text
        // doesn't appear either, because two episodes were still tried.
        QCOMPARE(snacks, (QStringList{refused, refused}));
    }

    void seasonAllSaved()
    {
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        openPage(demoSeries(*provider, 1)); // one season of three
        // The replies are held, so these three episodes count as recording rather than saved; that
        // is enough for the season to have nothing left to start.
        for (int i = 0; i < 3; ++i)
            waitTask(page->downloadEpisode(page->selectedEpisodes().at(i)));
        // Drops anything shown during the single starts, so that the comparison covers the season
        // call alone.
        snacks.clear();
        waitTask(page->downloadSeason());
        drainSnacks();
        QCOMPARE(snacks, QStringList{"All episodes in this season are already saved or recording."});
    }

    // Cancelling from the menu brings the record button back at once, before any event.
    void menuCancel()
    {
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        openPage(demoSeries(*provider));
        waitTask(page->downloadEpisode(page->selectedEpisodes().first()));
        // Gives the row a progress entry first. Otherwise the final check for no progress would
        // pass even if cancelling cleared nothing.
        DownloadService::progressStream()->publish(progressEvent(rowId(0), 10, 100));
        QCoreApplication::sendPostedEvents(); // the broadcast delivers from the event loop
        QVERIFY(page->progressOf(rowId(0)));
        page->openDownloadMenu(0);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        // Answer 2 is the menu's cancel entry. No terminal event is published afterwards, so the
        // page itself has to reset the row.
        UiHost::instance()->finishDialog(lastDialog(), 2);
        QTRY_VERIFY(!row(0).downloading);
        QCOMPARE(page->progressOf(rowId(0)), std::nullopt);
    }

    void header()
    {
        SeriesInfo s = demoSeries(*provider);
        s.rating = QStringLiteral("7");
        s.genre = QStringLiteral("Drama");
        s.plot = QStringLiteral("Plot");
        s.director = QStringLiteral("Ann");
        openPage(s);
        // A rating of 7 fills 4 stars: half of 7 is 3.5, rounded up.
        QCOMPARE(page->filledStars(), 4);
        QCOMPARE(page->genres(), QStringLiteral("Drama"));
        QCOMPARE(page->director(), QStringLiteral("Director: Ann"));
        // With no cast given the text is empty, without a bare "Cast:" label.
        QCOMPARE(page->cast(), QString());

        ImdbInfo info;
        info.rating = 8.26;
        info.voteCount = 12345;
        info.genres = QStringList{"A", "B", "C", "D"};
        info.year = 2019;
        info.endYear = 2023;
        // The first entry names a role and the second leaves it out, which covers both forms in
        // the cast line.
        info.cast = {{"Bo", "Cy", {}}, {"Di", {}, {}}};
        page->setImdb(info);
        // -1 says that no stars are to be drawn, since the IMDb rating takes their place. The
        // values are shortened for display: 8.26 becomes 8.3, 12345 votes become 12.3K, and the
        // first three of four genres are kept.
        QCOMPARE(page->filledStars(), -1);
        QCOMPARE(page->imdbRating(), QStringLiteral("8.3"));
        QCOMPARE(page->imdbVotes(), QStringLiteral("12.3K votes"));
        QCOMPARE(page->genres(), QStringLiteral("A, B, C"));
        QCOMPARE(page->year(), QStringLiteral("2019-2023"));
        // The IMDb data set here carries no plot, so the provider's text stays in place.
        QCOMPARE(page->overview(), QStringLiteral("Plot"));
        QCOMPARE(page->cast(), QStringLiteral("Cast: Bo (Cy), Di"));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the
// class.
QTEST_MAIN(TestSeriesDetail)
#include "tst_series_detail.moc"
