// The phone remote's cryptography: base64url, secure random bytes, HKDF, pairing proofs, session
// keys and sealed messages (HMAC-SHA256 counter-mode keystream, then encrypt-then-MAC).
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One sealed message; the JSON form is {"n", "c", "t"} with base64url texts.
struct SealedMessage {
    QByteArray nonce;      // 16 bytes
    QByteArray ciphertext; // as long as the UTF-8 text sealed
    QByteArray tag;        // 32 bytes

    // None when a key is missing or does not decode; throws std::invalid_argument when a key holds
    // another JSON type than text (an error of that frame).
    static std::optional<SealedMessage> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

namespace remote_crypto {

// Fixed for good: changing one unpairs every phone.
inline constexpr char kPairingLabel[] = "quendal-pair-v1";    // 15 bytes
inline constexpr char kSessionLabel[] = "quendal-session-v1"; // 18 bytes
inline constexpr char kEncryptionLabel[] = "quendal-enc";     // 11 bytes
inline constexpr char kMacLabel[] = "quendal-mac";            // 11 bytes
inline constexpr char kPhoneRole[] = "client";                // what the phone proves with
inline constexpr char kScreenRole[] = "host";                 // what the screen answers with

inline constexpr int kNonceBytes = 16;
inline constexpr int kKeyBytes = 32;

// base64url with "=" padding; decoding is strict (alphabet, length, padding, unused bits) and
// gives none for a missing or empty text.
QString b64(const QByteArray& bytes);
std::optional<QByteArray> unb64(const std::optional<QString>& text);

QByteArray randomBytes(int n); // RAND_bytes; throws only when the system has no entropy

QByteArray _hmac(const QByteArray& key, const QByteArray& data); // HMAC-SHA256
// HKDF-SHA256 (RFC 5869) with L = 32; an empty salt is 32 zero bytes.
QByteArray hkdf(const QString& info, const QByteArray& salt, const QByteArray& inputKey);
// The same at the byte level, any length up to 255 * 32.
QByteArray hkdfBytes(const QByteArray& info, const QByteArray& salt, const QByteArray& inputKey, int length);

QByteArray sessionKey(const QByteArray& cn, const QByteArray& hn, const QByteArray& secret);
QByteArray pairingProof(const QByteArray& cn, const QByteArray& hn, const QString& role, const QByteArray& secret);

// Length first, then every byte, so the time does not tell where two secrets differ.
bool equalSecrets(const QByteArray& a, const QByteArray& b);

SealedMessage seal(const QByteArray& key, const QString& text);
// Deterministic form of seal for a given nonce (seal draws a fresh one).
SealedMessage _sealWithNonce(const QByteArray& key, const QString& text, const QByteArray& nonce);
// None for a nonce that is not 16 bytes, a wrong tag or key, or text that is not strict UTF-8.
std::optional<QString> open(const QByteArray& key, const SealedMessage& message);
QByteArray _keystream(const QByteArray& encryptionKey, const QByteArray& nonce, int length);

} // namespace remote_crypto
