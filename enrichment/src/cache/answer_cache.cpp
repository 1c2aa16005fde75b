#include "cache/answer_cache.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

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
    const int64_t stored = int64_t(key.size() + body.size() + 64);
    // One answer this large would fill a good part of a small cap on its own.
    if (stored > maxBytes_ / 16)
        return;
    // One store at a time (the file has one writer anyway), each weighed against the cap before it
    // writes: so the files pass the cap by one store at most, however fast answers come in and
    // however late the cache's thread runs.
    std::lock_guard one(storeMutex_);
    if (filesBytes() + growthOf(stored) > maxBytes_) {
        try {
            purge(false);
        } catch (const db::Error&) {
            // A busy or failing file: this answer is stored all the same, the next store tries again.
        }
    }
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
    // Many new answers since the last pass: the cache's thread drops expired answers and trims now,
    // not in a minute, so that stores rarely find the files at the cap themselves. Each put writes
    // a few whole pages to the log: after as many puts as would fill a quarter of its share, the
    // log is truncated too.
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
}

namespace {

int64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : int64_t(n);
}

} // namespace

int64_t AnswerCache::filesBytes() const { return fileBytes(path_) + logBytes(); }

int64_t AnswerCache::logBytes() const { return fileBytes(path_ + "-wal"); }

int64_t AnswerCache::growthOf(int64_t stored)
{
    // The row's pages, those of its two index entries and of a parent split, each a log frame.
    constexpr int64_t kFrame = 4096 + 24;
    return 2 * stored + 6 * kFrame;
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

void AnswerCache::purge() { purge(true); }

void AnswerCache::purge(bool returnPages)
{
    std::lock_guard once(purgeMutex_);
    auto c = pool_->take();
    db::Database& db = c->db;
    const int64_t now = now_();
    // Every row dropped and every page moved is written to the log first: the work goes in
    // batches, and the log is truncated whenever it passes half its share, so that making room
    // never carries the files far past the cap itself.
    const int64_t batch = std::clamp<int64_t>(walBytes_ / (4 * 4096), 10, kDropBatch);
    auto step = [&](db::Statement& drop) {
        const int64_t dropped = immediate(db, [&] { drop.run(); });
        if (logBytes() > walBytes_ / 2)
            truncateLog(db);
        return dropped > 0;
    };
    // Past their time (the index on "stored" finds them); a time in the future is a clock that
    // was set back, and such an entry would otherwise never leave.
    db::Statement expired = db.prepare(
        "DELETE FROM answers WHERE id IN (SELECT id FROM answers WHERE stored <= ?1 OR stored > ?2 LIMIT ?3)");
    db::Statement missed = db.prepare(
        "DELETE FROM answers WHERE id IN (SELECT id FROM answers WHERE stored <= ?1 AND status <> 200 LIMIT ?2)");
    db::Statement oldest = db.prepare("DELETE FROM answers WHERE id IN (SELECT id FROM answers ORDER BY id LIMIT ?1)");
    while (step(expired.bind(1, now - kHitSeconds).bind(2, now + kHitSeconds).bind(3, batch))) {
    }
    while (step(missed.bind(1, now - kMissSeconds).bind(2, batch))) {
    }
    // Over the cap: the oldest go first, down to a little under it so the next pass is not at once.
    const int64_t pageSize = pragma(db, "PRAGMA page_size");
    auto used = [&] { return (pragma(db, "PRAGMA page_count") - pragma(db, "PRAGMA freelist_count")) * pageSize; };
    const int64_t fileCap = maxBytes_ - walBytes_;
    if (used() > fileCap)
        while (step(oldest.bind(1, batch)) && used() > fileCap - fileCap / 16) {
        }
    // Free pages back to the system, a step at a time (a file made before auto_vacuum keeps
    // them for later answers instead). A store that makes room leaves them: the answers it lets
    // in fill them again.
    if (returnPages && pragma(db, "PRAGMA auto_vacuum") == 2)
        for (int i = 0; i < 10000 && pragma(db, "PRAGMA freelist_count") > 0; ++i) {
            db.exec("PRAGMA incremental_vacuum(16)");
            if (logBytes() > walBytes_ / 2)
                truncateLog(db);
        }
    truncateLog(db);
}

void AnswerCache::truncateLog(db::Database& db)
{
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
}

} // namespace enrich
