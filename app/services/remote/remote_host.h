// The phone-remote host on the big screen: its server, the handshake, paired phones, pairing
// windows, state pushes and the signal its phone commands come out of.
#pragma once

#include "lan_address.h"
#include "paired_device_store.h"
#include "pairing_ticket.h"
#include "remote_message.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

class RemoteHost : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kFirstPort = 47654;
    static constexpr int kPortCount = 12;
    static constexpr int kPairingSeconds = 180;
    static constexpr int kMaxPairingFailures = 5; // in one window, over any connections
    static constexpr int kMaxBadProofs = 3;       // on one connection
    static constexpr qint64 kMaxFrameBytes = 64 * 1024;
    static constexpr int kHandshakeSeconds = 10; // from the connection to an accepted proof
    static constexpr int kMaxSessionHours = 12;
    static constexpr int kMaxSeenNonces = 4096; // per session; full means the session ends
    static constexpr int kScoreFloor = LanAddress::kScoreFloor;

    // Preferences that move the server (tests point them at loopback): the address to bind,
    // "0.0.0.0" by default, and the first port and number of ports to try.

    static RemoteHost* instance(); // for its signals

    static QCoro::Task<bool> start(); // true when listening
    static quint16 port(); // 0 until started

    // Opens a pairing window of 180 s with a new secret; none without a server or an address.
    static QCoro::Task<std::optional<PairingTicket>> beginPairing(QString name);
    static void endPairing(); // safe when no window is open
    static bool pairingOpen();

    // The IPv4 address for a ticket: the best scored over the interface list, loopback and
    // link-local left out. When the server is bound to one address, that address.
    static QCoro::Task<std::optional<QString>> localAddress();
    static int scoreLanAddress(const QString& interfaceName, const QString& address);
    using InterfaceList = std::function<QList<LanInterface>()>;
    static void setInterfaceList(InterfaceList list); // empty: the machine's own
    static QList<LanInterface> interfaces();

    static QList<PairedDevice> devices(); // oldest first
    // Removes the device and its token, and ends the sessions it has open.
    static QCoro::Task<void> forget(QString id);
    static std::optional<QString> lastPairedName();
    // Whether the last new pairing reached the keyring; unsaved, the phone works until the
    // program ends and must pair again after.
    static bool lastPairingSaved();

    static void pushState(const QVariantMap& state); // to every admitted phone
    // Sees every state pushed, besides the phones (tests).
    using StateSink = std::function<void(const QVariantMap&)>;
    static StateSink& stateSink();

    static int sessionCount();
    static void resetForTests(); // closes the server and every session, forgets the devices in memory

Q_SIGNALS:
    // At every new pairing, also when the name is the one of the pairing before.
    void lastPairedNameChanged(const QString& name);
    // The pairing window closed by itself: its time ran out, or (early) too many wrong proofs.
    void pairingWindowEnded(bool early);
    void devicesChanged();
    // Each command an admitted phone sent, decoded; `peer` is its address, for the log.
    void commandReceived(const QString& peer, const RemoteMessage& message);

private:
    RemoteHost() = default;
};
