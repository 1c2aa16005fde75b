#include "cache/answer_cache.h"

#include <algorithm>
#include <chrono>

namespace enrich {

namespace {

constexpr auto kKeepEvery = std::chrono::seconds(60);
// Rows dropped per statement: each is a short write, so puts are never held for long.
constexpr int64_t kDropBatch = 100;

int64_t pragma(db::Database& db, const char* sql)
{
    db::Statement s = db.prepare(sql);
    const int64_t v = s.step() ? s.integer(0) : 0;
    s.reset();
    return v;
}

// One write that takes the write lock before it reads: a write waiting for the lock then holds
// no snapshot, which would keep the write-ahead log from being reset meanwhile. An exception
// leaves the transaction to the connection, which the pool then closes.
template <class Write>
int64_t immediate(db::Database& db, Write write)
{
    db.exec("BEGIN IMMEDIATE");
    write();
    const int64_t changed = sqlite3_changes(db.handle());
    db.exec("COMMIT");
    return changed;
}

} // namespace

// The layout of the answers table; a file of another one is emptied at start (it is a cache).
constexpr int kLayout = 2;

struct AnswerCache::Conn {
    Conn(const std::string& path, int64_t walBytes) : db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        if (pragma(db, "PRAGMA user_version") != kLayout) {
            // Rows in the order they were stored (the rowid), so the oldest answers share pages
            // and dropping them frees whole pages; freed pages go back to the system.
            db.exec("BEGIN IMMEDIATE");
            if (pragma(db, "PRAGMA user_version") != kLayout) {
                db.exec(("DROP TABLE IF EXISTS answers;"
                         "CREATE TABLE answers(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE,"
                         " status INTEGER NOT NULL, body BLOB NOT NULL, stored INTEGER NOT NULL);"
                         "CREATE INDEX answers_stored ON answers(stored);"
                         "PRAGMA user_version=" +
                         std::to_string(kLayout))
                            .c_str());
                db.exec("COMMIT; PRAGMA auto_vacuum=INCREMENTAL; VACUUM;");
            } else {
                db.exec("COMMIT");
            }
        }
        // Per connection: whichever resets the log truncates it to this, and checkpoints are
        // made often enough that the log can be reset well before it.
        const int64_t pages = std::clamp<int64_t>(walBytes / 4096 / 4, 16, 1000);
        db.exec(("PRAGMA journal_size_limit=" + std::to_string(walBytes) +
                 "; PRAGMA wal_autocheckpoint=" + std::to_string(pages))
                    .c_str());
        get = db.prepare("SELECT status, body, stored FROM answers WHERE key = ?");
        put = db.prepare("INSERT OR REPLACE INTO answers(key, status, body, stored) VALUES(?,?,?,?)");
    }
    db::Database db;
    db::Statement get, put;
};

AnswerCache::AnswerCache(const std::string& path, Clock now, int64_t maxBytes)
    : path_(path)
    , now_(std::move(now))
    , maxBytes_(std::max<int64_t>(maxBytes, 256 << 10))
    , walBytes_(std::clamp<int64_t>(maxBytes_ / 8, 64 << 10, 64 << 20))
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
    keeper_ = std::thread([this] { keep(); });
}

AnswerCache::~AnswerCache()
{
    {
        std::lock_guard lock(keepMutex_);
        stopping_ = true;
    }
    keepWake_.notify_all();
    keeper_.join();
}

std::unique_ptr<AnswerCache::Conn> AnswerCache::open() const { return std::make_unique<Conn>(path_, walBytes_); }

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
        std::unique_lock lock(gateMutex_);
        gateWake_.wait(lock, [this] { return !gateClosed_; });
        ++putsInside_;
    }
    auto leave = [this] {
        std::lock_guard lock(gateMutex_);
        if (--putsInside_ == 0 && gateClosed_)
            gateWake_.notify_all();
    };
    try {
        auto c = pool_->take();
        immediate(c->db, [&] { c->put.bind(1, key).bind(2, int64_t(status)).bind(3, body).bind(4, now_()).run(); });
    } catch (...) {
        leave();
        throw;
    }
    leave();
    const int64_t stored = int64_t(key.size() + body.size() + 64);
    // Many new answers since the last purge: the cache's thread looks at the cap now, not in a
    // minute, so a burst of unknown titles cannot carry the files past it.
    // Each put writes a few whole pages to the log: after as many puts as would fill a quarter of
    // its share, the log is truncated too.
    const bool manyBytes = (putBytes_ += stored) >= maxBytes_ / 32;
    if (manyBytes || ++putsSince_ >= std::max<int64_t>(256, walBytes_ / 4 / (4 * 4096))) {
        putBytes_ = 0;
        putsSince_ = 0;
        {
            std::lock_guard lock(keepMutex_);
            due_ = true;
        }
        keepWake_.notify_one();
    }
    // A cache's thread starved of the processor (a loaded machine) would let puts carry the files
    // far past the cap; so a put this far ahead of the last purge waits for the next one to end.
    // Bounded, so that a file that keeps failing its purge slows puts and never stops them.
    if ((unkeptBytes_ += stored) >= maxBytes_ / 4) {
        std::unique_lock lock(keepMutex_);
        const uint64_t seen = purges_;
        due_ = true;
        keepWake_.notify_one();
        if (!keptWake_.wait_for(lock, std::chrono::seconds(1), [&] { return purges_ != seen || stopping_; }))
            unkeptBytes_ = 0;
    }
}

