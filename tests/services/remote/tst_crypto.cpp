/*
 * Checks the crypto of the remote protocol from the bottom up: HMAC, HKDF and base64 first, then
 * the proofs, session key and sealed messages built on them. Where a slot has a twin ending in
 * _data, Qt Test runs it once for each row the twin adds. Fixed inputs pin exact bytes, while
 * random ones check properties such as round trips and refusals. The tests share nothing but
 * constants, so they can run alone or in another order. A sealed message is a nonce, a ciphertext
 * as long as the UTF-8 text and a tag over both.
 */
#include "services/remote/remote_crypto.h"

#include <QtTest>

using namespace remote_crypto;

namespace {

// fromHex skips characters that are not hex digits, so a slip in a vector gives other bytes and
// shows up as a failed comparison, not as an error here.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

QByteArray range(int from, int to) // [from, to)
{
    QByteArray out;
    // The counter is an int because the bound may be 0x100: range(0xb0, 0x100) gives 80 bytes
    // ending in 0xff, and a one-byte counter could never reach that bound.
    for (int i = from; i < to; ++i)
        out.append(char(i));
    return out;
}

// The golden values below were computed from these bytes, so changing one of them breaks
// goldenVector. The nonces hold different bytes, so a proof that took them in the wrong order
// would not match.
const QByteArray kCn = range(0, 16);
const QByteArray kHn = range(16, 32);
const QByteArray kSecret = range(100, 120);

} // namespace

class TestRemoteCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hmacRfc4231_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mac");
        QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                           << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                           << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                           << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
        QTest::newRow("4") << range(1, 26) << QByteArray(50, '\xcd')
                           << hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
        // A key of 131 bytes is longer than the 64-byte block of SHA-256, so HMAC has to hash it
        // first. The shorter keys above never take that path.
        QTest::newRow("6 long key") << QByteArray(131, '\xaa')
                                    << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                    << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        QTest::newRow("7 long key and data")
            << QByteArray(131, '\xaa')
            << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. The "
                          "key needs to be hashed before being used by the HMAC algorithm.")
            << hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    }
    void hmacRfc4231()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mac);
        // Hex on both sides makes a mismatch print as digits that can be held against the vector.
        QCOMPARE(_hmac(key, data).toHex(), mac.toHex());
    }

    void hkdfRfc5869_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("okm");
        // The columns stand in the order hkdfBytes takes its arguments: info, salt, key material.
        // The three share one type, so a swap would compile and show only as wrong output. The
        // length of 42 needs a second 32-byte block, cut to 10 bytes.
        QTest::newRow("1")
            << range(0xf0, 0xfa) << range(0, 13) << QByteArray(22, '\x0b') << 42
            << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        // 82 bytes are two full blocks and 18 bytes of a third, so the chaining from one block to
        // the next is covered too.
        QTest::newRow("2 long inputs")
            << range(0xb0, 0x100) << range(0x60, 0xb0) << range(0, 0x50) << 82
            << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
                   "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
        QTest::newRow("3 no salt, no info")
            << QByteArray() << QByteArray() << QByteArray(22, '\x0b') << 42
            << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }
    void hkdfRfc5869()
    {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, ikm);
        QFETCH(int, length);
        QFETCH(QByteArray, okm);
        QCOMPARE(hkdfBytes(info, salt, ikm, length).toHex(), okm.toHex());
        // The 32-byte form is the first block of the same output.
        QCOMPARE(hkdfBytes(info, salt, ikm, 32).toHex(), okm.left(32).toHex());
    }

    void hkdfEmptySaltIsZeroSalt()
    {
        const QByteArray a = hkdf(QStringLiteral("x"), QByteArray(), kSecret);
        // The size is checked first, so two results that are equal only because both are empty
        // cannot pass.
        QCOMPARE(a.size(), 32);
        QCOMPARE(a, hkdf(QStringLiteral("x"), QByteArray(32, '\0'), kSecret));
    }

    void base64Rfc4648_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("f") << QByteArray("f") << QStringLiteral("Zg==");
        QTest::newRow("fo") << QByteArray("fo") << QStringLiteral("Zm8=");
        QTest::newRow("foo") << QByteArray("foo") << QStringLiteral("Zm9v");
        QTest::newRow("foob") << QByteArray("foob") << QStringLiteral("Zm9vYg==");
        QTest::newRow("fooba") << QByteArray("fooba") << QStringLiteral("Zm9vYmE=");
        QTest::newRow("foobar") << QByteArray("foobar") << QStringLiteral("Zm9vYmFy");
        // The bits of fb ff split into 62, 63 and 60, which are "-", "_" and "8" here. The
        // standard alphabet has "+" and "/" for the first two, so this row tells the alphabets
        // apart.
        QTest::newRow("url alphabet") << hex("fbff") << QStringLiteral("-_8=");
        QTest::newRow("16 bytes") << QByteArray(16, '\x01') << QStringLiteral("AQEBAQEBAQEBAQEBAQEBAQ==");
    }
    void base64Rfc4648()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(b64(bytes), text);
        // The empty row is only encoded, since unb64 refuses an empty text. A refusal of another
        // row turns into "none", which is no row's bytes, so it fails as a readable mismatch.
        if (!text.isEmpty())
            QCOMPARE(unb64(text).value_or("none"), bytes);
    }

    void base64Lengths()
    {
        // The lengths hold for whatever bytes are drawn: 20 bytes make 7 groups of four
        // characters, the last with one pad, and 32 bytes make 11 groups, also with one pad.
        QCOMPARE(b64(randomBytes(20)).size(), 28);
        QVERIFY(b64(randomBytes(20)).endsWith(QLatin1String("=")));
        QCOMPARE(b64(randomBytes(32)).size(), 44);
        QVERIFY(!b64(randomBytes(32)).endsWith(QLatin1String("==")));
    }

    void base64StrictRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("unpadded") << QStringLiteral("Zg");
        QTest::newRow("length not a multiple of four") << QStringLiteral("Zm9vY");
        // The same two bytes as the "url alphabet" row above, written in the standard alphabet.
        QTest::newRow("standard alphabet plus") << QStringLiteral("+/8=");
        QTest::newRow("blank") << QStringLiteral("Zm9v Zg==");
        QTest::newRow("line break") << QStringLiteral("Zm9v\nZg==");
        // Eight characters, so the length is right and only the place of the padding can give it
        // away.
        QTest::newRow("padding inside") << QStringLiteral("Zg==Zm9v");
        QTest::newRow("three pads") << QStringLiteral("Z===");
        QTest::newRow("pad then letter") << QStringLiteral("Zg=v");
        // "Zg==" is the one accepted spelling of "f". "Zh==" carries the same byte but leaves 0001
        // in the four bits that no byte uses; taking it would give one value two texts.
        QTest::newRow("unused bits set") << QStringLiteral("Zh==");
        QTest::newRow("non-ASCII") << QStringLiteral("Zm9\u00e9");
    }
    void base64StrictRefusals()
    {
        QFETCH(QString, text);
        QVERIFY(!unb64(text));
        // unb64 takes an optional and refuses an absent text like a bad one, so a caller can pass
        // on a field that may not be there.
        QVERIFY(!unb64(std::nullopt));
    }

    void randomBytesDiffer()
    {
        QCOMPARE(randomBytes(0).size(), 0);
        const QByteArray a = randomBytes(32);
        QCOMPARE(a.size(), 32);
        // Two draws of 32 bytes are equal with a chance of 1 in 2^256, so this does not fail by
        // luck.
        QVERIFY(a != randomBytes(32));
    }

    // The labels and role words are fixed for good: a phone paired today must still be able to
    // prove itself after any update. These values were computed outside this code.
    void goldenVector()
    {
        // The lengths come first, so an edited label is named as the cause before the digests
        // below differ.
        QCOMPARE(qstrlen(kPairingLabel), 15u);
        QCOMPARE(qstrlen(kSessionLabel), 18u);
        QCOMPARE(qstrlen(kEncryptionLabel), 11u);
        QCOMPARE(qstrlen(kMacLabel), 11u);
        QCOMPARE(qstrlen(kPhoneRole), 6u);
        QCOMPARE(qstrlen(kScreenRole), 4u);

        QCOMPARE(pairingProof(kCn, kHn, QString::fromLatin1(kPhoneRole), kSecret).toHex(),
                 QByteArray("69bf3d715794f13bdc5da252ec4c04a80a9fbb14ddd57a8b650923e5c0ec1980"));
        QCOMPARE(pairingProof(kCn, kHn, QString::fromLatin1(kScreenRole), kSecret).toHex(),
                 QByteArray("4a807af2bd2fb648e0e6b347f43cb714d5b8be228afb9307f12be8067ed05f02"));
        const QByteArray key = sessionKey(kCn, kHn, kSecret);
        QCOMPARE(key.toHex(), QByteArray("5711602813fe1ff4540a721943471f27bb8dd5cab3cf701413b03cad53a52c55"));
        // _sealWithNonce takes the nonce from the caller, which makes the result repeatable; seal
        // gives a new nonce at each call. The text has 10 bytes and so has the ciphertext: nothing
        // is padded.
        const SealedMessage m = _sealWithNonce(key, QStringLiteral("{\"t\":\"ok\"}"), range(200, 216));
        QCOMPARE(m.ciphertext.toHex(), QByteArray("cf95d2968186e16a5bd3"));
        QCOMPARE(m.tag.toHex(), QByteArray("d56abb492548ad2a67a3852b60f84ad93cec3e0cdc901377854297c3da07657d"));
    }

    void keystreamBlocks()
    {
        const QByteArray key = randomBytes(32);
        const QByteArray nonce = randomBytes(16);
        const QByteArray s = _keystream(key, nonce, 33);
        QCOMPARE(s.size(), 33);
        // Block i of the stream is the HMAC of the nonce and i as four big-endian bytes, counted
        // from 0. The length of 4 has to be given, or QByteArray would stop at the first zero
        // byte.
        QCOMPARE(s.left(32), _hmac(key, nonce + QByteArray("\0\0\0\0", 4)));
        // Byte 32 is the first of block 1, and the rest of that block is cut off because 33 bytes
        // were asked for.
        QCOMPARE(s.at(32), _hmac(key, nonce + QByteArray("\0\0\0\1", 4)).at(0));
        QVERIFY(_keystream(key, nonce, 0).isEmpty());
    }

    void sealOpenRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // The lengths sit on both sides of one and two 32-byte blocks: 32 bytes need one block of
        // the stream, 33 need two and 65 need three.
        for (int n : {1, 31, 32, 33, 64, 65})
            QTest::addRow("%d bytes", n) << QString(n, QLatin1Char('a'));
        // 2-, 3- and 4-byte characters across the 32-byte block edge
        QTest::newRow("multi-byte UTF-8") << QStringLiteral("caf\u00e9 \u0645\u0631\u062d\u0628\u0627 \u20ac "
                                                            "\U0001F600\U0001F4FA ab\u00e9\u00e9\u00e9\u00e9");
    }
    void sealOpenRoundTrip()
    {
        QFETCH(QString, text);
        const QByteArray key = randomBytes(32);
        const SealedMessage a = seal(key, text);
        const SealedMessage b = seal(key, text);
        QCOMPARE(a.nonce.size(), 16);
        QCOMPARE(a.tag.size(), 32);
        // The ciphertext is measured against the UTF-8 bytes and not the QString, where "é" counts
        // as one unit but takes two bytes.
        QCOMPARE(a.ciphertext.size(), text.toUtf8().size());
        QVERIFY(a.nonce != b.nonce && a.ciphertext != b.ciphertext && a.tag != b.tag);
        QCOMPARE(open(key, a).value_or(QStringLiteral("none")), text);
        QCOMPARE(open(key, b).value_or(QStringLiteral("none")), text);
        // ... and through the JSON envelope
        const auto back = SealedMessage::fromJson(a.toJson());
        QVERIFY(back);
        QCOMPARE(open(key, *back).value_or(QStringLiteral("none")), text);
    }

    void tamperedGivesNone_data()
    {
        // The number picks a case in the switch below. A row without its case would leave the
        // message whole, open would succeed and the row would fail.
        QTest::addColumn<int>("what");
        QTest::newRow("nonce byte") << 0;
        QTest::newRow("ciphertext byte") << 1;
        QTest::newRow("tag byte") << 2;
        QTest::newRow("tag of 31 bytes") << 3;
        QTest::newRow("tag of 33 bytes") << 4;
        QTest::newRow("wrong key") << 5;
        QTest::newRow("nonce of 15 bytes") << 6;
        QTest::newRow("nonce of 17 bytes") << 7;
        QTest::newRow("empty tag") << 8;
    }
    void tamperedGivesNone()
    {
        QFETCH(int, what);
        const QByteArray key = randomBytes(32);
        SealedMessage m = seal(key, QStringLiteral("{\"t\":\"text\",\"text\":\"hello there\"}"));
        QByteArray openKey = key;
        switch (what) {
        // XOR changes the byte whatever it was. A fixed value could be the one already there.
        case 0: m.nonce[5] = char(m.nonce[5] ^ 1); break;
        case 1: m.ciphertext[3] = char(m.ciphertext[3] ^ 0x80); break;
        // The last byte is the one changed, so a comparison that stops early would be caught.
        case 2: m.tag[31] = char(m.tag[31] ^ 1); break;
        case 3: m.tag.chop(1); break;
        // The first 32 bytes are still the right tag, so the extra length alone must be enough for
        // a refusal.
        case 4: m.tag.append('\0'); break;
        case 5: openKey = randomBytes(32); break;
        case 6: m.nonce.chop(1); break;
        case 7: m.nonce.append('\0'); break;
        case 8: m.tag.clear(); break;
        }
        QVERIFY(!open(openKey, m));
    }

    // Builds the message by hand, because seal takes a QString and would not produce such bytes.
    // The steps have to match what open expects: two keys derived with the nonce as salt, the
    // stream XORed in, the MAC over nonce and ciphertext. If they drift apart, the test still
    // passes, but for a wrong MAC instead of bad text.
    void validMacOverInvalidUtf8GivesNone()
    {
        // Ciphertext that decrypts to bytes no UTF-8 text has, under a correct MAC.
        const QByteArray key = randomBytes(32);
        const QByteArray nonce = randomBytes(16);
        const QByteArray encKey = hkdf(QString::fromLatin1(kEncryptionLabel), nonce, key);
        const QByteArray macKey = hkdf(QString::fromLatin1(kMacLabel), nonce, key);
        const QByteArray plain("ok \xc3\x28 \xed\xa0\x80", 9); // a broken pair and a surrogate
        const QByteArray stream = _keystream(encKey, nonce, int(plain.size()));
        QByteArray cipher = plain;
        for (int i = 0; i < cipher.size(); ++i)
            cipher[i] = char(cipher[i] ^ stream[i]);
        const SealedMessage m{nonce, cipher, _hmac(macKey, nonce + cipher)};
        QVERIFY(!open(key, m));
    }

    void sealedJson()
    {
        const SealedMessage m = seal(randomBytes(32), QStringLiteral("x"));
        const auto json = m.toJson();
        QCOMPARE(QString::fromStdString(json.dump()).left(6), QStringLiteral("{\"n\":\""));
        std::vector<std::string> keys;
        for (const auto& [k, v] : json.items())
            keys.push_back(k);
        // Compares the order as well as the names. A JSON type that sorts its keys would give c,
        // n, t and fail here.
        QCOMPARE(keys, (std::vector<std::string>{"n", "c", "t"}));

        auto without = json;
        without.erase("c");
        QVERIFY(!SealedMessage::fromJson(without));
        auto emptyText = json;
        emptyText["c"] = ""; // an empty plaintext cannot travel
        QVERIFY(!SealedMessage::fromJson(emptyText));
        auto undecodable = json;
        // Four characters, so the length passes and the alphabet has to refuse it.
        undecodable["t"] = "!!!!";
        QVERIFY(!SealedMessage::fromJson(undecodable));
        auto wrongType = json;
        wrongType["n"] = 5;
        // A missing or undecodable field gives no value, but a field of another JSON type throws.
        // Callers that read frames from a peer have to handle both.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SealedMessage::fromJson(wrongType));
    }

    void proofsAgreeAndRolesDiffer()
    {
        const QByteArray cn = randomBytes(16), hn = randomBytes(16), secret = randomBytes(20);
        const QByteArray phone = pairingProof(cn, hn, QString::fromLatin1(kPhoneRole), secret);
        QCOMPARE(phone, pairingProof(cn, hn, QString::fromLatin1(kPhoneRole), secret));
        // With the same nonces and secret, the role alone separates the two proofs, so one side's
        // proof cannot be sent back as the other's.
        QVERIFY(phone != pairingProof(cn, hn, QString::fromLatin1(kScreenRole), secret));
        QVERIFY(phone != pairingProof(cn, randomBytes(16), QString::fromLatin1(kPhoneRole), secret));
        QCOMPARE(sessionKey(cn, hn, secret), sessionKey(cn, hn, secret));
        QVERIFY(sessionKey(cn, hn, secret) != sessionKey(cn, hn, randomBytes(20)));

        QVERIFY(equalSecrets(phone, QByteArray(phone)));
        // A matching prefix is not enough: 31 of the 32 bytes are refused.
        QVERIFY(!equalSecrets(phone, phone.left(31)));
        // Two empty values count as equal, so a caller for whom empty means absent has to check
        // that before it compares.
        QVERIFY(equalSecrets(QByteArray(), QByteArray()));
    }
};

// Nothing here needs a GUI application. The moc file is included below because the Q_OBJECT class
// is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestRemoteCrypto)
#include "tst_crypto.moc"
