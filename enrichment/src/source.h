// What the service asks of each place it takes answers from (the offline title database, TMDB,
// the warnings table, an upstream warnings API). Calls block their worker thread until an answer
// or the deadline; a source past its deadline answers Failed.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace enrich {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;
using Json = nlohmann::ordered_json;

// "/v1/enrich" as read from its query.
struct TitleQuery {
    std::string type;      // "movie", "tv", or empty when the caller did not say
    std::string title;     // as sent; empty when only ids were sent
    int year = 0;          // 0: none
    long long tmdbId = 0;  // 0: none
    std::string imdbId;    // "tt" and digits, or empty
    std::string language;  // as sent ("fr", "en-US"); empty: none
};

// "/v1/person".
struct PersonQuery {
    std::string name;
    std::string language;
};

// "/v1/warnings".
struct WarningsQuery {
    std::string imdbId;
    long long tmdbId = 0;
    std::string title;
    int year = 0;
};

// Found and NotFound are answers; Failed (an error, a refusal, the deadline) is none, and the
// service then keeps nothing and answers 5xx rather than a miss.
enum class Outcome { Found, NotFound, Failed };

// A source's share of an answer, in the answer's own field names and kinds.
struct Part {
    Part(Outcome o = Outcome::Failed, Json f = Json::object()) : outcome(o), fields(std::move(f)) {}

    Outcome outcome;
    Json fields;
    // NotFound because the asked id names several titles and nothing asked tells which (400).
    bool ambiguous = false;
    // Names the source also knows the title by (release or alternative titles), beside "title" and
    // "original_title".
    std::vector<std::string> names;
};

class TitleSource {
public:
    virtual ~TitleSource() = default;
    // Short and fixed ("imdb", "tmdb"): counted per source on "/metrics".
    virtual const char* name() const = 0;
    virtual Part lookup(const TitleQuery& query, Deadline deadline) = 0;
    // fields holds at least "credits".
    virtual Part person(const PersonQuery& query, Deadline deadline) = 0;
};

class WarningsSource {
public:
    virtual ~WarningsSource() = default;
    virtual const char* name() const = 0;
    virtual Part warnings(const WarningsQuery& query, Deadline deadline) = 0;
};

// The sources a service answers from.
struct Sources {
    std::vector<std::shared_ptr<TitleSource>> titles; // in order of preference
    std::vector<std::shared_ptr<WarningsSource>> warnings; // in order of preference
};

} // namespace enrich
