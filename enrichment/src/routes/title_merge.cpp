/*
 * Picks the part an answer is about and proves that two parts are one title, both by ids read
 * leniently: a field missing or of another type counts as no id.
 */
#include "routes/title_merge.h"

#include "routes/answer_shape.h"

namespace enrich::title_merge {

namespace {

std::string textOf(const Json& fields, const char* key)
{
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long tmdbIdOf(const Part& p)
{
    const auto it = p.fields.find("tmdb_id");
    return it != p.fields.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

} // namespace

std::string imdbIdOf(const Part& part)
{
    if (part.outcome != Outcome::Found)
        return {};
    const std::string id = textOf(part.fields, "imdb_id");
    return isImdbTitleId(id) ? id : std::string();
}

bool sameTitle(const Part& a, const Part& b)
{
    const std::string idA = imdbIdOf(a);
    // Without the empty check, two parts that name no id would match as equal empty texts.
    return !idA.empty() && idA == imdbIdOf(b);
}

int anchorOf(const std::vector<Part>& parts, const TitleQuery& query)
{
    auto first = [&parts](auto fits) {
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].outcome == Outcome::Found && fits(parts[i]))
                return int(i);
        return -1;
    };
    // tmdbIdOf gives 0 for a part without an id, so without the guard an asked 0 would match it.
    int at = first([&query](const Part& p) {
        return (!query.imdbId.empty() && imdbIdOf(p) == query.imdbId) ||
               (query.tmdbId > 0 && tmdbIdOf(p) == query.tmdbId);
    });
    // Asked by title alone, parts holding only TMDB id 603 and then "tt0133093" give index 1, not
    // 0.
    if (at < 0)
        at = first([](const Part& p) { return !imdbIdOf(p).empty(); });
    if (at < 0)
        at = first([](const Part&) { return true; });
    return at;
}

} // namespace enrich::title_merge
