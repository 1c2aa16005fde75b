// The head of an answer to a download or a relayed stream: Content-Range as the downloads and
// the relay read it, the Content-Type check, Content-Length, the file's size a download weighs
// against the space left, and the Content-Range the relay answers its renderer with.
// Input: the Content-Range value, the Content-Type value, Content-Length, the bytes already on
// disk (also where the renderer's range starts) and the relay's shift, one a line.
#include "fuzz_input.h"

#include "services/cast/cast_relay.h"
#include "services/downloads/download_headers.h"

#include <limits>

using namespace fuzz_input;

namespace {

// A count as the app has one: never negative.
qint64 count(QByteArrayView digits)
{
    const qint64 n = digits.toByteArray().toLongLong();
    return n == std::numeric_limits<qint64>::min() ? 0 : n < 0 ? -n : n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArrayView> parts = fields(view(data, size), '\n', 5);
    const QByteArray range = parts.value(0).toByteArray();
    const auto r = download_headers::contentRange(range);
    if (r) {
        check(r->first <= r->last, "a range never ends before it starts");
        // Each number is the one written, never one an overflow made up.
        for (const qint64 n : {r->first, r->last, r->size})
            check(n < 0 || range.contains(QByteArray::number(n)), "a number as written", QString::number(n));
        check((r->first < 0) == (r->last < 0), "a range has both ends or none");
        check(r->size < 0 || r->last < r->size, "a range ends inside the size");
        // The relay reads the same size from the same value.
        const auto total = CastRelay::totalOf(range);
        if (r->size >= 0)
            check(total && *total == r->size, "the relay reads the same size", QString::number(total.value_or(-2)));
    }
    const auto relayTotal = CastRelay::totalOf(range);
    check(!relayTotal || *relayTotal >= 0, "the relay reads no negative size");
    (void)download_headers::isNonMediaContentType(QString::fromLatin1(parts.value(1)));
    const QByteArray length = parts.value(2).toByteArray();
    const qint64 declared = download_headers::contentLength(length);
    check(declared >= 0, "a length is not negative");

    const qint64 onDisk = count(parts.value(3));
    const qint64 total = download_headers::fileTotal(length, r, onDisk);
    check(total >= 0, "a file's size is not negative", QString::number(total));
    check(total >= declared || (r && r->size > 0), "a file holds at least what is sent", QString::number(total));

    const qint64 shift = count(parts.value(4));
    if (const auto answer = CastRelay::answerRange(onDisk, shift, length, range)) {
        check(answer->startsWith("bytes " + QByteArray::number(onDisk) + '-'),
              "the answer starts where the renderer asked");
        const QByteArray size = answer->mid(answer->lastIndexOf('/') + 1);
        if (size == "*")
            check(!r || r->size < 0, "an unknown size only where the provider gave none");
        else
            check(relayTotal && size == QByteArray::number(*relayTotal - shift), "the total less the shift");
        const qint64 end =
            answer->mid(answer->indexOf('-') + 1, answer->lastIndexOf('/') - answer->indexOf('-') - 1).toLongLong();
        check(end >= onDisk, "a part holds a byte");
        check(size == "*" || end < size.toLongLong(), "a part ends inside its file");
    }
    // A 206's place, here for the provider's byte `shift` on, with the file's size as the total
    // known before: the value itself, or the whole rest.
    if (const auto place = CastRelay::placeOf(shift, range, length, total)) {
        const auto placed = download_headers::contentRange(*place);
        check(placed && placed->first == shift, "a place starts where the provider was asked");
        check(*place == range || (placed->size == total && placed->last == total - 1), "the whole rest, or its own");
        (void)CastRelay::answerRange(onDisk, shift, length, *place);
        if (CastRelay::runsToEnd(*place, total))
            check(placed->size < 0 || placed->last == placed->size - 1, "a whole file ends at its total");
    }
    return 0;
}
