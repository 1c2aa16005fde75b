// The byte stream of a Cast channel, cut into frames. The first input byte sets the size of the
// pieces the rest arrives in, as TLS reads hand them over.
#include "fuzz_input.h"

#include "services/cast/cast_frame.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArrayView stream = view(data + 1, size - 1);

    cast_frame::Reader whole;
    const QList<CastFrame> all = whole.feed(stream.toByteArray());
    cast_frame::Reader cut;
    QList<CastFrame> pieces;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        pieces += cut.feed(stream.sliced(at, qMin(piece, stream.size() - at)).toByteArray());
    check(all.size() == pieces.size(), "the same frames whatever the pieces");
    check(whole.failed() == cut.failed(), "the same failure whatever the pieces");

    // A frame read back encodes to a frame that reads the same.
    for (const CastFrame& f : all) {
        check(f.payload.size() <= cast_frame::kMaxFrameBytes, "a frame stays under the limit");
        const QByteArray again = cast_frame::encode(f);
        if (again.isEmpty())
            continue;
        cast_frame::Reader reader;
        const QList<CastFrame> back = reader.feed(again);
        check(back.size() == 1 && back[0].ns == f.ns && back[0].payload == f.payload && back[0].source == f.source &&
                  back[0].binary == f.binary,
              "a frame encodes to itself");
    }
    return 0;
}
