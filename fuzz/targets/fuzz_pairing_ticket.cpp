// A scanned or pasted pairing code: its kind, and the ticket it holds written out again.
#include "fuzz_input.h"

#include "services/remote/pairing_ticket.h"
#include "services/remote/remote_protocol.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz_input::text(view(data, size));
    const PairingScanResult kind = remote_protocol::validateScan(text);
    const auto ticket = PairingTicket::tryParse(text);
    if (!ticket)
        return 0;
    check(kind == PairingScanResult::valid, "a ticket read is a valid scan");
    check(ticket->port >= 1 && ticket->port <= 65535, "a port in range");
    check(ticket->secret.size() >= 16, "a secret of 16 bytes at least");
    check(!ticket->host.isEmpty() && !ticket->name.isEmpty(), "a host and a name");
    // What the QR code of this ticket would hold reads back as the same ticket.
    const auto again = PairingTicket::tryParse(ticket->toString());
    check(again && again->host == ticket->host && again->port == ticket->port && again->secret == ticket->secret &&
              again->name == ticket->name && again->version == ticket->version,
          "a ticket reads back the same", ticket->toString());
    return 0;
}
