/*
 * Runs XtreamService on playlists instead of a panel's API and compares the lists, URLs and error
 * texts it gives. A config from playlistAt names a file or an address as its source; the first
 * call that needs the playlist loads it, and channels, movies, series and URLs are then answered
 * from the kept copy. An entry's position in the playlist is its id, so expected ids are counted
 * along kSmall from 0. Network cases script FakeXtreamServer's answers in order before the first
 * call. The clock scale and the language filter are set through static calls and are put back
 * after each test.
 */
#include "base/clock.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/xtream_service.h"

#include "fake_xtream_server.h"
#include "test_home.h"
#include "wait_task.h"

#include <QtTest>

#include <sys/stat.h>

using Fault = FakeXtreamServer::Fault;

namespace {

XtreamConfig playlistAt(const QString& source)
{
    return XtreamConfig{QStringLiteral("List"), source, XtreamConfig::kM3uUser, QString()};
}

XtreamConfig playlistOf(FakeXtreamServer& provider)
{
    return playlistAt(provider.serverUrl() + QStringLiteral("/get.php?username=demo&password=demo&type=m3u_plus"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QByteArray kSmall = "\xEF\xBB\xBF#EXTM3U\r\n"
                          "#EXTINF:-1 tvg-id=\"tf1.fr\" tvg-logo=\"http://img/tf1.png\",TF1\r\n"
                          "http://host/stream/1.ts\r\n"
                          "#EXTINF:-1 tvg-id=\"x\" group-title=\"|FR| Cinema\",Film A\r\n"
                          "http://host/movie/u/p/7.mkv\r\n"
                          "#EXTINF:-1 group-title=\"Kids\",Dark S01E03\n"
                          "http://host/a/3.mp4\n"
                          "#EXTINF:-1 group-title=\"Kids\",Dark - S1 E2\n"
                          "http://host/a/2.mp4\n"
                          "#EXTINF:-1 group-title=\"Kids\",Dark S02E01\n"
                          "http://host/a/4.avi\n"
                          "#EXTINF:-1,Local one\n"
                          "file:///etc/passwd\n"
                          "#EXTINF:-1,Plain path\n"
                          "/home/someone/video.mp4\n";

} // namespace

class TestXtreamM3u : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setScale(100); }
    void cleanup()
    {
        Clock::reset();
        // A failed check leaves the test at once, so the filter is put back here and not at the
        // end of the test that set it.
        ContentLangFilter::setMode(QString());
    }

    void servedByTheProvider_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("provider's own type") << QByteArray("audio/x-mpegurl");
        QTest::newRow("utf-8 declared") << QByteArray("audio/x-mpegurl; charset=utf-8");
        QTest::newRow("no type") << QByteArray("");
    }

    void servedByTheProvider()
    {
        QFETCH(QByteArray, contentType);
        TestHome home;
        FakeXtreamServer provider;
        const DemoCatalogue& cat = provider.catalogue();
        // The 503 is used up by the first attempt and the playlist by the second, which makes the
        // expected count of get.php two.
        provider.script(
            QStringLiteral("get.php"),
            {FakeXtreamServer::status(503),
             FakeXtreamServer::body(cat.m3u(provider.serverUrl(), QStringLiteral("demo"), QStringLiteral("demo")),
                                    contentType)});
        XtreamService service(playlistOf(provider));
        const auto live = waitTask(service.getLiveStreams());
        QCOMPARE(live.size(), cat.size().live);
        QCOMPARE(live[0].rawName, cat.liveName(0));
        QCOMPARE(waitTask(service.getVodStreams()).size(), cat.size().movies);
        const auto shows = waitTask(service.getSeries());
        QCOMPARE(shows.size(), cat.size().series);
        QCOMPARE(provider.count(QStringLiteral("get.php")), 2); // one retry, then the playlist once
        const auto agents = provider.userAgents(QStringLiteral("get.php"));
        // The second attempt goes out under the ladder's second agent. value(1) gives an empty
        // array when there was no second request, so the check fails instead of reading past the
        // end.
        QCOMPARE(agents.value(1), QByteArray("VLC/3.0.20 LibVLC/3.0.20"));

        const auto seasons = waitTask(service.getSeriesEpisodes(shows[0].seriesId));
        QCOMPARE(int(seasons.size()), DemoCatalogue::seasonsOf(0));
        QCOMPARE(service.getLiveUrl(live[0].streamId), provider.config().liveStreamUrl(DemoCatalogue::liveId(0)));
        QVERIFY(waitTask(service.getAccountInfo()).isActive());
        QCOMPARE(waitTask(service.getShortEpg(live[0].streamId, 2)).size(), 0);
        QCOMPARE(provider.count(QStringLiteral("get.php")), 2);
    }

