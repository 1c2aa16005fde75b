// The HTTP request heads that the relay (from a renderer) and the phone remote's port read.
#include "fuzz_input.h"

#include "services/cast/cast_relay.h"
#include "services/remote/remote_protocol.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray head = raw(data, size);
    if (const auto request = CastRelay::readRequest(head)) {
        check(!request->route.contains(QLatin1Char('?')), "a route has no query");
        check(request->rangeStart >= 0, "a range starts at no negative byte");
        check(request->rangeStart == 0 || request->range.startsWith("bytes="), "a start comes from bytes=");
    }
    const remote_protocol::RequestHead request = remote_protocol::readRequestHead(head);
    check(!request.path.contains('?'), "a path has no query");
    return 0;
}
