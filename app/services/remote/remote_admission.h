// Which connections the remote host keeps. One not yet admitted (from its accept, through the
// WebSocket upgrade, until its proof is accepted) takes one of the few places that peers without
// a proof share, at most a handful per address; when all are held, a newcomer takes the place of
// the oldest. A connection that says it is a paired phone moves to a few places kept for them,
// and an admitted session takes one of the places of its own kind, so unpaired peers that keep
// reconnecting never lock paired phones out.
#pragma once

#include <QString>

class QHostAddress;
class QObject;
class QTcpSocket;
class QWebSocket;

class RemoteAdmission {
public:
    static constexpr int kPendingPerPeer = 4;
    static constexpr int kPending = 16;
    static constexpr int kAdmitted = 16;
    static constexpr int kReserved = 4;

    // A slot for a connection just accepted, held for as long as the socket is connected; false,
    // with nothing taken, when its address holds every slot it may. With every slot taken, the
    // oldest connection without a proof is closed to make room.
    static bool enter(QTcpSocket* socket);
    // The upgraded socket's slot moves to `owner` and is held until `owner` goes or leave();
    // false for a socket that entered nowhere.
    static bool adopt(QWebSocket* socket, QObject* owner);
    // The owner's slot becomes an admitted one; false when every admitted slot is taken, and
    // then the slot stays as it was.
    static bool admit(QObject* owner);
    // The owner's phone named a paired device: its slot moves to the reserved ones, out of the
    // strangers' reach. With the reserve full, the oldest claimant is closed.
    static void claimPaired(QObject* owner);
    static void leave(QObject* owner);

    static int pending();
    static int pending(const QString& peer);
    static int admitted();
    static int reserved();
    // The address as the caps count it: an IPv4 peer of a dual-stack socket, which comes as a
    // mapped IPv6 address, in its IPv4 form.
    static QString peerOf(const QHostAddress& address);
};
