#include "remote_protocol.h"

namespace remote_protocol {

PairingScanResult validateScan(const QString& text)
{
    Q_UNUSED(text);
    return PairingScanResult::malformed;
}

} // namespace remote_protocol
