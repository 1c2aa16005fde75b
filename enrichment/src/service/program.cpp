/*
 * Runs one command of the service per process: parse the arguments, block the stop signals, load
 * the config, then serve or import. Serving builds the sources in order of preference, stamps the
 * cache keys with where the answers come from, hands both to a Service behind an HttpServer and
 * sleeps until a signal arrives. An import writes its database first and drops the cached answers
 * built on the old data afterwards. Errors derived from std::exception end in runProgram's catch,
 * with exit status 1; bad arguments give 2.
 */
#include "service/program.h"

#include "cache/answer_cache.h"
#include "http/server.h"
#include "imdb/title_db.h"
#include "service/access_log.h"
#include "service/config.h"
#include "service/documents.h"
#include "service/service.h"
#include "service/upstream_sources.h"
#include "warnings/warnings_table.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

namespace enrich {

namespace {

constexpr const char* kUsage = "usage: quendal-enrichment serve --config DIR\n"
                               "       quendal-enrichment import IMDB_DIR --config DIR [--allow-missing NAME]...\n"
                               "       quendal-enrichment import-warnings FILE --config DIR\n";

struct Args {
    std::string command;
    std::string operand;
    std::string configDir = ".";
    std::set<std::string> allowMissing; // dataset files an import may do without
};

// Options may stand before, between or after the plain words, which gather in rest and are judged
// at the end. An unrecognised option also lands in rest, so "serve --x" fails the size test. False
// means the caller prints the usage.
bool parseArgs(int argc, char** argv, Args& out)
{
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--config") {
            if (++i >= argc)
                return false;
            out.configDir = argv[i];
        } else if (a.rfind("--config=", 0) == 0) {
            // 9 is the length of "--config=", so "--config=/etc/q" leaves "/etc/q".
            out.configDir = a.substr(9);
        } else if (a == "--allow-missing") {
            if (++i >= argc)
                return false;
            const std::optional<std::string> file = imdb::datasetFile(argv[i]);
            if (!file) {
                std::cerr << "--allow-missing: " << argv[i] << " is not a file of IMDb's datasets\n";
                return false;
            }
            // What is stored is the name datasetFile returned, not the text typed.
            out.allowMissing.insert(*file);
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty())
        return false;
    out.command = rest[0];
    if (out.command == "serve")
        return rest.size() == 1;
    if (out.command != "import" && !out.allowMissing.empty())
        return false;
    if (out.command == "import" || out.command == "import-warnings") {
        if (rest.size() != 2)
            return false;
        out.operand = rest[1];
        return true;
    }
    return false;
}

// The cached answers of every route that asks these sources.
void forgetCached(const Config& config, Asks sources)
{
    if (!std::filesystem::exists(config.cacheDb))
        return;
    AnswerCache cache(config.cacheDb);
    for (const std::string& p : Service::cacheKeysOf(sources))
        cache.forget(p);
}

// Cache keys carry this of what their answers came from (which sources, in which order, at which
// addresses, from which import), so a change of sources is never answered by the old ones.
std::string fingerprint(const std::string& what)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a: stable from build to build, unlike std::hash
    // The cast keeps bytes above 0x7f from being sign-extended where char is signed, which would
    // change the upper bits of the hash. The product wraps modulo 2^64, as the algorithm expects.
    for (const char c : what)
        h = (h ^ uint8_t(c)) * 1099511628211ull;
    // 16 digits and the terminating zero; %016 pads small values so the length stays fixed.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Returns only after SIGINT or SIGTERM. What it throws while building the sources or starting is
// reported by runProgram.
int serve(const Config& config, const char* platform)
{
    std::vector<std::string> notes;
    std::optional<std::string> runtime = loadRuntimeDocument(config.runtimeDocument, notes);
    std::optional<std::string> version = loadVersionDocument(config.versionDocument, platform, notes);

    Sources sources;
    ServiceOptions options;
    std::string titlesFrom, warningsFrom;
    // The order of these blocks is the order of preference, TMDB before the offline titles. Each
    // source adds a record to titlesFrom, its fields split by \x1f and ended by a newline, so a
    // changed address, import or order gives another fingerprint.
    if (auto tmdb = makeTmdbSource(config)) {
        titlesFrom += "tmdb\x1f" + config.tmdb.baseUrl + "\x1f" + config.tmdb.imageBaseUrl + "\n";
        sources.titles.push_back(std::move(tmdb));
    }
    if (std::filesystem::exists(config.titlesDb)) {
        auto offline = std::make_shared<imdb::OfflineTitles>(config.titlesDb);
        // The stamp has to be read before the pointer is moved into sources on the next line.
        titlesFrom += "imdb\x1f" + offline->importStamp() + "\n";
        sources.titles.push_back(std::move(offline));
    } else {
        notes.push_back("no offline title database at " + config.titlesDb);
    }
    if (std::filesystem::exists(config.warningsDb)) {
        auto table = std::make_shared<warnings::WarningsTable>(config.warningsDb);
        warningsFrom += "table\x1f" + table->importStamp() + "\n";
        sources.warnings.push_back(std::move(table));
    }
    if (auto api = makeWarningsApiSource(config)) {
        warningsFrom += "warnings_api\x1f" + config.warningsApi.baseUrl + "\n";
        sources.warnings.push_back(std::move(api));
    }
    // Computed once per start, so a running server keeps its stamps until it is restarted.
    options.titlesStamp = fingerprint(titlesFrom);
    options.warningsStamp = fingerprint(warningsFrom);
    // Titles are required and warnings are optional: a missing title source stops the start, a
    // missing warnings source is merely noted.
    if (sources.titles.empty())
        throw ConfigError("no title source: import IMDb's datasets (quendal-enrichment import DIR --config DIR) "
                          "or configure TMDB");
    if (sources.warnings.empty())
        notes.emplace_back("no warnings source: \"/v1/warnings\" answers 404");
    for (const std::string& n : notes)
        std::cerr << n << std::endl;

    // The shift turns MiB into bytes: 64 becomes 67108864.
    auto cache = std::make_shared<AnswerCache>(config.cacheDb, AnswerCache::Clock{}, config.cacheMaxMib << 20);
    // Failing sources are noted on stderr whether or not each answer is.
    auto log = std::make_unique<AccessLog>(2, config.accessLog);
    options.deadline = std::chrono::milliseconds(config.deadlineMs);
    // Calls to sources block their threads, so the pool has at least 8: 4 workers still give 8, 32
    // give 32.
    options.sourceThreads = std::max(8u, config.workerThreads);
    // The service keeps a plain pointer to the log, and the server a reference to the service.
    // Locals are destroyed in reverse order, so keep them declared as log, service, server.
    Service service(std::move(sources), cache, std::move(runtime), std::move(version), options, log.get());
    HttpServer server(service, ServerOptions{config.host, config.port, config.networkThreads, config.workerThreads,
                                             config.perAddressConnections, config.requestHeadSeconds});
    server.start();
    const bool v6 = config.host.find(':') != std::string::npos;
    std::cout << "listening on http://" << (v6 ? "[" : "") << config.host << (v6 ? "]" : "") << ":" << server.port()
              << std::endl;

    // sigwait needs these signals to be blocked already; runProgram does that before any thread of
    // the server exists. The set must match the one blocked there.
    sigset_t wait;
    sigemptyset(&wait);
    sigaddset(&wait, SIGINT);
    sigaddset(&wait, SIGTERM);
    int sig = 0;
    sigwait(&wait, &sig);
    server.stop();
    return 0;
}

} // namespace

