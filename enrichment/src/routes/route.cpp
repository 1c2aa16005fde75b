/*
 * Helpers the routes share to build error answers and judge the parts their sources returned. Only
 * Outcome::Failed counts as a failure; a source that found nothing has still answered.
 */
#include "routes/route.h"

#include <algorithm>

namespace enrich {

HttpResponse errorAnswer(int status, std::string_view why)
{
    Json body = Json::object();
    body["error"] = std::string(why);
    return HttpResponse{status, body.dump()};
}

Reading refused(std::string_view why) { return Reading{errorAnswer(400, why), {}, {}}; }

std::vector<size_t> allSources(size_t n)
{
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i)
        all[i] = i;
    return all;
}

Answer noAnswer(const std::vector<Part>& parts, bool late)
{
    // One failed part is enough to rule out a 404, since that source might have known the title.
    // With late set it gives 504, else 502.
    for (const Part& p : parts)
        if (p.outcome == Outcome::Failed)
            return Answer{
                late ? 504 : 502,
                errorAnswer(late ? 504 : 502, late ? "a source did not answer in time" : "a source failed").body,
                false};
    return Answer{404, errorAnswer(404, "not found").body, true};
}

bool anyFailed(const std::vector<Part>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.outcome == Outcome::Failed; });
}

} // namespace enrich
