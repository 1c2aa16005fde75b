#include "remote_admission.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

#include <functional>

namespace {

class Slot;

struct AdmissionState {
    QHash<QString, int> pendingPerPeer;
    int pending = 0;
    int admitted = 0;
    QList<QPointer<Slot>> upgrading; // still children of their TCP sockets
    QList<Slot*> waiting; // the slots without a proof yet, oldest first
    QList<Slot*> claimants; // the reserved ones, of connections that said they are paired, oldest first
};

AdmissionState& st()
{
    static auto* s = new AdmissionState;
    return *s;
}

void releasePending(const QString& peer)
{
    auto& s = st();
    --s.pending;
    if (--s.pendingPerPeer[peer] <= 0)
        s.pendingPerPeer.remove(peer);
}

// One connection's place, given back when it is destroyed.
class Slot : public QObject {
public:
    Slot(QString peer, quint16 port, QObject* parent) : QObject(parent), peer(std::move(peer)), port(port)
    {
        ++st().pending;
        ++st().pendingPerPeer[this->peer];
        st().upgrading.append(this);
        st().waiting.append(this);
    }
    ~Slot() override
    {
        st().upgrading.removeAll(QPointer<Slot>(this));
        if (admitted) {
            --st().admitted;
        } else if (reserved) {
            st().claimants.removeOne(this);
        } else {
            st().waiting.removeOne(this);
            releasePending(peer);
        }
    }

    const QString peer;
    const quint16 port;
    bool admitted = false;
    bool reserved = false;
    std::function<void()> drop; // ends its connection
};

void closeSlot(Slot* slot)
{
    const auto drop = std::move(slot->drop);
    delete slot;
    if (drop)
        drop();
}

// With every slot taken, the newcomer takes the one of the oldest connection without a proof,
// whoever holds the others: any number of addresses that reconnect as fast as they are closed
// only push one another out, and a newcomer always gets its turn.
bool makeRoomFor()
{
    auto& s = st();
    if (s.waiting.isEmpty())
        return false;
    closeSlot(s.waiting.constFirst());
    return true;
}

// (A plain class without meta-object: qobject_cast, and so findChild, would take any child.)
Slot* slotOf(QObject* owner)
{
    if (owner) {
        for (QObject* child : owner->children())
            if (auto* slot = dynamic_cast<Slot*>(child))
                return slot;
    }
    return nullptr;
}

} // namespace

QString RemoteAdmission::peerOf(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

bool RemoteAdmission::enter(QTcpSocket* socket)
{
    const QString peer = peerOf(socket->peerAddress());
    auto& s = st();
    if (s.pendingPerPeer.value(peer) >= kPendingPerPeer || (s.pending >= kPending && !makeRoomFor()))
        return false;
    auto* slot = new Slot(peer, socket->peerPort(), socket);
    slot->drop = [guard = QPointer<QTcpSocket>(socket)] {
        if (guard)
            guard->abort();
    };
    // A socket that the WebSocket server closes may be deleted late, or not by us: the slot
    // goes with the connection.
    QObject::connect(socket, &QTcpSocket::disconnected, slot, [slot] { delete slot; });
    return true;
}

bool RemoteAdmission::adopt(QWebSocket* socket, QObject* owner)
{
    const QString peer = peerOf(socket->peerAddress());
    for (const QPointer<Slot>& slot : std::as_const(st().upgrading)) {
        if (!slot || slot->port != socket->peerPort() || slot->peer != peer)
            continue;
        Slot* taken = slot;
        st().upgrading.removeAll(slot);
        QObject::disconnect(taken->parent(), nullptr, taken, nullptr);
        taken->setParent(owner);
        taken->drop = [upgraded = QPointer<QWebSocket>(socket)] {
            if (upgraded)
                upgraded->abort();
        };
        return true;
    }
    return false;
}

bool RemoteAdmission::admit(QObject* owner)
{
    Slot* slot = slotOf(owner);
    if (!slot)
        return false;
    if (slot->admitted)
        return true;
    auto& s = st();
    if (s.admitted >= kAdmitted)
        return false;
    if (slot->reserved) {
        s.claimants.removeOne(slot);
    } else {
        releasePending(slot->peer);
        s.waiting.removeOne(slot);
    }
    slot->admitted = true;
    ++s.admitted;
    return true;
}

void RemoteAdmission::claimPaired(QObject* owner)
{
    Slot* slot = slotOf(owner);
    if (!slot || slot->admitted || slot->reserved)
        return;
    auto& s = st();
    if (s.claimants.size() >= kReserved)
        closeSlot(s.claimants.constFirst());
    releasePending(slot->peer);
    s.waiting.removeOne(slot);
    slot->reserved = true;
    s.claimants.append(slot);
}

void RemoteAdmission::leave(QObject* owner) { delete slotOf(owner); }

int RemoteAdmission::pending() { return st().pending; }

int RemoteAdmission::pending(const QString& peer) { return st().pendingPerPeer.value(peer); }

int RemoteAdmission::admitted() { return st().admitted; }

int RemoteAdmission::reserved() { return int(st().claimants.size()); }
