// The enrichment service's importer of JSON-lines content warnings: every line it takes must be
// an answer the service serves unchanged and the app reads as a rating with data.
#include "fuzz_input.h"

#include "imdb/tsv.h"
#include "routes/answer_shape.h"
#include "services/enrichment/content_warning_service.h"
#include "warnings/warnings_table.h"

#include <cstring>

using namespace fuzz_input;
using namespace enrich;

// Feeds the input to the line reader in pieces, then takes each accepted record through the
// service's shaping and the app's reader, comparing both with the stored answer. A refused line
// does not end the run; the next one is still read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    imdb::LineReader lines(
        [&](char* buf, size_t n) -> long {
            // Copies no more than is left, and `at` carries the position between calls. With 10
            // bytes left and room for 64, it gives 10, and the next call gives 0.
            const size_t take = std::min(n, size - at);
            std::memcpy(buf, data + at, take);
            at += take;
            return long(take);
        },
        64);
    std::string_view line;
    std::string error;
    while (lines.next(line)) {
        const std::optional<warnings::Record> r = warnings::readLine(line, error);
        if (!r) {
            check(!error.empty(), "a refused line says why");
            continue;
        }
        // Any one of the three is enough; a tmdbId of 0 counts as none.
        check(!r->imdbId.empty() || r->tmdbId > 0 || !r->title.empty(), "a record names its title");
        const Json& a = r->answer;
        check(a["item_id"].get<long long>() >= 1, "item_id is at least 1");
        check(a["answered"].get<long long>() >= 0, "answered is a count");
        for (const Json& w : a["warnings"]) {
            check(!w["category"].get<std::string>().empty() && !w["topic"].get<std::string>().empty(),
                  "a warning has its texts");
            check(w["yes"].get<long long>() >= 0 && w["no"].get<long long>() >= 0, "votes are counts");
        }
        // Compared as JSON values, so a field that shaping drops, adds or alters fails the check.
        const std::optional<Json> served = shapeWarnings(a);
        check(served && *served == a, "the service serves a stored record unchanged", QString::fromStdString(a.dump()));
        const QByteArray body = QByteArray::fromStdString(a.dump());
        const std::optional<ContentRating> rating = ContentWarningService::readAnswer(body, QStringLiteral("Asked"));
        // Stops the run when nothing was read, so the lines below may dereference the rating.
        check(rating.has_value(), "the app reads every stored record", QString::fromUtf8(body));
        check(rating->itemId == a["item_id"].get<long long>(), "the app reads the item id");
        check(rating->warnings.size() == qsizetype(a["warnings"].size()), "the app reads every warning");
        // Either part is enough: no answers but one warning is data, three answers without
        // warnings is data, and only neither is no data.
        check(rating->hasData() == (a["answered"].get<long long>() > 0 || !a["warnings"].empty()),
              "data as the app sees it");
    }
    return 0;
}
