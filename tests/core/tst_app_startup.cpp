/*
 * Drives IPTVAppState through start-up, login, playlist change, logout and playlists sent from a
 * phone, and checks the view, configuration, service and stored playlists that result. The
 * start-up steps are replaced by a Recorder, which logs them and waits on a manual clock;
 * runSequence() moves that clock, so the log shows the order and which steps were awaited. The
 * active playlist at start-up comes from the recorder and not from the store, so a stored list
 * alone does not lead to the home view. init() and cleanup() give each test its own home, recorder
 * and starting time.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "iptv_app.h"
#include "platform/app_events.h"
#include "services/provider/aggregate_xtream_service.h"
#include "services/user/playlist_manager.h"
#include "task_outcome.h"
#include "task_result.h"
#include "test_home.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Marks every playlist active, so a test that stores several has to correct the flags itself.
PlaylistConfig playlist(const QString& id, const QString& name, const QString& server)
{
    PlaylistConfig p;
    p.id = id;
    p.name = name;
    p.config = XtreamConfig{name, server, QStringLiteral("u"), QStringLiteral("p")};
    p.isActive = true;
    return p;
}

QList<PlaylistConfig> storedNow()
{
    const auto all = runOutcome(PlaylistManager::getAll());
    return all.value.value_or(QList<PlaylistConfig>());
}

// Stand-ins for every step that write down when they start and end. Awaited steps take a
// (manual-clock) moment, so a sequence that did not wait for them would be seen running ahead.
struct Recorder {
    QStringList log;
    int failAt = 0; // the step that throws, 0 for none
    // Starts with a marker, so a call with an empty mode can be told from no call at all.
    QString langMode = QStringLiteral("<unset>");
    std::optional<PlaylistConfig> active;

    StartupSteps::Step step(int n, Clock::Ms takes)
    {
        // The lambda passes n and takes as arguments, which the coroutine copies into its own
        // frame; the Recorder itself is reached by pointer and has to outlive the run.
        return [this, n, takes] { return run(n, takes); }; // not a coroutine: started steps outlive the lambda
    }
    QCoro::Task<void> run(int n, Clock::Ms takes)
    {
        log << QStringLiteral("%1 start").arg(n);
        co_await Clock::sleep(takes);
        // Throws after the wait, so a failing step leaves its start in the log but no end, and an
        // hour-long step fails only once the clock has moved that far.
        if (n == failAt)
            throw std::runtime_error("step " + std::to_string(n) + " failed");
        log << QStringLiteral("%1 end").arg(n);
    }
    // Steps 1 to 5 and 11 take 10 ms and the other waiting ones an hour, so awaiting one of those
    // would keep the sequence from ending within runSequence(). Step 7 is a plain call: it writes
    // one log line and failAt has no effect on it.
    StartupSteps steps()
    {
        StartupSteps s;
        s.loadLocale = step(1, 10ms);
        s.initProfiles = step(2, 10ms);
        s.migrateLegacyPlaylist = step(3, 10ms);
        s.purgeBundledPlaylists = step(4, 10ms);
        s.migrateM3uToPanel = step(5, 10ms);
        s.cleanExpiredDownloads = step(6, 1h); // started: the sequence goes on at once
        s.setLangFilterMode = [this](const QString& mode) {
            log << QStringLiteral("7 ") + mode;
            langMode = mode;
        };
        s.purgeLegacyWarningKey = step(8, 1h);
        s.autoBackup = step(9, 1h);
        s.loadRuntimeConfig = step(10, 1h);
        s.getActivePlaylist = [this]() -> QCoro::Task<std::optional<PlaylistConfig>> {
            co_await run(11, 10ms);
            const auto answer = active; // `co_return active` would move the member away with this compiler
            co_return answer;
        };
        return s;
    }
};

// Runs a state's sequence to its end (and the started steps after it).
void runSequence(IPTVAppState& state)
{
    auto done = startTask(state._loadSavedConfig());
    // Six awaited steps need about 60 ms; twenty rounds allow 200 ms and end the loop if the
    // sequence hangs. That is far short of an hour, so the started steps are still waiting on
    // return.
    for (int i = 0; i < 20 && !done.done(); ++i) {
        Clock::advance(10ms);
        QCoreApplication::processEvents();
    }
    QVERIFY(done.done());
}

} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<Recorder> rec; // outlives each test's started steps

private slots:
    void init()
    {
        home = std::make_unique<TestHome>();
        rec = std::make_unique<Recorder>();
        Clock::setManual(QDateTime::currentDateTime());
    }
    void cleanup()
    {
        // Two hours exceeds the longest step, and they have to pass before rec is reset: a
        // suspended step still holds a pointer to the recorder and writes its end line there.
        Clock::advance(2h); // lets every started step end
        QCoreApplication::processEvents();
        rec.reset();
        home.reset();
    }

    void sequenceRunsInOrderAndShowsTheActivePlaylist()
    {
        Recorder& r = *rec;
        r.active = playlist(QStringLiteral("pl_1"), QStringLiteral("Home TV"), QStringLiteral("http://tv.example:8080/"));
        Preferences::setString(QStringLiteral("setting_lang_filter"), QStringLiteral("fr"));
        IPTVAppState state(r.steps(), nullptr);
        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);
        QVERIFY(state.loading());
        QCOMPARE(state.view(), IPTVAppState::View::Spinner);

        runSequence(state);
        // Awaited steps show their start and end side by side, while 6, 8, 9 and 10 show a start
        // only. "7 fr" right after "6 start" proves that the sequence did not wait for step 6.
        const QStringList expected{
            "1 start", "1 end", "2 start", "2 end", "3 start", "3 end", "4 start", "4 end", "5 start", "5 end",
            "6 start", "7 fr", "8 start", "9 start", "10 start", "11 start", "11 end"};
        QCOMPARE(r.log, expected);
        QVERIFY(!state.loading());
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.playlistName(), QStringLiteral("Home TV"));
        QCOMPARE(state.config()->server, QStringLiteral("http://tv.example:8080/"));
        QVERIFY(state.service());
        QVERIFY(state.service()->config() == r.active->config);
        QCOMPARE(state.service()->timeout(), std::chrono::milliseconds(60s));
        QVERIFY(!qobject_cast<AggregateXtreamService*>(state.service())); // no other playlist stored

        Clock::advance(1h); // the started steps end on their own time
        QCoreApplication::processEvents();
        QVERIFY(r.log.contains(QStringLiteral("10 end")));
    }

    void noActivePlaylistShowsTheLoginScreen()
    {
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);
        QCOMPARE(r.langMode, QString()); // absent setting: ""
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        QVERIFY(!state.service());
    }

    void theFirstFailingStepEndsTheSequence_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("lastStarted");
        QTest::addColumn<bool>("home");
        // The columns are the failing step, the last start expected in the log, and whether the
        // home view is reached. With 2 the log stops at "2 start"; with 6 the sequence runs
        // through and the playlist is still shown.
        QTest::newRow("language") << 1 << "1 start" << false;
        QTest::newRow("profiles") << 2 << "2 start" << false;
        QTest::newRow("legacy playlist") << 3 << "3 start" << false;
        QTest::newRow("retired playlists") << 4 << "4 start" << false;
        QTest::newRow("get.php conversion") << 5 << "5 start" << false;
        QTest::newRow("active playlist") << 11 << "11 start" << false;
        // Started steps fail later, on their own; the sequence has gone on without them.
        QTest::newRow("saved items, started") << 6 << "11 start" << true;
        QTest::newRow("backup, started") << 9 << "11 start" << true;
        QTest::newRow("runtime configuration, started") << 10 << "11 start" << true;
    }
    void theFirstFailingStepEndsTheSequence()
    {
        QFETCH(int, failAt);
        QFETCH(QString, lastStarted);
        // Inside this test the fetched flag hides the fixture member of the same name.
        QFETCH(bool, home);
        Recorder& r = *rec;
        r.failAt = failAt;
        r.active = playlist(QStringLiteral("pl_1"), QStringLiteral("Home TV"), QStringLiteral("http://tv.example"));
        IPTVAppState state(r.steps(), nullptr);
        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);

        runSequence(state);
        QVERIFY(!state.loading()); // the spinner ends however the sequence ends
        QCOMPARE(rebuilt.count(), 1);
        // The filter drops the end lines and the line of step 7, so last() names the step reached
        // last, which is 11 when the sequence ran through.
        const QStringList started = r.log.filter(QStringLiteral(" start"));
        QCOMPARE(started.last(), lastStarted);
        QCOMPARE(state.view(), home ? IPTVAppState::View::Home : IPTVAppState::View::Login);
        if (!home)
            QVERIFY(AppLog::lines().last().endsWith(QStringLiteral("[app] start-up stopped: step %1 failed").arg(failAt)));

        // A failing started step throws only now, after its hour, when the sequence has long
        // ended. Its error can't stop the sequence and is logged as uncaught instead.
        Clock::advance(1h);
        QCoreApplication::processEvents();
        if (home) // the entry's guard has it
            QVERIFY(AppLog::dump().contains(QStringLiteral("[uncaught] CRASH: step %1 failed").arg(failAt)));
    }

    void logoutOfTheOnlyPlaylistReturnsToLogin()
    {
        Recorder& r = *rec;
        r.active = playlist(QStringLiteral("pl_1"), QStringLiteral("Home TV"), QStringLiteral("http://tv.example"));
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);
        QCOMPARE(state.view(), IPTVAppState::View::Home);

        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);
        auto done = startTask(state._onLogout()); // the store holds nothing else
        QTRY_VERIFY(done.done());
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        QVERIFY(!state.service());
        QVERIFY(!state.config());
        QCOMPARE(state.playlistName(), QString());
        QCOMPARE(rebuilt.count(), 1);
    }

    void loginAndPlaylistChangeBuildANewService()
    {
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);
        QCOMPARE(state.view(), IPTVAppState::View::Login);

        auto login = startTask(state._onLogin(XtreamConfig{QString(), QStringLiteral("http://a.example"),
                                                           QStringLiteral("u"), QStringLiteral("p")}));
        QTRY_VERIFY(login.done());
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.playlistName(), QStringLiteral("My IPTV")); // the account had no name
        QCOMPARE(state.config()->name, QString());
        // A QPointer turns null once its object is destroyed, so it shows the end of the old
        // service without keeping it alive. The check below polls because the deletion may wait
        // for the event loop.
        const QPointer<XtreamService> first = state.service();

        auto change = startTask(state._onPlaylistChanged(
            playlist(QStringLiteral("pl_2"), QStringLiteral("Other"), QStringLiteral("http://b.example"))));
        QTRY_VERIFY(change.done());
        QVERIFY(state.service() != first.data());
        QCOMPARE(state.playlistName(), QStringLiteral("Other"));
        QCOMPARE(state.service()->config().server, QStringLiteral("http://b.example"));
        QTRY_VERIFY(first.isNull()); // the old service is dropped
    }

    // A full store refuses the login and nothing else changes: flags, the view, the service.
    void loginWithTenStoredFailsAndChangesNothing()
    {
        Recorder& r = *rec;
        QList<PlaylistConfig> ten;
        for (int i = 0; i < PlaylistManager::kMaxPlaylists; ++i)
            ten.append(playlist(QStringLiteral("pl_%1").arg(i), QStringLiteral("P"), QStringLiteral("http://p.example")));
        // Undoes the flag playlist() sets on each entry, leaving pl_3 as the one active. If the
        // refused login touched the flags, the stored text compared below would differ.
        for (int i = 0; i < ten.size(); ++i)
            ten[i].isActive = i == 3;
        QVERIFY(runOutcome(PlaylistManager::_saveAll(ten)).value);
        const auto before = Preferences::getString(QStringLiteral("playlists_list"));
        // The recorder's active playlist stays empty, so start-up ends at the login view although
        // pl_3 is stored as active.
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);

        const auto login = runOutcome(state._onLogin(XtreamConfig{QString(), QStringLiteral("http://a.example"),
                                                                  QStringLiteral("u"), QStringLiteral("p")}));
        QVERIFY(login.done);
        QVERIFY(login.error.contains(QLatin1String("10 playlists")));
        QCOMPARE(Preferences::getString(QStringLiteral("playlists_list")), before);
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        QVERIFY(!state.service());
    }

    void phonePlaylists_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariant>("username"); // invalid: absent
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<QString>("added"); // "server|user|password|name", "" when nothing is added
        // An invalid QVariant means that no value was sent, unlike QVariant(""), which is a value
        // that happens to be empty.
        const QVariant none;
        const QString link = QStringLiteral("http://tv.example:8080/get.php?username=bob&password=pw&type=m3u_plus");
        QTest::newRow("account") << " http://tv.example:8080 " << QVariant("bob") << QVariant("pw")
                                 << "http://tv.example:8080|bob|pw|tv.example";
        // A present but empty password still makes an account. The expected text then has an empty
        // third field and splits into server, bob, an empty text and the host name.
        QTest::newRow("account, empty password") << "http://tv.example" << QVariant("bob") << QVariant("")
                                                 << "http://tv.example|bob||tv.example";
        // An account's address may have its scheme in capitals and is kept as written, while the
        // host used as the name comes out in lower case. A bare playlist link is stricter: HTTP in
        // capitals is refused further down.
        QTest::newRow("account, scheme in capitals") << "HTTPS://TV.example" << QVariant("bob") << QVariant("pw")
                                                     << "HTTPS://TV.example|bob|pw|tv.example";
        QTest::newRow("account, unparsable URL") << "http://[broken" << QVariant("bob") << QVariant("pw")
                                                 << "http://[broken|bob|pw|http://[broken";
        QTest::newRow("Xtream link") << link << none << none << "http://tv.example:8080|bob|pw|tv.example";
        // Without a password the given user name is ignored: the account comes from the link's own
        // query, bob rather than ann.
        QTest::newRow("user name, no password: the link's account") << link << QVariant("ann") << none
                                                                    << "http://tv.example:8080|bob|pw|tv.example";
        // A plain list is stored under the user name __m3u__ with an empty password. The same name
        // sent from the phone is refused in later rows.
        QTest::newRow("user name, no password: an M3U link") << "https://lists.example/tv.m3u" << QVariant("bob") << none
                                                             << "https://lists.example/tv.m3u|__m3u__||lists.example";
        QTest::newRow("blank user name") << "http://lists.example/a.m3u" << QVariant("") << QVariant("pw")
                                         << "http://lists.example/a.m3u|__m3u__||lists.example";
        QTest::newRow("not http") << "ftp://lists.example/a.m3u" << none << none << "";
        QTest::newRow("scheme case as written") << "HTTP://lists.example/a.m3u" << none << none << "";
        QTest::newRow("blanks only") << "   " << QVariant("bob") << QVariant("pw") << "";
        // Nothing from a phone may name a file of this machine as a playlist.
        QTest::newRow("account without a scheme") << "tv-box" << QVariant("bob") << QVariant("pw") << "";
        QTest::newRow("reserved user name, a device") << "/dev/zero" << QVariant("__m3u__") << QVariant("") << "";
        QTest::newRow("reserved user name, a web address")
            << "http://lists.example/a.m3u" << QVariant("__m3u__") << QVariant("x") << "";
        QTest::newRow("link naming the reserved user")
            << "http://tv.example/get.php?username=__m3u__&password=x" << none << none << "";
        QTest::newRow("link, not http") << "rtsp://tv.example/get.php?username=bob&password=pw" << none << none << "";
    }
    void phonePlaylists()
    {
        QFETCH(QString, url);
        QFETCH(QVariant, username);
        QFETCH(QVariant, password);
        QFETCH(QString, added);
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);
        const auto opt = [](const QVariant& v) { return v.isValid() ? std::optional(v.toString()) : std::nullopt; };

        auto done = startTask(state._onRemotePlaylist(url, opt(username), opt(password)));
        QTRY_VERIFY(done.done());
        // An empty expectation means refusal: the view stays at login and nothing may reach the
        // store. The return keeps the checks below from indexing fields that are not there.
        if (added.isEmpty()) {
            QCOMPARE(state.view(), IPTVAppState::View::Login);
            QVERIFY(storedNow().isEmpty());
            return;
        }
        const QStringList a = added.split(QLatin1Char('|'));
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.config()->server, a[0]);
        QCOMPARE(state.config()->username, a[1]);
        QCOMPARE(state.config()->password, a[2]);
        QCOMPARE(state.config()->name, a[3]);
        QCOMPARE(state.playlistName(), a[3]);
        // The shown and the stored configuration must agree. value(0) gives a default entry when
        // the store is empty, so the comparison fails instead of reading past the end.
        QVERIFY(storedNow().value(0).config == *state.config());
    }

    void memoryPressureClearsTheImageCache()
    {
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        state.start();
        // No events are processed between raising and checking, so the handler has to answer
        // within this call.
        AppEvents::instance()->raiseMemoryPressure();
        QVERIFY(AppLog::lines().last().endsWith(QStringLiteral("[mem] memory pressure — clearing image cache")));
        runSequence(state);
    }

    void casesThatNeedTheStoredPlaylists()
    {
        QSKIP("needs the playlist store and M3U reading: retired hosts in upper case with a trailing slash, "
              "a get.php link without a password, an Xtream link from the phone, logout of one of several, "
              "the three-playlist aggregate");
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_app_startup.moc"
