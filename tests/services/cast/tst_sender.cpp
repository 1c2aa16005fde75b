// The Cast sender against two peers on 127.0.0.1: a receiver built on the npm package castv2 (its
// TLS, framing and protocol buffers, our script's behaviour), and a scripted fake for the faults.
#include "castv2_peer.h"
#include "fake_cast_receiver.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "services/cast/cast_channel.h"
#include "services/cast/cast_sender.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna_service.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

const QString kMovie = QStringLiteral("http://prov.example:8080/movie/u/p/123.mkv");

CastDevice deviceAt(quint16 port, const QString& name = QStringLiteral("Den"))
{
    CastDevice d;
    d.name = name;
    d.serviceName = name + QStringLiteral("-1");
    d.address = QStringLiteral("127.0.0.1");
    d.port = port;
    return d;
}

// JSON written with single quotes, turned into the real thing: moc misreads raw strings.
QByteArray json(const QString& singleQuoted) { return singleQuoted.toUtf8().replace('\'', '"'); }

QString dumped(const Json& j) { return QString::fromStdString(j.dump()); }

// A renderer that is in use until stopped.
class StopRecordingDlna : public DlnaTransport {
public:
    explicit StopRecordingDlna(int& stops) : stops_(stops) {}
    QCoro::Task<QList<DlnaDevice>> discover() override { co_return QList<DlnaDevice>{}; }
    QCoro::Task<> castUrl(DlnaDevice, QString, QString, double, double) override { co_return; }
    QCoro::Task<> recast(QString, QString) override { co_return; }
    QCoro::Task<> play() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> seek(qint64) override { co_return; }
    QCoro::Task<> stop() override
    {
        ++stops_;
        co_return;
    }

private:
    int& stops_;
};

} // namespace

class TstCastSender : public QObject {
    Q_OBJECT
    TestHome home_;
    CastSender* sender_ = nullptr; // owned by CastService

    // Starts a cast and waits for its outcome; "" on success.
    QString cast(const CastDevice& device, const QString& url = kMovie, double start = 754, bool live = false,
                 const QString& icon = QStringLiteral("http://img.example/1.png"))
    {
        auto out = runOutcome(CastService::castUrl(device, icon, live, QStringLiteral("Film"), url, start), 20000);
        return out.done ? out.error : QStringLiteral("did not end");
    }

    static bool logged(const QString& line) { return AppLog::lines().filter(line).size() > 0; }

private Q_SLOTS:
    void init()
    {
        auto sender = std::make_unique<CastSender>();
        sender_ = sender.get();
        CastService::setTransport(std::move(sender));
        AppLog::clear();
    }

    void cleanup()
    {
        (void)runOutcome(CastService::stop());
        CastService::setTransport(nullptr);
        DlnaService::setTransport(nullptr);
        Clock::reset();
    }

