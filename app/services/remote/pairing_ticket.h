// The contents of a phone-remote pairing code: where the big screen listens and its secret.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct PairingTicket {
    QString host;
    int port = 0;
    QByteArray secret;
    QString name;
    int version = 1;

    // The ticket a scanned or pasted text holds; none when it holds none. The phone-remote
    // pairing fills in the reading; until then no text is a ticket.
    static std::optional<PairingTicket> tryParse(const QString& text);
};
