/*
 * Answers title and person queries with a handful of GET requests, each ending in a Part that is
 * Found, NotFound or Failed. lookup() tries the strongest key first: a TMDB id goes to byTmdbId(),
 * an IMDb id through /find, and a title through search() and choose(), then byAlternativeTitle()
 * when no hit fits. These ways end in details(), which needs the image base before it can read a
 * title. Requests go through get(), which takes a token from the shared bucket, and one deadline
 * is handed down, so later requests live on the time earlier ones leave. The cached image base is
 * shared between calls under imageMutex_.
 */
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
// Search hits whose other names are asked when no hit's own title is the asked one.
constexpr size_t kAlternativesWeighed = 3;

// Takes the year from the front of a date, so "1999-03-31" gives 1999. A date shorter than four
// characters, or one that does not start with digits, gives 0.
int yearOf(const std::string& date) { return date.size() >= 4 ? std::atoi(date.substr(0, 4).c_str()) : 0; }

// `wanted` must be normalised already; only the candidate's side is normalised here.
bool sameTitle(const tmdb::Candidate& c, const std::string& wanted)
{
    return normalizeTitle(c.title) == wanted || normalizeTitle(c.originalTitle) == wanted;
}

// Without an asked year the gap is 0, so the year rules nobody out. With one, an undated candidate
// counts as year 0: asked for 1999, its gap is 1999 and it fails the "one year off" test.
int yearGap(const tmdb::Candidate& c, int year) { return year > 0 ? std::abs(yearOf(c.date) - year) : 0; }

// The hit a title search means: a title equal once normalised, in the year (or one off) when a year
// was given, closest year then most votes first. TMDB's search is loose (any hit sharing words), so
// a hit of another title is none.
const tmdb::Candidate* choose(const std::vector<tmdb::Candidate>& hits, const std::string& wanted, int year)
{
    // Points into `hits`, so the result holds only while that vector is neither changed nor
    // destroyed.
    const tmdb::Candidate* best = nullptr;
    for (const tmdb::Candidate& c : hits) {
        if (yearGap(c, year) > 1 || !sameTitle(c, wanted))
            continue;
        // Votes count only between equal gaps. Asked for 2010, a 2010 hit with 50 votes beats a
        // 2011 hit with 9000, because gap 0 is below gap 1. On a full tie the earlier hit stays.
        if (!best || yearGap(c, year) < yearGap(*best, year) ||
            (yearGap(c, year) == yearGap(*best, year) && c.votes > best->votes))
            best = &c;
    }
    return best;
}

// Compares the part's own titles and its other names with a normalised `wanted`. The names are
// filled only when details() was called with `alternatives`; otherwise just the two title fields
// can match.
bool named(const Part& part, const std::string& wanted)
{
    // The type check comes before get<std::string>(), which would throw on a null or a number.
    auto is = [&part, &wanted](const char* key) {
        const auto it = part.fields.find(key);
        return it != part.fields.end() && it->is_string() && normalizeTitle(it->get<std::string>()) == wanted;
    };
    return is("title") || is("original_title") ||
           std::any_of(part.names.begin(), part.names.end(),
                       [&wanted](const std::string& n) { return normalizeTitle(n) == wanted; });
}

std::string path(const std::string& type, long long id) { return "/" + type + "/" + std::to_string(id); }

} // namespace

// bucket_ is built from settings_, which works because settings_ is declared first in the class.
TmdbSource::TmdbSource(TmdbSettings settings)
    : settings_(std::move(settings))
    , bucket_(settings_.requestsPerSecond, settings_.burst)
{
    // A configured base fills the cache now, so imageBase() never asks /configuration. The slash
    // is added once if it is lacking: ".../img" becomes ".../img/".
    if (!settings_.imageBaseUrl.empty()) {
        imageBase_ = settings_.imageBaseUrl;
        if (imageBase_.back() != '/')
            imageBase_ += '/';
    }
}

