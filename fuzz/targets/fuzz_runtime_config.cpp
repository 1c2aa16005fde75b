// The runtime-configuration document from the enrichment service, its name rules translated from
// script-engine patterns and compiled, and the cleaner running them over catalogue names.
// Input: the answer's body, then after a NUL byte the names to clean, one a line; the same lines
// also go to the pattern translator as patterns.
#include "fuzz_input.h"

#include "readers/ecma_regex.h"
#include "readers/json_depth.h"
#include "services/provider/runtime_config.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArrayView> parts = fields(view(data, size), '\0', 2);
    if (RuntimeConfig::applyAnswer(parts[0].toByteArray()).isEmpty()) {
        // The document is kept, and copying it recurses once per level.
        check(!json_depth::exceeds(std::string_view(parts[0].data(), size_t(parts[0].size()))),
              "an accepted document nests no deeper than the limit");
    }
    if (parts.size() < 2)
        return 0;
    for (const QByteArrayView line : fields(parts[1], '\n', 64)) {
        const QString name = text(line);
        const QString cleaned = RuntimeConfig::cleanName(name);
        check(cleaned == cleaned.trimmed(), "a cleaned name is trimmed", cleaned);
        // Compiled only: a pattern without the match limit may take forever to run, and the
        // document's patterns always carry one.
        ecma_regex::compile(name);
    }
    return 0;
}
