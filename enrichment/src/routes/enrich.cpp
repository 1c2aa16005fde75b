// "/v1/enrich": one title, merged from the title sources (README, "Merging").
#include "imdb/normalize.h"
#include "routes/answer_shape.h"
#include "routes/query_values.h"
#include "routes/route.h"
#include "routes/title_clean.h"
#include "routes/title_merge.h"

#include <algorithm>

namespace enrich {

namespace {

using namespace query_values;

constexpr std::string_view kKeys[] = {"type", "title", "year", "tmdb_id", "imdb_id", "language"};
constexpr char kSep = '\x1f';

bool emptyValue(const Json& v)
{
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
}

Answer answer(RouteContext& context, const TitleQuery& query, Deadline deadline)
{
    const auto& sources = context.sources().titles;
    auto lookup = [](const TitleQuery& q) { return [q](TitleSource& s, Deadline d) { return s.lookup(q, d); }; };
    std::vector<Part> parts = context.askTitles(allSources(sources.size()), "title", deadline, lookup(query));

    // One title per answer: the parts that name the anchor's IMDb id, and the others asked again by
    // it (TMDB through its own mapping of the id); a part that is still another title is left out.
    std::vector<bool> use(parts.size(), false);
    const int anchor = title_merge::anchorOf(parts, query);
    std::string imdb = anchor >= 0 ? title_merge::imdbIdOf(parts[size_t(anchor)]) : std::string();
    std::vector<size_t> again;
    for (size_t i = 0; anchor >= 0 && i < parts.size(); ++i) {
        if (int(i) == anchor || title_merge::sameTitle(parts[size_t(anchor)], parts[i]))
            use[i] = true;
        else if (!imdb.empty() && imdb != query.imdbId && parts[i].outcome != Outcome::Failed)
            again.push_back(i); // asked by the title, it found nothing or another one
    }
    if (!again.empty() && SteadyClock::now() < deadline) {
        TitleQuery byId;
        byId.type = query.type;
        byId.imdbId = imdb;
        byId.language = query.language;
        std::vector<Part> second = context.askTitles(again, "title", deadline, lookup(byId));
        for (size_t k = 0; k < again.size(); ++k) {
            Part& p = second[k];
            const std::string own = title_merge::imdbIdOf(p);
            if (p.outcome == Outcome::Found && (own.empty() || own == imdb))
                use[again[k]] = true;
            if (p.outcome != Outcome::NotFound)
                parts[again[k]] = std::move(p);
            if (parts[again[k]].outcome == Outcome::Found && !use[again[k]])
                parts[again[k]].outcome = Outcome::NotFound; // still another title
        }
    }
    for (size_t i = 0; i < parts.size(); ++i)
        if (const std::string own = title_merge::imdbIdOf(parts[i]); use[i] && !own.empty() && own != imdb)
            use[i] = false;

    const bool late = SteadyClock::now() >= deadline;
    Json merged = Json::object();
    const Part* imdbSource = nullptr;
    const Part* textSource = nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (p.outcome != Outcome::Found || !use[i])
            continue;
        if (std::string_view(sources[i]->name()) == "imdb")
            imdbSource = &p;
        for (const auto& [k, v] : p.fields.items())
            if (!merged.contains(k) || emptyValue(merged[k]))
                merged[k] = v;
        if (!textSource && p.fields.contains("title") && !emptyValue(p.fields["title"]))
            textSource = &p;
    }
    if (merged.empty()) {
        const bool ambiguous = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.ambiguous; });
        if (ambiguous && !anyFailed(parts))
            return Answer{400,
                          errorAnswer(400, "\"tmdb_id\" names a movie and a series: give a \"type\" or a "
                                           "\"title\" of one of them")
                              .body,
                          false};
        return noAnswer(parts, late);
    }
    // Ratings and votes from IMDb's own figures where it has them; texts, images and
    // certification from the first source, in its language.
    if (imdbSource)
        for (const char* k : {"rating", "vote_count"})
            if (imdbSource->fields.contains(k))
                merged[k] = imdbSource->fields[k];
    if (textSource) {
        if (textSource->fields.contains("language"))
            merged["language"] = textSource->fields["language"];
        else
            merged.erase("language");
    }
    if (!imdb.empty())
        merged["imdb_id"] = imdb;
    return Answer{200, shapeTitle(merged).dump(), !anyFailed(parts)};
}

Reading read(const QueryItems& q, const RouteContext&)
{
    std::string why;
    TitleQuery t;
    const std::string type = q.get("type").value_or("");
    if (!type.empty() && type != "movie" && type != "tv" && type != "multi")
        return refused("\"type\" must be movie, tv or multi");
    t.type = type == "multi" ? "" : type;
    // Catalogue names come with what providers add to them; a year in brackets is the title's.
    title_clean::Cleaned cleaned = title_clean::clean(trimmed(q.get("title").value_or("")));
    t.title = std::move(cleaned.title);
    const auto year = yearOf(q.get("year"), why);
    const auto tmdb = idOf(q.get("tmdb_id"), "tmdb_id", why);
    if (!year || !tmdb)
        return refused(why);
    t.year = *year ? *year : cleaned.year;
    t.tmdbId = *tmdb;
    t.imdbId = q.get("imdb_id").value_or("");
    if (!t.imdbId.empty() && !isImdbTitleId(t.imdbId))
        return refused("\"imdb_id\" must be \"tt\" and digits");
    t.language = q.get("language").value_or("");
    if (!isLanguage(t.language))
        return refused("\"language\" must be a language tag such as en-US");
    if (t.title.empty() && !t.tmdbId && t.imdbId.empty())
        return refused("give a \"title\", a \"tmdb_id\" or an \"imdb_id\"");
    // "2": an answer kept by an earlier matching, which took loose hits and joined by names, is
    // not served again.
    std::string key = "2" + (kSep + t.type) + kSep + normalizeTitle(t.title) + kSep + std::to_string(t.year) + kSep +
                      std::to_string(t.tmdbId) + kSep + t.imdbId + kSep + t.language;
    return lookUp(std::move(key), std::move(t), answer);
}

} // namespace

extern const Route kEnrichRoute{.path = "/v1/enrich",
                                .queryKeys = kKeys,
                                .read = read,
                                .asks = Asks::Titles,
                                .kind = "title",
                                .cacheKeys = "enrich\x1f"};

} // namespace enrich