    void contentType_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::newRow("mkv") << "http://h/movie/u/p/123.mkv"
                             << "video/x-matroska";
        QTest::newRow("ts") << "http://h/live/u/p/5.ts"
                            << "video/mp2t";
        QTest::newRow("m3u8 with a query") << "http://h/live/u/p/55.m3u8?token=abc"
                                           << "application/x-mpegurl";
        QTest::newRow("upper case") << "http://h/movie/u/p/1.WEBM"
                                    << "video/webm";
        QTest::newRow("avi") << "http://h/movie/u/p/1.avi"
                             << "video/x-msvideo";
        QTest::newRow("last dot in the query") << "http://h/live/u/p/55.m3u8?t=a.b"
                                               << "video/mp4";
        QTest::newRow("no extension") << "http://h/live/u/p/55"
                                      << "video/mp4";
        QTest::newRow("mp4") << "http://h/movie/u/p/9.mp4"
                             << "video/mp4";
    }
    void contentType()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QCOMPARE(CastSender::contentType(url), type);
    }

    void loadPayload_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("url");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("payload");
        QTest::newRow("movie at 754 s with an icon")
            << "http://img/1.png" << false << "http://h/movie/u/p/123.mkv" << 754.0
            << "{'type':'LOAD','autoplay':true,'currentTime':754.0,'media':{'contentId':'http://h/movie/u/p/123.mkv',"
               "'contentType':'video/x-matroska','streamType':'BUFFERED','metadata':{'metadataType':0,'title':'T',"
               "'images':[{'url':'http://img/1.png'}]}}}";
        QTest::newRow("live without icon")
            << "" << true << "http://h/live/u/p/55.m3u8" << 0.0
            << "{'type':'LOAD','autoplay':true,'currentTime':0.0,'media':{'contentId':'http://h/live/u/p/55.m3u8',"
               "'contentType':'application/x-mpegurl','streamType':'LIVE','metadata':{'metadataType':0,'title':'T'}}}";
        QTest::newRow("a fraction stays")
            << "" << false << "http://h/movie/u/p/1.mp4" << 12.5
            << "{'type':'LOAD','autoplay':true,'currentTime':12.5,'media':{'contentId':'http://h/movie/u/p/1.mp4',"
               "'contentType':'video/mp4','streamType':'BUFFERED','metadata':{'metadataType':0,'title':'T'}}}";
    }
    void loadPayload()
    {
        QFETCH(QString, icon);
        QFETCH(bool, live);
        QFETCH(QString, url);
        QFETCH(double, position);
        QFETCH(QString, payload);
        QCOMPARE(dumped(CastSender::loadPayload(icon, live, QStringLiteral("T"), url, Json(position))),
                 QString::fromUtf8(json(payload)));
    }

    // Launch, load, the media commands, recast and stop, against a receiver built on castv2 that
    // holds the sender to the protocol's destinations: the application it launched plays until a
    // STOP to "receiver-0" names its session.
    void fullSessionWithCastV2()
    {
        CastV2Peer peer;
        QVERIFY(peer.start());

        QCOMPARE(cast(deviceAt(peer.port)), QString());
        QVERIFY(CastService::session());
        QCOMPARE(CastService::device()->name, QStringLiteral("Den"));
        const QString source = CastService::session()->id;
        QVERIFY(QRegularExpression(QStringLiteral("^client-\\d{1,5}$")).match(source).hasMatch());
        QVERIFY(source.mid(7).toInt() < 99999);

        QTRY_COMPARE_WITH_TIMEOUT(peer.of(QStringLiteral("LOAD")).size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sender_->mediaSessionId(), std::optional<qint64>(3), 10000);
        // Both of the receiver's PINGs, before and after the launch, were answered where they came from.
        QTRY_COMPARE_WITH_TIMEOUT(peer.of(QStringLiteral("PONG")).size(), 2, 10000);
        QVERIFY(peer.playing());

        (void)runOutcome(CastService::pause());
        (void)runOutcome(CastService::play());
        (void)runOutcome(CastService::seek(95900));
        (void)runOutcome(CastService::recast({}, true, QStringLiteral("News"),
                                             QStringLiteral("http://prov.example/live/u/p/55.m3u8")));
        QTRY_COMPARE_WITH_TIMEOUT(peer.of(QStringLiteral("LOAD")).size(), 2, 10000);
        (void)runOutcome(CastService::stop());
        QVERIFY(!CastService::session());
        QVERIFY(!CastService::device());
        QTRY_COMPARE_WITH_TIMEOUT(peer.of(QStringLiteral("CLOSE")).size(), 2, 10000);
        QCOMPARE(peer.events, (QStringList{"launched", "stopped"}));
        QVERIFY2(peer.refusals.isEmpty(), qPrintable(peer.refusals.join('\n')));

        QStringList got; // namespace tail, destination, payload; our own PINGs left out
        qint64 expectedId = 0;
        for (const auto& s : peer.seen) {
            QCOMPARE(s.source, source);
            QCOMPARE(s.payload()["requestId"].get<qint64>(), expectedId++); // appended last, counting up
            if (s.type() == QLatin1String("PING"))
                QCOMPARE(s.destination, QStringLiteral("receiver-0"));
            else
                got << s.ns.section(QLatin1Char('.'), -1) + QLatin1Char(' ') + s.destination + QLatin1Char(' ') +
                           s.bare();
        }
        const QStringList expected{
            "connection receiver-0 {'type':'CONNECT'}",
            "receiver receiver-0 {'type':'LAUNCH','appId':'CC1AD845'}",
            "heartbeat receiver-0 {'type':'PONG'}",
            "connection web-7 {'type':'CONNECT'}",
            QString("media web-7 {'type':'LOAD','autoplay':true,'currentTime':754.0,'media':{'contentId':"
                    "'%1','contentType':'video/x-matroska','streamType':'BUFFERED','metadata':{'metadataType':0,"
                    "'title':'Film','images':[{'url':'http://img.example/1.png'}]}}}")
                .arg(kMovie),
            "heartbeat receiver-0 {'type':'PONG'}",
            "media web-7 {'mediaSessionId':3,'type':'PAUSE'}",
            "media web-7 {'mediaSessionId':3,'type':'PLAY'}",
            "media web-7 {'mediaSessionId':3,'type':'SEEK','currentTime':95,'resumeState':'PLAYBACK_START'}",
            "media web-7 {'type':'LOAD','autoplay':true,'currentTime':0,'media':{'contentId':"
            "'http://prov.example/live/u/p/55.m3u8','contentType':'application/x-mpegurl','streamType':'LIVE',"
            "'metadata':{'metadataType':0,'title':'News'}}}",
            "receiver receiver-0 {'type':'STOP','sessionId':'sess-1'}",
            "connection web-7 {'type':'CLOSE'}",
            "connection receiver-0 {'type':'CLOSE'}",
        };
        QStringList wanted;
        for (const QString& line : expected)
            wanted << QString::fromUtf8(json(line));
        QCOMPARE(got, wanted);

        QVERIFY(logged(QStringLiteral("session state: connected")));
        QVERIFY(logged(QStringLiteral("receiver ready, loading media: ")));
        QVERIFY(logged(QStringLiteral("recast: ")));
        QVERIFY2(AppLog::lines().filter(QStringLiteral("/u/p/")).isEmpty(), qPrintable(AppLog::dump()));
    }

    // The media application is the one with the default receiver's app id, whoever answers first.
    void mediaAppMatchedByAppId()
    {
        FakeCastReceiver receiver;
        receiver.applications = json("[{'appId':'E8C28D3C','transportId':'web-other'}]");
        QCOMPARE(cast(deviceAt(receiver.port())), QString());
        QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LAUNCH")).size(), 1);
        QTest::qWait(300);
        QVERIFY(receiver.receivedOf(QStringLiteral("LOAD")).isEmpty()); // it waits for our application
        (void)runOutcome(CastService::pause());
        QVERIFY(CastService::session());

        receiver.send(QStringLiteral("receiver-0"), QStringLiteral("urn:x-cast:com.google.cast.receiver"),
                      json("{'type':'RECEIVER_STATUS','status':{'applications':[{'appId':'E8C28D3C',"
                           "'transportId':'web-other'},{'appId':'CC1AD845','transportId':'web-5'}]}}"));
        QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LOAD")).size(), 1);
        QCOMPARE(receiver.receivedOf(QStringLiteral("LOAD"))[0].destination, QStringLiteral("web-5"));
        QTRY_COMPARE(sender_->mediaSessionId(), std::optional<qint64>(7));
        for (const auto& f : receiver.received)
            QVERIFY2(f.destination != QLatin1String("web-other"), qPrintable(dumped(f.payload)));
        QCOMPARE(receiver.receivedOf(QStringLiteral("CONNECT")).size(), 2);
        QCOMPARE(receiver.receivedOf(QStringLiteral("CONNECT"))[1].destination, QStringLiteral("web-5"));
        QVERIFY(receiver.receivedOf(QStringLiteral("PAUSE")).isEmpty()); // sent before any media session
    }

    // A media status from anyone but our application does not give the media commands a target.
    void mediaStatusOfAnotherAppIgnored()
    {
        FakeCastReceiver receiver;
        receiver.mediaSource = QStringLiteral("web-other");
        QCOMPARE(cast(deviceAt(receiver.port())), QString());
        QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LOAD")).size(), 1);
        QTest::qWait(200);
        QCOMPARE(sender_->mediaSessionId(), std::nullopt);
        (void)runOutcome(CastService::seek(10000));
        QTest::qWait(100);
        QVERIFY(receiver.receivedOf(QStringLiteral("SEEK")).isEmpty());
    }

    // The media session id belongs to its cast: a new cast starts without one.
    void newCastForgetsTheMediaSession()
    {
        FakeCastReceiver first, second;
        second.applications = "[]";
        QCOMPARE(cast(deviceAt(first.port())), QString());
        QTRY_COMPARE(sender_->mediaSessionId(), std::optional<qint64>(7));
        QCOMPARE(cast(deviceAt(second.port(), QStringLiteral("Hall"))), QString());
        QTRY_VERIFY(!first.clientConnected());
        QCOMPARE(first.receivedOf(QStringLiteral("STOP")).size(), 1);
        QCOMPARE(CastService::device()->name, QStringLiteral("Hall"));
        QCOMPARE(sender_->mediaSessionId(), std::nullopt);
        (void)runOutcome(CastService::seek(5000));
        QTest::qWait(100);
        QVERIFY(second.receivedOf(QStringLiteral("SEEK")).isEmpty());
    }

    void closedByTheReceiver_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("oversized frame") << "oversized";
        QTest::newRow("CLOSE") << "close";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("silence for 15 s") << "silent";
    }
    void closedByTheReceiver()
    {
        QFETCH(QString, how);
        Clock::setScale(20); // 15 s of silence in 750 ms; pings every 250 ms
        FakeCastReceiver receiver;
        receiver.oversizedAfterLaunch = how == QLatin1String("oversized");
        receiver.silent = how == QLatin1String("silent");
        QCOMPARE(cast(deviceAt(receiver.port())), QString());
        QVERIFY(CastService::session());
        QTRY_COMPARE(receiver.receivedOf(QStringLiteral("LAUNCH")).size(), 1);
        if (how == QLatin1String("close"))
            receiver.send(QStringLiteral("receiver-0"), QStringLiteral("urn:x-cast:com.google.cast.tp.connection"),
                          json("{'type':'CLOSE'}"));
        if (how == QLatin1String("drop"))
            receiver.dropClient();
        QTRY_VERIFY_WITH_TIMEOUT(!CastService::session(), 5000);
        QVERIFY(!CastService::device());
        QVERIFY(logged(QStringLiteral("session state: closed")));
        if (how == QLatin1String("silent"))
            QVERIFY(receiver.receivedOf(QStringLiteral("PING")).size() >= 2);
        // Once closed, the media commands have nowhere to go and nothing fails.
        QVERIFY(runOutcome(CastService::pause()).error.isEmpty());
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("refused") << "refused";
        QTest::newRow("not TLS") << "plain";
        QTest::newRow("no answer in 10 s") << "mute";
    }
    void openFails()
    {
        QFETCH(QString, how);
        Clock::setScale(20);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (how == QLatin1String("refused"))
            server.close();
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            if (how == QLatin1String("plain")) {
                s->write("HTTP/1.0 400 Bad Request\r\n\r\n");
                s->disconnectFromHost();
            }
        });
        const QString error = cast(deviceAt(port));
        QVERIFY2(error.startsWith(QStringLiteral("could not connect to the Cast device: ")), qPrintable(error));
        QVERIFY(!CastService::session());
        QVERIFY(!CastService::device());
    }

    // Two devices chosen one after the other: the later one plays, the earlier connection goes.
    void laterCastWins()
    {
        FakeCastReceiver first, second;
        auto a = startTask(CastService::castUrl(deviceAt(first.port()), {}, false, {}, kMovie, 0));
        auto b =
            startTask(CastService::castUrl(deviceAt(second.port(), QStringLiteral("Hall")), {}, false, {}, kMovie, 0));
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(a->error, QStringLiteral("another cast was started"));
        QCOMPARE(b->error, QString());
        QCOMPARE(CastService::device()->name, QStringLiteral("Hall"));
        QTRY_COMPARE(second.receivedOf(QStringLiteral("LOAD")).size(), 1);
        QTRY_VERIFY(!first.clientConnected());
        QVERIFY(first.receivedOf(QStringLiteral("LAUNCH")).isEmpty());
    }

    // One device plays at a time: a cast first stops the renderer in use.
    void castStopsTheRendererInUse()
    {
        int stops = 0;
        DlnaService::setTransport(std::make_unique<StopRecordingDlna>(stops));
        QVERIFY(runOutcome(DlnaService::castUrl({QStringLiteral("TV"), {}}, {}, {}, 0, 0)).error.isEmpty());
        QVERIFY(DlnaService::device());
        FakeCastReceiver receiver;
        QCOMPARE(cast(deviceAt(receiver.port())), QString());
        QCOMPARE(stops, 1);
        QVERIFY(!DlnaService::device());
        QVERIFY(CastService::session());
    }

    void sourceIdDrawnAgainOnClash()
    {
        CastChannel holder;
        const int taken = holder.sourceId().mid(7).toInt();
        QList<int> draws{taken, taken, 99999, (taken + 1) % 99999};
        const int got = CastChannel::drawSourceId([&] { return draws.takeFirst(); });
        QCOMPARE(got, (taken + 1) % 99999);
        QVERIFY(draws.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstCastSender)
#include "tst_sender.moc"
