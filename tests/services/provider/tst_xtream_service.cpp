/*
 * Drives XtreamService, mostly against FakeXtreamServer over HTTP on this machine, and checks
 * lists, URLs, error texts and the requests that arrived. A test scripts answers for an action;
 * they are used up in order, and afterwards the server answers from its generated catalogue, so a
 * scripted failure followed by a good list shows a retry. Calls go through the request ladder, up
 * to five attempts, then the JSON reader, the memory and disk copies and the language filter; some
 * tests call the ladder directly. Retry waits run on the shared test clock, which init scales and
 * pumped() drives by hand.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "services/provider/cache_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/provider/xtream_service.h"

#include "fake_xtream_server.h"
#include "test_home.h"
#include "wait_task.h"

#include <QCoroFuture>
#include <QtTest>

using Json = nlohmann::ordered_json;
using Fault = FakeXtreamServer::Fault;
using namespace std::chrono_literals;

namespace {

// Shown when no attempt left an HTTP status to report. One status is enough to replace it: a 503
// followed by four time-outs is reported as the 503.
const QString kUnreachable = QStringLiteral("Network unreachable — could not contact provider.");

// The text for the statuses taken as a block by the provider, 403 and 456 in these tests; other
// error statuses here are reported by their number and body.
QString blocked(int status)
{
    return QStringLiteral("Provider blocked the request (HTTP %1). Your IP may be rate-limited by the IPTV provider. "
                          "Wait 15–60 min and retry.")
        .arg(status);
}

// Runs the call with the clock frozen, moving it on in 50 ms steps while no request is open, and
// answers the clock time it took: the ladder's waits, plus at most a step or two per request.
template <class T>
qint64 pumped(QCoro::Task<T>&& task, TaskOutcome<T>& out, const LoopbackServer& server)
{
    // The clock is set to manual before the task starts, so a wait begun in its first step already
    // counts on it. It stays manual afterwards; cleanup resets it.
    Clock::setManual(QDateTime::currentDateTime());
    const qint64 start = Clock::nowMs();
    const StartedTask<T> r = startTask(std::move(task));
    while (!r->done) {
        QTest::qWait(2);
        // done is read again because the task may have ended during the wait. With a connection
        // open the clock is held, so the time a request takes, a time-out included, adds nothing
        // to the result.
        if (!r->done && server.openConnections() == 0)
            Clock::advance(50ms);
    }
    out = *r;
    return Clock::nowMs() - start;
}

// Five equal faults fill the whole ladder; with fewer, the attempt after them gets the catalogue's
// answer.
QList<Fault> times(int n, const Fault& f) { return QList<Fault>(n, f); }

QByteArray readData(const QString& name)
{
    QFile f(testDataDir() + QStringLiteral("/xtream/") + name);
    // A missing file ends the program, since a function that returns a value cannot use QVERIFY
    // and an empty answer would make the tests fail for a misleading reason.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return f.readAll();
}

} // namespace

class TestXtreamService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setScale(20); }
    void cleanup()
    {
        Clock::reset();
        ContentLangFilter::setMode(QString());
    }

    void ladder_data()
    {
        QTest::addColumn<QList<Fault>>("faults");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error"); // empty: the call succeeds
        QTest::addColumn<int>("requests");
        // The ladder's own waits on the test clock; the requests themselves add real time (slow
        // under the sanitizers), so only the lower bound is a fact about the ladder. The request
        // count shows that no attempt was added or skipped.
        QTest::addColumn<int>("minWaitMs");

        const auto html = FakeXtreamServer::html();
        // The blanks and the newline are there to be trimmed: the expected text ends in "Service
        // busy".
        const auto busy = FakeXtreamServer::status(503, "  Service busy\n");
        const auto hang = FakeXtreamServer::hang();
        // The bound of 6000 ms fits four waits that double from 400: 400 + 800 + 1600 + 3200. Two
        // pages of HTML then take 400 + 800 = 1200 and a single cut answer 400, as in the rows
        // below.
        QTest::newRow("html five times") << times(5, html) << 30000
                                         << "HTTP 200 from provider: <html><body>Access denied</body></html>" << 5
                                         << 6000;
        QTest::newRow("404 once, no other agent") << QList<Fault>{FakeXtreamServer::status(404, "Not Found")} << 30000
                                                  << "HTTP 404 from provider: Not Found" << 1 << 0;
        // A refusing status waits longer: 600 + 1200 + 2400 + 4800 = 9000, and a single 429 takes
        // 600.
        QTest::newRow("503 five times") << times(5, busy) << 30000 << "HTTP 503 from provider: Service busy" << 5
                                        << 9000;
        QTest::newRow("456 five times") << times(5, FakeXtreamServer::status(456)) << 30000 << blocked(456) << 5
                                        << 9000;
        // A bound of 0 leaves the waits unchecked where two kinds of failure mix. This row and the
        // next show that an HTTP status decides the text whether the time-outs come before or
        // after it.
        QTest::newRow("time-out then 403 four times")
            << (QList<Fault>{hang} + times(4, FakeXtreamServer::status(403, "Forbidden"))) << 400 << blocked(403) << 5
            << 0;
        QTest::newRow("503 then four time-outs")
            << (QList<Fault>{busy} + times(4, hang)) << 400 << "HTTP 503 from provider: Service busy" << 5 << 0;
        QTest::newRow("time-outs everywhere") << times(5, hang) << 300 << kUnreachable << 5 << 6000;
        // A body of 300 bytes is too long to quote, so the text stops after the status. The 500
        // also ends the ladder at the first attempt, unlike 502 and 503.
        QTest::newRow("long body left out") << QList<Fault>{FakeXtreamServer::status(500, QByteArray(300, 'x'))}
                                            << 30000 << "HTTP 500 from provider" << 1 << 0;
        // An empty body leaves no colon behind, and a refused login is not tried again under
        // another agent.
        QTest::newRow("401 stops at once")
            << QList<Fault>{FakeXtreamServer::status(401, "")} << 30000 << "HTTP 401 from provider" << 1 << 0;
        QTest::newRow("html twice, then the list") << times(2, html) << 30000 << QString() << 3 << 1200;
        QTest::newRow("429 then the list")
            << QList<Fault>{FakeXtreamServer::status(429)} << 30000 << QString() << 2 << 600;
        QTest::newRow("byte-order mark") << QList<Fault>{FakeXtreamServer::bom()} << 30000 << QString() << 1 << 0;
        QTest::newRow("truncated, then whole")
            << QList<Fault>{FakeXtreamServer::truncated()} << 30000 << QString() << 2 << 400;
        // C3 opens a two-byte sequence and 28 cannot be its second byte, so the body is not UTF-8.
        // It is treated as a damaged answer and asked for again.
        QTest::newRow("undecodable UTF-8, then whole")
            << QList<Fault>{FakeXtreamServer::body("[\"\xC3\x28\"]", "application/json")} << 30000 << QString() << 2
            << 400;
        // Late but within the limit: 100 ms of 5000, so a single request has to be enough.
        QTest::newRow("stall within the time-out")
            << QList<Fault>{FakeXtreamServer::stall(100)} << 5000 << QString() << 1 << 0;
    }

    void ladder()
    {
        QFETCH(QList<Fault>, faults);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        QFETCH(int, requests);
        QFETCH(int, minWaitMs);
        TestHome home;
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get_live_categories"), faults);
        XtreamService service(provider.config(), std::chrono::milliseconds(timeoutMs));

        TaskOutcome<QList<Category>> got;
        const qint64 waited = pumped(service.getLiveCategories(), got, provider.http());
        QCOMPARE(got.error, error);
        QCOMPARE(provider.count(QStringLiteral("get_live_categories")), requests);
        QVERIFY2(waited >= minWaitMs, qPrintable(QString::number(waited)));
        // The error has been compared with the empty text above, so here the outcome holds a
        // value. Its size shows that the whole list arrived in the end.
        if (error.isEmpty())
            QCOMPARE(got.value->size(), provider.catalogue().liveCategoryCount());
    }

    // The shown texts stay the few the login keys on; the log says what happened at each attempt.
    void eachFailureIsLogged_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("time-out") << FakeXtreamServer::hang() << 300 << kUnreachable
                                  << "[provider] attempt 1 of 5: timed out";
        QTest::newRow("trickle past the time-out")
            << FakeXtreamServer::trickle(1, 100) << 500 << kUnreachable << "[provider] attempt 1 of 5: timed out";
        // The server's reply is dropped and a redirect out of HTTP put in its place. It is refused
        // rather than followed, and the caller sees the same text as for a dead server.
        QTest::newRow("redirect to a file")
            << Fault([](LoopbackServer::Reply) { return LoopbackServer::Reply::redirect("file:///etc/passwd"); })
            << 30000 << kUnreachable << "[provider] attempt 1 of 5: redirect refused";
        QTest::newRow("connection cut") << FakeXtreamServer::truncated() << 30000 << kUnreachable
                                        << "[provider] attempt 1 of 5: connection failed: ";
        // The status is known though the body cannot be decoded, so the text gives the 200 without
        // quoting anything.
        QTest::newRow("not UTF-8") << FakeXtreamServer::body("[\"\xC3\x28\"]", "application/json") << 30000
                                   << "HTTP 200 from provider"
                                   << "[provider] attempt 1 of 5: HTTP 200, body not valid UTF-8";
        QTest::newRow("an HTML page") << FakeXtreamServer::html() << 30000
                                      << "HTTP 200 from provider: <html><body>Access denied</body></html>"
                                      << "[provider] attempt 1 of 5: HTTP 200 with an HTML page";
        QTest::newRow("503") << FakeXtreamServer::status(503) << 30000 << "HTTP 503 from provider"
                             << "[provider] attempt 5 of 5: HTTP 503";
    }
    void eachFailureIsLogged()
    {
        QFETCH(Fault, fault);
        QFETCH(int, timeoutMs);
        QFETCH(QString, line);
        TestHome home;
        // Lines left by an earlier row could satisfy contains(), so the log starts empty.
        AppLog::clear();
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get_live_categories"), times(5, fault));
        XtreamService service(provider.config(), std::chrono::milliseconds(timeoutMs));
        TaskOutcome<QList<Category>> got;
        pumped(service.getLiveCategories(), got, provider.http());
        // QTEST compares with the named column directly, which is why error is not fetched above.
        QTEST(got.error, "error");
        QVERIFY2(AppLog::dump().contains(line), qPrintable(AppLog::dump()));
    }

    // A provider's name of 200 KiB is cut to 64 KiB as stored as the list is read; the other
    // fields and records are read as usual.
    void longNamesAreCut()
    {
        TestHome home;
        FakeXtreamServer provider;
        const QByteArray name(200 * 1024, 'n');
        // The long name stands in the middle of its record, so the reader has to cut it and still
        // find category_id and the second record behind it.
        provider.script(QStringLiteral("get_live_streams"),
                        {FakeXtreamServer::body(R"([{"stream_id":1,"name":")" + name +
                                                R"(","category_id":"7"},{"stream_id":2,"name":"Two"}])")});
        XtreamService service(provider.config(), 60s);
        const QList<LiveStream> got = waitTask(service.getLiveStreams());
        QCOMPARE(got.size(), 2);
        // 64 KiB as stored is 65536 bytes at two bytes per UTF-16 unit, hence 32768 characters of
        // the 204800 sent.
        QCOMPARE(got[0].name.size(), 32768);
        QCOMPARE(got[0].categoryId, QStringLiteral("7"));
        QCOMPARE(got[1].name, QStringLiteral("Two"));
    }

    // A small body that unpacks past the cap is cut, and the log says it was packed.
    void packedAnswerPastTheCap()
    {
        TestHome home;
        AppLog::clear();
        FakeXtreamServer provider;
        const QString action = QStringLiteral("get_live_streams");
        // 8 << 20 is 8388608 blanks, which pack into a small body. qCompress puts a four-byte
        // length before the zlib data; mid(4) takes it off, as HTTP's deflate expects the zlib
        // stream alone.
        const QByteArray packed = qCompress(QByteArray(8 << 20, ' '), 9).mid(4); // a zlib stream
        provider.script(action, {[packed](LoopbackServer::Reply) {
                            LoopbackServer::Reply r = LoopbackServer::Reply::json(packed);
                            // With this header the HTTP stack unpacks the body itself, so the cap
                            // has to count the bytes that come out of it.
                            r.header("Content-Encoding", "deflate");
                            return r;
                        }});
        // The ladder is called directly because it takes the cap as an argument: 1 << 20 is
        // 1048576 bytes, the number the log line repeats and the shown text calls 1 MiB.
        const QString url = provider.config().apiUrl() + QStringLiteral("&action=") + action;
        QCOMPARE(taskError(XtreamRequestLadder::getUtf8(url, 60s, qint64(1) << 20)),
                 QStringLiteral("Provider answer too large: more than 1 MiB."));
        QVERIFY2(AppLog::dump().contains(QStringLiteral("answer too large once unpacked: more than 1048576 bytes")),
                 qPrintable(AppLog::dump()));
    }

    void agentsAndHeadersPerAttempt()
    {
        TestHome home;
        FakeXtreamServer provider;
        provider.script(QStringLiteral("get_vod_categories"), times(5, FakeXtreamServer::status(502)));
        XtreamService service(provider.config());
        QCOMPARE(taskError(service.getVodCategories()), QStringLiteral("HTTP 502 from provider"));
        const QList<QByteArray> agents = provider.userAgents(QStringLiteral("get_vod_categories"));
        QCOMPARE(agents.size(), 5);
        QCOMPARE(agents[0], QByteArray("TiviMate/5.0.0 (Linux;Android 13) ExoPlayerLib/2.18.1"));
        QCOMPARE(agents[1], QByteArray("VLC/3.0.20 LibVLC/3.0.20"));
        QCOMPARE(agents[2], QByteArray("IPTVSmartersPlayer"));
        QVERIFY(agents[3].startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
        QCOMPARE(agents[4], QByteArray("Mozilla/5.0")); // the HTTP stack's own default

        for (const auto& r : provider.requests()) {
            QCOMPARE(r.header("accept"), QByteArray("*/*"));
            QCOMPARE(r.header("connection").toLower(), QByteArray("keep-alive"));
            // The names are lowered and sorted because header order and case are the sender's
            // choice. Comparing the full list catches a header too many as well as one missing.
            QStringList names;
            for (const auto& h : r.headers)
                names << QString::fromLatin1(h.first).toLower();
            names.sort();
            // Host is the request line's own; the stack adds Accept-Encoding and Accept-Language
            // whatever we set, and nothing else.
            QCOMPARE(names,
                     QStringList({"accept", "accept-encoding", "accept-language", "connection", "host", "user-agent"}));
        }
    }

    void decodesByCharset_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("decodable");
        QTest::addColumn<QString>("text");
        const QByteArray utf8 = QStringLiteral("Télé عربي").toUtf8();
        // Télé in Latin-1 is four bytes with E9 twice, and an E9 without two continuation bytes
        // after it is not UTF-8; that is what makes these bytes undecodable where UTF-8 is
        // required.
        const QByteArray latin1 = QStringLiteral("Télé").toLatin1();
        QTest::newRow("utf-8 declared") << utf8 << "text/html; charset=UTF-8" << true << QStringLiteral("Télé عربي");
        QTest::newRow("json without charset") << utf8 << "application/json" << true << QStringLiteral("Télé عربي");
        // JSON is held to UTF-8: there is no second try as Latin-1, so the same bytes fail here
        // that pass as text/html without a charset.
        QTest::newRow("json, not UTF-8") << latin1 << "application/json" << false << QString();
        QTest::newRow("utf-8 declared, not UTF-8") << latin1 << "text/plain; charset=utf-8" << false << QString();
        QTest::newRow("latin-1 declared")
            << latin1 << "text/plain; charset=ISO-8859-1" << true << QStringLiteral("Télé");
        // A declared charset is taken at its word when it is known, so a byte above 7F fails
        // us-ascii. An unknown name, as in the last row, is read as Latin-1 instead.
        QTest::newRow("ascii declared, high byte") << latin1 << "text/plain; charset=us-ascii" << false << QString();
        QTest::newRow("no charset, valid UTF-8") << utf8 << "text/plain" << true << QStringLiteral("Télé عربي");
        QTest::newRow("no charset, Latin-1") << latin1 << "text/html" << true << QStringLiteral("Télé");
        QTest::newRow("no type at all") << utf8 << "" << true << QStringLiteral("Télé عربي");
        QTest::newRow("unknown charset as Latin-1")
            << latin1 << "text/plain; charset=x-klingon" << true << QStringLiteral("Télé");
    }

    void decodesByCharset()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contentType);
        QFETCH(bool, decodable);
        QFETCH(QString, text);
        const auto got = XtreamRequestLadder::decode(bytes, contentType);
        QCOMPARE(got.has_value(), decodable);
        if (got)
            QCOMPARE(*got, text);
    }

    void frenchAndArabicNamesUnderEveryCharset()
    {
        TestHome home;
        FakeXtreamServer provider;
        const QByteArray list = QStringLiteral(R"([{"category_id":"1","category_name":"FR | Cinéma"},)"
                                               R"({"category_id":"2","category_name":"AR | أفلام"}])")
                                    .toUtf8();
        provider.script(
            QStringLiteral("get_series_categories"),
            {FakeXtreamServer::body(list, "text/html"), FakeXtreamServer::body(list, "text/plain; charset=utf-8")});
        XtreamService service(provider.config());
        for (int round = 0; round < 2; ++round) {
            // The true forces a request in the second round; otherwise the first round's list
            // would come back and the second answer would not be read.
            const auto cats = waitTask(service.getSeriesCategories(true));
            QCOMPARE(cats.size(), 2);
            QCOMPARE(cats[0].rawName, QStringLiteral("FR | Cinéma"));
            QCOMPARE(cats[1].rawName, QStringLiteral("AR | أفلام"));
        }
    }

    void everyOperationOverTheGeneratedCatalogue()
    {
        TestHome home;
        FakeXtreamServer provider;
        const DemoCatalogue& cat = provider.catalogue();
        auto service = makeService<XtreamService>(provider.config(), 60s);

        QCOMPARE(waitTask(service->getLiveCategories()).size(), cat.liveCategoryCount());
        QCOMPARE(waitTask(service->getVodCategories()).size(), cat.vodCategoryCount());
        QCOMPARE(waitTask(service->getSeriesCategories()).size(), cat.seriesCategoryCount());

        const auto live = waitTask(service->getLiveStreams());
        QCOMPARE(live.size(), cat.size().live);
        QCOMPARE(live[0].rawName, cat.liveName(0));
        QCOMPARE(live[0].streamId, DemoCatalogue::liveId(0));
        const auto movies = waitTask(service->getVodStreams());
        QCOMPARE(movies.size(), cat.size().movies);
        QCOMPARE(movies[1].name, cat.movieName(1));
        QCOMPARE(movies[1].containerExtension, DemoCatalogue::movieExtension(1));
        const auto shows = waitTask(service->getSeries());
        QCOMPARE(shows.size(), cat.size().series);
        QCOMPARE(shows[2].name, cat.seriesName(2));

        // Category 2 must hold some channels but not all, or the check could not tell a filtered
        // list from the full one.
        const auto inCategory = waitTask(service->getLiveStreams(QStringLiteral("2")));
        QVERIFY(!inCategory.isEmpty() && inCategory.size() < live.size());
        for (const auto& s : inCategory)
            QCOMPARE(s.categoryId, QStringLiteral("2"));

        const int show = 4;
        const auto seasons = waitTask(service->getSeriesEpisodes(DemoCatalogue::seriesId(show)));
        QCOMPARE(int(seasons.size()), DemoCatalogue::seasonsOf(show));
        QCOMPARE(seasons[0].first, QStringLiteral("Season 1"));
        QCOMPARE(seasons[0].second.size(), DemoCatalogue::episodesPerSeason(show));
        // The list counts from 0 and the catalogue's seasons and episodes from 1, so index 1 in
        // the first season is episode (1, 2).
        QCOMPARE(seasons[0].second[1].title, cat.episodeTitle(show, 1, 2));
        QCOMPARE(seasons[0].second[1].id, QString::number(DemoCatalogue::episodeId(show, 1, 2)));

        const auto epg = waitTask(service->getShortEpg(DemoCatalogue::liveId(0), 2));
        QCOMPARE(epg.size(), 2);
        // Titles travel as Base64, whose padding is =; finding one would mean the title was passed
        // on undecoded.
        QVERIFY(!epg[0].title.isEmpty() && !epg[0].title.contains(QLatin1Char('=')));
        QVERIFY(epg[0].end <= epg[1].start || epg[0].start < epg[1].start);

        const UserInfo account = waitTask(service->getAccountInfo());
        QVERIFY(account.isActive());

        // The three URL calls return at once with what the config builds; no task is awaited and
        // the extension is the caller's.
        QCOMPARE(service->getVodUrl(42, QStringLiteral("mkv")),
                 provider.config().vodStreamUrl(42, QStringLiteral("mkv")));
        QCOMPARE(service->getLiveUrl(7), provider.config().liveStreamUrl(7));
        QCOMPARE(service->getSeriesUrl(QStringLiteral("9"), QStringLiteral("mp4")),
                 provider.config().seriesStreamUrl(QStringLiteral("9"), QStringLiteral("mp4")));
    }

    void realAnswers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("op");
        // op picks the branch in realAnswers. A count of -1 means the number is taken from the
        // file itself, and the 0 of the account rows is not looked at, while 0 for the empty vod
        // list is a real expectation.
        QTest::addColumn<int>("count");
        const QString p = QStringLiteral("tellytv-go.xtream-codes_");
        QTest::newRow("hellraiser live cats") << p + "hellraiser_get_live_categories.json"
                                              << "liveCats" << -1;
        QTest::newRow("iris live cats") << p + "iris_get_live_categories.json"
                                        << "liveCats" << -1;
        QTest::newRow("tnt live cats") << p + "tnt_get_live_categories.json"
                                       << "liveCats" << -1;
        // Film and series categories go through the live category call too: the files have the
        // same two fields, and what is tested is reading them.
        QTest::newRow("hellraiser vod cats") << p + "hellraiser_get_vod_categories.json"
                                             << "liveCats" << -1;
        QTest::newRow("tnt vod cats") << p + "tnt_get_vod_categories.json"
                                      << "liveCats" << -1;
        QTest::newRow("hellraiser series cats") << p + "hellraiser_get_series_categories.json"
                                                << "liveCats" << -1;
        QTest::newRow("hellraiser live") << p + "hellraiser_get_live_streams.json"
                                         << "live" << 4950;
        QTest::newRow("iris live") << p + "iris_get_live_streams.json"
                                   << "live" << 8623;
        QTest::newRow("iris vod") << p + "iris_get_vod_streams.json"
                                  << "vod" << 360;
        QTest::newRow("tnt vod") << p + "tnt_get_vod_streams.json"
                                 << "vod" << 1669;
        QTest::newRow("eternal vod, empty") << p + "eternal_get_vod_streams.json"
                                            << "vod" << 0;
        QTest::newRow("hellraiser series") << p + "hellraiser_get_series.json"
                                           << "series" << 52;
        QTest::newRow("tnt series") << p + "tnt_get_series.json"
                                    << "series" << 106;
        QTest::newRow("eternal auth") << p + "eternal_auth.json"
                                      << "account" << 0;
        QTest::newRow("hellraiser auth") << p + "hellraiser_auth.json"
                                         << "account" << 0;
        QTest::newRow("iris auth") << p + "iris_auth.json"
                                   << "account" << 0;
        QTest::newRow("panel login") << "panelr-for-iptvboss_login.json"
                                     << "account" << 0;
        QTest::newRow("short epg") << "panelr-for-iptvboss_get_short_epg.json"
                                   << "epg" << -1;
        QTest::newRow("series info") << "couchplay_series_info_anonymised.json"
                                     << "episodes" << -1;
    }

    void realAnswers()
    {
        QFETCH(QString, file);
        QFETCH(QString, op);
        QFETCH(int, count);
        TestHome home;
        FakeXtreamServer provider;
        const QByteArray bytes = readData(file);
        // The file is parsed a second time, apart from the service, to give the expected values.
        // ordered_json keeps the keys in the file's order, which the season loop at the end relies
        // on.
        const Json raw = Json::parse(bytes.toStdString());
        provider.script(QStringLiteral("*"), {FakeXtreamServer::body(bytes)});
        XtreamService service(provider.config());
        if (op == QLatin1String("liveCats")) {
            const auto cats = waitTask(service.getLiveCategories());
            QCOMPARE(cats.size(), qsizetype(raw.size()));
            QCOMPARE(cats[0].id, QString::fromStdString(raw[0]["category_id"].get<std::string>()));
            QCOMPARE(cats[0].rawName, QString::fromStdString(raw[0]["category_name"].get<std::string>()));
        } else if (op == QLatin1String("live")) {
            const auto list = waitTask(service.getLiveStreams());
            QCOMPARE(list.size(), count);
            QCOMPARE(list.last().rawName, QString::fromStdString(raw.back()["name"].get<std::string>()));
            const auto archived =
                std::find_if(list.begin(), list.end(), [](const auto& s) { return s.tvArchiveDuration > 0; });
            QVERIFY(archived != list.end()); // the days sent as text ("3") are read
        } else if (op == QLatin1String("vod")) {
            QCOMPARE(waitTask(service.getVodStreams()).size(), count);
        } else if (op == QLatin1String("series")) {
            const auto list = waitTask(service.getSeries());
            QCOMPARE(list.size(), count);
            QCOMPARE(list[0].seriesId, raw[0]["series_id"].get<qint64>());
        } else if (op == QLatin1String("account")) {
            const UserInfo u = waitTask(service.getAccountInfo());
            QCOMPARE(u.status, QString::fromStdString(raw["user_info"]["status"].get<std::string>()));
        } else if (op == QLatin1String("epg")) {
            const auto epg = waitTask(service.getShortEpg(1, 4));
            QCOMPARE(epg.size(), qsizetype(raw["epg_listings"].size()));
            QCOMPARE(epg[0].title, QStringLiteral("EDM Music Mix"));
        } else if (op == QLatin1String("episodes")) {
            const auto seasons = waitTask(service.getSeriesEpisodes(1));
            QCOMPARE(qsizetype(seasons.size()), qsizetype(raw["episodes"].size()));
            qsizetype i = 0;
            // i walks the service's seasons beside the file's keys; a season dropped or sorted
            // differently would put the two out of step.
            for (const auto& [key, list] : raw["episodes"].items()) {
                QCOMPARE(seasons[i].first, QStringLiteral("Season ") + QString::fromStdString(key));
                QCOMPARE(seasons[i].second.size(), qsizetype(list.size()));
                ++i;
            }
        }
    }

    void malformedItemsSkippedAndCounted()
    {
        TestHome home;
        FakeXtreamServer provider;
        // Of four items two survive: 7 is not an object and "x" is not a number. One bad channel
        // costs itself and not the list.
        provider.script(QStringLiteral("get_live_streams"),
                        {FakeXtreamServer::body(R"([{"stream_id":1,"name":"A"},7,{"stream_id":"x","name":"B"},)"
                                                R"({"stream_id":3,"name":"C"}])")});
        XtreamService service(provider.config());
        const auto list = waitTask(service.getLiveStreams());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].rawName, QStringLiteral("C"));

        provider.script(QStringLiteral("get_live_categories"),
                        {FakeXtreamServer::body(R"([{"category_id":"1","category_name":"A"},7])")});
        QVERIFY(!taskError(service.getLiveCategories()).isEmpty()); // one bad category fails the call

        provider.script(QStringLiteral("get_vod_streams"), {FakeXtreamServer::body(R"({"error":"none"})")});
        QCOMPARE(waitTask(service.getVodStreams()).size(), 0); // not a list: empty
        provider.script(QStringLiteral("get_series"), {FakeXtreamServer::body("[{\"series_id\":1,")});
        QVERIFY(taskError(service.getSeries()).startsWith(QStringLiteral("Provider sent invalid JSON")));
        // The account call sends no action, so its answers are scripted under the empty name.
        provider.script(QStringLiteral(""), {FakeXtreamServer::body("[1,2]")});
        QVERIFY(!taskError(service.getAccountInfo()).isEmpty());

        // Every copy of a parsed answer recurses once a level: answers nested too deep are refused.
        const QByteArray deep = QByteArray(1100, '[') + QByteArray(1100, ']');
        // The brackets all match, yet 1101 levels are past what the reader accepts, and the
        // refusal is worded like broken JSON.
        provider.script(QStringLiteral("get_series"), {FakeXtreamServer::body("[" + deep + "]")});
        QVERIFY(taskError(service.getSeries()).startsWith(QStringLiteral("Provider sent invalid JSON")));
        provider.script(QStringLiteral(""), {FakeXtreamServer::body("{\"user_info\":{\"x\":" + deep + "}}")});
        QVERIFY(taskError(service.getAccountInfo()).startsWith(QStringLiteral("Provider sent invalid JSON")));
    }

    void eachCallKeepsItsOwnStatus()
    {
        TestHome home;
        FakeXtreamServer provider;
        // The 404 lies behind the stalled answer and would come out if the service retried after a
        // mere delay.
        provider.script(QStringLiteral("get_live_streams"),
                        {FakeXtreamServer::stall(150), FakeXtreamServer::status(404, "no live")});
        provider.script(QStringLiteral("get_vod_streams"), {FakeXtreamServer::status(500, "vod down")});
        provider.script(QStringLiteral("get_series"), {FakeXtreamServer::stall(100)});
        provider.script(QStringLiteral("get_series_categories"), times(5, FakeXtreamServer::status(456)));
        // The account call retries after the 503 and then stops at the 410; the later status is
        // the one reported.
        provider.script(QStringLiteral(""),
                        {FakeXtreamServer::status(503, "busy"), FakeXtreamServer::status(410, "gone")});
        XtreamService service(provider.config());

        // The five tasks are under way together, as a QCoro task runs from the moment it is made.
        // They are awaited in another order than started, so a status shared between calls would
        // turn up in the wrong text.
        auto live = service.getLiveStreams();
        auto vod = service.getVodStreams();
        auto series = service.getSeries();
        auto cats = service.getSeriesCategories();
        auto account = service.getAccountInfo();
        QCOMPARE(taskError(std::move(vod)), QStringLiteral("HTTP 500 from provider: vod down"));
        QCOMPARE(taskError(std::move(series)), QString());
        QCOMPARE(taskError(std::move(live)), QString()); // the stalled first answer is fine
        QCOMPARE(taskError(std::move(account)), QStringLiteral("HTTP 410 from provider: gone"));
        QCOMPARE(taskError(std::move(cats)), blocked(456));
    }

    void memoryAndDiskCopies()
    {
        TestHome home;
        FakeXtreamServer provider(DemoSize{200, 120, 24});
        const QString action = QStringLiteral("get_live_streams");
        QList<LiveStream> twelve;
        {
            // The block ends this service, and its memory copies with it, while the disk copies
            // stay for the next one.
            XtreamService service(provider.config());
            const auto all = waitTask(service.getLiveStreams());
            twelve = waitTask(service.getLiveStreams(QStringLiteral("12")));
            // The full list and category 12 are two requests and two kept copies; the category is
            // not cut out of the full list already in memory.
            QCOMPARE(provider.count(action), 2);
            QVERIFY(!twelve.isEmpty() && twelve.size() < all.size());
            QCOMPARE(waitTask(service.getLiveStreams()), all);
            QCOMPARE(waitTask(service.getLiveStreams(QStringLiteral("12"))), twelve);
            QCOMPARE(provider.count(action), 2); // both from memory
            const auto cats = waitTask(service.getLiveCategories());
            QVERIFY(!cats.isEmpty());
            QCOMPARE(waitTask(service.getLiveCategories()), cats); // the kept copy, still whole
            QCOMPARE(waitTask(service.getLiveCategories()), cats);

            // Disk keys are the server, the user name demo and the list, joined by underscores:
            // live_all for the whole list, live_12 for one category.
            const QString prefix = provider.config().server + QStringLiteral("_demo_");
            auto onDisk = [&](const QString& key) { return waitTask(CacheService::get(prefix + key)); };
            // The list may be returned before its disk copy is written, so the test polls for it.
            QTRY_VERIFY(onDisk(QStringLiteral("live_all")).has_value());
            QTRY_VERIFY(onDisk(QStringLiteral("live_12")).has_value());
            QCOMPARE(qsizetype(onDisk(QStringLiteral("live_12"))->size()), twelve.size());

            waitTask(service.getLiveStreams(std::nullopt, true)); // refresh asks again
            QCOMPARE(provider.count(action), 3);
        }
        XtreamService next(provider.config());
        QCOMPARE(waitTask(next.getLiveStreams(QStringLiteral("12"))), twelve);
        QCOMPARE(provider.count(action), 3); // the next start reads the disk copy

        next.clearCache();
        // Clearing the disk may also end some time after the call returns. Without this wait the
        // request below could still find the old copy.
        QTRY_VERIFY(
            !waitTask(CacheService::get(provider.config().server + QStringLiteral("_demo_live_12"))).has_value());
        waitTask(next.getLiveStreams(QStringLiteral("12")));
        QCOMPARE(provider.count(action), 4);
    }

    void emptyListsAreNotKeptOnDisk()
    {
        TestHome home;
        FakeXtreamServer provider;
        // One empty answer, then the catalogue: had the first service kept it on disk, the second
        // would return 0 movies and the count would stay at 1.
        provider.script(QStringLiteral("get_vod_streams"), {FakeXtreamServer::body("[]")});
        XtreamService a(provider.config());
        QCOMPARE(waitTask(a.getVodStreams()).size(), 0);
        XtreamService b(provider.config());
        QCOMPARE(waitTask(b.getVodStreams()).size(), provider.catalogue().size().movies);
        QCOMPARE(provider.count(QStringLiteral("get_vod_streams")), 2);
    }

    void languageFilterOnMemoryAndFreshLists()
    {
        TestHome home;
        FakeXtreamServer provider;
        XtreamService service(provider.config());
        const auto everything = waitTask(service.getLiveStreams());
        ContentLangFilter::setMode(QStringLiteral("en"));
        // The same call twice, once out of memory and once after a new request; both must be
        // filtered by the mode set just now.
        const auto fromMemory = waitTask(service.getLiveStreams());
        const auto fresh = waitTask(service.getLiveStreams(std::nullopt, true));
        QCOMPARE(fromMemory, fresh);
        QVERIFY(!fresh.isEmpty() && fresh.size() < everything.size());
        for (const auto& s : fresh)
            QVERIFY(ContentLangFilter::keep(s.rawName));
        ContentLangFilter::setMode(QString());
        QCOMPARE(waitTask(service.getLiveStreams()), everything); // read at every call
    }

    void seriesEpisodesInTheProvidersOrder()
    {
        TestHome home;
        FakeXtreamServer provider;
        XtreamService service(provider.config());
        const QString action = QStringLiteral("get_series_info");
        // Each body is scripted for one request. All calls below ask for series 5, so they also
        // show that episode lists are fetched anew and not kept.
        auto serve = [&](const QByteArray& body) { provider.script(action, {FakeXtreamServer::body(body)}); };

        // Season 2 comes first because the provider sent it first. Season 3 has no usable episode
        // and season 4 is not a list; both vanish instead of failing the call.
        serve(R"({"episodes":{"2":[{"id":"21","episode_num":1,"title":"B1"}],"1":[{"id":"11","episode_num":1},)"
              R"({"id":"12","episode_num":2}],"3":[1,"x"],"4":"none"}})");
        auto seasons = waitTask(service.getSeriesEpisodes(5));
        QCOMPARE(int(seasons.size()), 2);
        QCOMPARE(seasons[0].first, QStringLiteral("Season 2"));
        QCOMPARE(seasons[1].first, QStringLiteral("Season 1"));
        QCOMPARE(seasons[1].second.size(), 2);
        QCOMPARE(seasons[1].second[1].id, QStringLiteral("12"));

        // Episodes without season keys become Season 1, and the bare 7 among them is skipped.
        serve(R"({"episodes":[{"id":"1","episode_num":1},7,{"id":"2","episode_num":2}]})");
        seasons = waitTask(service.getSeriesEpisodes(5));
        QCOMPARE(int(seasons.size()), 1);
        QCOMPARE(seasons[0].first, QStringLiteral("Season 1"));
        QCOMPARE(seasons[0].second.size(), 2);

        serve(R"({"info":{}})");
        QCOMPARE(int(waitTask(service.getSeriesEpisodes(5)).size()), 0);
        // Panels' other forms: the number as its digits, no info as "".
        serve(R"({"episodes":{"1":[{"id":7,"episode_num":"3","info":""},{"id":"8","episode_num":4,"info":[]}]}})");
        seasons = waitTask(service.getSeriesEpisodes(5));
        QCOMPARE(int(seasons.size()), 1);
        QCOMPARE(seasons[0].second.size(), 2);
        QCOMPARE(seasons[0].second[0].episodeNum, 3);
        QCOMPARE(seasons[0].second[0].id, QStringLiteral("7"));
        // Digits sent as text were accepted above as 3; a word is not a number and, unlike the
        // stray 7, it fails the whole call.
        serve(R"({"episodes":{"1":[{"id":"1","episode_num":"one"}]}})");
        QVERIFY(!taskError(service.getSeriesEpisodes(5)).isEmpty()); // a wrong type fails the call
        serve("[]");
        QVERIFY(!taskError(service.getSeriesEpisodes(5)).isEmpty());
    }

    void shortEpgNeverFails()
    {
        TestHome home;
        FakeXtreamServer provider;
        XtreamService service(provider.config(), 300ms);
        const QString action = QStringLiteral("get_short_epg");
        provider.script(action, {FakeXtreamServer::status(404)});
        QCOMPARE(waitTask(service.getShortEpg(1, 2)).size(), 0);
        provider.script(action, {FakeXtreamServer::body("not json")});
        QCOMPARE(waitTask(service.getShortEpg(1, 2)).size(), 0);
        // Neither a listing with a title alone nor a bare number gives an entry, and no error
        // comes out.
        provider.script(action, {FakeXtreamServer::body(R"({"epg_listings":[{"title":"QQ=="},3]})")});
        QCOMPARE(waitTask(service.getShortEpg(1, 2)).size(), 0);
        // Five, to use up the whole ladder: the next call then meets the catalogue and gets its 20
        // entries.
        provider.script(action, times(5, FakeXtreamServer::hang()));
        QCOMPARE(waitTask(service.getShortEpg(1, 2)).size(), 0);
        QCOMPARE(waitTask(service.getShortEpg(1, 20)).size(), 20); // and normal once the provider answers
    }

    void queryValuesArePercentEncoded()
    {
        TestHome home;
        // &, + and = have a meaning in a query: unencoded, the & would end the user name at "al"
        // and a + can be read as a blank.
        FakeXtreamServer provider(DemoSize::small(), QStringLiteral("al&ice"), QStringLiteral("p+w=d"));
        XtreamService service(provider.config());
        QVERIFY(waitTask(service.getAccountInfo()).isActive()); // credentials arrive intact
        // A category id that tries to add a second action. It must arrive as one value, and the
        // request must still carry a single action.
        waitTask(service.getLiveStreams(QStringLiteral("1&action=get_vod_streams")));
        const auto& last = provider.requests().last();
        QCOMPARE(last.query.queryItemValue(QStringLiteral("category_id"), QUrl::FullyDecoded),
                 QStringLiteral("1&action=get_vod_streams"));
        QCOMPARE(last.query.allQueryItemValues(QStringLiteral("action")), QStringList{"get_live_streams"});
    }

    // A server that streams without end (a broken panel, a captive portal) is cut off at the cap
    // of the answer's kind, at the first attempt, with a text that says why: the account's here,
    // and a list's through the ladder with a cap small enough for a test.
    void endlessAnswersAreCut()
    {
        TestHome home;
        FakeXtreamServer provider;
        XtreamService service(provider.config(), 60s);
        provider.script(QString(), {FakeXtreamServer::endless()});
        // 32 MiB is the account answer's own cap, far under the 1 GiB of lists.
        QCOMPARE(taskError(service.getAccountInfo()), QStringLiteral("Provider answer too large: more than 32 MiB."));
        // An answer over the cap is final: asking four more times would download the same amount
        // again.
        QCOMPARE(provider.count(QString()), 1);
        QVERIFY(waitTask(service.getAccountInfo()).isActive()); // the next call asks again

        const QString action = QStringLiteral("get_live_streams");
        const QString url = provider.config().apiUrl() + QStringLiteral("&action=") + action;
        provider.script(action, {FakeXtreamServer::endless()});
        QCOMPARE(taskError(XtreamRequestLadder::getUtf8(url, 60s, qint64(1) << 20)),
                 QStringLiteral("Provider answer too large: more than 1 MiB."));
        QCOMPARE(provider.count(action), 1);
        // The catalogue's whole list fits under the same 1 MiB, so the cap stops the endless
        // answer and not a normal one.
        QVERIFY(!waitTask(XtreamRequestLadder::getUtf8(url, 60s, qint64(1) << 20)).isEmpty());
        QCOMPARE(XtreamRequestLadder::tooLargeText(XtreamRequestLadder::kMaxListBytes),
                 QStringLiteral("Provider answer too large: more than 1 GiB."));
    }

    void redirectLoopFails()
    {
        Clock::setScale(1000);
        TestHome home;
        LoopbackServer server;
        // The target is the same path with a query added, so following it leads back to the
        // redirect.
        server.route(QStringLiteral("/player_api.php"),
                     LoopbackServer::Reply::redirect(server.url("/player_api.php?again=1").toEncoded()));
        XtreamService service(
            XtreamConfig{QStringLiteral("Loop"), server.url("/").toString(), QStringLiteral("u"), QStringLiteral("p")});
        QCOMPARE(taskError(service.getAccountInfo()), kUnreachable);
        // At least one request for each of the five attempts; how many hops are followed within
        // one is left open.
        QVERIFY(server.requests().size() >= 5);
    }

    void fileUrlRefused()
    {
        Clock::setScale(1000);
        TestHome home;
        QFile secret(home.file(QStringLiteral("player_api.php")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The file holds a valid answer for an active account at the place the config's address
        // leads to. If the file were read, the account call would succeed, so its error proves the
        // refusal.
        secret.write(R"({"user_info":{"status":"Active"}})");
        secret.close();
        XtreamService service(XtreamConfig{QStringLiteral("Local"), QUrl::fromLocalFile(home.path()).toString(),
                                           QStringLiteral("u"), QStringLiteral("p")});
        QCOMPARE(taskError(service.getAccountInfo()), kUnreachable);
        QCOMPARE(waitTask(service.getShortEpg(1, 2)).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestXtreamService)
#include "tst_xtream_service.moc"
