// The player screen's state on the real engine (vo=null, ao=null): opening, per-open pass, leaving.
#include "base/pref_keys.h"
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "player/mpv_names.h"
#include "screens/player/player_screen.h"
#include "services/remote/remote_command_router.h"
#include "services/ui/navigator.h"
#include "services/user/playlist_manager.h"
#include "services/user/stored_url.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The type held by the variant decides how the value is stored, so a row must write 40.0 for a
// double setting; a plain 40 would be stored as an integer.
struct Setting {
    QString key;
    QVariant value;
};

// Stores the settings of a test row. It has to run before the state's initState() so that the
// opening finds them.
void apply(const QList<Setting>& settings)
{
    for (const auto& s : settings) {
        // Bool and double have their own setters and everything else goes through toLongLong():
        // false is stored with setBool and 40.0 with setDouble.
        if (s.value.typeId() == QMetaType::Bool)
            Preferences::setBool(s.key, s.value.toBool());
        else if (s.value.typeId() == QMetaType::Double)
            Preferences::setDouble(s.key, s.value.toDouble());
        else
            Preferences::setInt(s.key, s.value.toLongLong());
    }
}

// Records every property set the screen's engine sends, in order.
struct SetLog {
    // Entries read "name=value", in the order the engine sent them.
    QStringList sets;
    // The engine is sender and context, so the connection ends with it. The lambda keeps this
    // log's address, which means the log must not be moved or destroyed while the engine can still
    // send.
    void attach(MpvEngine* e)
    {
        QObject::connect(e, &MpvEngine::propertySetSent, e,
                         [this](const QString& n, const QString& v) { sets << n + QLatin1Char('=') + v; });
    }
};

} // namespace

