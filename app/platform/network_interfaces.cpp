/*
 * Lists the IPv4 addresses of the interfaces that are up and finds the one the kernel would use
 * towards a peer. routeTowards() accepts the kernel's choice only when lanAddresses() contains it,
 * so a list set for tests governs both.
 */
#include "network_interfaces.h"

#include <QNetworkInterface>
#include <QUdpSocket>

namespace {

// An empty optional means the machine's own addresses; an empty list inside it is a real answer, a
// machine with none.
std::optional<QList<QHostAddress>>& override()
{
    static auto* list = new std::optional<QList<QHostAddress>>;
    return *list;
}

bool isLinkLocal(const QHostAddress& a) { return a.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16); }

} // namespace

QList<QHostAddress> network_interfaces::lanAddresses()
{
    if (override())
        return *override();
    QList<QHostAddress> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !isLinkLocal(a))
                out.append(a);
        }
    }
    return out;
}

QHostAddress network_interfaces::routeTowards(const QHostAddress& peer)
{
    if (peer.isNull())
        return {};
    const QList<QHostAddress> mine = lanAddresses();
    // A connected UDP socket makes the kernel pick the source address of its route; nothing is sent.
    QUdpSocket probe;
    probe.connectToHost(peer, 9);
    // The connect may already be complete; the zero timeout keeps this from blocking when it is
    // not.
    if (probe.state() != QAbstractSocket::ConnectedState && !probe.waitForConnected(0))
        return {};
    const QHostAddress local = probe.localAddress();
    for (const QHostAddress& a : mine)
        if (a.isEqual(local, QHostAddress::ConvertV4MappedToIPv4))
            return a;
    return {};
}

void network_interfaces::setForTests(std::optional<QList<QHostAddress>> addresses)
{
    override() = std::move(addresses);
}
