/*
 * Answers requests in two steps: quick settles what needs no source (unknown paths, refused
 * queries, cache hits), and slow asks the sources for the rest. In slow, requests with the same
 * key share one call, whose work reaches the sources through askTitles and askWarnings; these fan
 * out over sourcePool_ and wait a bounded time. Whole answers go into the cache, where a later
 * quick finds them. The counters are atomics in containers whose shape is fixed by the
 * constructor, so requests update them and metrics reads them without a lock.
 */
#include "service/service.h"

#include "base/thread_pool.h"
#include "http/query.h"
#include "service/access_log.h"

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace enrich {

namespace {

// Indexed by the values of Outcome in their order, with a fourth slot for calls given up on. The
// order must match SourceCounters::outcomes.
const char* const kOutcomeNames[] = {"found", "not_found", "failed", "timeout"};
// Written for every path that is not a route's: anything else may carry what someone typed.
const char* const kOtherPath = "-";
constexpr char kSep = '\x1f';

} // namespace

// routes_ is declared first in the class, so routeCounts_ can take its size from it. Atomics
// cannot be moved, so that vector gets its final size here, with one slot more for paths that are
// no route's.
Service::Service(Sources sources, std::shared_ptr<AnswerCache> cache, std::optional<std::string> runtimeDocument,
                 std::optional<std::string> versionDocument, ServiceOptions options, AccessLog* accessLog)
    : routes_(routeTable())
    , sources_(std::move(sources))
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
    , routeCounts_(routes_.size() + 1)
{
    // Naming a key creates its zeroed counters. Each pair of source and kind is entered now
    // because count() does not add any later; metrics can then print zeros for sources not yet
    // called.
    for (const Route* r : routes_) {
        if (r->asks == Asks::Titles)
            for (const auto& s : sources_.titles)
                sourceCounts_[std::string(s->name()) + kSep + r->kind];
        if (r->asks == Asks::Warnings)
            for (const auto& s : sources_.warnings)
                sourceCounts_[std::string(s->name()) + kSep + r->kind];
    }
}

// Defined here because the header only declares ThreadPool, and destroying the unique_ptr needs
// the full type.
Service::~Service() = default;

// Static, so an import can find what to forget without building a Service. The strings are the
// beginnings of keys, as read() composes them.
std::vector<std::string> Service::cacheKeysOf(Asks sources)
{
    std::vector<std::string> out;
    for (const Route* r : routeTable())
        if (r->asks == sources)
            out.emplace_back(r->cacheKeys);
    return out;
}

// Matches whole paths exactly. The result for an unknown path is also the index of the extra slot
// in routeCounts_, so answered() can use it unchecked, but it must not index routes_.
size_t Service::routeOf(std::string_view path) const
{
    for (size_t i = 0; i < routes_.size(); ++i)
        if (path == routes_[i]->path)
            return i;
    return routes_.size();
}

// route must be a real index into routes_. The result either carries an answer already, which ends
// the request, or a finished key for the cache and for single flight.
Reading Service::read(const HttpRequest& request, size_t route) const
{
    const Route& r = *routes_[route];
    std::string why;
    const std::optional<QueryItems> q = readQuery(request.query, r.queryKeys, why);
    if (!q)
        return refused(why);
    Reading reading = r.read(*q, *this);
    if (!reading.answer) {
        // A route that asks for warnings takes that stamp, any other the titles' one. The key
        // becomes cacheKeys, stamp, \x1f, then the route's own part; cacheKeys comes first so that
        // forgetting by prefix works whatever the stamp is.
        const std::string& stamp = r.asks == Asks::Warnings ? options_.warningsStamp : options_.titlesStamp;
        reading.key = std::string(r.cacheKeys) + stamp + kSep + reading.key;
    }
    return reading;
}

// Counts one hit or one miss per look-up, and a failed read counts as a miss. The second look in
// slow goes to cache_ directly, so a request is not counted twice.
std::optional<HttpResponse> Service::cached(size_t route, const std::string& key)
{
    if (!cache_)
        return std::nullopt;
    std::optional<AnswerCache::Entry> hit;
    try {
        hit = cache_->get(key);
    } catch (const db::Error&) {
        // A cache that cannot be read is a miss; the sources still answer.
    }
    routeCounts_[route].cache[hit ? 0 : 1]++;
    if (!hit)
        return std::nullopt;
    return HttpResponse{hit->status, std::move(hit->body)};
}

// An empty result means the request needs slow.
std::optional<HttpResponse> Service::quick(const HttpRequest& request)
{
    const size_t route = routeOf(request.path);
    if (route == routes_.size())
        return errorAnswer(404, "no such path");
    Reading reading = read(request, route);
    if (reading.answer)
        return std::move(reading.answer);
    return cached(route, reading.key);
}

// Reads the request again from the start, as quick passes nothing on.
HttpResponse Service::slow(const HttpRequest& request)
{
    const size_t route = routeOf(request.path);
    if (route == routes_.size())
        return errorAnswer(404, "no such path");
    Reading reading = read(request, route);
    if (reading.answer)
        return std::move(*reading.answer);
    // Counted from arrival, so time spent waiting for a thread is used up too. With the defaults,
    // sources have until 8000 ms, ask stops waiting at 8250, a request waiting on another's call
    // gives up at 8375, and the limit is 8500.
    const Deadline deadline = request.arrived + options_.deadline;
    // A request waiting on another's call gives up at deadline + 3/4 grace: after that call stops
    // waiting for its sources (deadline + grace / 2), and still inside deadline + grace.
    const Deadline giveUp = deadline + options_.grace * 3 / 4;
    bool shared = false;
    std::optional<Answer> answer = flights_.run(
        reading.key, giveUp,
        [&]() -> Answer {
            // Another request may have put it there while this one waited for a thread.
            if (cache_) {
                try {
                    if (auto hit = cache_->get(reading.key))
                        return Answer{hit->status, std::move(hit->body), false};
                } catch (const db::Error&) {
                }
            }
            Answer a = reading.work(*this, deadline);
            // An answer that is not whole is passed on but not kept, so the next request asks the
            // sources again. A failed write to the cache is ignored, because the answer is already
            // in hand.
            if (a.whole && cache_) {
                try {
                    cache_->put(reading.key, a.status, a.body);
                } catch (const db::Error&) {
                }
            }
            return a;
        },
        &shared);
    if (shared)
        routeCounts_[route].shared++;
    // No answer here means that the wait for another request's call ran out.
    if (!answer)
        return errorAnswer(504, "the sources did not answer in time");
    return HttpResponse{answer->status, std::move(answer->body)};
}

void Service::answered(const HttpRequest& request, const HttpResponse& response)
{
    const size_t route = routeOf(request.path);
    size_t s = 0;
    // The closing 0 of kStatuses stops the search: 404 ends at index 2, while an unlisted 302 ends
    // at index 9, which metrics calls "other".
    while (kStatuses[s] != 0 && kStatuses[s] != response.status)
        ++s;
    routeCounts_[route].answers[s]++;
    if (accessLog_) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request.arrived).count();
        // Only the routes' paths by name: anything else may carry what someone typed.
        accessLog_->line(request.method, route < routes_.size() ? routes_[route]->path : kOtherPath, response.status,
                         ms);
    }
}