// The tests share one media server and the process-wide preferences, so init() puts both back
// before each test. A test builds a state, starts it with initState() and ends it with dispose(),
// which lets the next init() see the engine count reach zero.
class TstPlayerScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerScreenState> makeState(const QString& url, std::optional<qint64> liveId = std::nullopt)
    {
        // The state is returned unstarted. Callers run initState() themselves, after they have
        // connected signals or set a config that the opening needs.
        auto s = std::make_unique<PlayerScreenState>();
        s->setProperty("title", QStringLiteral("News - News HD"));
        s->setProperty("url", url);
        // Without an id only the URL can mark the stream as live; perOpenPass covers both ways.
        s->setLiveStreamId(liveId);
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set here because initTestCase() runs before the first test creates an engine.
        qputenv("QUENDAL_TEST_AO", "null");
        movie_ = test_media::movie();
        live_ = test_media::transportStream();
        QVERIFY(!movie_.isEmpty() && !live_.isEmpty());
        // The transport stream is served under two paths. "/stream/5.ts" has no "/live/" in it, so
        // a screen opening it is live only through the stream id.
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie_);
        media_.serve(QStringLiteral("/live/u/p/5.ts"), live_);
        media_.serve(QStringLiteral("/stream/5.ts"), live_);
    }
    void init()
    {
        // An engine may outlive its disposed screen for a while. Waiting for zero keeps the engine
        // counts of one test out of the next.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000); // the last test's engines are gone
        // Lifts a stall left by an earlier test; closingDuringAwaitsAndStall ends with the server
        // still holding streams.
        media_.resume();
        // A volume, buffer size or last channel stored by one test would change the opening in the
        // next.
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
    }

    // The first part is dropped when the second repeats or contains it; otherwise the title stays
    // whole.
    void dedupeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("repeated") << "News - News"
                                  << "News";
        // Just the leading part goes: "BBC One HD" contains "BBC", so "BBC" is dropped, and the
        // third part "Live" is kept.
        QTest::newRow("second holds first") << "BBC - BBC One HD - Live"
                                            << "BBC One HD - Live";
        QTest::newRow("different") << "Sports - Football"
                                   << "Sports - Football";
        QTest::newRow("one part") << "Movie"
                                  << "Movie";
        // Spaces around the parts do not count: " A " and "A" are equal, and the result comes back
        // trimmed.
        QTest::newRow("trimmed") << " A  - A"
                                 << "A";
    }
    void dedupeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(PlayerScreenState::dedupeTitle(title), expected);
    }

    // The class of a URL depends on its scheme and, for local files, on where the playlist came
    // from.
    void sources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("server"); // the playlist's source; "" = Xtream account
        QTest::addColumn<int>("source");
        using S = PlayerScreenState::Source;
        QTest::newRow("http") << "http://h/live/u/p/1.ts"
                              << "" << int(S::Network);
        QTest::newRow("https") << "https://h/movie/u/p/1.mkv"
                               << "" << int(S::Network);
        QTest::newRow("udp") << "udp://239.0.0.1:1234"
                             << "" << int(S::Network);
        QTest::newRow("rtp") << "rtp://239.0.0.1:1234"
                             << "" << int(S::Network);
        // An unlisted scheme is refused outright, even though the engine might be able to open it.
        QTest::newRow("other scheme") << "ftp://h/a.ts"
                                      << "" << int(S::Refused);
        QTest::newRow("data scheme") << "data:,x"
                                     << "" << int(S::Refused);
        // A local path is accepted only from a playlist that is itself a local file. The same kind
        // of path is refused when the list came over http, so a remote list cannot name files on
        // this machine.
        QTest::newRow("local from network playlist") << "/etc/passwd"
                                                     << "http://h/list.m3u" << int(S::Refused);
        QTest::newRow("local from local playlist") << "/etc/hostname"
                                                   << "/home/u/list.m3u" << int(S::Local);
        QTest::newRow("file url from local playlist") << "file:///etc/hostname"
                                                      << "/home/u/list.m3u" << int(S::Local);
        QTest::newRow("local path, Xtream") << "/etc/hostname"
                                            << "" << int(S::Refused);
    }
    void sources()
    {
        QFETCH(QString, url);
        QFETCH(QString, server);
        QFETCH(int, source);
        PlayerScreenState s;
        // Rows with an empty server set no config at all, so they check what a fresh state decides
        // by itself.
        if (!server.isEmpty())
            s.setConfig(XtreamConfig{QStringLiteral("list"), server, XtreamConfig::kM3uUser, QString()});
        QCOMPARE(int(s.classify(url)), source);
    }

    // No config is set, so a local path would normally be refused. Here the file's place under the
    // downloads folder is what makes it Local.
    void savedRecordingIsLocal()
    {
        const QString dir = AppPaths::documentsDir() + QStringLiteral("/downloads");
        // Opening a file for writing does not create missing folders.
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/a.mkv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        PlayerScreenState s;
        QCOMPARE(s.classify(f.fileName()), PlayerScreenState::Source::Local);
        // This path starts with the downloads folder as text but climbs out of it through "..". A
        // plain prefix comparison would accept it, so the path has to be resolved before it is
        // judged.
        QCOMPARE(s.classify(dir + QStringLiteral("/../../../etc/hostname")), PlayerScreenState::Source::Refused);
    }

    // The per-open pass, in order, from the opening URL or the live stream id.
    void perOpenPass_data()
    {
        // The expected byte limits scale with the stored size divided by 32, up to a factor of 2.
        // With nothing stored the factor is 1.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withLiveId");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("bufferMb"); // the settings' buffer size; 0: none stored
        QTest::addColumn<QString>("maxBytes");
        QTest::addColumn<QString>("backBytes");
        QTest::newRow("live url") << "/live/u/p/5.ts" << false << true << 0 << "80000000"
                                  << "20000000";
        QTest::newRow("live id, plain url") << "/stream/5.ts" << true << true << 0 << "80000000"
                                            << "20000000";
        QTest::newRow("movie") << "/movie/u/p/1.mkv" << false << false << 0 << "268435456"
                               << "134217728";
        // 64 / 32 = 2, so the movie limits double: 268435456 becomes 536870912 and 134217728
        // becomes 268435456.
        QTest::newRow("movie, large buffer") << "/movie/u/p/1.mkv" << false << false << 64 << "536870912"
                                             << "268435456";
        // 16 / 32 = 0.5, which halves the live limits from 80000000 and 20000000 to 40000000 and
        // 10000000.
        QTest::newRow("live, small buffer") << "/live/u/p/5.ts" << false << true << 16 << "40000000"
                                            << "10000000";
        // A size between the steps still scales: 48 / 32 = 1.5, giving 120000000 and 30000000.
        QTest::newRow("live, restored 48") << "/live/u/p/5.ts" << false << true << 48 << "120000000"
                                           << "30000000";
        // 1000 / 32 would be over 31 times the base. The expected 160000000 is twice 80000000, so
        // the factor is held at 2.
        QTest::newRow("live, restored 1000") << "/live/u/p/5.ts" << false << true << 1000 << "160000000"
                                             << "40000000";
    }
    void perOpenPass()
    {
        QFETCH(QString, path);
        QFETCH(bool, withLiveId);
        QFETCH(bool, live);
        QFETCH(int, bufferMb);
        QFETCH(QString, maxBytes);
        QFETCH(QString, backBytes);
        // Stored before the state starts, because the pass takes its limits from the preference; 0
        // leaves the key absent.
        if (bufferMb > 0)
            QVERIFY(Preferences::setInt(pref::kBufferSize, bufferMb));
        auto s = makeState(media_.url(path).toString(), withLiveId ? std::optional<qint64>(5) : std::nullopt);
        SetLog log;
        // Connected before initState() so the log is attached as soon as the engine is announced
        // and catches the first property sets. The null check covers a change that leaves the
        // screen without an engine.
        connect(s.get(), &PlayerScreenState::engineChanged, this, [&] {
            if (s->engine())
                log.attach(s->engine());
        });
        s->initState();
        // The log is judged once frames flow; checked earlier, it could still lack part of a pass.
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->producingFrames(), 15000);
        // The movie table. It differs from the live one in larger caches, a seekable stream
        // option, exact seeking and a closing demuxer-seekable-cache entry.
        const QStringList vod{
            "audio-device=auto",
            "audio-fallback-to-null=yes",
            "framedrop=vo",
            "hwdec=auto-safe",
            "cache=yes",
            "demuxer-max-bytes=268435456",
            "demuxer-max-back-bytes=134217728",
            "demuxer-readahead-secs=90",
            "cache-secs=180",
            "network-timeout=30",
            "stream-lavf-o=seekable=1,reconnect=1,reconnect_streamed=1,reconnect_delay_max=5,multiple_requests=1",
            QStringLiteral("user-agent=") + PlayerScreenState::kUserAgent,
            "force-seekable=yes",
            "hr-seek=yes",
            "demuxer-seekable-cache=yes"};
        // The live table has 14 entries against the movie's 15, with shorter read-ahead and cache
        // times and hr-seek off.
        const QStringList liveSets{"audio-device=auto",
                                   "audio-fallback-to-null=yes",
                                   "framedrop=vo",
                                   "hwdec=auto-safe",
                                   "cache=yes",
                                   "demuxer-max-bytes=80000000",
                                   "demuxer-max-back-bytes=20000000",
                                   "demuxer-readahead-secs=20",
                                   "cache-secs=45",
                                   "network-timeout=30",
                                   "stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_delay_max=5",
                                   QStringLiteral("user-agent=") + PlayerScreenState::kUserAgent,
                                   "force-seekable=yes",
                                   "hr-seek=no"};
        QStringList expected = live ? liveSets : vod;
        // The tables hold the limits for factor 1; the two byte entries are replaced by the row's
        // own values. The "=" in each prefix keeps the two names apart.
        for (QString& e : expected) {
            if (e.startsWith(QLatin1String("demuxer-max-bytes=")))
                e = QStringLiteral("demuxer-max-bytes=") + maxBytes;
            else if (e.startsWith(QLatin1String("demuxer-max-back-bytes=")))
                e = QStringLiteral("demuxer-max-back-bytes=") + backBytes;
        }
        // Two passes run side by side (the opening's and _play's), each in the table's order with
        // the table's values: every entry twice, first seen in order, and nothing else of theirs.
        QStringList names;
        // Cuts at the first "=", so "stream-lavf-o=reconnect=1,..." gives the name "stream-lavf-o"
        // and not part of its value.
        for (const auto& e : expected)
            names << e.section(QLatin1Char('='), 0, 0);
        QStringList pass, firstSeen;
        // Sets are picked by name, not by whole entry. A listed property sent with a wrong value
        // therefore stays in the result and makes the comparison fail, while unrelated properties
        // are skipped.
        for (const auto& set : log.sets) {
            if (!names.contains(set.section(QLatin1Char('='), 0, 0)))
                continue;
            pass << set;
            if (!firstSeen.contains(set))
                firstSeen << set;
        }
        // Interleaved passes still show each entry for the first time in table order, so this
        // checks order and values without depending on how the two mix.
        QCOMPARE(firstSeen, expected);
        // A count of 1 would mean one pass skipped the entry; 3 would mean something sent it
        // again.
        for (const auto& e : expected)
            QCOMPARE(pass.count(e), 2);
        QCOMPARE(s->liveScreen(), live);
        s->dispose();
    }

    // Each row gives the stored settings and what the opening must make of them: whether a volume
    // is sent, the level kept for unmuting, autoplay, and whether the channel is stored as the
    // last one.
    void openingEdgeCases_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<Setting>>("settings");
        QTest::addColumn<bool>("volumeCall");
        QTest::addColumn<double>("volumeBeforeMute");
        QTest::addColumn<bool>("autoplay");
        QTest::addColumn<bool>("storesLive");
        QTest::newRow("live, defaults") << "/live/u/p/5.ts" << QList<Setting>{} << false << 100.0 << true << true;
        // A stored 0 is still sent to the engine, but unmuting needs an audible level, so the
        // value to return to is 100 instead of 0.
        QTest::newRow("volume 0") << "/movie/u/p/1.mkv" << QList<Setting>{{"player_volume", 0.0}} << true << 100.0
                                  << true << false;
        QTest::newRow("volume 40") << "/movie/u/p/1.mkv" << QList<Setting>{{"player_volume", 40.0}} << true << 40.0
                                   << true << false;
        // At 100 no volume is sent, which is why volumeCall is false here although a volume is
        // stored.
        QTest::newRow("volume 100") << "/movie/u/p/1.mkv" << QList<Setting>{{"player_volume", 100.0}} << false << 100.0
                                    << true << false;
        // Switched off in Settings only: the player honours it.
        QTest::newRow("settings autoplay key false, player's absent")
            << "/movie/u/p/1.mkv" << QList<Setting>{{"setting_autoplay_next", false}} << false << 100.0 << false
            << false;
        // The other autoplay key does the same by itself: either key set to false is enough to
        // switch autoplay off.
        QTest::newRow("new autoplay key false")
            << "/movie/u/p/1.mkv" << QList<Setting>{{"autoplay_next_episode", false}} << false << 100.0 << false
            << false;
    }
    void openingEdgeCases()
    {
        QFETCH(QString, path);
        QFETCH(QList<Setting>, settings);
        QFETCH(bool, volumeCall);
        QFETCH(double, volumeBeforeMute);
        QFETCH(bool, autoplay);
        QFETCH(bool, storesLive);
        apply(settings);
        const QString url = media_.url(path).toString();
        auto s = makeState(url);
        s->initState();
        // Attached after initState(), unlike in perOpenPass, so a volume sent inside that call
        // would not be seen here.
        SetLog log;
        log.attach(s->engine());
        QCOMPARE(s->items().size(), 1); // no playlist: the one item of the screen itself
        QCOMPARE(s->items().at(0).url, url);
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->producingFrames(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!s->loading(), 15000); // the first forward position hides it
        QCOMPARE(s->overlay()->volumeBeforeMute(), volumeBeforeMute);
        QCOMPARE(s->autoplayNext(), autoplay);
        // Checks only whether a volume was sent, not its value. The "=" keeps longer names that
        // begin with "volume" from matching.
        bool volumeSet = false;
        for (const auto& set : log.sets)
            volumeSet = volumeSet || set.startsWith(QLatin1String("volume="));
        QCOMPARE(volumeSet, volumeCall);
        // init() removed the key, so finding it means this opening stored it; the movie rows must
        // leave it absent.
        QCOMPARE(Preferences::getString(pref::kLastLiveUrl).has_value(), storesLive);
        if (storesLive)
            QCOMPARE(*Preferences::getString(pref::kLastLiveName), QStringLiteral("News - News HD"));
        s->dispose();
    }

    // Whoever opened the player, the channel's own playlist takes its password out.
    void lastChannelIsStoredWithoutItsPassword_data()
    {
        QTest::addColumn<bool>("merged"); // another account is stored first and is the screen's own
        QTest::newRow("from the home page, no service") << false;
        QTest::newRow("second playlist of a merged list") << true;
    }
    void lastChannelIsStoredWithoutItsPassword()
    {
        QFETCH(bool, merged);
        // A random service name per row keeps these accounts apart from credentials stored by
        // other rows or runs.
        CredentialStore::setServiceName(QStringLiteral("QuendalTest-") + QUuid::createUuid().toString());
        const XtreamConfig primary{QStringLiteral("Main"), QStringLiteral("http://tv.example:8080"),
                                   QStringLiteral("bob"), QStringLiteral("other")};
        // This account matches the stream: the media server's address, with "u" and "p" as they
        // appear in "/live/u/p/5.ts".
        const XtreamConfig owner{QStringLiteral("Here"), media_.url(QString()).toString(), QStringLiteral("u"),
                                 QStringLiteral("p")};
        QList<XtreamConfig> stored{owner};
        // The account that does not own the stream comes first, so simply taking the first stored
        // one would give the wrong result.
        if (merged)
            stored.prepend(primary);
        // Each add is awaited before the next, which keeps the accounts in list order.
        for (const XtreamConfig& c : stored)
            QVERIFY(waitTask(PlaylistManager::add(PlaylistConfig{PlaylistManager::generateId(), c.name, c})));
        const QString url = media_.url(QStringLiteral("/live/u/p/5.ts")).toString();
        auto s = makeState(url);
        // The screen is given the wrong account on purpose: the owner must be found by the URL
        // among the stored playlists. In the other row the screen has no config at all.
        if (merged)
            s->setConfig(primary);
        s->initState();
        QTRY_VERIFY_WITH_TIMEOUT(Preferences::contains(pref::kLastLiveUrl), 15000);
        const QString last = *Preferences::getString(pref::kLastLiveUrl);
        // Only the password part is swapped: "/live/u/p/5.ts" becomes "/live/u/__password__/5.ts",
        // while the user name stays.
        QCOMPARE(last, media_.url(QStringLiteral("/live/u/__password__/5.ts")).toString());
        // The round trip matters as much as the removal: with the stored accounts, the saved text
        // must turn back into the URL that was opened.
        QCOMPARE(stored_url::restore(last, waitTask(stored_url::accounts())), url);
        s->dispose();
    }

    // A source that cannot be opened must end in a visible error, not in endless loading or a
    // request to the server.
    void refusedSourceIsAnErrorShown_data()
    {
        QTest::addColumn<QString>("url"); // "{media}" = the media server
        QTest::addColumn<QString>("message"); // "" = any
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x.ts"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "  "
                               << "";
        // A URL that still holds the placeholder cannot be played, and it gets its own message
        // instead of a general one.
        QTest::newRow("password placeholder") << "{media}/live/u/__password__/5.ts" << stored_url::unresolvedMessage();
    }
    void refusedSourceIsAnErrorShown()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        url.replace(QLatin1String("{media}"), media_.url(QString()).toString());
        // Taken before the state exists, so a request made at any point of the opening shows up in
        // the comparison below.
        const int requests = media_.requestCount();
        auto s = makeState(url);
        s->initState();
        QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 10000);
        QVERIFY(!s->errorMessage().isEmpty());
        if (!message.isEmpty())
            QCOMPARE(s->errorMessage(), message);
        QVERIFY(!s->loading());
        // Gives a late request time to arrive; without the wait, the count could be compared too
        // early and pass wrongly.
        QTest::qWait(300);
        QCOMPARE(media_.requestCount(), requests); // nothing was opened
        s->dispose();
    }

    void stallShowsLoadingThenPositionHidesIt()
    {
        // The server sends 61440 bytes and then holds the connection, so the file has begun to
        // arrive but the data runs out.
        media_.stallAfter(60 * 1024);
        auto s = makeState(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString());
        s->initState();
        QTRY_VERIFY_WITH_TIMEOUT(media_.heldConnections() > 0, 15000);
        // Buffering without pause is what tells a stall from a user's pause; only then is the
        // loading state checked.
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->buffering() && !s->engine()->paused(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(s->loading(), 5000);
        QVERIFY(s->playing()); // pause-based, for the UI and the phones
        media_.resume(); // the engine reconnects and frames flow again
        QTRY_VERIFY_WITH_TIMEOUT(!s->loading(), 60000); // the reconnect is slow on a busy machine
        s->dispose();
    }

    // Closing is tried at three moments: right after the start, a few milliseconds into the
    // opening, and with the engine waiting on a silent server.
    void closingDuringAwaitsAndStall_data()
    {
        QTest::addColumn<int>("closeAfterMs"); // -1: once the server holds the stream
        QTest::newRow("at once") << 0;
        QTest::newRow("during the pass") << 5;
        QTest::newRow("while stalled") << -1;
    }
    void closingDuringAwaitsAndStall()
    {
        QFETCH(int, closeAfterMs);
        // No media bytes are sent, so the stream cannot get as far as playing before the screen
        // closes.
        media_.stallAfter(0);
        const int cores = MpvEngine::liveCores();
        Navigator navigator; // the root's, without a view, with the phone's router on it
        navigator.attach(nullptr);
        auto* router = new RemoteCommandRouter(&navigator);
        auto s = makeState(media_.url(QStringLiteral("/live/u/p/5.ts")).toString());
        // Counts signals that arrive after closing: adding the bool adds 0 while the screen is
        // open and 1 once closed is set.
        int after = 0;
        bool closed = false;
        // A braced list needs one common type, so it holds signals with the same signature;
        // savePositionWanted is connected separately below.
        for (auto group : {&PlayerScreenState::playbackChanged, &PlayerScreenState::itemChanged,
                           &PlayerScreenState::controlsChanged})
            connect(s.get(), group, this, [&] { after += closed; });
        connect(s.get(), &PlayerScreenState::savePositionWanted, this, [&] { after += closed; });
        s->initState();
        // Checked with no wait, so initState() must register the screen with the router before it
        // returns.
        QVERIFY(router->activeHandler());
        if (closeAfterMs < 0)
            QTRY_VERIFY_WITH_TIMEOUT(media_.heldConnections() > 0, 15000);
        else
            QTest::qWait(closeAfterMs);
        QElapsedTimer t;
        t.start();
        s->dispose();
        // Set after dispose() has returned: signals sent during the closing itself are allowed,
        // later ones are not.
        closed = true;
        // Closing must not wait for the network. With the stream held by the server, a dispose()
        // that joined the engine's work could block far beyond 200 ms.
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!router->activeHandler()); // the router has the commands again
        // The engine ends in its own time after dispose(), hence the long limit, but it must end
        // even though the server never answered.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), cores, 30000);
        // Lets queued events run, so a signal still on its way is counted before the check.
        QTest::qWait(100);
        QCOMPARE(after, 0);
        // The state is kept until here because a destroyed object could not show a late signal.
        s.reset();
    }

private:
    // Members are built in this order and destroyed in reverse, so the home is there before the
    // server and outlives it.
    TestHome home_;
    MediaServer media_;
    // Filled once in initTestCase(), which fails if either is empty.
    QString movie_, live_;
};

// The class with Q_OBJECT is defined in a source file, so moc's result has to be included here by
// hand.
QTEST_MAIN(TstPlayerScreen)
#include "tst_player_screen.moc"
