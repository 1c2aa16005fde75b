#include "service/service.h"

#include "base/thread_pool.h"
#include "http/query.h"
#include "imdb/normalize.h"
#include "service/access_log.h"
#include "service/answer_shape.h"
#include "service/title_merge.h"

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace enrich {

namespace {

const char* const kRoutePaths[] = {"/v1/enrich",  "/v1/person", "/v1/warnings", "/v1/runtime",
                                   "/v1/version", "/health",    "/metrics",     "-"};
const char* const kOutcomeNames[] = {"found", "not_found", "failed", "timeout"};
constexpr char kSep = '\x1f';

HttpResponse error(int status, std::string_view why)
{
    Json body = Json::object();
    body["error"] = std::string(why);
    return HttpResponse{status, body.dump()};
}

bool allDigits(std::string_view s, size_t maxLen)
{
    return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string trimmed(std::string s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// "fr", "en-US", "pt_BR", "zh-Hans": a language tag as the app sends one.
bool isLanguage(std::string_view s)
{
    if (s.empty())
        return true;
    const size_t dash = s.find_first_of("-_");
    const std::string_view lang = s.substr(0, dash);
    auto letters = [](std::string_view t, size_t min, size_t max, bool digits) {
        return t.size() >= min && t.size() <= max && std::all_of(t.begin(), t.end(), [digits](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (digits && c >= '0' && c <= '9');
               });
    };
    if (!letters(lang, 2, 3, false))
        return false;
    return dash == std::string_view::npos || letters(s.substr(dash + 1), 2, 8, true);
}

std::optional<int> yearOf(const std::optional<std::string>& v, std::string& why)
{
    if (!v || v->empty())
        return 0;
    if (!allDigits(*v, 4) || v->size() != 4 || std::stoi(*v) < 1800 || std::stoi(*v) > 2200) {
        why = "\"year\" must be a year of four digits";
        return std::nullopt;
    }
    return std::stoi(*v);
}

// 0 or empty: none (the app sends a provider's "tmdb" field whenever it is digits, "0" too).
std::optional<long long> idOf(const std::optional<std::string>& v, const char* key, std::string& why)
{
    if (!v || v->empty())
        return 0LL;
    if (!allDigits(*v, 12)) {
        why = std::string("\"") + key + "\" must be a whole number";
        return std::nullopt;
    }
    return std::stoll(*v);
}

} // namespace

struct Service::Parsed {
    TitleQuery title;
    PersonQuery person;
    WarningsQuery warnings;
    std::string key;
};

Service::Service(Sources sources, std::shared_ptr<AnswerCache> cache, std::optional<std::string> runtimeDocument,
                 std::optional<std::string> versionDocument, ServiceOptions options, AccessLog* accessLog)
    : sources_(std::move(sources))
    , cache_(std::move(cache))
    , runtime_(std::move(runtimeDocument))
    , version_(std::move(versionDocument))
    , options_(options)
    , accessLog_(accessLog)
    , failures_([this](std::string_view line) {
        if (accessLog_)
            accessLog_->note(line);
    })
    , sourcePool_(std::make_unique<ThreadPool>(options.sourceThreads))
{
    for (const auto& s : sources_.titles) {
        sourceCounts_[std::string(s->name()) + kSep + "title"];
        sourceCounts_[std::string(s->name()) + kSep + "person"];
    }
    for (const auto& s : sources_.warnings)
        sourceCounts_[std::string(s->name()) + kSep + "warnings"];
}

Service::~Service() = default;

Service::Route Service::routeOf(std::string_view path)
{
    for (size_t i = 0; i < size_t(Route::Other); ++i)
        if (path == kRoutePaths[i])
            return Route(i);
    return Route::Other;
}

std::optional<HttpResponse> Service::read(const HttpRequest& request, Route route, Parsed& out) const
{
    std::string why;
    std::optional<QueryItems> q;
    switch (route) {
    case Route::Enrich:
        q = readQuery(request.query, {"type", "title", "year", "tmdb_id", "imdb_id", "language"}, why);
        break;
    case Route::Person: q = readQuery(request.query, {"name", "language"}, why); break;
    case Route::Warnings: q = readQuery(request.query, {"imdb", "tmdb", "title", "year"}, why); break;
    default: q = readQuery(request.query, {}, why); break;
    }
    if (!q)
        return error(400, why);

    if (route == Route::Enrich) {
        TitleQuery& t = out.title;
        const std::string type = q->get("type").value_or("");
        if (type != "" && type != "movie" && type != "tv" && type != "multi")
            return error(400, "\"type\" must be movie, tv or multi");
        t.type = type == "multi" ? "" : type;
        t.title = trimmed(q->get("title").value_or(""));
        const auto year = yearOf(q->get("year"), why);
        const auto tmdb = idOf(q->get("tmdb_id"), "tmdb_id", why);
        if (!year || !tmdb)
            return error(400, why);
        t.year = *year;
        t.tmdbId = *tmdb;
        t.imdbId = q->get("imdb_id").value_or("");
        if (!t.imdbId.empty() && !isImdbTitleId(t.imdbId))
            return error(400, "\"imdb_id\" must be \"tt\" and digits");
        t.language = q->get("language").value_or("");
        if (!isLanguage(t.language))
            return error(400, "\"language\" must be a language tag such as en-US");
        if (t.title.empty() && !t.tmdbId && t.imdbId.empty())
            return error(400, "give a \"title\", a \"tmdb_id\" or an \"imdb_id\"");
        out.key = std::string(kTitleKeys) + options_.titlesStamp + kSep + t.type + kSep + normalizeTitle(t.title) +
                  kSep + std::to_string(t.year) + kSep + std::to_string(t.tmdbId) + kSep + t.imdbId + kSep + t.language;
    } else if (route == Route::Person) {
        PersonQuery& p = out.person;
        p.name = trimmed(q->get("name").value_or(""));
        p.language = q->get("language").value_or("");
        if (!isLanguage(p.language))
            return error(400, "\"language\" must be a language tag such as en-US");
        if (normalizeTitle(p.name).empty())
            return error(400, "give a \"name\"");
        out.key = std::string(kPersonKeys) + options_.titlesStamp + kSep + normalizeTitle(p.name) + kSep + p.language;
    } else if (route == Route::Warnings) {
        WarningsQuery& w = out.warnings;
        w.imdbId = q->get("imdb").value_or("");
        if (!w.imdbId.empty() && !isImdbTitleId(w.imdbId))
            return error(400, "\"imdb\" must be \"tt\" and digits");
        const auto tmdb = idOf(q->get("tmdb"), "tmdb", why);
        const auto year = yearOf(q->get("year"), why);
        if (!tmdb || !year)
            return error(400, why);
        w.tmdbId = *tmdb;
        w.year = *year;
        w.title = trimmed(q->get("title").value_or(""));
        if (w.imdbId.empty() && !w.tmdbId && normalizeTitle(w.title).empty())
            return error(400, "give \"imdb\", \"tmdb\" or \"title\"");
        out.key = std::string(kWarningsKeys) + options_.warningsStamp + kSep + w.imdbId + kSep +
                  std::to_string(w.tmdbId) + kSep + normalizeTitle(w.title) + kSep + std::to_string(w.year);
    }
    return std::nullopt;
}

std::optional<HttpResponse> Service::cached(Route route, const std::string& key)
{
    if (!cache_)
        return std::nullopt;
    std::optional<AnswerCache::Entry> hit;
    try {
        hit = cache_->get(key);
    } catch (const db::Error&) {
        // A cache that cannot be read is a miss; the sources still answer.
    }
    cacheCounts_[size_t(route)][hit ? 0 : 1]++;
    if (!hit)
        return std::nullopt;
    return HttpResponse{hit->status, std::move(hit->body)};
}

std::optional<HttpResponse> Service::quick(const HttpRequest& request)
{
    const Route route = routeOf(request.path);
    if (route == Route::Other)
        return error(404, "no such path");
    Parsed parsed;
    if (std::optional<HttpResponse> bad = read(request, route, parsed))
        return bad;
    switch (route) {
    case Route::Health: return HttpResponse{200, R"({"status":"ok"})"};
    case Route::Metrics: return HttpResponse{200, metrics(), "text/plain; version=0.0.4; charset=utf-8"};
    case Route::Runtime: return runtime_ ? HttpResponse{200, *runtime_} : error(404, "no runtime document");
    case Route::Version: return version_ ? HttpResponse{200, *version_} : error(404, "no version document");
    default: return cached(route, parsed.key);
    }
}

HttpResponse Service::slow(const HttpRequest& request)
{
    const Route route = routeOf(request.path);
    Parsed parsed;
    if (std::optional<HttpResponse> bad = read(request, route, parsed))
        return std::move(*bad);
    const Deadline deadline = request.arrived + options_.deadline;
    // A request waiting on another's call gives up at deadline + 3/4 grace: after that call stops
    // waiting for its sources (deadline + grace / 2), and still inside deadline + grace.
    const Deadline giveUp = deadline + options_.grace * 3 / 4;
    bool shared = false;
    std::optional<Answer> answer = flights_.run(
        parsed.key, giveUp,
        [&]() -> Answer {
            // Another request may have put it there while this one waited for a thread.
            if (cache_) {
                try {
                    if (auto hit = cache_->get(parsed.key))
                        return Answer{hit->status, std::move(hit->body), false};
                } catch (const db::Error&) {
                }
            }
            Answer a = compute(route, parsed, deadline);
            if (a.whole && cache_) {
                try {
                    cache_->put(parsed.key, a.status, a.body);
                } catch (const db::Error&) {
                }
            }
            return a;
        },
        &shared);
    if (shared && route <= Route::Warnings)
        sharedCounts_[size_t(route)]++;
    if (!answer)
        return error(504, "the sources did not answer in time");
    return HttpResponse{answer->status, std::move(answer->body)};
}

void Service::answered(const HttpRequest& request, const HttpResponse& response)
{
    const Route route = routeOf(request.path);
    size_t s = 0;
    while (kStatuses[s] != 0 && kStatuses[s] != response.status)
        ++s;
    requests_[size_t(route)][s]++;
    if (accessLog_) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request.arrived).count();
        // Only the known paths by name: anything else may carry what someone typed.
        accessLog_->line(request.method, kRoutePaths[size_t(route)], response.status, ms);
    }
}

void Service::count(const char* source, const char* kind, int outcome)
{
    const auto it = sourceCounts_.find(std::string(source) + kSep + kind);
    if (it != sourceCounts_.end())
        it->second.outcomes[size_t(outcome)]++;
}

template <class Source, class Call>
std::vector<Part> Service::ask(const std::vector<std::shared_ptr<Source>>& sources, const std::vector<size_t>& which,
                               const char* kind, Deadline deadline, Call call)
{
    struct Gather {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::optional<Part>> parts;
        size_t left = 0;
    };
    auto g = std::make_shared<Gather>();
    g->parts.resize(which.size());
    g->left = which.size();
    for (size_t i = 0; i < which.size(); ++i) {
        std::shared_ptr<Source> source = sources[which[i]];
        sourcePool_->submit([g, i, source, call, deadline] {
            Part p;
            try {
                p = call(*source, deadline);
            } catch (const std::exception&) {
                p = Part{Outcome::Failed, Json::object()};
            }
            std::lock_guard lock(g->mutex);
            g->parts[i] = std::move(p);
            if (--g->left == 0)
                g->done.notify_all();
        });
    }
    std::vector<Part> out(which.size());
    std::unique_lock lock(g->mutex);
    g->done.wait_until(lock, deadline + options_.grace / 2, [&] { return g->left == 0; });
    for (size_t i = 0; i < which.size(); ++i) {
        const char* name = sources[which[i]]->name();
        if (!g->parts[i]) {
            count(name, kind, 3); // it answers later into a Gather no one reads
            failures_.failed(name, kind, "no answer within the deadline");
            out[i] = Part{Outcome::Failed, Json::object()};
            continue;
        }
        out[i] = std::move(*g->parts[i]);
        count(name, kind, int(out[i].outcome));
        if (out[i].outcome == Outcome::Failed) {
            const auto why = out[i].fields.find("error");
            failures_.failed(name, kind, why != out[i].fields.end() && why->is_string() ? why->get<std::string>() : "");
        }
    }
    return out;
}

Service::Answer Service::compute(Route route, const Parsed& parsed, Deadline deadline)
{
    switch (route) {
    case Route::Enrich: return enrich(parsed.title, deadline);
    case Route::Person: return person(parsed.person, deadline);
    case Route::Warnings: return warnings(parsed.warnings, deadline);
    default: return Answer{404, error(404, "no such path").body, false};
    }
}

namespace {

bool emptyValue(const Json& v)
{
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
}

// No answer: a 404 only when every source said it does not know the title.
Service::Answer noAnswer(const std::vector<Part>& parts, bool late)
{
    for (const Part& p : parts)
        if (p.outcome == Outcome::Failed)
            return Service::Answer{
                late ? 504 : 502,
                error(late ? 504 : 502, late ? "a source did not answer in time" : "a source failed").body, false};
    return Service::Answer{404, error(404, "not found").body, true};
}

bool anyFailed(const std::vector<Part>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.outcome == Outcome::Failed; });
}

} // namespace