// Both credentials are masked, whichever was sent, since the error text can come from the HTTP
// layer and the address may carry the key.
Part TmdbSource::failed(const std::string& error) const
{
    Part part;
    part.outcome = Outcome::Failed;
    part.fields["error"] = masked(masked(error, settings_.token), settings_.apiKey);
    return part;
}

// Sends one GET and sorts the answer: 200 is Found with the body, 404 is NotFound without an
// error, and the rest is Failed with a reason. Reply starts as Failed, so the failing branches set
// only the error.
TmdbSource::Reply TmdbSource::get(const std::string& path, const QueryItems& query, Deadline deadline)
{
    FetchRequest request;
    // A copy, because the key may be added and the caller's list is const.
    QueryItems items = query;
    // The v3 key travels in the query only when there is no token to send as a header.
    if (settings_.token.empty() && !settings_.apiKey.empty())
        items.emplace_back("api_key", settings_.apiKey);
    request.url = address(settings_.baseUrl, path, items);
    request.headers.emplace_back("Accept: application/json");
    if (!settings_.token.empty())
        request.headers.push_back("Authorization: Bearer " + settings_.token);
    request.deadline = deadline;
    request.maxBodyBytes = settings_.maxBodyBytes;

    Reply reply;
    // Two attempts at most, and each takes its own token, so a repeat also keeps to the rate
    // limit.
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
        // Status 0 means that no HTTP answer came. It is not tried again, unlike a 429.
        if (r.status == 0) {
            reply.error = "tmdb: " + (r.timedOut ? std::string("deadline reached") : r.error) + " on " + path;
            return reply;
        }
        // Set before the retry is decided, so that giving up returns the status. A 429 asking for
        // 3 seconds is repeated when 5 are left and returned as Failed when 2 are left; a wait of
        // 0 is raised to 1 second.
        reply.error = "tmdb: HTTP " + std::to_string(r.status) + " on " + path;
        // Too many requests: once more after the wait TMDB asks for, when that fits the deadline.
        const auto retryAt = SteadyClock::now() + std::chrono::seconds(std::max(1L, r.retryAfterSeconds));
        if (r.status != 429 || attempt > 0 || retryAt >= deadline)
            return reply;
        std::this_thread::sleep_until(retryAt);
    }
    return reply;
}

