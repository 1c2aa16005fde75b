#include "cache/answer_cache.h"

#include <chrono>

namespace enrich {

struct AnswerCache::Conn {
    explicit Conn(const std::string& path) : db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                "CREATE TABLE IF NOT EXISTS answers(key TEXT PRIMARY KEY, status INTEGER NOT NULL,"
                " body BLOB NOT NULL, stored INTEGER NOT NULL) WITHOUT ROWID;");
        get = db.prepare("SELECT status, body, stored FROM answers WHERE key = ?");
        put = db.prepare("INSERT OR REPLACE INTO answers(key, status, body, stored) VALUES(?,?,?,?)");
    }
    db::Database db;
    db::Statement get, put;
};

AnswerCache::AnswerCache(const std::string& path, Clock now) : path_(path), now_(std::move(now))
{
    if (!now_)
        now_ = [] {
            return int64_t(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
    open(); // a file that cannot be a cache fails here, at start
    pool_ = std::make_unique<db::Pool<Conn>>([this] { return open(); });
    purge();
}

AnswerCache::~AnswerCache() = default;

std::unique_ptr<AnswerCache::Conn> AnswerCache::open() const { return std::make_unique<Conn>(path_); }

std::optional<AnswerCache::Entry> AnswerCache::get(const std::string& key)
{
    auto c = pool_->take();
    c->get.bind(1, key);
    std::optional<Entry> out;
    if (c->get.step()) {
        const int status = int(c->get.integer(0));
        const int64_t age = now_() - c->get.integer(2);
        const int64_t keep = status == 200 ? kHitSeconds : kMissSeconds;
        if (age >= 0 && age < keep)
            out = Entry{status, std::string(c->get.text(1))};
    }
    c->get.reset();
    return out;
}

void AnswerCache::put(const std::string& key, int status, const std::string& body)
{
    if (status != 200 && status != 404)
        return;
    {
        auto c = pool_->take();
        c->put.bind(1, key).bind(2, int64_t(status)).bind(3, body).bind(4, now_()).run();
    }
    if (++puts_ % 1000 == 0)
        purge();
}

void AnswerCache::forget(const std::string& prefix)
{
    auto c = pool_->take();
    // Keys are compared as bytes: every key with the prefix sorts between it and prefix + 0xFF.
    db::Statement drop = c->db.prepare("DELETE FROM answers WHERE key >= ? AND key < ?");
    drop.bind(1, prefix).bind(2, prefix + "\xff").run();
}

void AnswerCache::purge()
{
    auto c = pool_->take();
    db::Statement drop = c->db.prepare(
        "DELETE FROM answers WHERE (status = 200 AND stored <= ?1) OR (status <> 200 AND stored <= ?2) OR stored > ?3");
    const int64_t now = now_();
    drop.bind(1, now - kHitSeconds).bind(2, now - kMissSeconds).bind(3, now + kHitSeconds).run();
}

} // namespace enrich
