// The contents of a phone-remote pairing code: where the big screen listens and its secret.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

struct PairingTicket {
    static constexpr int kVersion = 1;

    QString host;
    int port = 0;
    QByteArray secret;
    QString name;
    int version = kVersion;

    // The ticket a scanned or pasted "quendal://pair?..." text holds; none when it holds none.
    static std::optional<PairingTicket> tryParse(const QString& text);
    // "quendal://pair?v=&h=&p=&s=&n=", each value form-encoded: what the QR code holds.
    QString toString() const;
    QUrl toUri() const;
};

namespace pairing_ticket {

// The decoded query of a "quendal://pair" text ("+" is a blank); none when it is no URI or
// another scheme or host. The first of repeated keys counts.
struct Query {
    std::optional<QString> value(const QString& key) const;
    QList<std::pair<QString, QString>> items;
};
std::optional<Query> pairQuery(const QString& text);

// A strict decimal integer (optional "-", digits only).
std::optional<qint64> parseDecimal(const QString& text);

} // namespace pairing_ticket
