#include "pairing_ticket.h"

std::optional<PairingTicket> PairingTicket::tryParse(const QString& text)
{
    Q_UNUSED(text);
    return std::nullopt;
}
