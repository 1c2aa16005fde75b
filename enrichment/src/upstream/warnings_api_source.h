// Community content warnings from an upstream warnings API: GET {base}/v1/warnings with the
// service's own query keys ("imdb", "tmdb", "title", "year") and the key in "x-api-key"; it
// answers the same object the service does.
#pragma once

#include "source.h"
#include "upstream/token_bucket.h"

#include <string>

namespace enrich::upstream {

struct WarningsApiSettings {
    std::string baseUrl;
    std::string key;
    double requestsPerSecond = 20;
    double burst = 10;
    size_t maxBodyBytes = 1u << 20;
};

// A Failed part carries its reason in fields["error"], with the key masked. An answer whose
// item id is below 1 rates nothing and is NotFound.
class WarningsApiSource final : public WarningsSource {
public:
    explicit WarningsApiSource(WarningsApiSettings settings);

    const char* name() const override { return "warnings_api"; }
    Part warnings(const WarningsQuery& query, Deadline deadline) override;

private:
    Part failed(const std::string& error) const;

    const WarningsApiSettings settings_;
    TokenBucket bucket_;
};

} // namespace enrich::upstream
