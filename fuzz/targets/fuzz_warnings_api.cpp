// The upstream warnings API's answer as the enrichment service reads it: what is read must be the
// object the app takes (item id, answered count, and warnings with a category, a topic and votes).
#include "fuzz_input.h"

#include "upstream/warnings_api_reader.h"

using namespace fuzz_input;
using enrich::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto answer = enrich::upstream::warnings_api::read(body);
    if (!answer)
        return 0;
    const Json& a = *answer;
    check(a["title"].is_string(), "the title is text");
    check(a["item_id"].is_number_integer() && a["item_id"].get<long long>() >= 0, "the item id is a whole number");
    check(a["answered"].is_number_integer() && a["answered"].get<long long>() >= 0, "answered is a whole number");
    check(a["warnings"].is_array() && a["warnings"].size() <= 500, "warnings are a bounded list");
    for (const Json& w : a["warnings"]) {
        check(w["category"].is_string() && !w["category"].get<std::string>().empty(), "a warning has a category");
        check(w["topic"].is_string(), "a topic is text");
        check(w["yes"].is_number_integer() && w["yes"].get<long long>() >= 0 && w["no"].is_number_integer() &&
                  w["no"].get<long long>() >= 0,
              "votes are whole numbers, never below 0");
    }
    check(enrich::upstream::warnings_api::rated(a) == (a["item_id"].get<long long>() >= 1), "rated means an item id");
    (void)a.dump();
    return 0;
}
