// The Cast sender: the session in use and the calls the player makes on it. The wire work sits
// behind a transport that the casting services provide.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct CastSession {
    QString id;
};

// Fields after id have initialisers, so a device written as {name, id} builds without warnings.
struct CastDevice {
    QString name; // display name
    QString id;
    QString address{}; // the resolved IP address, else the host name
    quint16 port = 0;
    QString serviceName{}; // DNS-SD; the device's identity
    friend bool operator==(const CastDevice& a, const CastDevice& b) { return a.serviceName == b.serviceName; }
};

// What goes over the wire to a Cast receiver: the built-in one is CastSender; tests put recording
// stand-ins here.
class CastTransport {
public:
    virtual ~CastTransport() = default;
    virtual QCoro::Task<QList<CastDevice>> discover();
    // Opens a session to `device` and launches the receiver; gives the session.
    virtual QCoro::Task<CastSession> castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                             double startSec) = 0;
    virtual QCoro::Task<> recast(QString image, bool live, QString title, QString url);
    virtual QCoro::Task<> play();
    virtual QCoro::Task<> pause();
    virtual QCoro::Task<> seek(qint64 ms);
    virtual QCoro::Task<> stop();
};

class CastService {
public:
    static const std::optional<CastSession>& session(); // absent when not casting
    static const std::optional<CastDevice>& device();
    static QCoro::Task<QList<CastDevice>> discover(); // a failure reaches the caller
    // Stops any previous session, and a DLNA renderer in use, first; sets session() and device() once
    // the receiver is launched.
    static QCoro::Task<> castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                 double startSec);
    static QCoro::Task<> recast(QString image, bool live, QString title, QString url); // nothing without a session
    static QCoro::Task<> play();
    static QCoro::Task<> pause();
    static QCoro::Task<> seek(qint64 ms);
    static QCoro::Task<> stop(); // never fails; clears session() and device()
    // The device closed the session on its own.
    static void sessionClosed();
    static void setTransport(std::unique_ptr<CastTransport> transport); // null: the built-in one
};
