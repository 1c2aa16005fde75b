// The head of an answer to a download or a relayed stream: Content-Range as the downloads and
// the relay read it, the Content-Type check and Content-Length.
// Input: the Content-Range value, a newline, the Content-Type value, a newline, Content-Length.
#include "fuzz_input.h"

#include "services/cast/cast_relay.h"
#include "services/downloads/download_headers.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArrayView> parts = fields(view(data, size), '\n', 3);
    const QByteArray range = parts.value(0).toByteArray();
    if (const auto r = download_headers::contentRange(range)) {
        check(r->first <= r->last, "a range never ends before it starts");
        // Each number is the one written, never one an overflow made up.
        for (const qint64 n : {r->first, r->last, r->size})
            check(n < 0 || range.contains(QByteArray::number(n)), "a number as written", QString::number(n));
        check((r->first < 0) == (r->last < 0), "a range has both ends or none");
        check(r->size < 0 || r->last < r->size, "a range ends inside the size");
        // The relay reads the same size from the same value.
        const auto total = CastRelay::totalOf(range);
        if (r->size >= 0)
            check(total && *total == r->size, "the relay reads the same size",
                  QString::number(total.value_or(-2)));
    }
    (void)CastRelay::totalOf(range);
    (void)download_headers::isNonMediaContentType(QString::fromLatin1(parts.value(1)));
    check(download_headers::contentLength(parts.value(2).toByteArray()) >= 0, "a length is not negative");
    return 0;
}
