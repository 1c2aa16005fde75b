// "/v1/warnings": a title's content warnings, from the first warnings source (in order) that has
// them with an item id.
#include "imdb/normalize.h"
#include "routes/answer_shape.h"
#include "routes/query_values.h"
#include "routes/route.h"

namespace enrich {

namespace {

using namespace query_values;

constexpr std::string_view kKeys[] = {"imdb", "tmdb", "title", "year"};
// Keeps the fields of the key apart: without it, TMDB id 1 with title "23" and id 12 with title
// "3" would both read "123".
constexpr char kSep = '\x1f';

Answer answer(RouteContext& context, const WarningsQuery& query, Deadline deadline)
{
    std::vector<Part> parts =
        context.askWarnings(allSources(context.sources().warnings.size()), "warnings", deadline,
                            [query](WarningsSource& s, Deadline d) { return s.warnings(query, d); });
    for (Part& p : parts)
        if (p.outcome == Outcome::Found) {
            // A found part can still yield no shape, and the loop then goes on to the next source.
            // The last flag is false once any source failed, even though this one answered.
            if (std::optional<Json> shaped = shapeWarnings(p.fields))
                return Answer{200, shaped->dump(), !anyFailed(parts)};
            p.outcome = Outcome::NotFound; // no item id: the app would take it as unrated
        }
    return noAnswer(parts, SteadyClock::now() >= deadline);
}

Reading read(const QueryItems& q, const RouteContext&)
{
    std::string why;
    WarningsQuery w;
    w.imdbId = q.get("imdb").value_or("");
    if (!w.imdbId.empty() && !isImdbTitleId(w.imdbId))
        return refused("\"imdb\" must be \"tt\" and digits");
    const auto tmdb = idOf(q.get("tmdb"), "tmdb", why);
    const auto year = yearOf(q.get("year"), why);
    // An empty optional means a refused value, with the reason left in why.
    if (!tmdb || !year)
        return refused(why);
    w.tmdbId = *tmdb;
    w.year = *year;
    w.title = trimmed(q.get("title").value_or(""));
    // A title that normalizes to nothing counts as no title, so it cannot stand in for an id.
    if (w.imdbId.empty() && !w.tmdbId && normalizeTitle(w.title).empty())
        return refused("give \"imdb\", \"tmdb\" or \"title\"");
    // Built before w is moved from. It takes the normalized title, so spellings that normalize
    // alike share a key, while the sources get the trimmed text.
    std::string key =
        w.imdbId + kSep + std::to_string(w.tmdbId) + kSep + normalizeTitle(w.title) + kSep + std::to_string(w.year);
    return lookUp(std::move(key), std::move(w), answer);
}

} // namespace

// A const at namespace scope is private to its file unless declared extern.
extern const Route kWarningsRoute{.path = "/v1/warnings",
                                  .queryKeys = kKeys,
                                  .read = read,
                                  .asks = Asks::Warnings,
                                  .kind = "warnings",
                                  .cacheKeys = "warnings\x1f"};

} // namespace enrich
