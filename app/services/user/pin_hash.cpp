/*
 * Builds a text that carries everything needed to check a PIN later, and checks an entered PIN
 * against it. Each hash draws a new random salt, so hashing the same PIN twice gives different
 * texts, and matches() has to derive again with the stored salt and iterations. OpenSSL failures
 * throw, whereas a malformed stored value simply does not match.
 */
#include "pin_hash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace pin_hash {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString& pin, const QByteArray& salt, int iterations, int length)
{
    const QByteArray secret = pin.toUtf8();
    // May start uninitialized, because the buffer is returned only after OpenSSL reports success
    // in filling it.
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PIN hashing failed");
    return out;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // Sizes are compared first, since CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString hash(const QString& pin) { return hash(pin, kIterations); }

QString hash(const QString& pin, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random source for the PIN salt");
    const QByteArray key = derive(pin, salt, iterations, kHashBytes);
    // Base64 never contains "$", so splitting the joined text gives back exactly four parts.
    return QStringList{kScheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

bool isHashed(const QString& stored) { return stored.startsWith(kScheme + QLatin1Char('$')); }

bool matches(const QString& pin, const QString& stored)
{
    if (!isHashed(stored))
        return sameBytes(pin.toUtf8(), stored.toUtf8());
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // With any other number of parts, ok stays false and the value is refused below.
    const int iterations = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.isEmpty())
        return false;
    // The derived length follows the stored hash, so changing kHashBytes or kIterations leaves
    // older values verifiable.
    return sameBytes(derive(pin, salt, iterations, int(expected.size())), expected);
}

} // namespace pin_hash
