// What a scanned or pasted phone-remote code is, for the screens that read one.
#pragma once

#include <QString>

enum class PairingScanResult { valid, notQuendal, unsupportedVersion, malformed };

namespace remote_protocol {

// Until the phone-remote pairing reads tickets, every code is malformed.
PairingScanResult validateScan(const QString& text);

} // namespace remote_protocol
