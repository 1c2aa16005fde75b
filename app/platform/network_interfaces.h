// The machine's own IPv4 addresses, and the one a packet to a given peer leaves from. Tests put
// a list of their own in place of the machine's.
#pragma once

#include <QHostAddress>
#include <QList>

#include <optional>

namespace network_interfaces {

// Interfaces in the system's order, their addresses in order; loopback and link-local left out.
QList<QHostAddress> lanAddresses();

// The local address the system would send from to reach `peer` (no packet is sent); null when
// there is no route. Among lanAddresses() only, so a test's list decides here too.
QHostAddress routeTowards(const QHostAddress& peer);

// Tests: this list answers lanAddresses() (loopback allowed); nullopt: the machine's again.
void setForTests(std::optional<QList<QHostAddress>> addresses);

} // namespace network_interfaces