int runProgram(int argc, char** argv, const char* platform)
{
    Args args;
    if (!parseArgs(argc, argv, args)) {
        std::cerr << kUsage;
        return 2;
    }
    // Every thread started from here on leaves SIGINT and SIGTERM to serve's sigwait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // New threads inherit the mask, so this has to come before serve creates its pools. A thread
    // with the signals unblocked could take one with the default action and end the process
    // without server.stop().
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const Config config = loadConfig(args.configDir);
        if (args.command == "serve")
            return serve(config, platform);
        if (args.command == "import") {
            const imdb::ImportReport r =
                imdb::importDatasets(args.operand, config.titlesDb, &std::cerr, args.allowMissing);
            // Reached only if the import did not throw, so a failed one leaves the cache alone.
            // Answers from the warnings routes stay.
            forgetCached(config, Asks::Titles);
            // The report counts skips per file and reason; the summary wants them per reason. 3 in
            // one file and 4 in another for the same reason become 7.
            std::map<std::string, int64_t> byReason;
            for (const auto& [file, reasons] : r.skippedPerFile)
                for (const auto& [reason, n] : reasons)
                    byReason[reason] += n;
            // The lower bound on the seconds avoids dividing by zero when an import takes no
            // measurable time.
            std::cout << "imported " << r.titles << " titles from " << r.rows << " rows in " << r.seconds << " s ("
                      << int64_t(double(r.rows) / std::max(r.seconds, 1e-9)) << " rows/s), " << r.skipped
                      << " rows skipped" << (r.skipped ? " (" + imdb::skipSummary(byReason) + ")" : "") << std::endl;
            return 0;
        }
        // parseArgs lets three commands through and two have returned above, so this is
        // import-warnings.
        const warnings::ImportReport r = warnings::importFile(args.operand, config.warningsDb, &std::cerr);
        forgetCached(config, Asks::Warnings);
        std::cout << "imported " << r.records << " titles' warnings in " << r.seconds << " s, " << r.skipped
                  << " lines skipped" << (r.skipped ? " (" + imdb::skipSummary(r.skippedBy) + ")" : "") << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quendal-enrichment: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace enrich
