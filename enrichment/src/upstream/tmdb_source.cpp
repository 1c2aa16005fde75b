#include "upstream/tmdb_source.h"

#include "imdb/normalize.h"
#include "upstream/http_fetch.h"
#include "upstream/tmdb_reader.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace enrich::upstream {

namespace {

// People searched by a name shared by several: the most popular few are weighed by their credits.
constexpr size_t kNamesakesWeighed = 3;

int yearOf(const std::string& date) { return date.size() >= 4 ? std::atoi(date.substr(0, 4).c_str()) : 0; }

bool sameTitle(const tmdb::Candidate& c, const std::string& wanted)
{
    return normalizeTitle(c.title) == wanted || normalizeTitle(c.originalTitle) == wanted;
}

// The hit a title search means: a title equal once normalised, in the year (or one off) when a year
// was given, closest year then most votes first; else (loose) TMDB's own first hit that fits the
// year.
const tmdb::Candidate* choose(const std::vector<tmdb::Candidate>& hits, const std::string& title, int year, bool& loose)
{
    const std::string wanted = normalizeTitle(title);
    auto yearGap = [year](const tmdb::Candidate& c) { return year > 0 ? std::abs(yearOf(c.date) - year) : 0; };
    const tmdb::Candidate* best = nullptr;
    for (const tmdb::Candidate& c : hits) {
        if (yearGap(c) > 1 || !sameTitle(c, wanted))
            continue;
        if (!best || yearGap(c) < yearGap(*best) || (yearGap(c) == yearGap(*best) && c.votes > best->votes))
            best = &c;
    }
    loose = !best;
    if (best)
        return best;
    for (const tmdb::Candidate& c : hits)
        if (yearGap(c) <= 1)
            return &c;
    return nullptr;
}

std::string path(const std::string& type, long long id) { return "/" + type + "/" + std::to_string(id); }

} // namespace

TmdbSource::TmdbSource(TmdbSettings settings)
    : settings_(std::move(settings))
    , bucket_(settings_.requestsPerSecond, settings_.burst)
{
    if (!settings_.imageBaseUrl.empty()) {
        imageBase_ = settings_.imageBaseUrl;
        if (imageBase_.back() != '/')
            imageBase_ += '/';
    }
}

Part TmdbSource::failed(const std::string& error) const
{
    Part part;
    part.outcome = Outcome::Failed;
    part.fields["error"] = masked(masked(error, settings_.token), settings_.apiKey);
    return part;
}

TmdbSource::Reply TmdbSource::get(const std::string& path, const QueryItems& query, Deadline deadline)
{
    FetchRequest request;
    QueryItems items = query;
    // The v3 key travels in the query only when there is no token to send as a header.
    if (settings_.token.empty() && !settings_.apiKey.empty())
        items.emplace_back("api_key", settings_.apiKey);
    request.url = address(settings_.baseUrl, path, items);
    request.headers.push_back("Accept: application/json");
    if (!settings_.token.empty())
        request.headers.push_back("Authorization: Bearer " + settings_.token);
    request.deadline = deadline;
    request.maxBodyBytes = settings_.maxBodyBytes;

    Reply reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!bucket_.acquire(deadline)) {
            reply.error = "tmdb: rate limit leaves no time before the deadline for " + path;
            return reply;
        }
        FetchResult r = httpGet(request);
        if (r.status == 200) {
            reply.outcome = Outcome::Found;
            reply.body = std::move(r.body);
            return reply;
        }
        if (r.status == 404) {
            reply.outcome = Outcome::NotFound;
            return reply;
        }
        if (r.status == 0) {
            reply.error = "tmdb: " + (r.timedOut ? std::string("deadline reached") : r.error) + " on " + path;
            return reply;
        }
        reply.error = "tmdb: HTTP " + std::to_string(r.status) + " on " + path;
        // Too many requests: once more after the wait TMDB asks for, when that fits the deadline.
        const auto retryAt = SteadyClock::now() + std::chrono::seconds(std::max(1L, r.retryAfterSeconds));
        if (r.status != 429 || attempt > 0 || retryAt >= deadline)
            return reply;
        std::this_thread::sleep_until(retryAt);
    }
    return reply;
}