    void namesSurviveEveryCharset()
    {
        TestHome home;
        FakeXtreamServer provider;
        const QString title = QStringLiteral("Télé française");
        const QByteArray list = "#EXTM3U\n#EXTINF:-1,";
        // Both answers say text/plain without a charset. In Latin-1 é is the single byte E9, which
        // is not valid UTF-8 before an l, so the first body has to be read as Latin-1 and the
        // second as UTF-8.
        provider.script(QStringLiteral("get.php"),
                        {FakeXtreamServer::body(list + title.toLatin1() + "\nhttp://h/1.ts\n", "text/plain"),
                         FakeXtreamServer::body(list + title.toUtf8() + "\nhttp://h/1.ts\n", "text/plain")});
        XtreamService service(playlistOf(provider));
        QCOMPARE(waitTask(service.getLiveStreams()).value(0).rawName, title);
        // The true asks for a refresh; without it the kept list would answer and the UTF-8 body
        // would stay unread.
        QCOMPARE(waitTask(service.getLiveStreams(std::nullopt, true)).value(0).rawName, title);
    }

    void recordsFromALocalFile()
    {
        TestHome home;
        const QString path = home.file(QStringLiteral("list.m3u"));
        writeFile(path, kSmall);
        XtreamService service(playlistAt(path));

        const auto live = waitTask(service.getLiveStreams());
        QCOMPARE(live.size(), 2); // TF1 and the file:// entry; the .mp4 path is a movie
        QCOMPARE(live[0].streamId, 0);
        QCOMPARE(live[0].rawName, QStringLiteral("TF1"));
        QCOMPARE(live[0].epgChannelId, QStringLiteral("tf1.fr"));
        QCOMPARE(live[0].streamIcon, QStringLiteral("http://img/tf1.png"));
        // Neither live entry has a group-title, so both fall under one category with an empty id
        // and a name made up for it.
        const auto cats = waitTask(service.getLiveCategories());
        QCOMPARE(cats.size(), 1);
        QCOMPARE(cats[0].id, QString());
        QCOMPARE(cats[0].name, QStringLiteral("Uncategorized"));
        QCOMPARE(waitTask(service.getLiveCategories()), cats); // the kept copy, still whole
        QCOMPARE(waitTask(service.getLiveCategories()), cats);

        const auto movies = waitTask(service.getVodStreams(QStringLiteral("|FR| Cinema")));
        QCOMPARE(movies.size(), 1);
        QCOMPARE(movies[0].streamId, 1);
        QCOMPARE(movies[0].containerExtension, QStringLiteral("mkv"));
        QCOMPARE(waitTask(service.getVodStreams(QStringLiteral("none"))).size(), 0);

        // The three Dark entries fold into one show: the name is what stands before the episode
        // mark, with the dash of "Dark - S1 E2" dropped too. Its id is that of the first of its
        // episodes in the playlist, 2.
        const auto shows = waitTask(service.getSeries());
        QCOMPARE(shows.size(), 1);
        QCOMPARE(shows[0].name, QStringLiteral("Dark"));
        QCOMPARE(shows[0].seriesId, 2);
        QCOMPARE(waitTask(service.getSeriesCategories()).value(0).id, QStringLiteral("Kids"));
        const auto seasons = waitTask(service.getSeriesEpisodes(2));
        QCOMPARE(int(seasons.size()), 2);
        QCOMPARE(seasons[0].first, QStringLiteral("Season 1"));
        QCOMPARE(seasons[0].second.size(), 2);
        QCOMPARE(seasons[0].second[0].id, QStringLiteral("3")); // E2 sorts before E3
        QCOMPARE(seasons[0].second[1].episodeNum, 3);
        QCOMPARE(seasons[1].first, QStringLiteral("Season 2"));
        QCOMPARE(seasons[1].second[0].containerExtension, QStringLiteral("avi"));
        QCOMPARE(int(waitTask(service.getSeriesEpisodes(99)).size()), 0);

        // The extension asked for is ignored: the address is the entry's own, so mp4 still gives
        // the .mkv.
        QCOMPARE(service.getVodUrl(1, QStringLiteral("mp4")), QStringLiteral("http://host/movie/u/p/7.mkv"));
        QCOMPARE(service.getSeriesUrl(QStringLiteral("4"), {}), QStringLiteral("http://host/a/4.avi"));
        QCOMPARE(service.getVodUrl(99, {}), QString());
        // A playlist of this machine may name its files.
        QCOMPARE(service.getLiveUrl(5), QStringLiteral("file:///etc/passwd"));
        QCOMPARE(service.getVodUrl(6, {}), QStringLiteral("/home/someone/video.mp4"));
    }

    void networkPlaylistCannotOpenLocalFiles()
    {
        TestHome home;
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get.php"), {FakeXtreamServer::body(kSmall, "audio/x-mpegurl")});
        XtreamService service(playlistOf(provider));
        const auto live = waitTask(service.getLiveStreams());
        QCOMPARE(live.size(), 2); // still listed: ids are indexes and must not shift
        QCOMPARE(service.getLiveUrl(0), QStringLiteral("http://host/stream/1.ts"));
        // Same playlist as in the local test, where 5 and 6 gave their paths; from the network
        // both come out empty, while the http entry keeps its address.
        QCOMPARE(service.getLiveUrl(5), QString());
        QCOMPARE(service.getVodUrl(6, {}), QString());
    }

