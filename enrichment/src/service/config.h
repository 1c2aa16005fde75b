// DIR/service.json: every key optional, paths relative to DIR.
#pragma once

#include "source.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace enrich {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TmdbConfig {
    std::string baseUrl = "https://api.themoviedb.org/3";
    std::string imageBaseUrl; // "": from GET {baseUrl}/configuration
    std::string tokenFile; // absolute, or ""
    std::string apiKeyFile; // absolute, or ""
};

struct WarningsApiConfig {
    std::string baseUrl; // "": off
    std::string keyFile; // absolute, or ""
};

struct Config {
    std::string dir; // absolute
    std::string host = "127.0.0.1";
    uint16_t port = 8091;
    std::string titlesDb, cacheDb, warningsDb, runtimeDocument, versionDocument; // absolute
    TmdbConfig tmdb;
    WarningsApiConfig warningsApi;
    unsigned networkThreads = 4;
    unsigned workerThreads = 64;
    unsigned perAddressConnections = 32;
    unsigned requestHeadSeconds = 10;
    // How long the sources may take for one answer; the app waits 10 s for the whole exchange.
    int deadlineMs = 8000;
    bool accessLog = true;
    // The answer cache's files, at most.
    int64_t cacheMaxMib = 1024;
    Json raw; // the whole document
};

// Reads dir/service.json (a missing file gives every default). Throws ConfigError naming the key.
Config loadConfig(const std::string& dir);

// "HOST:PORT" or "[V6]:PORT"; throws ConfigError.
void parseListen(const std::string& text, std::string& host, uint16_t& port);

} // namespace enrich