TmdbSource::Reply TmdbSource::imageBase(Deadline deadline, std::string& base)
{
    {
        std::lock_guard lock(imageMutex_);
        if (!imageBase_.empty()) {
            base = imageBase_;
            return {Outcome::Found, {}, {}};
        }
    }
    Reply reply = get("/configuration", {}, deadline);
    if (reply.outcome != Outcome::Found) {
        if (reply.error.empty())
            reply.error = "tmdb: no /configuration";
        reply.outcome = Outcome::Failed;
        return reply;
    }
    const std::optional<std::string> read = tmdb::readImageBase(reply.body);
    if (!read)
        return {Outcome::Failed, {}, "tmdb: /configuration names no image base"};
    std::lock_guard lock(imageMutex_);
    imageBase_ = *read;
    base = imageBase_;
    return {Outcome::Found, {}, {}};
}

Part TmdbSource::details(const std::string& type, long long id, tmdb::Context& context, Deadline deadline)
{
    if (const Reply images = imageBase(deadline, context.imageBase); images.outcome != Outcome::Found)
        return failed(images.error);
    const std::string appended =
        type == "tv" ? "credits,content_ratings,external_ids" : "credits,release_dates,external_ids";
    const std::string at = path(type, id);
    const Reply reply = get(at, {{"language", context.language}, {"append_to_response", appended}}, deadline);
    if (reply.outcome != Outcome::Found)
        return reply.outcome == Outcome::NotFound ? Part{Outcome::NotFound, Json::object()} : failed(reply.error);
    std::optional<Json> fields = tmdb::readTitle(reply.body, type, context);
    if (!fields)
        return failed("tmdb: unreadable answer on " + at);
    return {Outcome::Found, std::move(*fields)};
}

TmdbSource::Reply TmdbSource::search(const std::string& type, const TitleQuery& query, const std::string& language,
                                     bool withYear, std::vector<tmdb::Candidate>& out, Deadline deadline)
{
    QueryItems q{{"query", query.title}};
    if (withYear)
        q.emplace_back(type == "tv" ? "first_air_date_year" : "year", std::to_string(query.year));
    q.emplace_back("language", language);
    const std::string at = "/search/" + type;
    Reply reply = get(at, q, deadline);
    if (reply.outcome == Outcome::Found) {
        std::optional<std::vector<tmdb::Candidate>> hits = tmdb::readSearch(reply.body, type);
        if (!hits)
            return {Outcome::Failed, {}, "tmdb: unreadable answer on " + at};
        out.insert(out.end(), hits->begin(), hits->end());
    }
    return reply;
}

