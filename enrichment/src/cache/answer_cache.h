// Answers kept across requests and restarts (SQLite): a found title for 7 days, a title no
// source knows for 1 day. Only whole answers are put here; the service decides which.
#pragma once

#include "db/sqlite.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace enrich {

class AnswerCache {
public:
    static constexpr int64_t kHitSeconds = 7 * 24 * 3600;
    static constexpr int64_t kMissSeconds = 24 * 3600;

    struct Entry {
        int status = 0; // 200 or 404
        std::string body;
    };

    // now: seconds since the epoch; the system clock unless a test moves its own.
    using Clock = std::function<int64_t()>;
    explicit AnswerCache(const std::string& path, Clock now = {});
    ~AnswerCache();

    // A fresh entry; an older one counts as absent.
    std::optional<Entry> get(const std::string& key);
    // status 200 (kept kHitSeconds) or 404 (kept kMissSeconds); anything else is not kept.
    void put(const std::string& key, int status, const std::string& body);
    // Drops every entry whose key begins with prefix (after an import changed the answers).
    void forget(const std::string& prefix);
    // Drops entries past their time; also done now and then by put().
    void purge();

private:
    struct Conn;
    std::unique_ptr<Conn> open() const;

    std::string path_;
    Clock now_;
    std::unique_ptr<db::Pool<Conn>> pool_;
    std::atomic<uint64_t> puts_{0};
};

} // namespace enrich
