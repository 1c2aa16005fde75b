// The HTTP request heads that the relay (from a renderer) and the phone remote's port read.
#include "fuzz_input.h"

#include "services/cast/cast_relay.h"
#include "services/remote/remote_protocol.h"

#include <limits>

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray head = raw(data, size);
    if (const auto request = CastRelay::readRequest(head)) {
        check(!request->route.contains(QLatin1Char('?')), "a route has no query");
        check(request->rangeStart >= 0, "a range starts at no negative byte");
        check(request->rangeStart == 0 || request->range.startsWith("bytes="), "a start comes from bytes=");
        check(request->rangeStart == 0 || request->range.contains(QByteArray::number(request->rangeStart)),
              "a start is the one written", QString::number(request->rangeStart));
        // Where the provider's bytes start on a route shifted by nothing, by some, or by the most.
        for (const qint64 shift : {qint64(0), qint64(1) << 32, std::numeric_limits<qint64>::max()}) {
            const auto from = CastRelay::sourceStart(*request, shift);
            check(!from || (*from - shift == request->rangeStart), "a start moves by the shift");
            check(from.has_value() || shift > 0, "a start without a shift always fits");
        }
    }
    const remote_protocol::RequestHead request = remote_protocol::readRequestHead(head);
    check(!request.path.contains('?'), "a path has no query");
    check(!request.origin || head.toLower().contains("origin"), "an origin comes from an Origin header");
    return 0;
}
