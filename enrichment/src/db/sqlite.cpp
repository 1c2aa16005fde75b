/*
 * Wraps SQLite connections and prepared statements so that failures become Error exceptions and
 * handles are released by destructors. A Statement goes through bind, step and reset; used_
 * records that it has been stepped, which lets the next bind start from a clean state. Error texts
 * are copied before a reset or close can change or free them.
 */
#include "sqlite.h"

#include <chrono>
#include <random>

namespace enrich::db {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql)
{
    // The length is passed, so sql need not end in a zero byte. Only its first statement is
    // compiled.
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        used_ = other.used_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Only the first bind after a step resets. With two parameters, binding 1 then 2 keeps both, but
// after a step, binding 1 clears 2 as well, so both must be given again.
void Statement::beginUse()
{
    if (used_)
        reset();
}

Statement& Statement::checked(int rc, int i)
{
    if (rc != SQLITE_OK) {
        // The message comes from rc alone, so resetting first loses nothing.
        reset();
        throw Error("bind " + std::to_string(i) + ": " + sqlite3_errstr(rc));
    }
    return *this;
}

Statement& Statement::bind(int i, int64_t v)
{
    beginUse();
    return checked(sqlite3_bind_int64(stmt_, i, v), i);
}

Statement& Statement::bind(int i, double v)
{
    beginUse();
    return checked(sqlite3_bind_double(stmt_, i, v), i);
}

Statement& Statement::bind(int i, std::string_view text)
{
    beginUse();
    // Callers keep the text alive until the statement steps (they bind, then run at once); a
    // reset clears it.
    return checked(sqlite3_bind_text(stmt_, i, text.data(), int(text.size()), SQLITE_STATIC), i);
}

Statement& Statement::bindNull(int i)
{
    beginUse();
    return checked(sqlite3_bind_null(stmt_, i), i);
}

bool Statement::step()
{
    used_ = true;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // used_ stays set after the last row, so the next bind does the reset.
    if (rc == SQLITE_DONE)
        return false;
    const std::string message = std::string("step: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_));
    reset();
    throw Error(message);
}

void Statement::run()
{
    used_ = true;
    const int rc = sqlite3_step(stmt_);
    // A row is accepted too: a write that returns rows is stepped once and the rest is dropped.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const std::string message = std::string("write: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_));
        reset();
        throw Error(message);
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings, so they need a call of their own.
    sqlite3_clear_bindings(stmt_);
    used_ = false;
}

std::string_view Statement::text(int col) const
{
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its size. Null gives an empty view, told apart from empty text only by isNull. The view ends
    // with the next step or reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

Database::Database(const std::string& path, int flags)
{
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string message =
            std::string("cannot open ") + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        // A failed open can still leave a handle, and the destructor does not run when a
        // constructor throws.
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(message);
    }
    sqlite3_busy_timeout(db_, kBusyMs);
}

// Statements must be gone first: sqlite3_close refuses a connection that still has some.
Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "exec failed";
        sqlite3_free(error);
        throw Error(message);
    }
}

void Database::settle()
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
        if (sqlite3_stmt_busy(s)) {
            // This bypasses the Statement objects, whose used_ stays set; their next bind merely
            // resets again.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
}

std::string importStamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::random_device random;
    // The random part keeps two imports apart even if they read the same clock value.
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
           std::to_string(random());
}

} // namespace enrich::db
