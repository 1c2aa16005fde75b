// What the service answers: every route of routeTable() through one pipeline, the answer cache,
// one source call per key in flight, the deadline, and the counters. The routes themselves (their
// paths, queries, keys and answers) are under routes/.
#pragma once

#include "cache/answer_cache.h"
#include "cache/single_flight.h"
#include "http/server.h"
#include "routes/route.h"
#include "service/failure_log.h"
#include "source.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace enrich {

class AccessLog;
class ThreadPool;

struct ServiceOptions {
    // The sources' deadline, from the arrival of the request; an overrunning source is given up
    // grace later, so every answer leaves before deadline + grace (under the app's 10 s).
    std::chrono::milliseconds deadline{8000};
    std::chrono::milliseconds grace{500};
    unsigned sourceThreads = 64;
    // Fingerprints of what the title and the warnings answers come from (which sources, their
    // addresses, the import stamps of the files): part of every cache key, so neither a new import
    // nor a change of sources is answered from the old answers.
    std::string titlesStamp;
    std::string warningsStamp;
};

class Service final : public HttpHandler, private RouteContext {
public:
    Service(Sources sources, std::shared_ptr<AnswerCache> cache, std::optional<std::string> runtimeDocument,
            std::optional<std::string> versionDocument, ServiceOptions options, AccessLog* accessLog);
    ~Service() override;

    std::optional<HttpResponse> quick(const HttpRequest& request) override;
    HttpResponse slow(const HttpRequest& request) override;
    void answered(const HttpRequest& request, const HttpResponse& response) override;

    std::string metrics() const override;

    // The cache key prefixes of the routes that ask these sources: the answers an import changes.
    static std::vector<std::string> cacheKeysOf(Asks sources);

private:
    static constexpr std::array<int, 10> kStatuses{200, 400, 404, 405, 413, 500, 502, 503, 504, 0};
    struct SourceCounters {
        std::array<std::atomic<uint64_t>, 4> outcomes{}; // found, not found, failed, past the deadline
    };
    struct RouteCounters {
        std::array<std::atomic<uint64_t>, kStatuses.size()> answers{}; // by status
        std::array<std::atomic<uint64_t>, 2> cache{}; // hit, miss
        std::atomic<uint64_t> shared{0}; // answers taken from another request's call
    };

    // The route's index in routes_, or routes_.size() for any other path.
    size_t routeOf(std::string_view path) const;
    // The request's query read by its route; a key is prefixed with the route's and its sources'.
    Reading read(const HttpRequest& request, size_t route) const;
    std::optional<HttpResponse> cached(size_t route, const std::string& key);

    const Sources& sources() const override { return sources_; }
    const std::optional<std::string>& runtimeDocument() const override { return runtime_; }
    const std::optional<std::string>& versionDocument() const override { return version_; }
    std::vector<Part> askTitles(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                const TitleCall& call) override;
    std::vector<Part> askWarnings(const std::vector<size_t>& which, const char* kind, Deadline deadline,
                                  const WarningsCall& call) override;

    template <class Source, class Call>
    std::vector<Part> ask(const std::vector<std::shared_ptr<Source>>& sources, const std::vector<size_t>& which,
                          const char* kind, Deadline deadline, const Call& call);
    void count(const char* source, const char* kind, int outcome);

    std::span<const Route* const> routes_;
    Sources sources_;
    std::shared_ptr<AnswerCache> cache_;
    std::optional<std::string> runtime_, version_;
    ServiceOptions options_;
    AccessLog* accessLog_;
    FailureLog failures_;
    std::unique_ptr<ThreadPool> sourcePool_;
    SingleFlight<Answer> flights_;

    std::vector<RouteCounters> routeCounts_; // per route of routes_, then one for every other path
    std::map<std::string, SourceCounters> sourceCounts_; // "source\x1fkind", fixed after construction
};

} // namespace enrich
