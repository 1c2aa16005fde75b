/*
 * Drives IPTVAppState without any QML and checks its start-up order, failure handling, login,
 * logout, phone playlists and clean-up of stored playlists. Most tests hand the state a Recorder's
 * stub steps, run loadSavedConfig() to its end with runSequence(), then read back the view,
 * config, service and store. The clean-up and conversion tests call the state's own methods
 * directly on a prepared store instead. Steps sleep on a manual clock and write to the Recorder,
 * so it has to outlive them: cleanup() advances the clock past the longest one before dropping it.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "iptv_app.h"
#include "l10n/app_strings.h"
#include "platform/app_events.h"
#include "services/db/db_service.h"
#include "services/provider/aggregate_xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/user/playlist_manager.h"

#include "db_fixture.h"
#include "wait_task.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The name serves both as the playlist's own name and as the name inside its config. The result is
// marked active, so a test that stores several has to clear the flag on the others.
PlaylistConfig playlist(const QString& id, const QString& name, const QString& server)
{
    PlaylistConfig p;
    p.id = id;
    p.name = name;
    p.config = XtreamConfig{name, server, QStringLiteral("u"), QStringLiteral("p")};
    p.isActive = true;
    return p;
}

// "a*" is pl_a active, "b-" pl_b disabled, on server http://<letter>.example.
QList<PlaylistConfig> stored(const QString& state)
{
    QList<PlaylistConfig> list;
    // Taken by value so the marks can be stripped from it. "a,b*,c-" gives pl_a, pl_b as the
    // active one and pl_c disabled, in that order; an empty string gives an empty list.
    for (QString s : state.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Both marks are read before they are removed, since what is left of the text becomes the
        // id, the name and the server.
        const bool active = s.contains(QLatin1Char('*'));
        const bool enabled = !s.contains(QLatin1Char('-'));
        s.remove(QLatin1Char('*')).remove(QLatin1Char('-'));
        PlaylistConfig p = playlist(QStringLiteral("pl_") + s, s.toUpper(), QStringLiteral("http://%1.example").arg(s));
        p.isActive = active;
        p.enabled = enabled;
        list.append(p);
    }
    return list;
}

// The reverse of stored(), so a whole store can be compared as one string: mid(3) drops the "pl_"
// prefix, and an active pl_b comes out as "b*". Order counts too.
QString describe(const QList<PlaylistConfig>& list)
{
    QStringList out;
    for (const auto& p : list)
        out.append(p.id.mid(3) + (p.isActive ? QStringLiteral("*") : QString()) +
                   (p.enabled ? QString() : QStringLiteral("-")));
    return out.join(QLatin1Char(','));
}

void save(const QList<PlaylistConfig>& list) { QVERIFY(runOutcome(PlaylistManager::saveAll(list)).value); }

// A read that ends without a value counts as an empty list.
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
    // The placeholder tells a setter that was never called from one called with an empty mode,
    // which is what an absent setting gives.
    QString langMode = QStringLiteral("<unset>");
    // Read when step 11 runs, not when steps() is called, so a test may set it at any time before
    // the sequence gets there.
    std::optional<PlaylistConfig> active;

    StartupSteps::Step step(int n, Clock::Ms takes)
    {
        return [this, n, takes] { return run(n, takes); }; // not a coroutine: started steps outlive the lambda
    }
    // The numbers are copied into the coroutine's frame, but the log and failAt are reached
    // through this, so the Recorder must live until the step ends. A failing step throws after its
    // sleep: it leaves "n start" in the log and no "n end". Steps count from 1, so a failAt of 0
    // matches none.
    QCoro::Task<void> run(int n, Clock::Ms takes)
    {
        log << QStringLiteral("%1 start").arg(n);
        co_await Clock::sleep(takes);
        if (n == failAt)
            throw std::runtime_error("step " + std::to_string(n) + " failed");
        log << QStringLiteral("%1 end").arg(n);
    }
    StartupSteps steps()
    {
        StartupSteps s;
        s.loadLocale = step(1, 10ms);
        s.initProfiles = step(2, 10ms);
        s.migrateLegacyPlaylist = step(3, 10ms);
        s.purgeBundledPlaylists = step(4, 10ms);
        s.migrateM3uToPanel = step(5, 10ms);
        s.cleanExpiredDownloads = step(6, 1h); // started: the sequence goes on at once
        // This step is a plain call, not a task, so it leaves a single line such as "7 fr" with no
        // start or end.
        s.setLangFilterMode = [this](const QString& mode) {
            log << QStringLiteral("7 ") + mode;
            langMode = mode;
        };
        // An hour is out of runSequence()'s reach, whose loop moves the clock by 200 ms at most,
        // so a started step cannot end while the sequence runs.
        s.purgeLegacyWarningKey = step(8, 1h);
        s.autoBackup = step(9, 1h);
        s.loadRuntimeConfig = step(10, 1h);
        s.getActivePlaylist = [this]() -> QCoro::Task<std::optional<PlaylistConfig>> {
            // Goes through run() so that this step is logged and can be made to fail like the
            // others, although it also has to answer a value.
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
    auto done = startTask(state.loadSavedConfig());
    // An awaited step begins its sleep only after the one before has ended, so the clock moves in
    // 10 ms turns with events handled in between, not in one jump. The Recorder's six awaited
    // steps (1 to 5 and 11) need 60 ms; twenty turns leave room to spare.
    for (int i = 0; i < 20 && !done->done; ++i) {
        Clock::advance(10ms);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(done->done, 10000); // the real store reads the keyring meanwhile
}

} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Home> home; // a catalogue database of its own too
    std::unique_ptr<Recorder> rec;           // outlives each test's started steps

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<db_fixture::Home>();
        rec = std::make_unique<Recorder>();
        Clock::setManual(QDateTime::currentDateTime());
    }
    void cleanup()
    {
        // The longest step sleeps for one hour. Its coroutine still writes to the Recorder when it
        // wakes, so this has to come before rec is reset.
        Clock::advance(2h); // lets every started step end
        QCoreApplication::processEvents();
        rec.reset();
        home.reset();
    }

    void sequenceRunsInOrderAndShowsTheActivePlaylist()
    {
        Recorder& r = *rec;
        r.active =
            playlist(QStringLiteral("pl_1"), QStringLiteral("Home TV"), QStringLiteral("http://tv.example:8080/"));
        // Stored before the sequence runs, so that step 7 picks it up and logs "7 fr".
        Preferences::setString(pref::kLangFilter, QStringLiteral("fr"));
        IPTVAppState state(r.steps(), nullptr);
        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);
        QVERIFY(state.loading());
        QCOMPARE(state.view(), IPTVAppState::View::Spinner);

        runSequence(state);
        // Awaited steps show their start and end side by side. Steps 6, 8, 9 and 10 show only a
        // start, which proves that the sequence went on to step 11 without waiting for them.
        const QStringList expected{"1 start", "1 end",   "2 start",  "2 end",    "3 start", "3 end",
                                   "4 start", "4 end",   "5 start",  "5 end",    "6 start", "7 fr",
                                   "8 start", "9 start", "10 start", "11 start", "11 end"};
        QCOMPARE(r.log, expected);
        QVERIFY(!state.loading());
        // The whole sequence announces itself once, at its end, and not once per step.
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.playlistName(), QStringLiteral("Home TV"));
        // The address is kept as it was written, trailing slash included.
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

    // A settings file that did not read was kept aside and the store starts empty: the first
    // screen says so once, with where the old file went; the next start says nothing.
    void aResetOfSettingsIsToldOnce()
    {
        const QString path = Preferences::filePath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The JSON breaks off inside the list, so it cannot be parsed.
            f.write("{\"playlists_list\": [");
        }
        Preferences::setFilePath(path); // as a new process finds it
        // Clears any earlier message, so the text checked below can only come from this start.
        UiHost::resetForTests();
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        // The kept file's name ends in a part the test does not know in advance, so it is looked
        // up by pattern; the name found then goes into the expected message.
        const QStringList aside =
            QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString expected = app_strings::tr(QStringLiteral("app.settingsReset"),
                                                 {{QStringLiteral("file"), QFileInfo(path).dir().filePath(aside[0])}});
        QCOMPARE(UiHost::instance()->snackText(), expected);

        // Without this reset the first start's message would still be there and the second start
        // could not be seen to stay silent.
        UiHost::resetForTests();
        IPTVAppState again(r.steps(), nullptr);
        runSequence(again);
        QCOMPARE(UiHost::instance()->snackText(), QString());
    }

    void theFirstFailingStepEndsTheSequence_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("lastStarted");
        // Whether the home view is reached in spite of the failure: yes for a started step, no for
        // an awaited one.
        QTest::addColumn<bool>("home");
        QTest::newRow("language") << 1 << "1 start" << false;
        QTest::newRow("profiles") << 2 << "2 start" << false;
        QTest::newRow("legacy playlist") << 3 << "3 start" << false;
        QTest::newRow("retired playlists") << 4 << "4 start" << false;
        QTest::newRow("get.php conversion") << 5 << "5 start" << false;
        // The last started step is the same as in the rows below, so here only the view and the
        // log tell the two cases apart.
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
        QFETCH(bool, home);
        Recorder& r = *rec;
        r.failAt = failAt;
        r.active = playlist(QStringLiteral("pl_1"), QStringLiteral("Home TV"), QStringLiteral("http://tv.example"));
        IPTVAppState state(r.steps(), nullptr);
        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);

        runSequence(state);
        QVERIFY(!state.loading()); // the spinner ends however the sequence ends
        QCOMPARE(rebuilt.count(), 1);
        // A failing step still logs its start, so the last start names the step where the sequence
        // stopped. Step 7 logs no start and drops out of this list.
        const QStringList started = r.log.filter(QStringLiteral(" start"));
        QCOMPARE(started.last(), lastStarted);
        QCOMPARE(state.view(), home ? IPTVAppState::View::Home : IPTVAppState::View::Login);
        // Only a failure of an awaited step is reported by the sequence itself, as its last log
        // line.
        if (!home)
            QVERIFY(
                AppLog::lines().last().endsWith(QStringLiteral("[app] start-up stopped: step %1 failed").arg(failAt)));

        // Lets the started steps reach the end of their sleep, which is where the chosen one
        // throws.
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
        auto done = startTask(state.onLogout()); // the store holds nothing else
        QTRY_VERIFY(done->done);
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        QVERIFY(!state.service());
        // Logout clears the config and the name along with the service, so nothing of the old
        // account is left to show.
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

        auto login = startTask(state.onLogin(
            XtreamConfig{QString(), QStringLiteral("http://a.example"), QStringLiteral("u"), QStringLiteral("p")}));
        QTRY_VERIFY(login->done);
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.playlistName(), QStringLiteral("My IPTV")); // the account had no name
        QCOMPARE(state.config()->name, QString());
        // Watches the first service without owning it, so that the test can see when it is
        // destroyed.
        const QPointer<XtreamService> first = state.service();

        auto change = startTask(state.onPlaylistChanged(
            playlist(QStringLiteral("pl_2"), QStringLiteral("Other"), QStringLiteral("http://b.example"))));
        QTRY_VERIFY(change->done);
        QVERIFY(state.service() != first.data());
        QCOMPARE(state.playlistName(), QStringLiteral("Other"));
        QCOMPARE(state.service()->config().server, QStringLiteral("http://b.example"));
        // Polled, because the old service may go only after the change itself is done.
        QTRY_VERIFY(first.isNull()); // the old service is dropped
    }

    // A full store refuses the login and nothing else changes: flags, the view, the service.
    void loginWithTenStoredFailsAndChangesNothing()
    {
        Recorder& r = *rec;
        QList<PlaylistConfig> ten;
        for (int i = 0; i < PlaylistManager::kMaxPlaylists; ++i)
            ten.append(
                playlist(QStringLiteral("pl_%1").arg(i), QStringLiteral("P"), QStringLiteral("http://p.example")));
        // The list is full and pl_3 is its active entry. The Recorder's own answer stays unset, so
        // the sequence still ends at the login view, from where the refused login starts.
        for (int i = 0; i < ten.size(); ++i)
            ten[i].isActive = i == 3;
        QVERIFY(runOutcome(PlaylistManager::saveAll(ten)).value);
        // The raw stored text is compared, so a changed flag, order or entry would show as well as
        // an added playlist.
        const auto before = Preferences::getString(pref::kPlaylists);
        IPTVAppState state(r.steps(), nullptr);
        runSequence(state);

        const auto login = runOutcome(state.onLogin(
            XtreamConfig{QString(), QStringLiteral("http://a.example"), QStringLiteral("u"), QStringLiteral("p")}));
        QVERIFY(login.done);
        QVERIFY(login.error.contains(QLatin1String("10 playlists")));
        QCOMPARE(Preferences::getString(pref::kPlaylists), before);
        QCOMPARE(state.view(), IPTVAppState::View::Login);
        QVERIFY(!state.service());
    }

    void phonePlaylists_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariant>("username"); // invalid: absent
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<QString>("added"); // "server|user|password|name", "" when nothing is added
        const QVariant none;
        const QString link = QStringLiteral("http://tv.example:8080/get.php?username=bob&password=pw&type=m3u_plus");
        // The blank before the address is trimmed. The port stays in the server but not in the
        // name, which is the host alone.
        QTest::newRow("account") << " http://tv.example:8080 " << QVariant("bob") << QVariant("pw")
                                 << "http://tv.example:8080|bob|pw|tv.example";
        QTest::newRow("account, empty password")
            << "http://tv.example" << QVariant("bob") << QVariant("") << "http://tv.example|bob||tv.example";
        // For an account the server keeps its capitals as typed, while the name is the host in
        // lower case.
        QTest::newRow("account, scheme in capitals")
            << "HTTPS://TV.example" << QVariant("bob") << QVariant("pw") << "HTTPS://TV.example|bob|pw|tv.example";
        // No host can be read from this address, so the whole address serves as the name.
        QTest::newRow("account, unparsable URL")
            << "http://[broken" << QVariant("bob") << QVariant("pw") << "http://[broken|bob|pw|http://[broken";
        QTest::newRow("Xtream link") << link << none << none << "http://tv.example:8080|bob|pw|tv.example";
        // A user name without a password is no account: "ann" is dropped and the link's own bob
        // and pw are used.
        QTest::newRow("user name, no password: the link's account")
            << link << QVariant("ann") << none << "http://tv.example:8080|bob|pw|tv.example";
        // With no account in the link either, the whole link becomes the server, under the user
        // name __m3u__ and with an empty password.
        QTest::newRow("user name, no password: an M3U link")
            << "https://lists.example/tv.m3u" << QVariant("bob") << none
            << "https://lists.example/tv.m3u|__m3u__||lists.example";
        // A blank user name counts as none, and the password that came with it is not kept.
        QTest::newRow("blank user name") << "http://lists.example/a.m3u" << QVariant("") << QVariant("pw")
                                         << "http://lists.example/a.m3u|__m3u__||lists.example";
        QTest::newRow("not http") << "ftp://lists.example/a.m3u" << none << none << "";
        QTest::newRow("scheme case as written") << "HTTP://lists.example/a.m3u" << none << none << "";
        QTest::newRow("blanks only") << "   " << QVariant("bob") << QVariant("pw") << "";
        // Nothing from a phone may name a file of this machine as a playlist.
        QTest::newRow("account without a scheme") << "tv-box" << QVariant("bob") << QVariant("pw") << "";
        QTest::newRow("reserved user name, a device") << "/dev/zero" << QVariant("__m3u__") << QVariant("") << "";
        // The reserved name is refused as an account's user even when the address itself would be
        // accepted as a playlist link.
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
        // Keeps absent and empty apart: an invalid variant becomes nullopt, while QVariant("")
        // becomes an empty string, as in the row with an empty password.
        const auto opt = [](const QVariant& v) { return v.isValid() ? std::optional(v.toString()) : std::nullopt; };

        auto done = startTask(state.onRemotePlaylist(url, opt(username), opt(password)));
        QTRY_VERIFY(done->done);
        // A refused playlist must leave no trace: the login view stays and the store is still
        // empty.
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
        QVERIFY(storedNow().value(0).config == *state.config());
    }

    void memoryPressureClearsTheImageCache()
    {
        Recorder& r = *rec;
        IPTVAppState state(r.steps(), nullptr);
        state.start();
        // The log line is checked right after this call with no event loop in between, so the
        // state has to answer the signal directly.
        AppEvents::instance()->raiseMemoryPressure();
        QVERIFY(AppLog::lines().last().endsWith(QStringLiteral("[mem] memory pressure — clearing image cache")));
        // start() has set the steps going, so the clock is run on here to let the awaited ones end
        // while the state still exists.
        runSequence(state);
    }

    // Retired hosts match in any case and with a trailing slash; each removal empties the catalogue.
    void retiredPlaylistsAreRemoved_data()
    {
        QTest::addColumn<QStringList>("servers"); // pl_0, pl_1, ... ; pl_0 active
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("emptied");
        // The active pl_0 is removed, and pl_1, which was not active, takes over the flag: hence
        // "1*".
        QTest::newRow("upper case, trailing slash")
            << QStringList{"http://STARTER.QUENDALTV.NET/", "http://tv.example"} << "1*" << true;
        // A retired host also matches below a subdomain and with a port. Two of the three go, and
        // pl_0 stays active.
        QTest::newRow("both hosts, in a longer address")
            << QStringList{"http://tv.example", "https://eu.Bundle.FreeIPTV-Trial.com:8443/",
                           "http://starter.quendaltv.net"}
            << "0*" << true;
        // An address that merely resembles a retired host stays. As nothing is removed, the
        // catalogue is kept as well.
        QTest::newRow("none retired") << QStringList{"http://tv.example/", "http://quendaltv.example"} << "0*,1"
                                      << false;
    }
    void retiredPlaylistsAreRemoved()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, left);
        QFETCH(bool, emptied);
        QList<PlaylistConfig> list;
        for (int i = 0; i < servers.size(); ++i) {
            list.append(playlist(QStringLiteral("pl_%1").arg(i), QStringLiteral("P"), servers[i]));
            // playlist() marks its result active, so the flag is set again here to leave only the
            // first one active.
            list.last().isActive = i == 0;
        }
        save(list);
        // Puts one channel in the catalogue, so that finding it empty afterwards shows that the
        // removal cleared it.
        waitTask(DbService::syncLive({db_fixture::channel(1, QStringLiteral("Kept?"))}));
        IPTVAppState state(rec->steps(), nullptr);

        QVERIFY(runOutcome(state.purgeBundledPlaylists()).value);
        QCOMPARE(describe(storedNow()), left);
        QCOMPARE(waitTask(DbService::getAllLive()).isEmpty(), emptied);
    }

    // An M3U link to get.php with both credentials becomes the account; anything short of that stays.
    void getPhpPlaylistsBecomeAccounts_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("converted"); // "server|user|password|name", "" when left alone
        // The password is percent-decoded on the way: "p%2Bw" in the link becomes "p+w" in the
        // account.
        QTest::newRow("get.php with both") << "http://tv.example:8080/get.php?username=bob&password=p%2Bw&type=m3u_plus"
                                           << "http://tv.example:8080|bob|p+w|tv.example";
        QTest::newRow("no password") << "http://tv.example/get.php?username=bob&type=m3u_plus"
                                     << "";
        QTest::newRow("not get.php") << "http://tv.example/list.m3u?username=bob&password=pw"
                                     << "";
    }
    void getPhpPlaylistsBecomeAccounts()
    {
        QFETCH(QString, server);
        QFETCH(QString, converted);
        PlaylistConfig m3u = playlist(QStringLiteral("pl_m"), QStringLiteral("Family"), server);
        m3u.config = XtreamConfig{QStringLiteral("Family"), server, XtreamConfig::kM3uUser, QString()};
        // The odd milliseconds show that the time added survives the conversion exactly and is not
        // rounded to a second.
        m3u.addedAt = QDateTime::fromMSecsSinceEpoch(1700000000123);
        // Neither active nor enabled, the opposite of what playlist() gives for the first flag, so
        // a conversion that rebuilt the entry from defaults would be noticed.
        m3u.isActive = false;
        m3u.enabled = false;
        // An ordinary account stored in front of the link. It has to come through unchanged and in
        // first place, which is why the link is looked for at index 1.
        const PlaylistConfig other =
            playlist(QStringLiteral("pl_x"), QStringLiteral("X"), QStringLiteral("http://x.example"));
        save({other, m3u});
        IPTVAppState state(rec->steps(), nullptr);

        QVERIFY(runOutcome(state.migrateM3uToPanel()).value);
        const auto after = storedNow();
        QCOMPARE(after.size(), 2);
        QVERIFY(after[0].config == other.config);
        const PlaylistConfig& p = after[1];
        QCOMPARE(p.id, m3u.id);
        // The playlist keeps the name the user sees, while the name inside its config changes to
        // the host in the converted row.
        QCOMPARE(p.name, QStringLiteral("Family"));
        QCOMPARE(p.addedAt, m3u.addedAt);
        QVERIFY(!p.isActive);
        QVERIFY(!p.enabled);
        if (converted.isEmpty()) {
            QVERIFY(p.config == m3u.config);
            return;
        }
        const QStringList c = converted.split(QLatin1Char('|'));
        QCOMPARE(p.config.server, c[0]);
        QCOMPARE(p.config.username, c[1]);
        QCOMPARE(p.config.password, c[2]);
        QCOMPARE(p.config.name, c[3]);
    }

    // Logging out of one of several: the first one left becomes active and a new service shows it.
    void logoutOfOneOfSeveral()
    {
        save(stored(QStringLiteral("a,b*,c")));
        // Index 1 is pl_b, the active one, taken as the store gives it back and not as it was
        // built.
        rec->active = storedNow()[1];
        IPTVAppState state(rec->steps(), nullptr);
        runSequence(state);
        QCOMPARE(state.playlistName(), QStringLiteral("B"));
        const QPointer<XtreamService> before = state.service();
        // Filled only after the sequence has ended, so an empty catalogue at the end is the work
        // of the logout.
        waitTask(DbService::syncLive({db_fixture::channel(1, QStringLiteral("B's"))}));

        QSignalSpy rebuilt(&state, &IPTVAppState::rootChanged);
        const auto done = runOutcome(state.onLogout());
        QVERIFY2(done.value, qPrintable(done.error));
        // pl_b is gone, pl_a has become active and pl_c is untouched.
        QCOMPARE(describe(storedNow()), QStringLiteral("a*,c"));
        QCOMPARE(state.view(), IPTVAppState::View::Home);
        QCOMPARE(state.playlistName(), QStringLiteral("A"));
        QCOMPARE(state.config()->server, QStringLiteral("http://a.example"));
        QVERIFY(state.service() && state.service() != before.data());
        QCOMPARE(state.service()->config().server, QStringLiteral("http://a.example"));
        QCOMPARE(rebuilt.count(), 1);
        QVERIFY(waitTask(DbService::getAllLive()).isEmpty());
        QTRY_VERIFY(before.isNull());
    }

    // Merged playlists keep their position in the whole stored list, disabled and active ones counted.
    void mergedPlaylistsKeepTheirPositions_data()
    {
        QTest::addColumn<QString>("layout");
        // The expected keys are indexes into the stored list, without the active playlist's own.
        QTest::addColumn<QList<int>>("others"); // empty: a plain service
        // The active playlist sits at index 1 and the one at index 2 is disabled, which leaves
        // only index 0 to merge.
        QTest::newRow("active at 1, 2 disabled") << "a,b*,c-" << QList<int>{0};
        QTest::newRow("active first, two enabled") << "a*,b,c" << QList<int>{1, 2};
        // With nothing enabled besides the active playlist there is nothing to merge, so the
        // service is a plain one.
        QTest::newRow("the others disabled") << "a-,b*,c-" << QList<int>{};
    }
    void mergedPlaylistsKeepTheirPositions()
    {
        QFETCH(QString, layout);
        QFETCH(QList<int>, others);
        const auto list = stored(layout);
        save(list);
        // The layouts above have exactly one "*", so the search finds an entry and the result can
        // be dereferenced. A new row has to keep to that.
        const auto active = std::find_if(list.begin(), list.end(), [](const PlaylistConfig& p) { return p.isActive; });
        rec->active = *active;
        IPTVAppState state(rec->steps(), nullptr);
        runSequence(state);

        auto* merged = qobject_cast<AggregateXtreamService*>(state.service());
        QCOMPARE(merged != nullptr, !others.isEmpty());
        // The active playlist's service is the primary of a merged one, or the state's service
        // itself when nothing is merged; the same checks then fit both.
        const XtreamService* primary = merged ? merged->primary().get() : state.service();
        QCOMPARE(primary->config().server, active->config.server);
        QCOMPARE(primary->timeout(), std::chrono::milliseconds(60s));
        if (!merged)
            return;
        QList<int> keys;
        for (const auto& [k, service] : merged->others()) {
            keys << k;
            // The key is used directly as an index into the stored list, so a key counted over the
            // enabled playlists alone would point to the wrong server.
            QCOMPARE(service->config().server, list[k].config.server);
            QCOMPARE(service->config().password, list[k].config.password); // filled in from the keyring
            QCOMPARE(service->timeout(), std::chrono::milliseconds(60s));
        }
        QCOMPARE(keys, others);
    }
};

// No window or QML is created here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_app_startup.moc"
