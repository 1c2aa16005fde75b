/*
 * Makes one request per query, with no repeat, and maps the HTTP status and then the content of
 * the answer to an outcome. The order matters: the query is checked first, then a token is taken,
 * then the request is sent, and the body is read only on status 200.
 */
#include "upstream/warnings_api_source.h"

#include "upstream/http_fetch.h"
#include "upstream/warnings_api_reader.h"

namespace enrich::upstream {

// settings_ is declared before bucket_, which reads the rates from it.
WarningsApiSource::WarningsApiSource(WarningsApiSettings settings)
    : settings_(std::move(settings))
    , bucket_(settings_.requestsPerSecond, settings_.burst)
{
}

Part WarningsApiSource::failed(const std::string& error) const
{
    Part part;
    part.outcome = Outcome::Failed;
    part.fields["error"] = masked(error, settings_.key);
    return part;
}

Part WarningsApiSource::warnings(const WarningsQuery& query, Deadline deadline)
{
    QueryItems items;
    if (!query.imdbId.empty())
        items.emplace_back("imdb", query.imdbId);
    if (query.tmdbId > 0)
        items.emplace_back("tmdb", std::to_string(query.tmdbId));
    // The year is sent only along with a title; beside ids alone it is left out.
    if (!query.title.empty()) {
        items.emplace_back("title", query.title);
        if (query.year > 0)
            items.emplace_back("year", std::to_string(query.year));
    }
    // Returns before the bucket is touched, so an empty query costs no token.
    if (items.empty())
        return {Outcome::NotFound, Json::object()};

    if (!bucket_.acquire(deadline))
        return failed("warnings api: rate limit leaves no time before the deadline");
    FetchRequest request{address(settings_.baseUrl, "/v1/warnings", items),
                         {"Accept: application/json"},
                         deadline,
                         settings_.maxBodyBytes};
    if (!settings_.key.empty())
        request.headers.push_back("x-api-key: " + settings_.key);
    const FetchResult r = httpGet(request);
    if (r.status == 404)
        return {Outcome::NotFound, Json::object()};
    // Status 0 means that no HTTP answer came, so the reason is the deadline or the transport
    // error.
    if (r.status == 0)
        return failed("warnings api: " + (r.timedOut ? std::string("deadline reached") : r.error));
    if (r.status != 200)
        return failed("warnings api: HTTP " + std::to_string(r.status));
    std::optional<Json> answer = warnings_api::read(r.body);
    if (!answer)
        return failed("warnings api: unreadable answer");
    // A readable answer that rates nothing is reported like a 404.
    if (!warnings_api::rated(*answer))
        return {Outcome::NotFound, Json::object()};
    return {Outcome::Found, std::move(*answer)};
}

} // namespace enrich::upstream
