/*
 * Turns sections of the config into network sources, or into nullptr when a section leaves its
 * source off. TMDB is switched on by having a credential, the warnings API by having an address.
 * Settings that are on but wrong throw ConfigError, which stops the start.
 */
#include "service/upstream_sources.h"

#include "routes/answer_shape.h"

#include "upstream/secret_file.h"
#include "upstream/tmdb_source.h"
#include "upstream/warnings_api_source.h"

#include <cerrno>
#include <iostream>
#include <sys/stat.h>

namespace enrich {

namespace {

// A credential file that is named but not there turns its source off (said at start); one that
// is there must be the operator's alone.
std::string credential(const std::string& path, const char* what)
{
    // No path configured is a normal state and passes silently.
    if (path.empty())
        return {};
    struct stat st {};
    // lstat looks at a link itself, so a link to a missing target does not count as absent. That
    // case, and errors other than ENOENT, go on to readSecretFile.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        std::cerr << what << ": no credential file at " << path << std::endl;
        return {};
    }
    upstream::SecretRead read = upstream::readSecretFile(path);
    if (!read.error.empty())
        throw ConfigError(std::string(what) + ": " + read.error);
    return std::move(read.secret);
}

// "requests_per_second" and "burst" of a section of service.json, when given.
void rateOf(const Json& raw, const char* section, double& perSecond, double& burst)
{
    const auto s = raw.find(section);
    if (s == raw.end() || !s->is_object())
        return;
    for (const auto& [key, target] : {std::pair{"requests_per_second", &perSecond}, std::pair{"burst", &burst}}) {
        const auto it = s->find(key);
        if (it == s->end() || it->is_null())
            continue;
        if (!it->is_number() || it->get<double>() <= 0 || it->get<double>() > 10000)
            throw ConfigError(std::string(section) + ": \"" + key + "\" must be a number above 0");
        *target = it->get<double>();
    }
}

} // namespace

std::shared_ptr<TitleSource> makeTmdbSource(const Config& config)
{
    upstream::TmdbSettings s;
    s.token = credential(config.tmdb.tokenFile, "tmdb");
    // The token wins: the API key's file is not even looked at once a token was read.
    if (s.token.empty())
        s.apiKey = credential(config.tmdb.apiKeyFile, "tmdb");
    if (s.token.empty() && s.apiKey.empty())
        return nullptr;
    // Checked after the credentials, so a bad address in a section that is off does not stop the
    // start.
    if (!isHttpUrl(config.tmdb.baseUrl))
        throw ConfigError("tmdb: \"base_url\" must be an http(s) address");
    if (!config.tmdb.imageBaseUrl.empty() && !isHttpUrl(config.tmdb.imageBaseUrl))
        throw ConfigError("tmdb: \"image_base_url\" must be an http(s) address");
    s.baseUrl = config.tmdb.baseUrl;
    s.imageBaseUrl = config.tmdb.imageBaseUrl;
    rateOf(config.raw, "tmdb", s.requestsPerSecond, s.burst);
    return std::make_shared<upstream::TmdbSource>(std::move(s));
}

std::shared_ptr<WarningsSource> makeWarningsApiSource(const Config& config)
{
    if (config.warningsApi.baseUrl.empty())
        return nullptr;
    if (!isHttpUrl(config.warningsApi.baseUrl))
        throw ConfigError("warnings_api: \"base_url\" must be an http(s) address");
    upstream::WarningsApiSettings s;
    s.baseUrl = config.warningsApi.baseUrl;
    // The key may come back empty, and the source is made all the same; its address alone turns it
    // on.
    s.key = credential(config.warningsApi.keyFile, "warnings_api");
    rateOf(config.raw, "warnings_api", s.requestsPerSecond, s.burst);
    return std::make_shared<upstream::WarningsApiSource>(std::move(s));
}

} // namespace enrich
