// Provider bytes of an MPEG-TS source: the first PCR the relay calibrates its offsets from.
#include "fuzz_input.h"

#include "services/cast/cast_relay.h"

#include <cmath>

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy: a read past the input's end is an overflow the sanitizer reports.
    const QByteArray bytes = raw(data, size);
    if (const auto pcr = CastRelay::firstPcrSeconds(bytes)) {
        check(size > 2 * 188, "a PCR needs three sync bytes 188 apart");
        // 33 bits of a 90 kHz clock.
        check(*pcr >= 0 && *pcr < 95444.0 && std::isfinite(*pcr), "a PCR is inside its clock", QString::number(*pcr));
    }
    return 0;
}
