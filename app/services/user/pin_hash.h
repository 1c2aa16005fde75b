// The stored form of the parental PIN: a salted PBKDF2-HMAC-SHA256 hash behind a scheme prefix.
#pragma once

#include <QString>

namespace pin_hash {

// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>"; the prefix lets the form change later.
QString hash(const QString& pin);
QString hash(const QString& pin, int iterations); // tests and migrations

bool isHashed(const QString& stored);
// Compares in constant time; a stored value without the prefix is a plain PIN from older data.
bool matches(const QString& pin, const QString& stored);

constexpr int kIterations = 310000;

} // namespace pin_hash
