// The version marks in a provider's title: language, subtitles, multi-audio and quality.
#include "fuzz_input.h"

#include "models/stream_version_tags.h"

using namespace fuzz_input;

// Reads the tags and the quality from the same title separately; neither result is checked against
// the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString title = text(view(data, size));
    const StreamVersionTags tags = xtream::parseVersionTags(title);
    // This holds one way only: subtitles without a VOST mark are fine.
    check(!tags.vost || tags.hasSubs, "a VOST mark means subtitles", title);
    check(!tags.language || !tags.language->isEmpty(), "a language is never empty", title);
    tags.chips();
    if (const auto quality = xtream::parseQualityTag(title)) {
        // Static, so the list is built once and not again for each input.
        static const QStringList kQualities{QStringLiteral("4K"), QStringLiteral("FHD"), QStringLiteral("HD"),
                                            QStringLiteral("SD")};
        check(kQualities.contains(*quality), "a quality is one of four", *quality);
    }
    return 0;
}