void AnswerCache::forget(const std::string& prefix)
{
    auto c = pool_->take();
    // Keys are compared as bytes: every key with the prefix sorts between it and prefix + 0xFF.
    db::Statement drop = c->db.prepare("DELETE FROM answers WHERE key >= ? AND key < ?");
    drop.bind(1, prefix).bind(2, prefix + "\xff").run();
}

void AnswerCache::keep()
{
    std::unique_lock lock(keepMutex_);
    while (!stopping_) {
        keepWake_.wait_for(lock, kKeepEvery, [this] { return stopping_ || due_; });
        if (stopping_)
            return;
        due_ = false;
        lock.unlock();
        try {
            purge();
        } catch (const db::Error&) {
            // A busy or failing file: tried again at the next turn.
        }
        lock.lock();
    }
}

void AnswerCache::purge()
{
    std::lock_guard once(purgeMutex_);
    auto c = pool_->take();
    db::Database& db = c->db;
    const int64_t now = now_();
    // Past their time (the index on "stored" finds them); a time in the future is a clock that
    // was set back, and such an entry would otherwise never leave.
    db::Statement expired = db.prepare(
        "DELETE FROM answers WHERE id IN (SELECT id FROM answers WHERE stored <= ?1 OR stored > ?2 LIMIT ?3)");
    db::Statement missed = db.prepare(
        "DELETE FROM answers WHERE id IN (SELECT id FROM answers WHERE stored <= ?1 AND status <> 200 LIMIT ?2)");
    db::Statement oldest = db.prepare("DELETE FROM answers WHERE id IN (SELECT id FROM answers ORDER BY id LIMIT ?1)");
    while (immediate(db, [&] {
               expired.bind(1, now - kHitSeconds).bind(2, now + kHitSeconds).bind(3, kDropBatch).run();
           }) > 0) {
    }
    while (immediate(db, [&] { missed.bind(1, now - kMissSeconds).bind(2, kDropBatch).run(); }) > 0) {
    }
    // Over the cap: the oldest go first, down to a little under it so the next pass is not at once.
    const int64_t pageSize = pragma(db, "PRAGMA page_size");
    auto used = [&] { return (pragma(db, "PRAGMA page_count") - pragma(db, "PRAGMA freelist_count")) * pageSize; };
    const int64_t fileCap = maxBytes_ - walBytes_;
    if (used() > fileCap)
        while (immediate(db, [&] { oldest.bind(1, kDropBatch).run(); }) > 0 && used() > fileCap - fileCap / 16) {
        }
    // Free pages back to the system, a step at a time (a file made before auto_vacuum keeps
    // them for later answers instead).
    if (pragma(db, "PRAGMA auto_vacuum") == 2)
        for (int i = 0; i < 10000 && pragma(db, "PRAGMA freelist_count") > 0; ++i)
            db.exec("PRAGMA incremental_vacuum(256)");
    // Puts wait at the gate meanwhile (readers are short, so that is brief); a log still in use
    // after the wait is truncated at the next turn.
    {
        std::unique_lock lock(gateMutex_);
        gateClosed_ = true;
        gateWake_.wait(lock, [this] { return putsInside_ == 0; });
    }
    sqlite3_busy_timeout(db.handle(), 200);
    sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db.handle(), db::kBusyMs);
    {
        std::lock_guard lock(gateMutex_);
        gateClosed_ = false;
    }
    gateWake_.notify_all();
    {
        std::lock_guard lock(keepMutex_);
        unkeptBytes_ = 0;
        ++purges_;
    }
    keptWake_.notify_all();
}

} // namespace enrich
