// DLNA transport control against the scripted renderer on 127.0.0.1, with the real relay in
// front of a loopback provider: the wire texts, the cast, the resume, seeking, the watchdog and
// the failures, on a sped-up clock.
#include "fake_renderer.h"
#include "loopback_server.h"
#include "media_server.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "platform/network_interfaces.h"
#include "services/cast/cast_activity.h"
#include "services/cast/cast_relay.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna_service.h"
#include "services/cast/dlna_soap.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Drives DlnaService through its public calls and judges it by two records: the actions a
// FakeRenderer received and the lines left in AppLog. A blocking cast goes through the cast()
// helper, while startTask() leaves one running so that a test can interfere with it. The services,
// the clock and the log are process-wide, so init() and cleanup() put them back around each test.
// Waits tied to the watchdog are written as clock milliseconds divided by kScale: at 40, a span of
// 8000 ms passes in 200 ms of real time.
constexpr double kScale = 40;

// A Cast session that only records being stopped.
class StoppingCast : public CastTransport {
public:
    // Keeps a reference, not a copy: the test's counter has to be alive whenever stop() is called.
    explicit StoppingCast(int& stops) : stops_(stops) {}
    // Ignores its arguments and finishes without suspending, so CastService has a session to hold
    // with no device behind it.
    QCoro::Task<CastSession> castUrl(CastDevice, QString, bool, QString, QString, double) override
    {
        co_return CastSession{QStringLiteral("s")};
    }
    QCoro::Task<> stop() override
    {
        ++stops_;
        co_return;
    }

private:
    int& stops_;
};

// Turns a thrown failure into text that QCOMPARE can check. An empty result means nothing was
// thrown; exceptions not derived from std::exception pass through.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase() once and init() and cleanup()
// around each test and each data row. A slot ending in _data fills the table for the slot it is
// named after. The provider lives as long as the object and is shared by the tests, while
// renderers are locals, so their recorded actions start empty in each test.
class TstDlnaControl : public QObject {
    Q_OBJECT

    TestHome home_;
    LoopbackServer provider_;

    QString source(const QString& path) const { return provider_.url(path).toString(); }

    // Blocks until the cast task ends, including any resume seek, and lets its failure out as an
    // exception, which errorOf() relies on. The default position of 0 asks for no resume, so tests
    // that leave it out see no Seek from the cast itself.
    void cast(FakeRenderer& tv, const QString& url, double position = 0, double duration = 0,
              const QString& title = QStringLiteral("Film"))
    {
        waitTask(DlnaService::castUrl(tv.device(), title, url, position, duration));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One wildcard route answers whatever path a test makes up with the same 4096 bytes and
        // type. Between /a.mp4, /a.mkv and /a.m3u8 only the URL differs.
        provider_.route(QStringLiteral("/*"), [](const LoopbackServer::Request&) {
            return LoopbackServer::Reply::text(QByteArray(4096, 'x'), "video/mp4");
        });
    }

