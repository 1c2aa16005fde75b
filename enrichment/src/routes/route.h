// A route of the service: its path, the query keys it takes, how it reads its query into a cache
// key and the call that works the answer out, or into an answer at once. Service runs every route
// through one pipeline (the answer cache, one call per key in flight, the deadline, the counters)
// and knows none by name; routeTable() lists them, one line each (routes/table.cpp).
#pragma once

#include "http/query.h"
#include "http/server.h"
#include "source.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace enrich {

// An answer worked out from the sources.
struct Answer {
    int status = 0;
    std::string body;
    bool whole = false; // every source answered: may be cached
};

// Which sources a route asks.
enum class Asks { Nothing, Titles, Warnings };

// What a route's answer may use: the service's sources, documents and counters.
class RouteContext {
public:
    virtual const Sources& sources() const = 0;
    virtual const std::optional<std::string>& runtimeDocument() const = 0;
    virtual const std::optional<std::string>& versionDocument() const = 0;
    // The "/metrics" text.
    virtual std::string metrics() const = 0;

    // sources().titles[which] (or .warnings), asked in parallel and counted per source under kind
    // ("title"): a source still busy half a grace period past the deadline is given up and its
    // part is Failed. The parts come in the order of which.
    using TitleCall = std::function<Part(TitleSource&, Deadline)>;
    using WarningsCall = std::function<Part(WarningsSource&, Deadline)>;
    virtual std::vector<Part> askTitles(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                        const TitleCall& call) = 0;
    virtual std::vector<Part> askWarnings(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                          const WarningsCall& call) = 0;

protected:
    ~RouteContext() = default;
};

// A request's query as its route reads it: an answer at once (a refused query, or a route that asks
// no source), or the key its answer is cached under and the call that works it out on a miss.
struct Reading {
    std::optional<HttpResponse> answer;
    // After the route's cacheKeys and the stamp of its sources, which the service puts first.
    std::string key;
    std::function<Answer(RouteContext&, Deadline)> work;
};

struct Route {
    const char* path; // "/v1/enrich": counted on "/metrics" and written in the access log by it
    std::span<const std::string_view> queryKeys; // any other key is refused (400)
    // The query, read whole by its keys: see Reading. A refusal is a 400 from refused().
    Reading (*read)(const QueryItems& query, const RouteContext& context);
    // A route whose answers come from sources: which, the kind their calls are counted under
    // ("title"), and the prefix of its cache keys, by which an import forgets its answers.
    Asks asks = Asks::Nothing;
    const char* kind = nullptr;
    std::string_view cacheKeys;
};

// Every route, in the order "/metrics" lists them.
std::span<const Route* const> routeTable();

// A query whose answer comes from the sources: cached under key, worked out on a miss by
// answer(context, query, deadline).
template <class Query>
Reading lookUp(std::string key, Query query, Answer (*answer)(RouteContext&, const Query&, Deadline))
{
    return Reading{std::nullopt, std::move(key),
                   [query = std::move(query), answer](RouteContext& c, Deadline d) { return answer(c, query, d); }};
}

// {"error": why} under status.
HttpResponse errorAnswer(int status, std::string_view why);
// A query refused: 400 {"error": why}.
Reading refused(std::string_view why);
// 0, 1, ... n - 1: every source of a list.
std::vector<size_t> allSources(size_t n);
// No source found it: a 404 only when every source said it does not know it (kept), else 502 or,
// past the deadline, 504 (not kept).
Answer noAnswer(const std::vector<Part>& parts, bool late);
bool anyFailed(const std::vector<Part>& parts);

} // namespace enrich
