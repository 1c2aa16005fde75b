// The pieces of DLNA discovery that need no network: the SSDP search messages, the LOCATION
// values of an answer, and the reading of a device description.
#pragma once

#include "dlna_service.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace dlna_description {

// The two M-SEARCH datagrams, MediaRenderer first, then ssdp:all.
QList<QByteArray> searchMessages();

// Every LOCATION value of one SSDP answer, trimmed, in order.
QStringList locations(const QByteArray& datagram);

// A LOCATION is followed only when it is http(s) and names the host that sent the answer.
bool isFollowable(const QString& location, const QHostAddress& sender);

// The body is decoded by the Content-Type's charset, UTF-8 (or Latin-1 when the bytes are not
// UTF-8) when none is named.
QString decode(const QByteArray& body, const QString& contentType);

struct Reading {
    std::optional<DlnaDevice> device; // set when the description offers an AVTransport
    QString error;   // the description could not be read: "failed to read" is logged
    QString skipped; // it was read but is not used, and says why (empty: nothing worth a line)
};

Reading read(const QString& xml, const QUrl& descriptionUrl);

} // namespace dlna_description

namespace dlna_discovery {
// The search, then each description in turn; what DlnaService::discover answers.
QCoro::Task<QList<DlnaDevice>> discover();
} // namespace dlna_discovery
