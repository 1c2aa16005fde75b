/*
 * Finds the IPv4 address that a phone on the same network should be offered. machineInterfaces
 * gathers the candidates in the form that best takes; best drops the unusable ones and compares
 * the rest by score, where the interface name outweighs the address range. No result is kept
 * between calls.
 */
#include "lan_address.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace {

bool isLinkLocalOrLoopback(const QHostAddress& a)
{
    return a.isLoopback() || a.isLinkLocal() || a.toString().startsWith(QLatin1String("169.254."));
}

} // namespace

int LanAddress::score(const QString& interfaceName, const QString& address)
{
    if (address.startsWith(QLatin1String("169.254.")))
        return kScoreFloor;
    static const QRegularExpression virtualIface(
        QStringLiteral("^(tun|tap|ppp|utun|ipsec|wg|dummy|docker|veth|bridge|rmnet)"));
    static const QRegularExpression physicalIface(QStringLiteral("^(wlan|eth|en|wl|rndis|usb)"));
    static const QRegularExpression private172(QStringLiteral("^172\\.(1[6-9]|2\\d|3[01])\\."));
    const QString name = interfaceName.toLower();
    int score = virtualIface.match(name).hasMatch() ? -100 : physicalIface.match(name).hasMatch() ? 100 : 0;
    if (address.startsWith(QLatin1String("192.168.")))
        score += 30;
    else if (private172.match(address).hasMatch())
        score += 20;
    else if (address.startsWith(QLatin1String("10.")))
        score += 5;
    else
        score += 1;
    return score;
}

std::optional<QString> LanAddress::best(const QList<LanInterface>& interfaces)
{
    std::optional<QString> best;
    int bestScore = kScoreFloor;
    for (const LanInterface& iface : interfaces) {
        for (const QString& text : iface.ipv4) {
            const QHostAddress a(text);
            // Text that does not parse gives a null QHostAddress, so a malformed entry is skipped
            // here and never scored.
            if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol || isLinkLocalOrLoopback(a))
                continue;
            const int s = score(iface.name, text);
            // Strictly greater, so the first of equal scores stays. Even the lowest virtual score,
            // -99, beats kScoreFloor, so such an address is still returned when there is nothing
            // better.
            if (s > bestScore) {
                bestScore = s;
                best = text;
            }
        }
    }
    return best;
}

QList<LanInterface> LanAddress::machineInterfaces()
{
    QList<LanInterface> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        LanInterface entry{iface.name(), {}};
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                entry.ipv4.append(a.toString());
        }
        out.append(entry);
    }
    return out;
}
