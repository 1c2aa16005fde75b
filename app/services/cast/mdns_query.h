// A one-shot mDNS query of our own (no daemon needed): asks for a DNS-SD service type (three
// times, spaced) and reads the answers that arrive within a window, unicast to our ephemeral port.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace mdns {

// Settings: where the query goes. Tests point them at a responder on 127.0.0.1.

enum RecordType : quint16 { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33 };

struct Record {
    QString name; // lower case, without the trailing dot
    quint16 type = 0;
    QString target;                 // PTR: the instance's full name; SRV: the host
    QString instance;               // PTR: the instance's first label, as written
    quint16 port = 0;               // SRV
    QMap<QString, QString> txt;     // TXT: keys in lower case
    QHostAddress address;           // A, AAAA
};

// One discovered service instance, resolved as far as the answers went.
struct Service {
    QString instance; // the first label of the instance name: the DNS-SD service name
    QString host;
    quint16 port = 0;
    QMap<QString, QString> txt;
    QHostAddress address; // null when no address record came
};

// The question for `serviceType` ("_googlecast._tcp.local"), PTR, asking for a unicast answer.
QByteArray buildQuery(const QString& serviceType);

// The records of a response packet (answers and additional records alike); none for a query, a
// truncated packet or one whose names loop or run out of bounds.
std::optional<QList<Record>> parseResponse(const QByteArray& packet);

// The instances of `serviceType` the records name, in the order their PTR records came, each once.
QList<Service> services(const QList<Record>& records, const QString& serviceType);

// Sends the query to the configured group and port, again 1 s and 3 s later while the window
// lasts, and collects answers for `window`.
// Socket errors are logged and end the collection early with what was found.
QCoro::Task<QList<Service>> browse(QString serviceType, std::chrono::milliseconds window);

} // namespace mdns
