// One blocking GET towards an upstream API, bounded by the caller's deadline: the connection and
// the whole transfer end by then, the body is capped, only http(s) is spoken and no redirect is
// followed. Each worker thread keeps one connection pool of its own.
#pragma once

#include "source.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace enrich::upstream {

struct FetchRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    Deadline deadline;
    size_t maxBodyBytes = 4u << 20;
};

struct FetchResult {
    long status = 0;    // 0: no HTTP answer (see error)
    std::string body;
    std::string error;  // set when status is 0; never holds the URL or the headers
    bool timedOut = false;
    long retryAfterSeconds = -1; // a 429's Retry-After, when it gave seconds
};

FetchResult httpGet(const FetchRequest& request);

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// base (its trailing "/" dropped), path, then "?" and the items percent-encoded, in order.
std::string address(std::string base, std::string_view path, const QueryItems& items);

// Query-string encoding of one value (RFC 3986 unreserved characters and "," stay as they are).
std::string percentEncode(std::string_view value);

// `text` with every occurrence of `secret` replaced, for error texts that might have picked it up.
std::string masked(std::string text, std::string_view secret);

} // namespace enrich::upstream
