/*
 * Derives keys, proves knowledge of a shared secret and seals texts, with OpenSSL's HMAC and HKDF
 * underneath. A secret and two nonces give a proof and a session key; the session key and a
 * message nonce then give separate encryption and MAC keys for that message. seal() encrypts by
 * XOR with an HMAC counter stream and tags the result, and open() checks the tag before it
 * decrypts. Bytes cross into JSON through b64() and unb64(), which accepts just the one canonical
 * spelling. Nothing here keeps state between calls.
 */
#include "remote_crypto.h"

#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

// The position of a character is its value, so sextet() must stay the exact inverse of this order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for a character outside the alphabet. That includes "=", which is how unb64() refuses
// padding in the wrong place.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

QByteArray bytesOf(const char* label) { return QByteArray(label); }

QByteArray concat(const QByteArray& a, const QByteArray& b)
{
    QByteArray out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

// A missing key and a null both give none, while another JSON type throws. An empty text gives
// none too, because unb64() refuses it.
std::optional<QByteArray> jsonBytes(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("sealed frame: \"") + key + "\" is not a text");
    return remote_crypto::unb64(QString::fromStdString(it->get<std::string>()));
}

} // namespace

std::optional<SealedMessage> SealedMessage::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // The three are decoded before any is tested, so a wrong type in one throws even when another
    // is missing.
    auto n = jsonBytes(json, "n");
    auto c = jsonBytes(json, "c");
    auto t = jsonBytes(json, "t");
    if (!n || !c || !t)
        return std::nullopt;
    return SealedMessage{std::move(*n), std::move(*c), std::move(*t)};
}

nlohmann::ordered_json SealedMessage::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["n"] = remote_crypto::b64(nonce).toStdString();
    out["c"] = remote_crypto::b64(ciphertext).toStdString();
    out["t"] = remote_crypto::b64(tag).toStdString();
    return out;
}

namespace remote_crypto {

QString b64(const QByteArray& bytes)
{
    QString out;
    // Rounds up to whole groups of four: 16 bytes take (16 + 2) / 3 * 4 = 24 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; i += 3) {
        const quint32 b0 = p[i];
        // Bytes past the end count as zero and show as "=". The single byte 0x41 makes v =
        // 0x410000, whose first two sextets are both 16, so the text is "QQ==".
        const quint32 b1 = i + 1 < n ? p[i + 1] : 0;
        const quint32 b2 = i + 2 < n ? p[i + 2] : 0;
        const quint32 v = (b0 << 16) | (b1 << 8) | b2;
        out.append(QLatin1Char(kAlphabet[(v >> 18) & 63]));
        out.append(QLatin1Char(kAlphabet[(v >> 12) & 63]));
        out.append(i + 1 < n ? QLatin1Char(kAlphabet[(v >> 6) & 63]) : QLatin1Char('='));
        out.append(i + 2 < n ? QLatin1Char(kAlphabet[v & 63]) : QLatin1Char('='));
    }
    return out;
}

std::optional<QByteArray> unb64(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || text->size() % 4 != 0)
        return std::nullopt;
    const QString& s = *text;
    const qsizetype n = s.size();
    int pad = 0;
    // The length is a multiple of four and not zero here, so looking two characters back stays in
    // range.
    if (s.at(n - 1) == QLatin1Char('='))
        pad = s.at(n - 2) == QLatin1Char('=') ? 2 : 1;
    QByteArray out;
    out.reserve(n / 4 * 3);
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const QChar c = s.at(i + k);
            if (last && k >= 4 - pad) {
                v[k] = 0; // the padding checked above
                continue;
            }
            // The range test comes before the cast to char, which would cut U+0141 down to 0x41
            // and let it pass as "A".
            v[k] = c.unicode() < 128 ? sextet(char(c.unicode())) : -1;
            if (v[k] < 0)
                return std::nullopt;
        }
        const quint32 w = quint32(v[0]) << 18 | quint32(v[1]) << 12 | quint32(v[2]) << 6 | quint32(v[3]);
        out.append(char((w >> 16) & 0xff));
        // Two padding characters leave one byte. "QQ==" gives w = 0x410000 and passes; "QR=="
        // gives 0x411000, whose low 16 bits are not zero, so it is refused rather than read as the
        // same byte.
        if (last && pad == 2) {
            if (w & 0xffff) // bits no byte holds: not the canonical text of any bytes
                return std::nullopt;
            break;
        }
        out.append(char((w >> 8) & 0xff));
        // One padding character leaves two bytes: "QUI=" gives 0x414200 and passes, "QUJ=" gives
        // 0x414240 and is refused.
        if (last && pad == 1) {
            if (w & 0xff)
                return std::nullopt;
            break;
        }
        out.append(char(w & 0xff));
    }
    return out;
}

QByteArray randomBytes(int n)
{
    // A negative count gives an empty array, and no random bytes are drawn for it or for zero.
    QByteArray out(qMax(0, n), Qt::Uninitialized);
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("the system's secure random source failed");
    return out;
}

QByteArray _hmac(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    // HMAC() takes a null key pointer as "no key": an empty key must still point somewhere.
    static const unsigned char empty = 0;
    const auto* k = key.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(key.constData());
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
    // The buffer starts uninitialised, so anything but a full 32-byte digest has to throw instead
    // of being returned.
    if (!HMAC(EVP_sha256(), k, int(key.size()), d, size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()),
              &len) ||
        len != 32)
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

