// A thin owner of SQLite handles: the service's three databases (titles, cache, warnings) are
// read on many threads, each with a connection of its own, and written by bound statements only.
// A statement is never left half-used: a failed step resets it, the first bind of its next use
// resets it if its last use did not, and every bind is checked.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace enrich::db {

// How long a statement waits for another connection's lock.
constexpr int kBusyMs = 5000;

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept : stmt_(other.stmt_), used_(other.used_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1, as in SQLite.
    Statement& bind(int i, int64_t v);
    Statement& bind(int i, double v);
    Statement& bind(int i, std::string_view text); // not copied: keep it alive until step() or run()
    Statement& bindNull(int i);
    // An empty optional binds null.
    Statement& bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bindNull(i); }

    bool step(); // true: a row is ready; throws after resetting the statement
    void run(); // steps once and resets (a write)
    void reset(); // and clears the bindings, so no bound text outlives its use

    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string_view text(int col) const;

private:
    void beginUse();
    Statement& checked(int rc, int i);

    sqlite3_stmt* stmt_ = nullptr;
    bool used_ = false; // stepped since the last reset
};

class Database {
public:
    // flags: SQLITE_OPEN_* ; a database that cannot be opened throws.
    Database(const std::string& path, int flags);
    Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    sqlite3* handle() const { return db_; }
    // Resets every statement of this connection still in use (a read left open would hold the
    // write-ahead log from being reset, and its bindings may name freed text).
    void settle();

private:
    sqlite3* db_ = nullptr;
};

// Connections to one file, each used by one thread at a time. A connection given back while an
// exception leaves its user is closed instead of kept: whatever failed stays with it.
template <class Conn>
class Pool {
public:
    template <class Open>
    explicit Pool(Open open) : open_(std::move(open))
    {
    }

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<Conn> c)
            : pool_(&pool)
            , conn_(std::move(c))
            , unwinding_(std::uncaught_exceptions())
        {
        }
        Lease(Lease&&) = default;
        ~Lease()
        {
            if (!conn_ || std::uncaught_exceptions() > unwinding_)
                return;
            conn_->db.settle();
            pool_->giveBack(std::move(conn_));
        }
        Conn* operator->() const { return conn_.get(); }
        Conn& operator*() const { return *conn_; }

    private:
        Pool* pool_;
        std::unique_ptr<Conn> conn_;
        int unwinding_;
    };

    Lease take()
    {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(c));
            }
        }
        return Lease(*this, open_());
    }

private:
    void giveBack(std::unique_ptr<Conn> c)
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }

    std::function<std::unique_ptr<Conn>()> open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Conn>> idle_;
};

// A text new for every import, stored in the imported file: cached answers are keyed by it, so
// answers of an earlier import are never served once the service opens a new one.
std::string importStamp();

} // namespace enrich::db
