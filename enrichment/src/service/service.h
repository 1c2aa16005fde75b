// What the service answers: the routes, the strict query readers, the answer cache, one source
// call per key in flight, the deadline, and the counters of "/metrics".
#pragma once

#include "cache/answer_cache.h"
#include "cache/single_flight.h"
#include "http/server.h"
#include "service/failure_log.h"
#include "source.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enrich {

class AccessLog;
class ThreadPool;

struct Sources {
    std::vector<std::shared_ptr<TitleSource>> titles; // in order of preference
    std::vector<std::shared_ptr<WarningsSource>> warnings; // in order of preference
};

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

class Service final : public HttpHandler {
public:
    Service(Sources sources, std::shared_ptr<AnswerCache> cache, std::optional<std::string> runtimeDocument,
            std::optional<std::string> versionDocument, ServiceOptions options, AccessLog* accessLog);
    ~Service() override;

    std::optional<HttpResponse> quick(const HttpRequest& request) override;
    HttpResponse slow(const HttpRequest& request) override;
    void answered(const HttpRequest& request, const HttpResponse& response) override;

    std::string metrics() const;

    // Cache key prefixes of the answers each import changes.
    static constexpr const char* kTitleKeys = "enrich\x1f";
    static constexpr const char* kPersonKeys = "person\x1f";
    static constexpr const char* kWarningsKeys = "warnings\x1f";

    struct Answer {
        int status = 0;
        std::string body;
        bool whole = false; // every source answered: may be cached
    };

private:
    enum class Route { Enrich, Person, Warnings, Runtime, Version, Health, Metrics, Other, Count };
    static constexpr std::array<int, 9> kStatuses{200, 400, 404, 405, 500, 502, 503, 504, 0};
    struct SourceCounters {
        std::array<std::atomic<uint64_t>, 4> outcomes{}; // found, not found, failed, past the deadline
    };

    struct Parsed; // a request's query read, and its cache key

    static Route routeOf(std::string_view path);
    std::optional<HttpResponse> read(const HttpRequest& request, Route route, Parsed& out) const;
    std::optional<HttpResponse> cached(Route route, const std::string& key);
    Answer compute(Route route, const Parsed& parsed, Deadline deadline);
    Answer enrich(const TitleQuery& query, Deadline deadline);
    Answer person(const PersonQuery& query, Deadline deadline);
    Answer warnings(const WarningsQuery& query, Deadline deadline);

    template <class Source, class Call>
    std::vector<Part> ask(const std::vector<std::shared_ptr<Source>>& sources, const std::vector<size_t>& which,
                          const char* kind, Deadline deadline, Call call);
    void count(const char* source, const char* kind, int outcome);

    Sources sources_;
    std::shared_ptr<AnswerCache> cache_;
    std::optional<std::string> runtime_, version_;
    ServiceOptions options_;
    AccessLog* accessLog_;
    FailureLog failures_;
    std::unique_ptr<ThreadPool> sourcePool_;
    SingleFlight<Answer> flights_;

    std::array<std::array<std::atomic<uint64_t>, kStatuses.size()>, size_t(Route::Count)> requests_{};
    std::array<std::array<std::atomic<uint64_t>, 2>, 3> cacheCounts_{}; // per answer route: hit, miss
    std::array<std::atomic<uint64_t>, 3> sharedCounts_{}; // answers taken from another request's call
    std::map<std::string, SourceCounters> sourceCounts_; // "source\x1fkind", fixed after construction
};

} // namespace enrich
