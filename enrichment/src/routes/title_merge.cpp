#include "routes/title_merge.h"

#include "imdb/normalize.h"
#include "routes/answer_shape.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace enrich::title_merge {

namespace {

std::string textOf(const Json& fields, const char* key)
{
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 0 when unknown.
int yearOf(const Part& p)
{
    const std::string date = textOf(p.fields, "release_date");
    if (date.size() < 4 || !std::all_of(date.begin(), date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoi(date.substr(0, 4).c_str());
}

long long tmdbIdOf(const Part& p)
{
    const auto it = p.fields.find("tmdb_id");
    return it != p.fields.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

std::set<std::string> namesOf(const Part& p)
{
    std::set<std::string> out;
    auto add = [&out](const std::string& name) {
        if (std::string n = normalizeTitle(name); !n.empty())
            out.insert(std::move(n));
    };
    add(textOf(p.fields, "title"));
    add(textOf(p.fields, "original_title"));
    for (const std::string& n : p.names)
        add(n);
    return out;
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
    if (a.outcome != Outcome::Found || b.outcome != Outcome::Found)
        return false;
    const std::string idA = imdbIdOf(a), idB = imdbIdOf(b);
    if (!idA.empty() && !idB.empty())
        return idA == idB;
    const std::string typeA = textOf(a.fields, "media_type"), typeB = textOf(b.fields, "media_type");
    if (!typeA.empty() && !typeB.empty() && typeA != typeB)
        return false;
    const int yearA = yearOf(a), yearB = yearOf(b);
    if ((yearA == 0) != (yearB == 0) || std::abs(yearA - yearB) > 1)
        return false;
    const std::set<std::string> namesA = namesOf(a);
    for (const std::string& n : namesOf(b))
        if (namesA.count(n))
            return true;
    return false;
}

int anchorOf(const std::vector<Part>& parts, const TitleQuery& query)
{
    auto first = [&parts](auto fits) {
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].outcome == Outcome::Found && fits(parts[i]))
                return int(i);
        return -1;
    };
    int at = first([&query](const Part& p) {
        return (!query.imdbId.empty() && imdbIdOf(p) == query.imdbId) ||
               (query.tmdbId > 0 && tmdbIdOf(p) == query.tmdbId);
    });
    if (at < 0)
        at = first([](const Part& p) { return !p.loose && !imdbIdOf(p).empty(); });
    if (at < 0)
        at = first([](const Part& p) { return !p.loose; });
    if (at < 0)
        at = first([](const Part&) { return true; });
    return at;
}

} // namespace enrich::title_merge
