// Which of the machine's IPv4 addresses a phone on the same network can most likely reach.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One network interface as the ticket address sees it.
struct LanInterface {
    QString name;
    QStringList ipv4; // in the interface's order
};

class LanAddress {
public:
    static constexpr int kScoreFloor = -1073741824;

    // Physical interfaces before virtual ones, then home ranges before larger private ones.
    static int score(const QString& interfaceName, const QString& address);
    // The best scored over the list, loopback and link-local left out; the first of equals.
    static std::optional<QString> best(const QList<LanInterface>& interfaces);
    static QList<LanInterface> machineInterfaces(); // those that are up
};