QByteArray hkdfBytes(const QByteArray& info, const QByteArray& salt, const QByteArray& inputKey, int length)
{
    const QByteArray realSalt = salt.isEmpty() ? QByteArray(32, '\0') : salt;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the algorithm, so this one can go at once; freeing
    // null is allowed.
    EVP_KDF_free(kdf);
    if (!ctx)
        throw std::runtime_error("HKDF is not available");
    // The size 0 given with this name below makes OpenSSL measure it up to its terminating zero.
    char digest[] = "SHA256";
    // OpenSSL only reads these buffers; its parameter API takes them without const.
    auto* saltData = const_cast<char*>(realSalt.constData());
    auto* keyData = const_cast<char*>(inputKey.isEmpty() ? "" : inputKey.constData());
    auto* infoData = const_cast<char*>(info.constData());
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltData, size_t(realSalt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, keyData, size_t(inputKey.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoData, size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size_t(length), params);
    // Freed before the result is judged, so the throw below does not leak the context.
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throw std::runtime_error("HKDF-SHA256 failed");
    return out;
}

QByteArray hkdf(const QString& info, const QByteArray& salt, const QByteArray& inputKey)
{
    return hkdfBytes(info.toUtf8(), salt, inputKey, 32);
}

// The joined nonces are the salt, cn first. Both ends must keep that order or they derive
// different keys; fresh nonces give a new key from the same secret.
QByteArray sessionKey(const QByteArray& cn, const QByteArray& hn, const QByteArray& secret)
{
    return hkdfBytes(bytesOf(kSessionLabel), concat(cn, hn), secret, 32);
}

// The secret yields a key of its own for proofs, and the role and both nonces are the text it
// authenticates. A phone's proof therefore does not serve as the screen's answer, and a proof for
// one pair of nonces does not fit another.
QByteArray pairingProof(const QByteArray& cn, const QByteArray& hn, const QString& role, const QByteArray& secret)
{
    const QByteArray proofKey = hkdfBytes(bytesOf(kPairingLabel), concat(cn, hn), secret, 32);
    const QString text = role + QLatin1Char(':') + b64(cn) + QLatin1Char(':') + b64(hn);
    return _hmac(proofKey, text.toUtf8());
}

bool equalSecrets(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // CRYPTO_memcmp reads all the bytes whatever they hold, where memcmp may stop at the first
    // difference.
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Block i is the HMAC of the nonce followed by i as four big-endian bytes. For a length of 40 two
// blocks make 64 bytes, cut back to 40; a length of 0 makes none.
QByteArray _keystream(const QByteArray& encryptionKey, const QByteArray& nonce, int length)
{
    QByteArray out;
    out.reserve(length + 32);
    for (quint32 block = 0; out.size() < length; ++block) {
        const char counter[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        out.append(_hmac(encryptionKey, nonce + QByteArray(counter, 4)));
    }
    out.truncate(length);
    return out;
}

namespace {
// The stream must be at least as long as the data. Applying the same stream again restores the
// data, so sealing and opening share this.
QByteArray xored(const QByteArray& data, const QByteArray& stream)
{
    QByteArray out = data;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ stream[i]);
    return out;
}
} // namespace

// Both keys depend on the nonce, and the tag covers nonce and ciphertext together. A nonce must
// not be used twice with one key: the keystream would repeat, and XORing the two ciphertexts would
// cancel it out.
SealedMessage _sealWithNonce(const QByteArray& key, const QString& text, const QByteArray& nonce)
{
    const QByteArray encKey = hkdfBytes(bytesOf(kEncryptionLabel), nonce, key, 32);
    const QByteArray macKey = hkdfBytes(bytesOf(kMacLabel), nonce, key, 32);
    const QByteArray plain = text.toUtf8();
    SealedMessage m;
    m.nonce = nonce;
    m.ciphertext = xored(plain, _keystream(encKey, nonce, int(plain.size())));
    m.tag = _hmac(macKey, concat(nonce, m.ciphertext));
    return m;
}

SealedMessage seal(const QByteArray& key, const QString& text)
{
    return _sealWithNonce(key, text, randomBytes(kNonceBytes));
}

std::optional<QString> open(const QByteArray& key, const SealedMessage& message)
{
    // Any other nonce length would still derive keys; only ours are 16 bytes.
    if (message.nonce.size() != kNonceBytes)
        return std::nullopt;
    try {
        const QByteArray encKey = hkdfBytes(bytesOf(kEncryptionLabel), message.nonce, key, 32);
        const QByteArray macKey = hkdfBytes(bytesOf(kMacLabel), message.nonce, key, 32);
        // The tag is computed over what arrived and compared first, so altered bytes are never
        // decrypted.
        const QByteArray expected = _hmac(macKey, concat(message.nonce, message.ciphertext));
        if (!equalSecrets(expected, message.tag))
            return std::nullopt;
        const QByteArray plain =
            xored(message.ciphertext, _keystream(encKey, message.nonce, int(message.ciphertext.size())));
        // Stateless makes a sequence cut off at the end an error instead of something kept for a
        // next call. ConvertInitialBom keeps a leading byte order mark as a character, so the text
        // comes back as it was sealed.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder(plain);
        // Decoding happens while the QString is built, so the error can be asked for only after
        // that.
        if (decoder.hasError())
            return std::nullopt;
        return text;
    } catch (...) {
        // A failing derivation or HMAC looks to the caller like a message that does not open.
        return std::nullopt;
    }
}

} // namespace remote_crypto