Service::Answer Service::enrich(const TitleQuery& query, Deadline deadline)
{
    const auto& sources = sources_.titles;
    std::vector<size_t> all(sources.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    auto lookup = [](const TitleQuery& q) { return [q](TitleSource& s, Deadline d) { return s.lookup(q, d); }; };
    std::vector<Part> parts = ask(sources, all, "title", deadline, lookup(query));

    // One title per answer: the parts that are the anchor's title, and the others asked again by
    // the anchor's IMDb id; a part that is still another title is left out.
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
        std::vector<Part> second = ask(sources, again, "title", deadline, lookup(byId));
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
    // An anchor without an IMDb id takes the one of a part that joined it by its names.
    for (size_t i = 0; imdb.empty() && i < parts.size(); ++i)
        if (use[i])
            imdb = title_merge::imdbIdOf(parts[i]);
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
    if (merged.empty())
        return noAnswer(parts, late);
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

Service::Answer Service::person(const PersonQuery& query, Deadline deadline)
{
    std::vector<size_t> all(sources_.titles.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<Part> parts = ask(sources_.titles, all, "person", deadline,
                                  [query](TitleSource& s, Deadline d) { return s.person(query, d); });
    for (const Part& p : parts)
        if (p.outcome == Outcome::Found)
            return Answer{200, shapePerson(p.fields).dump(), !anyFailed(parts)};
    return noAnswer(parts, SteadyClock::now() >= deadline);
}

Service::Answer Service::warnings(const WarningsQuery& query, Deadline deadline)
{
    std::vector<size_t> all(sources_.warnings.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<Part> parts = ask(sources_.warnings, all, "warnings", deadline,
                                  [query](WarningsSource& s, Deadline d) { return s.warnings(query, d); });
    for (Part& p : parts)
        if (p.outcome == Outcome::Found) {
            if (std::optional<Json> shaped = shapeWarnings(p.fields))
                return Answer{200, shaped->dump(), !anyFailed(parts)};
            p.outcome = Outcome::NotFound; // no item id: the app would take it as unrated
        }
    return noAnswer(parts, SteadyClock::now() >= deadline);
}

std::string Service::metrics() const
{
    std::ostringstream out;
    out << "# HELP quendal_enrichment_requests_total Answers by path and status.\n"
           "# TYPE quendal_enrichment_requests_total counter\n";
    for (size_t r = 0; r < size_t(Route::Count); ++r)
        for (size_t s = 0; s < kStatuses.size(); ++s) {
            const uint64_t n = requests_[r][s].load();
            if (n == 0)
                continue;
            out << "quendal_enrichment_requests_total{path=\"" << kRoutePaths[r] << "\",status=\""
                << (kStatuses[s] ? std::to_string(kStatuses[s]) : std::string("other")) << "\"} " << n << "\n";
        }
    out << "# HELP quendal_enrichment_cache_total Answer cache look-ups by path.\n"
           "# TYPE quendal_enrichment_cache_total counter\n";
    for (size_t r = 0; r < 3; ++r)
        for (size_t h = 0; h < 2; ++h)
            out << "quendal_enrichment_cache_total{path=\"" << kRoutePaths[r] << "\",result=\""
                << (h == 0 ? "hit" : "miss") << "\"} " << cacheCounts_[r][h].load() << "\n";
    out << "# HELP quendal_enrichment_shared_total Answers taken from a call already in flight for the same key.\n"
           "# TYPE quendal_enrichment_shared_total counter\n";
    for (size_t r = 0; r < 3; ++r)
        out << "quendal_enrichment_shared_total{path=\"" << kRoutePaths[r] << "\"} " << sharedCounts_[r].load() << "\n";
    out << "# HELP quendal_enrichment_source_calls_total Source calls by source, kind and outcome.\n"
           "# TYPE quendal_enrichment_source_calls_total counter\n";
    for (const auto& [key, c] : sourceCounts_) {
        const size_t sep = key.find(kSep);
        for (size_t o = 0; o < 4; ++o)
            out << "quendal_enrichment_source_calls_total{source=\"" << key.substr(0, sep) << "\",kind=\""
                << key.substr(sep + 1) << "\",outcome=\"" << kOutcomeNames[o] << "\"} " << c.outcomes[o].load() << "\n";
    }
    if (accessLog_)
        out << "# HELP quendal_enrichment_log_dropped_total Log lines dropped because stderr was not taking them.\n"
               "# TYPE quendal_enrichment_log_dropped_total counter\n"
               "quendal_enrichment_log_dropped_total "
            << accessLog_->dropped() << "\n";
    return out.str();
}

} // namespace enrich
