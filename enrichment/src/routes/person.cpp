// "/v1/person": a person's credits, from the first title source (in order) that knows the name.
#include "imdb/normalize.h"
#include "routes/answer_shape.h"
#include "routes/query_values.h"
#include "routes/route.h"

namespace enrich {

namespace {

using namespace query_values;

constexpr std::string_view kKeys[] = {"name", "language"};
// Keeps the fields of a cache key apart, so that the end of one cannot be read as the start of the
// next.
constexpr char kSep = '\x1f';

Answer answer(RouteContext& context, const PersonQuery& query, Deadline deadline)
{
    std::vector<Part> parts = context.askTitles(allSources(context.sources().titles.size()), "person", deadline,
                                                [query](TitleSource& s, Deadline d) { return s.person(query, d); });
    // Parts come in source order, so the earliest source wins, not the fastest. A failure in any
    // other source still makes the answer not whole, so it is not kept.
    for (const Part& p : parts)
        if (p.outcome == Outcome::Found)
            return Answer{200, shapePerson(p.fields).dump(), !anyFailed(parts)};
    return noAnswer(parts, SteadyClock::now() >= deadline);
}

Reading read(const QueryItems& q, const RouteContext&)
{
    PersonQuery p;
    p.name = trimmed(q.get("name").value_or(""));
    p.language = q.get("language").value_or("");
    if (!isLanguage(p.language))
        return refused("\"language\" must be a language tag such as en-US");
    // Tested after normalizing, since the normalized name goes into the key: a name that leaves
    // nothing there would share its key with others like it.
    if (normalizeTitle(p.name).empty())
        return refused("give a \"name\"");
    // "2": an answer kept when a loose namesake could answer is not served again.
    std::string key = "2" + (kSep + normalizeTitle(p.name)) + kSep + p.language;
    // The sources get the trimmed name as typed; only the key uses the normalized one.
    return lookUp(std::move(key), std::move(p), answer);
}

} // namespace

// A const at namespace scope is local to its file unless declared extern, and table.cpp links to
// this one by name.
extern const Route kPersonRoute{.path = "/v1/person",
                                .queryKeys = kKeys,
                                .read = read,
                                .asks = Asks::Titles,
                                .kind = "person",
                                .cacheKeys = "person\x1f"};

} // namespace enrich
