/*
 * Reads an upstream answer leniently, repairing or dropping odd values where it can, and gives
 * nothing only when the body or its "item_id" is unusable; rated() is then asked of the result.
 */
#include "upstream/warnings_api_reader.h"

#include "upstream/json_read.h"

#include <algorithm>

namespace enrich::upstream::warnings_api {

namespace {
constexpr size_t kMaxWarnings = 500;
}

std::optional<Json> read(std::string_view body)
{
    using namespace json_read;
    const std::optional<Json> doc = json_read::object(body);
    if (!doc)
        return std::nullopt;
    const Json* id = member(*doc, "item_id");
    if (!id || !id->is_number())
        return std::nullopt;
    Json out = Json::object();
    out["title"] = text(*doc, "title");
    // A negative id becomes 0, which rated() turns down.
    out["item_id"] = std::max(0LL, integer(*id));
    Json warnings = Json::array();
    long long voted = 0;
    if (const Json* list = array(*doc, "warnings"))
        for (const Json& w : *list) {
            // Once the list is full the remaining warnings are passed over, and they do not add to
            // `voted` either.
            if (!w.is_object() || warnings.size() == kMaxWarnings)
                continue;
            std::string category = text(w, "category");
            const long long yes = std::max(0LL, integer(w, "yes"));
            const long long no = std::max(0LL, integer(w, "no"));
            // Adds 1 per warning with a vote, not the votes: 3 yes and 2 no count once.
            voted += yes + no > 0;
            warnings.push_back({{"category", category.empty() ? std::string("Other") : std::move(category)},
                                {"topic", text(w, "topic")},
                                {"yes", yes},
                                {"no", no}});
        }
    const Json* answered = member(*doc, "answered");
    // A number given by the API wins over the count, even when the two differ.
    out["answered"] = answered && answered->is_number() ? std::max(0LL, integer(*answered)) : voted;
    out["warnings"] = std::move(warnings);
    return out;
}

bool rated(const Json& answer) { return answer.is_object() && json_read::integer(answer, "item_id") >= 1; }

} // namespace enrich::upstream::warnings_api
