// Answers kept across requests and restarts (SQLite): a found title for 7 days, a title no
// source knows for 1 day. Only whole answers are put here; the service decides which. A thread of
// its own drops what is past its time, keeps the files under their cap (oldest answers first)
// and truncates the write-ahead log, so no request waits on that work.
#pragma once

#include "db/sqlite.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace enrich {

class AnswerCache {
public:
    static constexpr int64_t kHitSeconds = 7 * 24 * 3600;
    static constexpr int64_t kMissSeconds = 24 * 3600;
    static constexpr int64_t kDefaultMaxBytes = int64_t(1024) << 20;

    struct Entry {
        int status = 0; // 200 or 404
        std::string body;
    };

    // now: seconds since the epoch; the system clock unless a test moves its own. maxBytes: the
    // cap of the database and its write-ahead log together.
    using Clock = std::function<int64_t()>;
    explicit AnswerCache(const std::string& path, Clock now = {}, int64_t maxBytes = kDefaultMaxBytes);
    ~AnswerCache();
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    // A fresh entry; an older one counts as absent.
    std::optional<Entry> get(const std::string& key);
    // status 200 (kept kHitSeconds) or 404 (kept kMissSeconds); anything else is not kept, nor
    // an answer over a sixteenth of the cap. A store that would carry the files past the cap
    // purges first, so they stay within it but for one store.
    void put(const std::string& key, int status, const std::string& body);
    // Drops every entry whose key begins with prefix (after an import changed the answers).
    void forget(const std::string& prefix);
    // Drops entries past their time, then the oldest while over the cap, then empties the
    // write-ahead log; the cache's thread does it each minute, and sooner after many puts.
    void purge();

private:
    struct Conn;
    std::unique_ptr<Conn> open() const;
    void keep();
    void purge(bool returnPages);
    void truncateLog(db::Database& db);
    int64_t filesBytes() const; // the database and its write-ahead log
    int64_t logBytes() const;
    static int64_t growthOf(int64_t stored); // how much a store of that size may add to them

    std::string path_;
    Clock now_;
    int64_t maxBytes_;
    int64_t walBytes_; // the write-ahead log's share of the cap
    std::unique_ptr<db::Pool<Conn>> pool_;
    std::atomic<int64_t> putBytes_{0}; // stored since the cache's thread was last woken
    std::atomic<int64_t> putsSince_{0}; // puts since then

    std::mutex storeMutex_; // one put at a time
    std::mutex purgeMutex_; // one purge at a time
    // Puts pass the gate; the purge closes it while it truncates the log, which it could
    // otherwise not do under a steady stream of puts (each would take the write lock first).
    std::mutex gateMutex_;
    std::condition_variable gateWake_;
    bool gateClosed_ = false;
    int putsInside_ = 0;
    std::mutex keepMutex_; // the three below
    std::condition_variable keepWake_;
    bool stopping_ = false;
    bool due_ = false;
    std::thread keeper_;
};

} // namespace enrich
