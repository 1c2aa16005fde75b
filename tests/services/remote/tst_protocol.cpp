/*
 * Checks the text formats a phone and a screen exchange: the pairing ticket as a URI, the JSON
 * messages and the handshake messages. Data tables feed scanned texts through both the check that
 * explains a refusal and the parser that builds a ticket, so the two have to agree on each row.
 * Round trips then write a ticket or message out and read it back, while exact-text comparisons
 * pin the encoding and the key order. The functions share no state beyond two constant secrets, so
 * they can run alone and in any order.
 */
#include "services/remote/pairing_ticket.h"
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_message.h"
#include "services/remote/remote_protocol.h"

#include <QtTest>

// QTest columns carry their values as QVariant, so the enum has to be known to the meta-type
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(PairingScanResult)

namespace {

// 16 and 20 bytes, padded.
const QString kSecret16 = remote_crypto::b64(QByteArray(16, '\x07'));
// 20 bytes leave two over after six groups of three, so the base64 text has 28 characters and ends
// in one "=". The 16-byte one leaves a single byte over and ends in two.
const QString kSecret20 = remote_crypto::b64(QByteArray(20, '\x07'));

// The query is appended as it stands, with nothing escaped, so a row can hold plus signs, percent
// codes or broken fields exactly as a scanner would deliver them.
QString ticket(const QString& query) { return QStringLiteral("quendal://pair?") + query; }

} // namespace

class TestRemoteProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validateScan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PairingScanResult>("result");
        // Starts with "&" so that a row can put its own version in front; the "no version" row
        // cuts that character off again with mid(1).
        const QString rest = QStringLiteral("&h=10.0.0.2&p=47654&s=") + kSecret16;
        QTest::newRow("v1") << ticket(QStringLiteral("v=1") + rest) << PairingScanResult::valid;
        QTest::newRow("v0") << ticket(QStringLiteral("v=0") + rest) << PairingScanResult::valid;
        // Versions have no lower limit: -3, 0 and 1 are accepted, and 2 is the first one refused.
        QTest::newRow("negative version") << ticket(QStringLiteral("v=-3") + rest) << PairingScanResult::valid;
        // A newer version is reported as such even when host, port and secret are absent. The
        // version has to be judged before the other fields, or this row would come out as
        // malformed.
        QTest::newRow("v2, anything else") << ticket(QStringLiteral("v=2")) << PairingScanResult::unsupportedVersion;
        QTest::newRow("v2 with a ticket")
            << ticket(QStringLiteral("v=2") + rest) << PairingScanResult::unsupportedVersion;
        QTest::newRow("no version") << ticket(rest.mid(1)) << PairingScanResult::malformed;
        QTest::newRow("version not a number") << ticket(QStringLiteral("v=one") + rest) << PairingScanResult::malformed;
        QTest::newRow("https link") << QStringLiteral("https://example.com/pair?v=1") << PairingScanResult::notQuendal;
        // The scheme alone is not enough: the part after it has to be "pair", otherwise the text
        // counts as a foreign code and not as a damaged ticket.
        QTest::newRow("other host") << QStringLiteral("quendal://open?v=1") << PairingScanResult::notQuendal;
        QTest::newRow("no URI") << QStringLiteral("just some words") << PairingScanResult::notQuendal;
        QTest::newRow("empty") << QString() << PairingScanResult::notQuendal;
        // The next rows walk the limits of the port: 0 and 65536 are refused, 65535 is the highest
        // one accepted.
        QTest::newRow("port 0") << ticket(QStringLiteral("v=1&h=10.0.0.2&p=0&s=") + kSecret16)
                                << PairingScanResult::malformed;
        QTest::newRow("port 65536") << ticket(QStringLiteral("v=1&h=10.0.0.2&p=65536&s=") + kSecret16)
                                    << PairingScanResult::malformed;
        QTest::newRow("port 65535") << ticket(QStringLiteral("v=1&h=10.0.0.2&p=65535&s=") + kSecret16)
                                    << PairingScanResult::valid;
        QTest::newRow("port with a sign")
            << ticket(QStringLiteral("v=1&h=10.0.0.2&p=+80&s=") + kSecret16) << PairingScanResult::malformed;
        // A plus stands for a blank in the query, so this host is three blanks and nothing is left
        // of it once trimmed.
        QTest::newRow("blank host") << ticket(QStringLiteral("v=1&h=+++&p=1&s=") + kSecret16)
                                    << PairingScanResult::malformed;
        // One byte below the 16 of the valid rows. Fifteen bytes encode without padding, so the
        // text itself is well formed and the length is what gets it refused.
        QTest::newRow("secret of 15 bytes")
            << ticket(QStringLiteral("v=1&h=a&p=1&s=") + remote_crypto::b64(QByteArray(15, 'x')))
            << PairingScanResult::malformed;
        QTest::newRow("undecodable secret")
            << ticket(QStringLiteral("v=1&h=a&p=1&s=AAAA*AAA")) << PairingScanResult::malformed;
        QTest::newRow("no secret") << ticket(QStringLiteral("v=1&h=10.0.0.2&p=47654")) << PairingScanResult::malformed;
    }
    void validateScan()
    {
        QFETCH(QString, text);
        QFETCH(PairingScanResult, result);
        QCOMPARE(remote_protocol::validateScan(text), result);
        // A ticket is built exactly when the scan is called valid. A rule changed in one of the
        // two functions and not in the other fails here.
        QCOMPARE(PairingTicket::tryParse(text).has_value(), result == PairingScanResult::valid);
    }

    void parsedFields()
    {
        // The "=" of the secret's padding as written by the screen (percent, 3, D), blanks around.
        const QString text = QStringLiteral("  quendal://pair?v=1&h=+192.168.1.20+&p=47655&s=") + kSecret20.chopped(1) +
                             QStringLiteral("%3D&n=++Living+room+  ");
        const auto t = PairingTicket::tryParse(text);
        QVERIFY(t);
        QCOMPARE(t->host, QStringLiteral("192.168.1.20"));
        QCOMPARE(t->port, 47655);
        // The text had its last "=" replaced by %3D, so the 20 bytes come back only if percent
        // codes are resolved before the base64 is decoded.
        QCOMPARE(t->secret, QByteArray(20, '\x07'));
        // Two leading blanks and one trailing blank are trimmed, the one between the words stays.
        QCOMPARE(t->name, QStringLiteral("Living room"));
        QCOMPARE(t->version, 1);

        // A name that is absent, empty or made of blanks (two plus signs around a %20) does not
        // make the ticket invalid; a default name takes its place.
        for (const QString& n : {QString(), QStringLiteral("&n="), QStringLiteral("&n=+%20+")}) {
            const auto unnamed = PairingTicket::tryParse(ticket(QStringLiteral("v=1&h=a&p=2&s=") + kSecret16 + n));
            QVERIFY(unnamed);
            QCOMPARE(unnamed->name, QStringLiteral("Quendal"));
        }
    }

    void ticketRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << QStringLiteral("Quendal") << 47654;
        QTest::newRow("blanks") << QStringLiteral("Quendal on PC") << 1;
        // Left unescaped, "&" would start a new field and "+" would come back as a blank, so this
        // name survives only if both are written as percent codes.
        QTest::newRow("equals and ampersand") << QStringLiteral("a=b&c=d+e") << 65535;
        QTest::newRow("non-ASCII") << QStringLiteral("Salon de R\u00e9mi \u0627\u0644\u062a\u0644\u0641\u0627\u0632")
                                   << 47665;
        QTest::newRow("percent and tilde") << QStringLiteral("100% ~ok") << 8080;
    }
    void ticketRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, port);
        // Random bytes can give "+" and "/" in the base64, so the secret needs escaping as much as
        // the name does. The length is fixed at 20 because a check below counts on exactly one
        // padding character.
        const PairingTicket t{QStringLiteral("192.168.1.20"), port, remote_crypto::randomBytes(20), name, 1};
        const QString text = t.toString();
        QVERIFY(text.startsWith(QLatin1String("quendal://pair?v=1&h=192.168.1.20&p=")));
        QVERIFY(!text.contains(QLatin1Char(' ')));
        QVERIFY(text.contains(QLatin1String("%3D&n="))); // the 20-byte secret's padding
        // The URI form must give the same text again: no percent code may be resolved or escaped a
        // second time on the way through QUrl.
        QCOMPARE(t.toUri().toString(QUrl::FullyEncoded), text);
        const auto back = PairingTicket::tryParse(text);
        QVERIFY(back);
        QCOMPARE(back->host, t.host);
        QCOMPARE(back->port, t.port);
        QCOMPARE(back->secret, t.secret);
        QCOMPARE(back->name, t.name);
        QCOMPARE(back->version, t.version);
        QCOMPARE(remote_protocol::validateScan(text), PairingScanResult::valid);
    }

    void formEncoding()
    {
        const PairingTicket t{QStringLiteral("h"), 1, QByteArray(16, '\0'), QStringLiteral("a b=\u00e9~._-"), 1};
        // The blank becomes "+", "=" becomes %3D and the accented letter becomes its two UTF-8
        // bytes, C3 and A9. The characters ~ . _ - stay as they are. The name is the last field,
        // which is why the end of the text is compared.
        QVERIFY(t.toString().endsWith(QLatin1String("&n=a+b%3D%C3%A9~._-")));
    }

    void messageDecode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        // A message needs an object with a "t" that is a string and not empty; the rows up to
        // "empty" each break one part of that and must give no message.
        QTest::newRow("empty type") << QStringLiteral("{\"t\":\"\",\"x\":1}") << false;
        QTest::newRow("no type") << QStringLiteral("{\"x\":1}") << false;
        QTest::newRow("numeric type") << QStringLiteral("{\"t\":5}") << false;
        QTest::newRow("array") << QStringLiteral("[1]") << false;
        QTest::newRow("not JSON") << QStringLiteral("hello") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("text") << QStringLiteral("{\"t\":\"text\",\"text\":\"abc\"}") << true;
        // Frames are copied and written out level by level: one nested past the limit is refused.
        QTest::newRow("nested past the limit")
            << QStringLiteral("{\"t\":\"text\",\"x\":") + QString(1100, QLatin1Char('[')) +
                   QString(1100, QLatin1Char(']')) + QLatin1Char('}')
            << false;
    }
    void messageDecode()
    {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        const auto m = RemoteMessage::decode(text);
        QCOMPARE(m.has_value(), decodes);
        if (m) {
            QCOMPARE(m->type, QStringLiteral("text"));
            // The type is taken out of the data on decoding, so "t" no longer shows up among the
            // remaining keys.
            QCOMPARE(QString::fromStdString(m->data.dump()), QStringLiteral("{\"text\":\"abc\"}"));
            QCOMPARE(m->textPayload(), QStringLiteral("abc"));
        }
    }

    void messageEncodeKeepsOrder()
    {
        // The keys are added in an order that is not alphabetical: sorted, "password" would come
        // before "url". A JSON object that sorts its keys would fail the comparison.
        RemoteMessage m{QStringLiteral("playlist")};
        m.data["url"] = "u";
        m.data["username"] = "z";
        m.data["password"] = "a";
        QCOMPARE(m.encode(),
                 QStringLiteral("{\"t\":\"playlist\",\"url\":\"u\",\"username\":\"z\",\"password\":\"a\"}"));
        QCOMPARE(RemoteMessage{QStringLiteral("ok")}.encode(), QStringLiteral("{\"t\":\"ok\"}"));
        // Decoding has to keep the order too, or the second encoding would differ from the first.
        QCOMPARE(RemoteMessage::decode(m.encode())->encode(), m.encode());

        // A message without a "text" key has an empty payload, and a number there is given as its
        // digits, so callers get a string in both cases.
        QCOMPARE(RemoteMessage{QStringLiteral("text")}.textPayload(), QString());
        QCOMPARE(RemoteMessage::decode(QStringLiteral("{\"t\":\"text\",\"text\":5}"))->textPayload(),
                 QStringLiteral("5"));
    }

    void handshakeKeyOrder()
    {
        using namespace remote_protocol;
        const QByteArray n(16, '\0');
        const QString z = remote_crypto::b64(n);
        // The handshake messages are compared as whole texts, so a renamed, added or reordered key
        // fails even where a JSON parser would see no difference.
        QCOMPARE(dump(hello(n, QStringLiteral("PC"), QStringLiteral("cid"))),
                 QStringLiteral("{\"t\":\"hello\",\"v\":1,\"cn\":\"%1\",\"dev\":\"PC\",\"cid\":\"cid\"}").arg(z));
        QCOMPARE(dump(challenge(n, true)),
                 QStringLiteral("{\"t\":\"challenge\",\"hn\":\"%1\",\"v\":1,\"pairing\":true}").arg(z));
        // An absent id is left out altogether, not written as null; when present it goes before
        // the proof.
        QCOMPARE(dump(prove(std::nullopt, n)), QStringLiteral("{\"t\":\"prove\",\"p\":\"%1\"}").arg(z));
        QCOMPARE(dump(prove(QStringLiteral("id1"), n)),
                 QStringLiteral("{\"t\":\"prove\",\"id\":\"id1\",\"p\":\"%1\"}").arg(z));
        QCOMPARE(dump(paired(n, std::nullopt, std::nullopt, QStringLiteral("PC"))),
                 QStringLiteral("{\"t\":\"paired\",\"hp\":\"%1\",\"name\":\"PC\"}").arg(z));
        QCOMPARE(dump(denied(QStringLiteral("bad_proof"))),
                 QStringLiteral("{\"t\":\"denied\",\"reason\":\"bad_proof\"}"));
        QCOMPARE(dump(health()), QStringLiteral("{\"app\":\"quendal\",\"v\":1}"));
    }

    void directions()
    {
        using namespace remote_protocol;
        QVERIFY(sentByScreen(QStringLiteral("state")));
        QVERIFY(!sentByPhone(QStringLiteral("state")));
        // Both directions are checked for each type, since a type accepted from either side would
        // pass a one-sided test.
        for (const char* c : {"up", "ok", "text", "playlist", "seek_forward", "stop"})
            QVERIFY(sentByPhone(QString::fromLatin1(c)) && !sentByScreen(QString::fromLatin1(c)));
    }
};

QTEST_GUILESS_MAIN(TestRemoteProtocol)
#include "tst_protocol.moc"