Part TmdbSource::lookup(const TitleQuery& query, Deadline deadline)
{
    tmdb::Context context;
    context.language = tmdb::language(query.language);
    context.region = tmdb::region(context.language);

    if (query.tmdbId > 0) {
        const std::string type = query.type == "tv" ? "tv" : "movie";
        Part part = details(type, query.tmdbId, context, deadline);
        // Without a type the id may be a series'.
        if (part.outcome == Outcome::NotFound && query.type.empty())
            part = details("tv", query.tmdbId, context, deadline);
        return part;
    }

    std::vector<std::string> types;
    if (query.type == "movie" || query.type == "tv")
        types = {query.type};
    else
        types = {"movie", "tv"};

    if (!query.imdbId.empty()) {
        const std::string at = "/find/" + percentEncode(query.imdbId);
        const Reply reply = get(at, {{"external_source", "imdb_id"}, {"language", context.language}}, deadline);
        if (reply.outcome == Outcome::Failed)
            return failed(reply.error);
        if (reply.outcome == Outcome::Found) {
            const std::optional<std::vector<tmdb::Candidate>> hits = tmdb::readFind(reply.body);
            if (!hits)
                return failed("tmdb: unreadable answer on /find");
            for (const std::string& type : types)
                for (const tmdb::Candidate& c : *hits)
                    if (c.mediaType == type)
                        return details(type, c.id, context, deadline);
        }
        // An id TMDB does not hold falls back to the title, as the offline source does.
    }

    if (query.title.empty())
        return {Outcome::NotFound, Json::object()};

    std::vector<tmdb::Candidate> hits;
    for (const std::string& type : types)
        if (Reply r = search(type, query, context.language, query.year > 0, hits, deadline);
            r.outcome == Outcome::Failed)
            return failed(r.error);
    bool loose = false;
    const tmdb::Candidate* hit = choose(hits, query.title, query.year, loose);
    // TMDB's year is the release's; a title released around the turn of a year is found without it.
    if ((!hit || loose) && query.year > 0) {
        std::vector<tmdb::Candidate> all;
        for (const std::string& type : types)
            if (Reply r = search(type, query, context.language, false, all, deadline); r.outcome == Outcome::Failed)
                return failed(r.error);
        bool allLoose = false;
        if (choose(all, query.title, query.year, allLoose) && (!allLoose || !hit)) {
            hits = std::move(all);
            hit = choose(hits, query.title, query.year, loose);
        }
    }
    if (!hit)
        return {Outcome::NotFound, Json::object()};
    const tmdb::Candidate chosen = *hit;
    Part part = details(chosen.mediaType, chosen.id, context, deadline);
    part.loose = loose;
    return part;
}

Part TmdbSource::person(const PersonQuery& query, Deadline deadline)
{
    tmdb::Context context;
    context.language = tmdb::language(query.language);
    context.region = tmdb::region(context.language);
    if (query.name.empty())
        return {Outcome::NotFound, Json{{"credits", Json::array()}}};

    const Reply found = get("/search/person", {{"query", query.name}, {"language", context.language}}, deadline);
    if (found.outcome != Outcome::Found)
        return found.outcome == Outcome::NotFound ? Part{Outcome::NotFound, Json{{"credits", Json::array()}}}
                                                  : failed(found.error);
    std::optional<std::vector<tmdb::PersonCandidate>> people = tmdb::readPeople(found.body);
    if (!people)
        return failed("tmdb: unreadable answer on /search/person");
    const std::string wanted = normalizeTitle(query.name);
    std::vector<tmdb::PersonCandidate> namesakes;
    std::copy_if(people->begin(), people->end(), std::back_inserter(namesakes),
                 [&wanted](const tmdb::PersonCandidate& p) { return normalizeTitle(p.name) == wanted; });
    if (namesakes.empty() && !people->empty())
        namesakes.push_back(people->front());
    std::stable_sort(namesakes.begin(), namesakes.end(),
                     [](const auto& a, const auto& b) { return a.popularity > b.popularity; });
    if (namesakes.size() > kNamesakesWeighed)
        namesakes.resize(kNamesakesWeighed);

    if (const Reply images = imageBase(deadline, context.imageBase);
        images.outcome != Outcome::Found && !namesakes.empty())
        return failed(images.error);
    std::optional<Json> best;
    for (const tmdb::PersonCandidate& p : namesakes) {
        const std::string at = path("person", p.id);
        const Reply reply =
            get(at, {{"language", context.language}, {"append_to_response", "combined_credits"}}, deadline);
        if (reply.outcome == Outcome::NotFound)
            continue;
        if (reply.outcome == Outcome::Failed)
            return failed(reply.error);
        std::optional<Json> person = tmdb::readPerson(reply.body, context);
        if (!person)
            return failed("tmdb: unreadable answer on " + at);
        // Ties stay with the more popular, met first.
        if (!best || (*person)["credits"].size() > (*best)["credits"].size())
            best = std::move(person);
    }
    if (!best)
        return {Outcome::NotFound, Json{{"credits", Json::array()}}};
    return {Outcome::Found, std::move(*best)};
}

} // namespace enrich::upstream
