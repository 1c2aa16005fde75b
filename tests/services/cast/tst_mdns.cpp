// Finding Cast receivers: the mDNS answer parser over well-formed, truncated and hostile packets,
// and a one-shot query against responders on 127.0.0.1 (never the real multicast group).
#include "test_home.h"

#include "base/clock.h"
#include "base/preferences.h"
#include "services/cast/cast_sender.h"
#include "services/cast/mdns_query.h"
#include "wait_task.h"

#include "base/pref_keys.h"
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <QtTest>

namespace {

const QString kType = QStringLiteral("_googlecast._tcp.local");

QByteArray u16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray name(const QString& dotted)
{
    QByteArray out;
    for (const QString& l : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        out += char(l.toUtf8().size()) + l.toUtf8();
    return out + '\0';
}

QByteArray pointer(int offset) { return u16(quint16(0xC000 | offset)); }

QByteArray rr(const QByteArray& owner, quint16 type, const QByteArray& rdata)
{
    return owner + u16(type) + u16(0x8001) + QByteArray::fromHex("00001194") + u16(quint16(rdata.size())) + rdata;
}

QByteArray srv(quint16 port, const QString& host) { return u16(0) + u16(0) + u16(port) + name(host); }

QByteArray txt(const QList<QByteArray>& entries)
{
    QByteArray out;
    for (const auto& e : entries)
        out += char(e.size()) + e;
    return out;
}

// A response: header (no questions) and the records, all counted as answers.
QByteArray response(const QList<QByteArray>& records, quint16 flags = 0x8400)
{
    QByteArray out = u16(0) + u16(flags) + u16(0) + u16(quint16(records.size())) + u16(0) + u16(0);
    for (const auto& r : records)
        out += r;
    return out;
}

// One receiver's whole answer, as a receiver sends it: PTR, then SRV, TXT and A.
QList<QByteArray> receiver(const QString& instance, const QList<QByteArray>& txtEntries, const QByteArray& a,
                           quint16 port = 8009)
{
    const QString full = instance + QLatin1Char('.') + kType;
    const QString host = instance.toLower() + QStringLiteral(".local");
    QList<QByteArray> out{rr(name(kType), mdns::PTR, name(full)), rr(name(full), mdns::SRV, srv(port, host)),
                          rr(name(full), mdns::TXT, txt(txtEntries))};
    if (!a.isEmpty())
        out << rr(name(host), mdns::A, a);
    return out;
}

// What the devices of one packet look like, or "refused".
QString summary(const QByteArray& packet)
{
    const auto records = mdns::parseResponse(packet);
    if (!records)
        return QStringLiteral("refused");
    QStringList out;
    for (const auto& d : CastSender::devicesFrom(mdns::services(*records, kType)))
        out << QStringLiteral("%1|%2|%3|%4").arg(d.serviceName, d.name, d.address).arg(d.port);
    return out.join(QLatin1Char(';'));
}

const QByteArray kAddr = QByteArray::fromHex("c000020a"); // 192.0.2.10, documentation range

} // namespace

class TstCastMdns : public QObject {
    Q_OBJECT
    TestHome home_;

private Q_SLOTS:
    void query()
    {
        const QByteArray q = mdns::buildQuery(kType);
        // One question, PTR, class IN with the unicast-response bit: responders answer our port.
        QCOMPARE(q.left(12).toHex(), QByteArray("000000000001000000000000"));
        QCOMPARE(q.mid(12), name(kType) + u16(12) + u16(0x8001));
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("devices");

        const auto den = receiver(QStringLiteral("Chromecast-abc"), {"id=9f1", "md=Chromecast", "fn=Den"}, kAddr);
        QTest::newRow("md and fn") << response(den) << "Chromecast-abc|Chromecast - Den|192.0.2.10|8009";
        QTest::newRow("fn only") << response(receiver(QStringLiteral("TV-1"), {"fn=Den"}, kAddr))
                                 << "TV-1|Den|192.0.2.10|8009";
        QTest::newRow("md only") << response(receiver(QStringLiteral("TV-1"), {"md=Nest Hub"}, kAddr))
                                 << "TV-1|Nest Hub|192.0.2.10|8009";
        QTest::newRow("neither: the service name")
            << response(receiver(QStringLiteral("TV-1"), {"ve=05", "fn="}, kAddr)) << "TV-1|TV-1|192.0.2.10|8009";
        QTest::newRow("first of a repeated key, keys in any case")
            << response(receiver(QStringLiteral("TV-1"), {"", "FN=Den", "fn=Attic", "rs"}, kAddr))
            << "TV-1|Den|192.0.2.10|8009";
        QTest::newRow("no address record: the host name")
            << response(receiver(QStringLiteral("TV-1"), {"fn=Den"}, {})) << "TV-1|Den|tv-1.local|8009";
        QTest::newRow("no SRV: not resolved") << response({rr(name(kType), mdns::PTR, name("TV-1." + kType))}) << "";
        QTest::newRow("another service type is not ours")
            << response({rr(name("_airplay._tcp.local"), mdns::PTR, name("TV-1._airplay._tcp.local")),
                         rr(name("TV-1._airplay._tcp.local"), mdns::SRV, srv(7000, "tv.local"))})
            << "";
        QTest::newRow("same service twice: one device")
            << response(den + receiver(QStringLiteral("Chromecast-abc"), {"fn=Other"}, kAddr))
            << "Chromecast-abc|Chromecast - Den|192.0.2.10|8009";
        QTest::newRow("two receivers in order")
            << response(receiver(QStringLiteral("B"), {"fn=Bee"}, kAddr, 8010) + den)
            << "B|Bee|192.0.2.10|8010;Chromecast-abc|Chromecast - Den|192.0.2.10|8009";
        QTest::newRow("names in upper case")
            << response(receiver(QStringLiteral("TV-1"), {"fn=Den"}, kAddr)).replace("_googlecast", "_GOOGLECAST")
            << "TV-1|Den|192.0.2.10|8009";

        // Compressed: the PTR owner points at the question, the SRV owner at the PTR's target.
        {
            QByteArray p = u16(0) + u16(0x8400) + u16(1) + u16(3) + u16(0) + u16(0);
            const int question = p.size();
            p += name(kType) + u16(12) + u16(1);
            const QByteArray target = QByteArray("\x04TV-1", 5) + pointer(question);
            const int ptrData = p.size() + 2 + 10;
            p += rr(pointer(question), mdns::PTR, target);
            const int host = p.size() + 2 + 10 + 6;
            p += rr(pointer(ptrData), mdns::SRV, u16(0) + u16(0) + u16(8009) + name("tv.local"));
            p += rr(pointer(host), mdns::A, kAddr);
            QTest::newRow("compressed names") << p << "TV-1|TV-1|192.0.2.10|8009";
        }

        const QByteArray good = response(den);
        QTest::newRow("a query, not an answer") << response(den, 0x0000) << "refused";
        QTest::newRow("header cut short") << good.left(7) << "refused";
        QTest::newRow("cut inside a record") << good.left(good.size() - 2) << "refused";
        QTest::newRow("more records counted than sent") << response(den).replace(6, 2, u16(9)) << "refused";
        QTest::newRow("rdata longer than the packet")
            << response({name(kType) + u16(12) + u16(1) + QByteArray(4, '\0') + u16(500) + name("x")}) << "refused";
        QTest::newRow("pointer to itself")
            << response({}).replace(7, 1, "\x01") + pointer(12) + u16(12) + u16(1) + QByteArray(4, '\0') + u16(0)
            << "refused";
        QTest::newRow("pointer forwards")
            << response({}).replace(7, 1, "\x01") + pointer(40) + u16(12) + u16(1) + QByteArray(4, '\0') + u16(0)
            << "refused";
        {
            // Two labels pointing at each other's start never end; the hop limit stops them.
            QByteArray p = response({}).replace(7, 1, "\x01");
            const int first = p.size();
            p += QByteArray("\x01"
                            "a",
                            2) +
                 pointer(first);
            QTest::newRow("pointer loop") << p + u16(1) + u16(1) + QByteArray(4, '\0') + u16(4) + kAddr << "refused";
        }
        QTest::newRow("label past the end") << response({}).replace(7, 1, "\x01") + QByteArray("\x3f"
                                                                                               "abc",
                                                                                               4)
                                            << "refused";
        QTest::newRow("name over 255 bytes")
            << response(
                   {rr(name(QStringList(9, QString(30, QLatin1Char('a'))).join(QLatin1Char('.'))), mdns::A, kAddr)})
            << "refused";
        QTest::newRow("A record of three bytes")
            << response({rr(name("tv.local"), mdns::A, "\x01\x02\x03")}) << "refused";
        QTest::newRow("TXT entry past its record") << response({rr(name("TV-1." + kType), mdns::TXT,
                                                                   "\x09"
                                                                   "fn=Den")})
                                                   << "refused";
        QTest::newRow("extended label type")
            << response({}).replace(7, 1, "\x01") + QByteArray("\x41x", 2) << "refused";
    }
    void parse()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, devices);
        QCOMPARE(summary(packet), devices);
    }

    // The query goes to the configured group and port, three times; answers come back to our own
    // port. The first query is lost on the way: the repeats still find the receivers.
    void discoverFromLoopbackResponders()
    {
        Clock::setScale(10); // the 5 s window and the repeats at 1 s and 3 s
        QUdpSocket responder, stranger;
        QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
        Preferences::setString(pref::kMdnsGroup, QStringLiteral("127.0.0.1"));
        Preferences::setInt(pref::kMdnsPort, responder.localPort());
        QList<QByteArray> queries;
        connect(&responder, &QUdpSocket::readyRead, this, [&] {
            while (responder.hasPendingDatagrams()) {
                const QNetworkDatagram q = responder.receiveDatagram();
                queries << q.data();
                if (queries.size() == 1)
                    continue;
                const QByteArray a = QByteArray::fromHex("7f000001");
                responder.writeDatagram(response(receiver(QStringLiteral("Den-1"), {"md=Chromecast", "fn=Den"}, a)),
                                        q.senderAddress(), quint16(q.senderPort()));
                responder.writeDatagram(QByteArray("\xff\x00 garbage", 10), q.senderAddress(), quint16(q.senderPort()));
                responder.writeDatagram(response(receiver(QStringLiteral("Den-1"), {"fn=Renamed"}, a) +
                                                 receiver(QStringLiteral("Hall"), {"fn=Hall"}, a, 8010)),
                                        q.senderAddress(), quint16(q.senderPort()));
                // Not from the mDNS port: not an answer.
                stranger.writeDatagram(response(receiver(QStringLiteral("Spoof"), {"fn=Spoof"}, a)), q.senderAddress(),
                                       quint16(q.senderPort()));
            }
        });
        CastService::setTransport(std::make_unique<CastSender>());
        const auto out = runOutcome(CastService::discover());
        CastService::setTransport(nullptr);
        Clock::reset();
        QVERIFY(out.done);
        QCOMPARE(queries, QList<QByteArray>(3, mdns::buildQuery(kType)));
        QStringList got;
        for (const auto& d : *out.value)
            got << QStringLiteral("%1|%2|%3:%4").arg(d.serviceName, d.name, d.address).arg(d.port);
        QCOMPARE(got, QStringList({"Den-1|Chromecast - Den|127.0.0.1:8009", "Hall|Hall|127.0.0.1:8010"}));
    }

    void unusableSettingsFindNothing_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("port");
        QTest::newRow("not an address") << "mdns.example" << 5353;
        QTest::newRow("port out of range") << "127.0.0.1" << 70000;
    }
    void unusableSettingsFindNothing()
    {
        QFETCH(QString, group);
        QFETCH(int, port);
        Preferences::setString(pref::kMdnsGroup, group);
        Preferences::setInt(pref::kMdnsPort, port);
        const auto out = runOutcome(mdns::browse(kType, std::chrono::milliseconds(50)));
        QVERIFY(out.done);
        QVERIFY(out.value->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstCastMdns)
#include "tst_mdns.moc"