// Gives the cached base, or asks for it and caches it. A failure is not cached, so the next call
// asks again.
TmdbSource::Reply TmdbSource::imageBase(Deadline deadline, std::string& base)
{
    {
        // The lock is dropped before the request, so a slow answer does not hold up threads that
        // need only the cache. Two threads may then both ask at the start; each stores what it
        // read, and the last one stays.
        std::lock_guard lock(imageMutex_);
        if (!imageBase_.empty()) {
            base = imageBase_;
            return {Outcome::Found, {}, {}};
        }
    }
    Reply reply = get("/configuration", {}, deadline);
    if (reply.outcome != Outcome::Found) {
        // A 404 arrives without an error text. Callers pass this error on to failed(), so it gets
        // one, and the outcome becomes Failed because here a missing answer is not a missing
        // title.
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

// Fetches one title by its type and id and reads it into a Part. A 404 comes back as NotFound with
// empty fields, which byTmdbId() relies on to tell that one of the two types has no such number.
Part TmdbSource::details(const std::string& type, long long id, tmdb::Context& context, Deadline deadline,
                         bool alternatives)
{
    // Comes first because readTitle() is handed the context, which must hold the image base by
    // then.
    if (const Reply images = imageBase(deadline, context.imageBase); images.outcome != Outcome::Found)
        return failed(images.error);
    // The extra blocks come in the same answer, so a title costs one request. The age ratings are
    // called content_ratings for series and release_dates for films.
    std::string appended = type == "tv" ? "credits,content_ratings,external_ids" : "credits,release_dates,external_ids";
    if (alternatives)
        appended += ",alternative_titles,translations";
    const std::string at = path(type, id);
    const Reply reply = get(at, {{"language", context.language}, {"append_to_response", appended}}, deadline);
    if (reply.outcome != Outcome::Found)
        return reply.outcome == Outcome::NotFound ? Part{Outcome::NotFound, Json::object()} : failed(reply.error);
    Part part{Outcome::Found};
    // A null pointer stands for names that were not requested, matching the blocks left out of the
    // request above.
    std::optional<Json> fields = tmdb::readTitle(reply.body, type, context, alternatives ? &part.names : nullptr);
    if (!fields)
        return failed("tmdb: unreadable answer on " + at);
    part.fields = std::move(*fields);
    return part;
}

Part TmdbSource::byTmdbId(const TitleQuery& query, tmdb::Context& context, Deadline deadline)
{
    // A given type settles which numbering is meant, so one request is enough and no title or IMDb
    // id is compared.
    if (!query.type.empty())
        return details(query.type, query.tmdbId, context, deadline);
    // Films and series are numbered apart: without a type, the number may name one of each, and
    // then the asked IMDb id or title tells which is meant.
    const bool decide = !query.imdbId.empty() || !query.title.empty();
    Part movie = details("movie", query.tmdbId, context, deadline, decide);
    // A failure ends the choice even if the other type would answer: treating it as absent could
    // return the wrong title.
    if (movie.outcome == Outcome::Failed)
        return movie;
    Part series = details("tv", query.tmdbId, context, deadline, decide);
    // With no such film, the series' outcome is the whole answer, be it Found or NotFound.
    if (series.outcome == Outcome::Failed || movie.outcome == Outcome::NotFound)
        return series;
    if (series.outcome == Outcome::NotFound)
        return movie;
    const std::string wanted = normalizeTitle(query.title);
    auto byImdbId = [&query](const Part& p) {
        return !query.imdbId.empty() && p.fields.value("imdb_id", "") == query.imdbId;
    };
    auto byTitle = [&wanted](const Part& p) { return !wanted.empty() && named(p, wanted); };
    // A test decides only when exactly one of the two passes. If the asked IMDb id is the film's
    // alone, the film is returned; if it fits both or neither, the title is tried the same way,
    // and if that does not split them either, the result is ambiguous.
    if (byImdbId(movie) != byImdbId(series))
        return byImdbId(movie) ? movie : series;
    if (byTitle(movie) != byTitle(series))
        return byTitle(movie) ? movie : series;
    Part neither{Outcome::NotFound, Json::object()};
    neither.ambiguous = true;
    return neither;
}

// Adds the hits of one type to the end of `out` without clearing it, so that the caller can pool
// films and series and choose among them together. On any outcome but Found, `out` is left as it
// was.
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
    // The language is settled first because the region is derived from it.
    context.language = tmdb::language(query.language);
    context.region = tmdb::region(context.language);

    // A TMDB id is final: if it finds nothing, neither the IMDb id nor the title is tried.
    if (query.tmdbId > 0)
        return byTmdbId(query, context, deadline);

    std::vector<std::string> types;
    // Any other type, including an empty one, means both, films first.
    if (query.type == "movie" || query.type == "tv")
        types = {query.type};
    else
        types = {"movie", "tv"};

    if (!query.imdbId.empty()) {
        // The id becomes part of the path, so it is encoded to keep a slash or question mark in it
        // from changing the address.
        const std::string at = "/find/" + percentEncode(query.imdbId);
        const Reply reply = get(at, {{"external_source", "imdb_id"}, {"language", context.language}}, deadline);
        if (reply.outcome == Outcome::Failed)
            return failed(reply.error);
        if (reply.outcome == Outcome::Found) {
            const std::optional<std::vector<tmdb::Candidate>> hits = tmdb::readFind(reply.body);
            if (!hits)
                return failed("tmdb: unreadable answer on /find");
            // Types are the outer loop, so a film wins over a series wherever it stands in the
            // answer. Hits of other media types are passed over.
            for (const std::string& type : types)
                for (const tmdb::Candidate& c : *hits)
                    if (c.mediaType == type)
                        return details(type, c.id, context, deadline);
        }
        // An id TMDB does not hold falls back to the title, as the offline source does.
    }

    // A title that normalises to nothing could equal another empty one, so the search ends here.
    const std::string wanted = normalizeTitle(query.title);
    if (wanted.empty())
        return {Outcome::NotFound, Json::object()};

    // Both types are searched before choosing, so the closest year and the votes decide between a
    // film and a series.
    std::vector<tmdb::Candidate> hits;
    for (const std::string& type : types)
        if (Reply r = search(type, query, context.language, query.year > 0, hits, deadline);
            r.outcome == Outcome::Failed)
            return failed(r.error);
    const tmdb::Candidate* hit = choose(hits, wanted, query.year);
    // TMDB's year is the release's; a title released around the turn of a year is found without it.
    if (!hit && query.year > 0) {
        // Drops the year from the request but not from the choice. Asked for 2010, a title dated
        // 2011 can now turn up and choose() takes it; one dated 2012 is still refused.
        std::vector<tmdb::Candidate> all;
        for (const std::string& type : types)
            if (Reply r = search(type, query, context.language, false, all, deadline); r.outcome == Outcome::Failed)
                return failed(r.error);
        // Moved before choosing, because the chosen pointer must point into the vector that stays.
        // byAlternativeTitle() then also works on this wider list.
        hits = std::move(all);
        hit = choose(hits, wanted, query.year);
    }
    if (hit) {
        const tmdb::Candidate chosen = *hit;
        return details(chosen.mediaType, chosen.id, context, deadline);
    }
    return byAlternativeTitle(hits, wanted, query.year, context, deadline);
}

Part TmdbSource::byAlternativeTitle(const std::vector<tmdb::Candidate>& hits, const std::string& wanted, int year,
                                    tmdb::Context& context, Deadline deadline)
{
    // A hit may be the title under another of its names ("The Office (UK)", or its English title
    // while the texts are asked in French); each costs a request,
    // so only TMDB's first few in the year are asked for theirs.
    Part best{Outcome::NotFound, Json::object()};
    int bestGap = 0;
    long long bestVotes = 0;
    size_t asked = 0;
    for (const tmdb::Candidate& c : hits) {
        // Counts the hits asked, not those seen: a hit outside the year costs no request and uses
        // up no place. One that turns out NotFound or differently named does.
        if (asked == kAlternativesWeighed)
            break;
        if (yearGap(c, year) > 1)
            continue;
        ++asked;
        Part part = details(c.mediaType, c.id, context, deadline, true);
        if (part.outcome == Outcome::Failed)
            return part;
        if (part.outcome != Outcome::Found || !named(part, wanted))
            continue;
        const int gap = yearGap(c, year);
        // The same order as in choose(): smaller gap, then more votes, then the earlier hit. The
        // gap and votes are kept apart because the Part does not carry them.
        if (best.outcome != Outcome::Found || gap < bestGap || (gap == bestGap && c.votes > bestVotes)) {
            best = std::move(part);
            bestGap = gap;
            bestVotes = c.votes;
        }
    }
    return best;
}

// Finds people of exactly the asked name once normalised, then loads the most popular few and
// keeps the one with the most credits.
Part TmdbSource::person(const PersonQuery& query, Deadline deadline)
{
    tmdb::Context context;
    context.language = tmdb::language(query.language);
    context.region = tmdb::region(context.language);
    // NotFound answers still hold an empty "credits" list, so a reader of the fields finds the
    // same shape.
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
    // TMDB's search is loose: a person who only shares a word of the name is someone else.
    std::stable_sort(namesakes.begin(), namesakes.end(),
                     [](const auto& a, const auto& b) { return a.popularity > b.popularity; });
    // Cut after sorting, so the most popular stay; the stable sort leaves equals in TMDB's order.
    // Each one kept costs a request.
    if (namesakes.size() > kNamesakesWeighed)
        namesakes.resize(kNamesakesWeighed);

    // Without namesakes nothing will need an image, so a failure here is ignored and the answer
    // stays NotFound.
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
        // One failure fails the whole query, because the credits of the person left out might have
        // been the most.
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
