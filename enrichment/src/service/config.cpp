/*
 * Turns service.json into a Config in which each setting is either checked or left at its default.
 * The small readers share one rule: a key that is absent or null gives the fallback, and a value
 * of the wrong type throws, so a mistyped setting stops the load instead of being ignored. File
 * paths are resolved against the config folder, which is why the folder is made absolute before
 * anything is read.
 */
#include "service/config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace enrich {

namespace {

// where is put before the key in the error, so a nested one reads: tmdb: "token_file" must be
// text.
std::string textAt(const Json& obj, const char* key, const std::string& fallback, const std::string& where)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw ConfigError(where + "\"" + key + "\" must be text");
    return it->get<std::string>();
}

long long numberAt(const Json& obj, const char* key, long long fallback, long long min, long long max)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return fallback;
    // A number such as 64.0 is refused, as JSON reads it as a float. An unsigned value too large
    // for long long turns negative in the conversion and falls below min, which is 1 or more in
    // the calls here.
    if (!it->is_number_integer() || it->get<long long>() < min || it->get<long long>() > max)
        throw ConfigError("\"" + std::string(key) + "\" must be a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max));
    return it->get<long long>();
}

// A path of the config, made absolute against its folder; "" stays "".
std::string pathIn(const std::string& dir, const std::string& value)
{
    if (value.empty())
        return {};
    const fs::path p(value);
    // With the folder /srv/conf, "../db/titles.db" becomes /srv/db/titles.db. This works on the
    // text alone, so the file need not exist and symbolic links are not followed.
    return (p.is_absolute() ? p : fs::path(dir) / p).lexically_normal().string();
}

const char* const kKnown[] = {"listen",
                              "titles_db",
                              "cache_db",
                              "warnings_db",
                              "runtime_document",
                              "version_document",
                              "tmdb",
                              "warnings_api",
                              "network_threads",
                              "worker_threads",
                              "deadline_ms",
                              "access_log",
                              "per_address_connections",
                              "request_head_seconds",
                              "cache_max_mib"};

} // namespace

void parseListen(const std::string& text, std::string& host, uint16_t& port)
{
    // The last colon splits host from port, as a V6 host has colons of its own: "[::1]:8091" gives
    // "[::1]" and "8091".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw ConfigError("\"listen\" must be HOST:PORT, such as 127.0.0.1:8091");
    std::string h = text.substr(0, colon);
    // The brackets only serve the split; the host is stored without them, as "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    const std::string p = text.substr(colon + 1);
    unsigned v = 0;
    // The parse must use up the whole text: "80x" stops early, "-1" does not start, and a number
    // too large for unsigned sets ec. Port 0 is accepted.
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v > 65535)
        throw ConfigError("\"listen\": the port must be a number from 0 to 65535");
    // Set only after every check has passed, so a throw leaves the caller's host and port as they
    // were.
    host = h;
    port = uint16_t(v);
}

Config loadConfig(const std::string& dirText)
{
    Config c;
    std::error_code ec;
    const fs::path dir = fs::absolute(fs::path(dirText), ec);
    if (ec || !fs::is_directory(dir))
        throw ConfigError("the config folder " + dirText + " is not a folder");
    c.dir = dir.lexically_normal().string();
    const fs::path file = dir / "service.json";
    Json doc = Json::object();
    if (fs::exists(file)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Parsing without exceptions gives a discarded value on bad input, so an empty file ends
        // in the ConfigError below, unlike a missing one, which keeps the empty object and its
        // defaults.
        doc = Json::parse(text.str(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object())
            throw ConfigError(file.string() + " is not a JSON object");
    }
    // An unknown key is only reported, so it does not stop the start. Just the top level is
    // compared: keys inside "tmdb" and "warnings_api" are not. A new top-level setting must be
    // added to kKnown too.
    for (const auto& [key, value] : doc.items())
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown))
            std::cerr << "service.json: unknown key \"" << key << "\" is not used" << std::endl;

    const std::string listen = textAt(doc, "listen", "127.0.0.1:8091", "");
    parseListen(listen, c.host, c.port);
    // Leaving the key out gives the default file name, while an explicit "" stays empty through
    // pathIn.
    c.titlesDb = pathIn(c.dir, textAt(doc, "titles_db", "titles.db", ""));
    c.cacheDb = pathIn(c.dir, textAt(doc, "cache_db", "cache.db", ""));
    c.warningsDb = pathIn(c.dir, textAt(doc, "warnings_db", "warnings.db", ""));
    c.runtimeDocument = pathIn(c.dir, textAt(doc, "runtime_document", "runtime.json", ""));
    c.versionDocument = pathIn(c.dir, textAt(doc, "version_document", "version.json", ""));

    if (const auto t = doc.find("tmdb"); t != doc.end() && !t->is_null()) {
        if (!t->is_object())
            throw ConfigError("\"tmdb\" must be an object");
        // The fallback is the value the struct already holds, so the default address is written in
        // one place, the header.
        c.tmdb.baseUrl = textAt(*t, "base_url", c.tmdb.baseUrl, "tmdb: ");
        c.tmdb.imageBaseUrl = textAt(*t, "image_base_url", "", "tmdb: ");
        c.tmdb.tokenFile = pathIn(c.dir, textAt(*t, "token_file", "", "tmdb: "));
        c.tmdb.apiKeyFile = pathIn(c.dir, textAt(*t, "api_key_file", "", "tmdb: "));
    }
    if (const auto w = doc.find("warnings_api"); w != doc.end() && !w->is_null()) {
        if (!w->is_object())
            throw ConfigError("\"warnings_api\" must be an object");
        c.warningsApi.baseUrl = textAt(*w, "base_url", "", "warnings_api: ");
        c.warningsApi.keyFile = pathIn(c.dir, textAt(*w, "key_file", "", "warnings_api: "));
    }
    c.networkThreads = unsigned(numberAt(doc, "network_threads", c.networkThreads, 1, 64));
    c.workerThreads = unsigned(numberAt(doc, "worker_threads", c.workerThreads, 1, 1024));
    // The upper bound stays under the 10 s the app waits, leaving at least 1.5 s for the rest of
    // the exchange.
    c.deadlineMs = int(numberAt(doc, "deadline_ms", c.deadlineMs, 100, 8500));
    c.perAddressConnections = unsigned(numberAt(doc, "per_address_connections", c.perAddressConnections, 1, 8192));
    c.requestHeadSeconds = unsigned(numberAt(doc, "request_head_seconds", c.requestHeadSeconds, 1, 600));
    c.cacheMaxMib = numberAt(doc, "cache_max_mib", c.cacheMaxMib, 1, 1 << 20);
    if (const auto a = doc.find("access_log"); a != doc.end() && !a->is_null()) {
        if (!a->is_boolean())
            throw ConfigError("\"access_log\" must be true or false");
        c.accessLog = a->get<bool>();
    }
    // Must come last: the lookups above read doc, which is empty or unspecified after the move.
    c.raw = std::move(doc);
    return c;
}

} // namespace enrich