    void refusedPlaylists_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // A header further down does not count, as the HTML row shows, but white space before it
        // does no harm: the last row gets past the header check and fails because its #EXTINF has
        // no address after it.
        QTest::newRow("no header") << QByteArray("#EXTINF:-1,A\nhttp://h/a\n") << "Not a valid M3U playlist";
        QTest::newRow("html page") << QByteArray("<html>#EXTM3U</html>") << "Not a valid M3U playlist";
        QTest::newRow("no entries") << QByteArray("  \n#EXTM3U\n#EXTINF:-1,no url\n")
                                    << "Playlist contains no channels";
    }

    void refusedPlaylists()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        TestHome home;
        const QString path = home.file(QStringLiteral("bad.m3u"));
        writeFile(path, text);
        XtreamService local(playlistAt(path));
        QCOMPARE(taskError(local.getLiveStreams()), error);

        if (text.startsWith('<'))
            return; // over HTTP a page is the ladder's business, and the next attempt gets the list
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get.php"), {FakeXtreamServer::body(text, "text/plain")});
        XtreamService remote(playlistOf(provider));
        // The account call has to load the playlist too, so over HTTP it meets the same error as
        // the list call did on the file.
        QCOMPARE(taskError(remote.getAccountInfo()), error);
    }

    void missingFileFailsThenLoadsOnceThere()
    {
        TestHome home;
        const QString path = home.file(QStringLiteral("later.m3u"));
        XtreamService service(playlistAt(path));
        const QString error = taskError(service.getAccountInfo());
        QVERIFY(!error.isEmpty());
        // Looking up a URL does not load anything: with no playlist read yet the answer is empty.
        QCOMPARE(service.getLiveUrl(0), QString());
        writeFile(path, kSmall);
        // The failed load is not remembered, so the same service succeeds as soon as the file is
        // there.
        QVERIFY(waitTask(service.getAccountInfo()).isActive());
        QCOMPARE(service.getLiveUrl(0), QStringLiteral("http://host/stream/1.ts"));

        writeFile(path, "not a playlist");
        QCOMPARE(taskError(service.getLiveStreams(std::nullopt, true)), QStringLiteral("Not a valid M3U playlist"));
        QCOMPARE(service.getLiveUrl(0), QStringLiteral("http://host/stream/1.ts")); // the last good one stays
        // The file now holds text that would be refused, so the two channels below can come only
        // from the playlist in memory.
        service.clearCache();
        QCOMPARE(waitTask(service.getLiveStreams()).size(), 2); // the playlist survives clearCache
    }

    // Only a regular file is read, and only up to the cap: a device never ends, a FIFO would hold
    // a pool thread until someone writes to it.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("character device") << "device"
                                          << "is not a regular file";
        QTest::newRow("FIFO") << "fifo"
                              << "is not a regular file";
        QTest::newRow("directory") << "directory"
                                   << "is not a regular file";
        QTest::newRow("over 512 MiB") << "large"
                                      << "is larger than 512 MiB";
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        TestHome home;
        QString path = home.file(kind);
        if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("fifo")) {
            // Nobody opens the other end, so a plain open for reading would block here for good.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            writeFile(path, kSmall);
            QFile big(path);
            // The size is 536870913 bytes, one over the cap. The start is a valid playlist, so the
            // refusal can come from the size alone.
            QVERIFY(big.resize(qint64(512) * 1024 * 1024 + 1)); // sparse: no disk space taken
        }
        XtreamService service(playlistAt(path));
        const QString text = taskError(service.getLiveStreams());
        QVERIFY2(text.startsWith(path + QLatin1Char(' ') + error), qPrintable(text));
        QCOMPARE(service.getLiveUrl(0), QString());
    }

    void ladderTextsReachTheCaller()
    {
        TestHome home;
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get.php"), {FakeXtreamServer::status(404, "no such list")});
        XtreamService service(playlistOf(provider));
        // One 404 is scripted and a further attempt would get the list, so this error also shows
        // that a 404 is not tried again.
        QCOMPARE(taskError(service.getLiveCategories()), QStringLiteral("HTTP 404 from provider: no such list"));
    }

    void languageFilterOnEveryReturn()
    {
        TestHome home;
        const QString path = home.file(QStringLiteral("lang.m3u"));
        writeFile(path,
                  QStringLiteral("#EXTM3U\n#EXTINF:-1,|AR| قناة\nhttp://h/1.ts\n#EXTINF:-1,|EN| News\nhttp://h/2.ts\n")
                      .toUtf8());
        XtreamService service(playlistAt(path));
        QCOMPARE(waitTask(service.getLiveStreams()).size(), 2);
        // The filter is changed while the service lives, and no refresh is asked for: the kept
        // list of two has to be filtered again as it is returned.
        ContentLangFilter::setMode(QStringLiteral("en"));
        QCOMPARE(waitTask(service.getLiveStreams()).size(), 1);
        ContentLangFilter::setMode(QString());
        QCOMPARE(waitTask(service.getLiveStreams()).size(), 2); // the memory copy is kept whole
    }
};

// No GUI application is needed, just the event loop that the network and the awaited tasks run on.
QTEST_GUILESS_MAIN(TestXtreamM3u)
#include "tst_xtream_m3u.moc"