    void init()
    {
        network_interfaces::setForTests(QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))});
        DlnaService::resetForTests();
        CastService::setTransport(nullptr);
        Clock::reset();
        // The scale is set after the reset, since cleanup() and stopForgetsFirst() use the same
        // reset to return to normal speed.
        Clock::setScale(kScale);
        // Tests count log lines exactly, so lines from an earlier test or row must not remain.
        AppLog::clear();
    }

    void cleanup()
    {
        // Stopping is awaited before the state is reset, while the clock is still scaled for most
        // tests. The test's own renderer has already been destroyed here, being a local of the
        // slot, so stop() has to finish without an answer from it.
        waitTask(DlnaService::stop());
        DlnaService::resetForTests();
        CastService::setTransport(nullptr);
        Clock::reset();
    }

    // The text is hours, minutes and seconds with the fraction cut, not rounded: 3909.9 becomes
    // 3909 = 1 * 3600 + 5 * 60 + 9, hence 1:05:09. Hours are not padded.
    void texts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 s") << 7.0 << "0:00:07";
        QTest::newRow("3909.9 s, fraction dropped") << 3909.9 << "1:05:09";
        QTest::newRow("12 h") << 43200.0 << "12:00:00";
        // Formatting alone gives 0:12:34 for 754.6, while the resume test expects 0:12:35 for the
        // same position. The rounding to 755 therefore happens before the text is made.
        QTest::newRow("754.6 s") << 754.6 << "0:12:34";
    }
    void texts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(dlna_soap::relTime(seconds), text);
    }

    // Compares whole strings, because renderers get these texts as they are and a change in
    // attribute order or escaping would otherwise go unseen.
    void wire()
    {
        // The apostrophe stays as it is; the other four characters become entities.
        QCOMPARE(dlna_soap::esc(QStringLiteral("a&b<c>\"d'")), QStringLiteral("a&amp;b&lt;c&gt;&quot;d'"));
        const QString relay = QStringLiteral("http://192.168.1.5:4000/ab.mp4?x=1&y=2");
        const QString didl = dlna_soap::didl(QStringLiteral("Tom & Jerry <HD>"), relay, QStringLiteral("video/mp4"));
        QCOMPARE(
            didl,
            QStringLiteral(
                "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"0\" parentID=\"-1\" restricted=\"1\">"
                "<dc:title>Tom &amp; Jerry &lt;HD&gt;</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01\">http://192.168.1.5:4000/ab.mp4?x=1&amp;y=2</res>"
                "</item></DIDL-Lite>"));
        // The DIDL text is itself XML carried as text inside XML, so it is escaped a second time
        // here, while the plain URL is escaped once. An ampersand in the title goes from & to
        // &amp; in the DIDL and to &amp;amp; in the action.
        const QString set = dlna_soap::setUriAction(relay, didl);
        QVERIFY(set.contains(QStringLiteral("<CurrentURI>http://192.168.1.5:4000/ab.mp4?x=1&amp;y=2</CurrentURI>")));
        QVERIFY(set.contains(QStringLiteral("Tom &amp;amp; Jerry &amp;lt;HD&amp;gt;")));
        QVERIFY(set.contains(QStringLiteral("?x=1&amp;amp;y=2&lt;/res&gt;")));
        QCOMPARE(
            dlna_soap::envelope(dlna_soap::playAction()),
            QByteArray(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Play "
                "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><Speed>1</Speed>"
                "</u:Play></s:Body></s:Envelope>"));
        QCOMPARE(dlna_soap::seekAction(755),
                 QStringLiteral("<u:Seek xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                                "<InstanceID>0</InstanceID><Unit>REL_TIME</Unit>"
                                "<Target>0:12:35</Target></u:Seek>"));
        // 1 * 3600 + 2 * 60 + 3 = 3723; the .500 is dropped.
        QCOMPARE(dlna_soap::parsePosition(QStringLiteral("<RelTime>1:02:03.500</RelTime>")),
                 std::optional<qint64>(3723));
        // A renderer may answer without a usable time. That must stay distinct from position 0,
        // hence the optional.
        QCOMPARE(dlna_soap::parsePosition(QStringLiteral("<RelTime>NOT_IMPLEMENTED</RelTime>")), std::nullopt);
        // Hours past what 64 bits of seconds hold are no position, not a wrapped one.
        QCOMPARE(dlna_soap::parsePosition(QStringLiteral("<RelTime>2562047788015216:00:00</RelTime>")), std::nullopt);
        // Here the hours field alone is too large for 64 bits, so reading the number fails before
        // any multiplication. In the case above the hours fit, but times 3600 they give
        // 9223372036854777600, which is 1793 past the maximum.
        QCOMPARE(dlna_soap::parsePosition(QStringLiteral("<RelTime>99999999999999999999:00:00</RelTime>")),
                 std::nullopt);
        QCOMPARE(
            dlna_soap::parseTransportState(QStringLiteral("<CurrentTransportState>PLAYING</CurrentTransportState>")),
            QStringLiteral("PLAYING"));
        // A reply without the element gives an empty state, not an error.
        QCOMPARE(dlna_soap::parseTransportState(QStringLiteral("<x/>")), QString());
    }

    // Cast of an MP4 at 754.6 s: the relay URL, then Play, polls until PLAYING, one Seek to
    // 0:12:35, and a landing inside 76 s.
    void castResumesAtThePosition()
    {
        FakeRenderer tv;
        // Makes the renderer report TRANSITIONING for two polls, so the cast has to wait before it
        // may seek. The "waiting to seek" log line checked below comes from this.
        tv.setTransitioningReplies(2);
        tv.setPosition(0);
        cast(tv, source(QStringLiteral("/movie/u/p/7.mp4")), 754.6, 5400);
        // Polls are filtered out because their number depends on timing; what remains must match
        // in order. Seek has to come after Play, once the renderer reports that it is playing.
        QStringList sent = tv.actionNames(QStringLiteral("GetTransportInfo"));
        sent.removeAll(QStringLiteral("GetPositionInfo")); // the watchdog's polls too
        QCOMPARE(sent, (QStringList{"SetAVTransportURI", "Play", "Seek"}));
        // The action name in the header is wrapped in double quotes, which are part of the value.
        QCOMPARE(tv.actions().constFirst().soapAction,
                 QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\""));
        QCOMPARE(tv.actions().constFirst().contentType, QByteArray("text/xml; charset=\"utf-8\""));
        for (const auto& a : tv.actions())
            if (a.name == QLatin1String("Seek"))
                QVERIFY(a.body.contains("<Target>0:12:35</Target>"));
        QVERIFY(DlnaService::device());
        QCOMPARE(DlnaService::device()->name, QStringLiteral("Test TV"));
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(QStringLiteral("waiting to seek: TRANSITIONING")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("resumed at 755s (target 755s)")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("casting \"Film\" to Test TV")));
        // The renderer got the relay, which serves the provider's bytes to it (127.0.0.1 here).
        const QString relay = tv.lastCurrentUri();
        QVERIFY2(relay.startsWith(QStringLiteral("http://127.0.0.1:")) && relay.endsWith(QLatin1String(".mp4")),
                 qPrintable(relay));
        // The provider's path, which carries the account parts of the URL, must not show in the
        // address the renderer is given.
        QVERIFY(!relay.contains(QLatin1String("/movie/u/p/")));
        const HttpResponse served = waitTask(HttpClient::get(QUrl(relay)));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body.size(), 4096);
    }

    // The permitted distance grows with the target: 15 s at 100 s, 120 s at 3600 s. Both seeking
    // rows land one second inside it, 100 - 86 = 14 and 3600 - 3481 = 119. At 4 s the position is
    // too close to the start to be worth a Seek.
    void resumeTolerance_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<qint64>("landsAt"); // where the renderer reports itself after the seek
        QTest::addColumn<bool>("seeks");
        QTest::addColumn<QString>("logged");
        QTest::newRow("4 s: no resume") << 4.0 << qint64(0) << false << "";
        QTest::newRow("100 s: 14 s off is inside 15") << 100.0 << qint64(86) << true << "resumed at 86s (target 100s)";
        QTest::newRow("3600 s: 119 s off is inside 120") << 3600.0 << qint64(3481) << true << "resumed at 3481s";
    }
    void resumeTolerance()
    {
        QFETCH(double, position);
        QFETCH(qint64, landsAt);
        QFETCH(bool, seeks);
        QFETCH(QString, logged);
        FakeRenderer tv;
        // Seek is accepted but does not move the renderer, so it keeps reporting landsAt and the
        // row alone decides how far off the landing is.
        tv.setSeekLands(false);
        tv.setPosition(landsAt);
        cast(tv, source(QStringLiteral("/a.mkv")), position, 7200);
        QCOMPARE(tv.actionNames().contains(QStringLiteral("Seek")), seeks);
        QVERIFY2(AppLog::dump().contains(logged), qPrintable(AppLog::dump()));
    }

    // A renderer that never gives a readable position cannot confirm the seek. The cast retries up
    // to a fixed limit, 35 Seeks in all, then logs that it gave up and returns normally instead of
    // throwing.
    void resumeGivesUp()
    {
        FakeRenderer tv;
        tv.setSeekLands(false);
        tv.setPositionText(QStringLiteral("NOT_IMPLEMENTED"));
        cast(tv, source(QStringLiteral("/a.mp4")), 300, 0);
        QCOMPARE(tv.actionNames().count(QStringLiteral("Seek")), 35);
        const QString log = AppLog::dump();
        QVERIFY(log.contains(QStringLiteral("seek did not land (at null) — retrying")));
        QVERIFY(log.contains(QStringLiteral("TV never confirmed resume seek — playing from 0")));
        QVERIFY(DlnaService::device()); // still casting, from where the TV is
    }

    // A second cast, or a stop, ends the first cast's resume: it never seeks the next item.
    void resumeEndsWhenTheRendererChangesHands()
    {
        FakeRenderer tv;
        // Enough TRANSITIONING replies to hold the first cast in its resume until the test
        // releases it.
        tv.setTransitioningReplies(1000);
        auto first = startTask(
            DlnaService::castUrl(tv.device(), QStringLiteral("One"), source(QStringLiteral("/1.mp4")), 900, 0));
        // The second cast may start only once the first is polling. During setup it would be
        // refused, as overlappingCastFails() shows.
        QTRY_VERIFY(tv.actionNames().contains(QStringLiteral("GetTransportInfo")));
        tv.setTransitioningReplies(0);
        // The TV plays the second item at once but answers late: the first cast's resume sees
        // it playing while the second cast is still being set up.
        tv.delayAnswer(QStringLiteral("Play"), 2500);
        // Cast at position 0, so this one sends no Seek of its own and any Seek recorded below
        // would be the first cast's.
        cast(tv, source(QStringLiteral("/2.mp4")), 0, 0, QStringLiteral("Two"));
        tv.delayAnswer(QStringLiteral("Play"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 5000);
        // Losing the renderer to a later cast is a normal end for the first one, not a failure.
        QVERIFY(first->error.isEmpty());
        QVERIFY(!tv.actionNames().contains(QStringLiteral("Seek")));

        auto third = startTask(
            DlnaService::castUrl(tv.device(), QStringLiteral("Three"), source(QStringLiteral("/3.mp4")), 900, 0));
        // Three Plays, one for each cast, and a device in use mean the third is past its setup, so
        // the stop below meets its resume.
        QTRY_VERIFY(DlnaService::device() && tv.actionNames().count(QStringLiteral("Play")) == 3);
        waitTask(DlnaService::stop());
        QTRY_VERIFY_WITH_TIMEOUT(third->done, 5000);
        QVERIFY(!tv.actionNames().contains(QStringLiteral("Seek")));
    }

    void overlappingCastFails()
    {
        FakeRenderer tv;
        LoopbackServer::Reply slow = LoopbackServer::Reply::text("<ok/>", "text/xml");
        auto first =
            startTask(DlnaService::castUrl(tv.device(), QStringLiteral("One"), source(QStringLiteral("/1.mp4")), 0, 0));
        auto second =
            startTask(DlnaService::castUrl(tv.device(), QStringLiteral("Two"), source(QStringLiteral("/2.mp4")), 0, 0));
        // Checked without running the event loop: the refusal comes before the coroutine first
        // suspends. The first cast is still in setup at this point, having had no chance to
        // receive an answer.
        QVERIFY(second->done);
        QCOMPARE(second->error, QStringLiteral("Another cast is still being set up"));
        QVERIFY(AppLog::dump().contains(QStringLiteral("cast already in progress — ignoring overlapping request")));
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 5000);
        QVERIFY(first->error.isEmpty());
        // A count of one shows that the refused cast sent nothing to the renderer and did not
        // disturb the first.
        QCOMPARE(tv.actionNames().count(QStringLiteral("SetAVTransportURI")), 1);
    }

    void rejectedCast()
    {
        FakeRenderer tv;
        tv.failAction(QStringLiteral("SetAVTransportURI"), 500);
        const QString error = errorOf([&] { cast(tv, source(QStringLiteral("/a.mp4"))); });
        QCOMPARE(error, QStringLiteral("TV rejected SetAVTransportURI (HTTP 500)"));
        QVERIFY(AppLog::dump().contains(QStringLiteral("SetAVTransportURI → HTTP 500")));
        QVERIFY(!DlnaService::device());
        tv.clearFailures();
        // Casting again must work at once: a failed setup may not leave the "in progress" mark
        // set, or this call would be refused as overlapping.
        cast(tv, source(QStringLiteral("/a.mp4")));
        QVERIFY(DlnaService::device());
    }

    // The renderer in use was sent Stop before the failing cast. A failed switch to another
    // renderer leaves no stopped one in use and no watchdog polling it; the same renderer stays in
    // use with its watchdog, which casts again after a failed re-cast, until one plays.
    void failedCastAfterAStop_data()
    {
        QTest::addColumn<bool>("sameRenderer");
        QTest::newRow("to another renderer") << false;
        QTest::newRow("to the same renderer") << true;
    }
    void failedCastAfterAStop()
    {
        QFETCH(bool, sameRenderer);
        FakeRenderer a(QStringLiteral("A"));
        FakeRenderer b(QStringLiteral("B"));
        cast(a, source(QStringLiteral("/1.mp4")));
        FakeRenderer& target = sameRenderer ? a : b;
        // Only Play fails, so the cast gets past the Stop and the new URI before it breaks off.
        target.failAction(QStringLiteral("Play"), 701);
        // Drops the actions of the first cast, so the first entry checked below belongs to the
        // failing one.
        a.clearActions();
        QList<bool> heard; // whether anything cast, at each change the player hears of
        QObject listener;
        // The listener is the connection's context and is declared after the list, so it is
        // destroyed first and the lambda cannot write to a list that is gone.
        connect(CastActivity::instance(), &CastActivity::changed, &listener,
                [&heard] { heard << CastActivity::active(); });
        const QString error = errorOf([&] { cast(target, source(QStringLiteral("/2.mp4"))); });
        QCOMPARE(error, QStringLiteral("TV rejected Play (HTTP 701)"));
        QCOMPARE(a.actionNames().constFirst(), QStringLiteral("Stop"));
        QCOMPARE(DlnaService::device().has_value(), sameRenderer);
        if (!sameRenderer) {
            QTRY_VERIFY(heard.contains(false)); // the player hears that nothing casts any more
            a.clearActions();
            // Three spans of 8000 ms, 600 ms in real time, in which a watchdog still at work would
            // have polled.
            QTest::qWait(int(3 * 8000 / kScale));
            QVERIFY2(!a.actionNames().contains(QStringLiteral("GetTransportInfo")),
                     qPrintable(a.actionNames().join(',')));
            return;
        }
        // Two automatic re-casts fail as the cast did; the third plays.
        QTRY_COMPARE_WITH_TIMEOUT(
            AppLog::dump().count(QStringLiteral("auto re-cast failed: TV rejected Play (HTTP 701)")), 2,
            int(6 * 8000 / kScale));
        // The failure is lifted after the second failed re-cast and before the third. The watchdog
        // makes at most three in a row, so lifting it later could leave the renderer stopped.
        a.clearFailures();
        QTRY_COMPARE_WITH_TIMEOUT(a.state(), QStringLiteral("PLAYING"), int(3 * 8000 / kScale));
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(QStringLiteral("smart-fix: TV STOPPED at 0s — auto re-cast (attempt 3)")),
                 qPrintable(log));
        QVERIFY(a.lastCurrentUri().endsWith(QLatin1String(".mp4")));
        QCOMPARE(DlnaService::device()->name, QStringLiteral("A"));
    }

    // The two services are exclusive: starting a DLNA cast must stop the running Cast session
    // exactly once and clear it.
    void dlnaEndsACastSession()
    {
        int stops = 0;
        CastService::setTransport(std::make_unique<StoppingCast>(stops));
        waitTask(CastService::castUrl(CastDevice{QStringLiteral("Den"), QStringLiteral("c")}, {}, false, {}, {}, 0));
        QVERIFY(CastService::session());
        FakeRenderer tv;
        cast(tv, source(QStringLiteral("/a.mp4")));
        QCOMPARE(stops, 1);
        QVERIFY(!CastService::session());
        QVERIFY(DlnaService::device());
    }

    // A TS source at 600 s starts through a shifted relay route and is never seeked on the TV.
    void tsCastShiftsAndSeeksByRecast()
    {
        // 100 s of 188-byte packets with a PCR each, served with ranges.
        const int packets = 20000;
        // 20000 * 188 = 3760000 bytes. The 0xff fill serves as stuffing, and the loop writes only
        // the header and clock bytes.
        QByteArray ts(qint64(packets) * 188, '\xff');
        for (int i = 0; i < packets; ++i) {
            char* p = ts.data() + qint64(i) * 188;
            // The PCR base counts at 90 kHz. Packets are 5 ms apart, so each adds 450 ticks;
            // packet 12000 stands at 60 s with a base of 5400000.
            const quint64 base = quint64(100.0 * i / packets * 90000);
            // Sync byte, then a packet with an adaptation field and no payload. The field is 7
            // bytes long: one of flags, with the PCR flag set, and six of PCR.
            p[0] = 0x47, p[3] = 0x20, p[4] = 7, p[5] = 0x10;
            // The base has 33 bits: the upper 32 fill four bytes and the last one goes in the top
            // bit of the fifth. The casts to char keep just the low byte of each shift.
            p[6] = char(base >> 25), p[7] = char(base >> 17), p[8] = char(base >> 9), p[9] = char(base >> 1);
            p[10] = char((base & 1) << 7);
        }
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/XXXXXX.ts"));
        QVERIFY(file.open());
        file.write(ts);
        // The server reads the file by name, so the bytes must have left the buffer first.
        file.flush();
        MediaServer tsProvider;
        tsProvider.serve(QStringLiteral("/live/u/p/9.ts"), file.fileName());
        const QString url = tsProvider.url(QStringLiteral("/live/u/p/9.ts")).toString();
        FakeRenderer tv;
        // Starts at 60 s of 100 s, so the shift should skip about 0.6 of the file.
        cast(tv, url, 60, 100);
        QVERIFY(!tv.actionNames().contains(QStringLiteral("Seek")));
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(QStringLiteral("TS byte-shift seek (calibrated): 60s → ")), qPrintable(log));
        HttpRequest headRequest;
        headRequest.url = QUrl(tv.lastCurrentUri());
        // HEAD tells the length of what the route will serve without transferring it.
        headRequest.method = "HEAD";
        const HttpResponse head = waitTask(HttpClient::send(headRequest));
        const qint64 remaining = head.header("content-length").toLongLong();
        // The skipped part should be near 0.6 * 3760000 = 2256000 bytes, leaving 1504000. The
        // margin of 0.05 is 188000 bytes, or 1000 packets: 5 s either way.
        QVERIFY2(std::abs(double(ts.size() - remaining) - 0.6 * ts.size()) < 0.05 * ts.size(),
                 qPrintable(QString::number(remaining)));
        // The cut must fall on a packet boundary, or the stream would not begin with a sync byte.
        QCOMPARE((ts.size() - remaining) % 188, 0);

        // The watchdog's reading is in the source's timeline: 60 s of shift + 30 s played.
        tv.setPosition(30);
        tv.clearActions();
        QTRY_VERIFY_WITH_TIMEOUT(tv.actionNames().contains(QStringLiteral("GetPositionInfo")), 5000);
        // A seek is a new cast from the new position.
        const QString before = tv.lastCurrentUri();
        // seek() takes milliseconds in the source's timeline, so this means 80 s of the film, not
        // 80 s past the shifted start.
        waitTask(DlnaService::seek(80000));
        QVERIFY(!tv.actionNames().contains(QStringLiteral("Seek")));
        QVERIFY(tv.lastCurrentUri() != before);
        QVERIFY(AppLog::dump().contains(QStringLiteral("TS seek via re-cast to 80s")));
    }

    // A source that is not TS is seeked on the renderer itself. Here the path ends in .m3u8, and
    // 3909000 ms becomes the target 1:05:09.
    void seekOnAnMp4SendsOneSeek()
    {
        FakeRenderer tv;
        cast(tv, source(QStringLiteral("/a.m3u8")));
        tv.clearActions();
        waitTask(DlnaService::seek(3909000));
        // The list is unfiltered, so it holds all that was sent since clearActions(), polls
        // included.
        QCOMPARE(tv.actionNames(), QStringList{"Seek"});
        QVERIFY(tv.actions().constFirst().body.contains("<Target>1:05:09</Target>"));
        waitTask(DlnaService::pause());
        waitTask(DlnaService::play());
        QCOMPARE(tv.actionNames(), (QStringList{"Seek", "Pause", "Play"}));
    }

    // STOPPED at 1200 s of 5800: re-cast at 1200 s, at most three times in a row; past 97 % none.
    void watchdogRecasts_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("recasts");
        QTest::newRow("at 1200 s of 5800") << qint64(1200) << 3;
        QTest::newRow("at 5700 s of 5800") << qint64(5700) << 0;
    }
    void watchdogRecasts()
    {
        QFETCH(qint64, position);
        QFETCH(int, recasts);
        FakeRenderer tv;
        cast(tv, source(QStringLiteral("/a.mkv")), 0, 5800);
        tv.setPosition(position);
        // The watchdog has to read the position before the renderer stops, as that reading decides
        // where, and whether, it casts again.
        QTRY_VERIFY_WITH_TIMEOUT(tv.actionNames().contains(QStringLiteral("GetPositionInfo")), 5000);
        // The TV drops the stream and keeps dropping it, whatever it is sent.
        tv.setStuck(QStringLiteral("STOPPED"));
        // Six spans of 8000 ms, twice the number of re-casts expected, so that a fourth would have
        // time to show up in the log.
        QTest::qWait(int(6 * 8000 / kScale));
        const QString log = AppLog::dump();
        QCOMPARE(log.count(QStringLiteral("— auto re-cast (attempt ")), recasts);
        if (recasts) {
            QVERIFY2(log.contains(QStringLiteral("smart-fix: TV STOPPED at 1200s — auto re-cast (attempt 1)")),
                     qPrintable(log));
            QVERIFY(log.contains(QStringLiteral("(attempt 3)")));
        }
    }

    void stopForgetsFirst()
    {
        FakeRenderer tv;
        cast(tv, source(QStringLiteral("/a.mp4")));
        QCOMPARE(CastRelay::routeCount(), 1);
        LoopbackServer::Reply never = LoopbackServer::Reply::text("");
        // Holds the answer back for good, so that stop() must end by its own time limit.
        never.delayMs = -1;
        tv.server().route(QStringLiteral("/ctl"), never); // the TV went away
        // Back to normal speed, so the 12000 ms allowed below is measured against the service's
        // unscaled limit.
        Clock::reset();
        auto stopping = startTask(DlnaService::stop());
        // Checked straight after the call, before the event loop runs: the device and the relay
        // route are dropped before the renderer is waited for. Otherwise an unreachable renderer
        // would keep the cast looking active.
        QVERIFY(!DlnaService::device());
        QCOMPARE(CastRelay::routeCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(stopping->done, 12000);
        // A renderer that does not answer Stop is no error for the caller.
        QVERIFY(stopping->error.isEmpty());
    }
};

// Runs with a QCoreApplication, enough for the event loop that the tasks and loopback servers
// need. The .moc include must follow because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstDlnaControl)
#include "tst_dlna_control.moc"
