// The Cast channel's frames: the bytes a receiver reads, streams cut anywhere, and what is refused.
#include "services/cast/cast_frame.h"

#include <QtEndian>
#include <QtTest>

namespace {

CastFrame text(const QString& ns, const QByteArray& payload)
{
    return CastFrame{QStringLiteral("client-12"), QStringLiteral("receiver-0"), ns, payload, false};
}

QByteArray prefix(quint32 length)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(CastFrame)

class TstCastFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Written out by hand from the protocol's field numbers, not by our encoder.
    void bytesOnTheWire()
    {
        const QByteArray expected = QByteArray::fromHex("00000011"
                                                        "0800"       // protocol_version CASTV2_1_0
                                                        "120161"     // source_id "a"
                                                        "1a0162"     // destination_id "b"
                                                        "22016e"     // namespace "n"
                                                        "2800"       // payload_type STRING
                                                        "32027b7d"); // payload_utf8 "{}"
        QCOMPARE(cast_frame::encode(CastFrame{"a", "b", "n", "{}", false}).toHex(), expected.toHex());
    }

    void roundTrip_data()
    {
        QTest::addColumn<CastFrame>("frame");
        QTest::newRow("json") << text(QStringLiteral("urn:x-cast:com.google.cast.media"),
                                      R"({"type":"LOAD","requestId":3})");
        QTest::newRow("utf-8 title") << text(QStringLiteral("urn:x-cast:com.google.cast.media"),
                                             QStringLiteral(R"({"title":"Les Misérables — الحلقة"})").toUtf8());
        QTest::newRow("empty payload") << text(QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat"), {});
        QTest::newRow("binary") << CastFrame{QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("n"),
                                             QByteArray("\x00\x01\xff", 3), true};
    }
    void roundTrip()
    {
        QFETCH(CastFrame, frame);
        cast_frame::Reader reader;
        const auto out = reader.feed(cast_frame::encode(frame));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].source, frame.source);
        QCOMPARE(out[0].destination, frame.destination);
        QCOMPARE(out[0].ns, frame.ns);
        QCOMPARE(out[0].payload, frame.payload);
        QCOMPARE(out[0].binary, frame.binary);
        QVERIFY(!reader.failed());
    }

    // TLS hands over whatever arrived: a frame may come a byte at a time or two in one read.
    void streamCutAnywhere()
    {
        const QByteArray stream = cast_frame::encode(text("n", R"({"type":"PING","requestId":0})")) +
                                  cast_frame::encode(text("n", R"({"type":"PONG","requestId":1})"));
        for (int cut = 1; cut <= 7; ++cut) {
            cast_frame::Reader reader;
            QList<CastFrame> got;
            for (qsizetype at = 0; at < stream.size(); at += cut)
                got += reader.feed(stream.mid(at, cut));
            QCOMPARE(got.size(), 2);
            QCOMPARE(got[0].payload, QByteArray(R"({"type":"PING","requestId":0})"));
            QCOMPARE(got[1].payload, QByteArray(R"({"type":"PONG","requestId":1})"));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("framesBefore");
        QTest::newRow("announces 64 KiB + 1") << prefix(64 * 1024 + 1) + QByteArray(16, 'x') << 0;
        QTest::newRow("announces 4 GiB") << prefix(0xffffffffu) << 0;
        QTest::newRow("not a message") << prefix(3) + QByteArray("\xff\xff\xff", 3) << 0;
        QTest::newRow("required fields missing") << prefix(2) + QByteArray::fromHex("0800") << 0;
        QTest::newRow("good, then too long") << cast_frame::encode(text("n", "{}")) + prefix(1 << 20) << 1;
    }
    void refused()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, framesBefore);
        cast_frame::Reader reader;
        QCOMPARE(reader.feed(stream).size(), framesBefore);
        QVERIFY(reader.failed());
        // Once refused, the stream is not read on, even when good frames follow.
        QVERIFY(reader.feed(cast_frame::encode(text("n", "{}"))).isEmpty());
    }

    void limitIsInclusive()
    {
        // A frame of exactly 64 KiB is read; the reader waits for all of it first.
        CastFrame big = text("n", {});
        // The empty payload's one-byte length becomes three bytes for a payload this long.
        const qsizetype overhead = cast_frame::encode(big).size() - 4 + 2;
        big.payload = QByteArray(cast_frame::kMaxFrameBytes - overhead, 'a');
        const QByteArray bytes = cast_frame::encode(big);
        QCOMPARE(bytes.size(), 4 + cast_frame::kMaxFrameBytes);
        cast_frame::Reader reader;
        QVERIFY(reader.feed(bytes.left(bytes.size() - 1)).isEmpty());
        QVERIFY(!reader.failed());
        QCOMPARE(reader.feed(bytes.right(1)).size(), 1);

        big.payload.append('a');
        QVERIFY(cast_frame::encode(big).isEmpty()); // we never send what a peer must refuse
    }
};

QTEST_GUILESS_MAIN(TstCastFrame)
#include "tst_frame.moc"