void Service::count(const char* source, const char* kind, int outcome)
{
    // find rather than operator[], which could insert while other threads read the map. An unknown
    // pair is ignored.
    const auto it = sourceCounts_.find(std::string(source) + kSep + kind);
    if (it != sourceCounts_.end())
        it->second.outcomes[size_t(outcome)]++;
}

// which holds indexes into sources_.titles, and the parts come back in the order of which.
std::vector<Part> Service::askTitles(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                     const TitleCall& call)
{
    return ask(sources_.titles, which, kind, deadline, call);
}

std::vector<Part> Service::askWarnings(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                       const WarningsCall& call)
{
    return ask(sources_.warnings, which, kind, deadline, call);
}

// Starts one pool task per entry of which and blocks the caller until all have answered or the
// wait ends. out[i] belongs to which[i], whatever order the calls finish in.
template <class Source, class Call>
std::vector<Part> Service::ask(const std::vector<std::shared_ptr<Source>>& sources, const std::vector<size_t>& which,
                               const char* kind, Deadline deadline, const Call& call)
{
    // Shared by the caller and its tasks, so a call that overruns still has somewhere to write
    // after ask has returned.
    struct Gather {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::optional<Part>> parts;
        size_t left = 0;
    };
    auto g = std::make_shared<Gather>();
    g->parts.resize(which.size());
    // Set in full before the first submit: a task may finish at once, and counting down from 0
    // would wrap around.
    g->left = which.size();
    for (size_t i = 0; i < which.size(); ++i) {
        const std::shared_ptr<Source>& source = sources[which[i]];
        // Captured by value, including the source's shared_ptr, because the task may outlive this
        // stack frame.
        sourcePool_->submit([g, i, source, call, deadline] {
            Part p;
            // An exception from a source becomes a Failed part, so left still counts down and the
            // caller need not wait out the deadline.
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
    // The extra half of grace lets a source that stops at its deadline deliver its own failure.
    // With nothing asked, left is 0 and this returns at once.
    g->done.wait_until(lock, deadline + options_.grace / 2, [&] { return g->left == 0; });
    // The lock stays held through this loop, since late tasks may still be storing into parts.
    for (size_t i = 0; i < which.size(); ++i) {
        const char* name = sources[which[i]]->name();
        if (!g->parts[i]) {
            // 3 is the timeout slot, which Outcome has no value for; the caller of ask sees a
            // plain Failed.
            count(name, kind, 3); // it answers later into a Gather no one reads
            failures_.failed(name, kind, "no answer within the deadline");
            out[i] = Part{Outcome::Failed, Json::object()};
            continue;
        }
        out[i] = std::move(*g->parts[i]);
        count(name, kind, int(out[i].outcome));
        if (out[i].outcome == Outcome::Failed) {
            // The reason is optional: a missing or non-string "error" is logged as an empty one.
            const auto why = out[i].fields.find("error");
            failures_.failed(name, kind, why != out[i].fields.end() && why->is_string() ? why->get<std::string>() : "");
        }
    }
    return out;
}

// Writes the counters in the Prometheus text format. Each is loaded separately, so numbers read
// during traffic may be slightly out of step with each other.
std::string Service::metrics() const
{
    auto pathOf = [this](size_t r) { return r < routes_.size() ? routes_[r]->path : kOtherPath; };
    std::ostringstream out;
    out << "# HELP quendal_enrichment_requests_total Answers by path and status.\n"
           "# TYPE quendal_enrichment_requests_total counter\n";
    for (size_t r = 0; r < routeCounts_.size(); ++r)
        for (size_t s = 0; s < kStatuses.size(); ++s) {
            // Combinations not seen yet are left out here, unlike the cache and source counters
            // below, which print zeros.
            const uint64_t n = routeCounts_[r].answers[s].load();
            if (n == 0)
                continue;
            out << "quendal_enrichment_requests_total{path=\"" << pathOf(r) << "\",status=\""
                << (kStatuses[s] ? std::to_string(kStatuses[s]) : std::string("other")) << "\"} " << n << "\n";
        }
    // The cache and single flight count the routes that ask sources (their answers are cached).
    out << "# HELP quendal_enrichment_cache_total Answer cache look-ups by path.\n"
           "# TYPE quendal_enrichment_cache_total counter\n";
    for (size_t r = 0; r < routes_.size(); ++r)
        for (size_t h = 0; routes_[r]->asks != Asks::Nothing && h < 2; ++h)
            out << "quendal_enrichment_cache_total{path=\"" << pathOf(r) << "\",result=\"" << (h == 0 ? "hit" : "miss")
                << "\"} " << routeCounts_[r].cache[h].load() << "\n";
    out << "# HELP quendal_enrichment_shared_total Answers taken from a call already in flight for the same key.\n"
           "# TYPE quendal_enrichment_shared_total counter\n";
    for (size_t r = 0; r < routes_.size(); ++r)
        if (routes_[r]->asks != Asks::Nothing)
            out << "quendal_enrichment_shared_total{path=\"" << pathOf(r) << "\"} " << routeCounts_[r].shared.load()
                << "\n";
    out << "# HELP quendal_enrichment_source_calls_total Source calls by source, kind and outcome.\n"
           "# TYPE quendal_enrichment_source_calls_total counter\n";
    for (const auto& [key, c] : sourceCounts_) {
        // Undoes the constructor's key: "tmdb\x1fperson" splits into source "tmdb" and kind
        // "person".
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
