// The floor a catalogue sync is measured against: the very rows it stored, written again by bare
// SQLite into files of the same schema, with every setting the app's connection writes with (its
// pragmas, and its checkpoints: none on the writing thread, the log copied back every 32 MiB on a
// thread and a connection of their own), by three plans, the fastest of which is the floor:
//   indexed  every index live, one statement prepared once per table, one transaction per table;
//   batched  the same in transactions of 20,000 rows;
//   rebuilt  each table made again without its indexes, its rows in one transaction, then every
//            index of the schema created (with the app's threaded sort).
// No cleaning, no staging, no search copy: what any writer of those rows pays.
#pragma once

#include "services/db/db_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace bare_sqlite {

using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct Rows {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};
// Every row of `table` as stored, in row-id order.
inline Rows readTable(SQLite::Database& db, const std::string& table)
{
    Rows out;
    out.table = table;
    SQLite::Statement select(db, "SELECT * FROM " + table + " ORDER BY rowid");
    for (int c = 0; c < select.getColumnCount(); ++c)
        out.columns.emplace_back(select.getColumnName(c));
    while (select.executeStep()) {
        std::vector<Value> row;
        row.reserve(out.columns.size());
        for (int c = 0; c < select.getColumnCount(); ++c) {
            const SQLite::Column col = select.getColumn(c);
            if (col.isNull())
                row.emplace_back(std::monostate{});
            else if (col.isInteger())
                row.emplace_back(int64_t(col.getInt64()));
            else if (col.isFloat())
                row.emplace_back(col.getDouble());
            else
                row.emplace_back(col.getString());
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

constexpr size_t kWholeTable = std::numeric_limits<size_t>::max();

// INSERT OR REPLACE of rows in chunks of `chunk` rows, each chunk one BEGIN IMMEDIATE transaction;
// `first`, when given, runs in the first of them.
inline void insertAll(SQLite::Database& db, const Rows& rows, size_t chunk, const std::string& first = {})
{
    std::string sql = "INSERT OR REPLACE INTO " + rows.table + " (";
    std::string marks;
    for (size_t i = 0; i < rows.columns.size(); ++i) {
        sql += (i ? ", " : "") + rows.columns[i];
        marks += i ? ", ?" : "?";
    }
    SQLite::Statement insert(db, sql + ") VALUES (" + marks + ")");
    size_t start = 0;
    do {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (start == 0 && !first.empty())
            db.exec(first);
        const size_t end = chunk >= rows.rows.size() - start ? rows.rows.size() : start + chunk;
        for (size_t r = start; r < end; ++r) {
            const std::vector<Value>& row = rows.rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const int at = int(c + 1);
                if (const auto* i = std::get_if<int64_t>(&row[c]))
                    insert.bind(at, *i);
                else if (const auto* d = std::get_if<double>(&row[c]))
                    insert.bind(at, *d);
                else if (const auto* s = std::get_if<std::string>(&row[c]))
                    insert.bindNoCopy(at, *s); // text, as the sync binds it
                else
                    insert.bind(at);
            }
            insert.exec();
            insert.reset();
        }
        tx.commit();
        start = end;
    } while (start < rows.rows.size());
}

// The indexed plans: DELETE, then the rows into the table with its indexes live.
inline void replace(SQLite::Database& db, const Rows& rows, size_t chunk)
{
    insertAll(db, rows, chunk, "DELETE FROM " + rows.table);
}

// The rebuilt plan: the table dropped and made again with no index, its rows in one transaction,
// then the table's indexes.
inline void rebuild(SQLite::Database& db, const Rows& rows)
{
    // BARE_SQLITE_REBUILT_CHUNK=N commits every N rows instead, to weigh the sync's chunks.
    static const size_t chunk = qEnvironmentVariableIntValue("BARE_SQLITE_REBUILT_CHUNK") > 0
                                    ? size_t(qEnvironmentVariableIntValue("BARE_SQLITE_REBUILT_CHUNK"))
                                    : kWholeTable;
    db.exec("DROP TABLE IF EXISTS " + rows.table);
    db.exec(db_schema::createTable(rows.table));
    insertAll(db, rows, chunk);
    db_schema::buildIndexes(db, rows.table);
}

// The app's checkpoints: once a commit leaves 8,192 pages or more in the log, a passive
// checkpoint on a thread and a connection of its own, while the writer goes on.
class Checkpointer {
public:
    Checkpointer() = default;
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;
    ~Checkpointer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void attach(SQLite::Database& db) { sqlite3_wal_hook(db.getHandle(), &Checkpointer::committed, this); }

private:
    static int committed(void* self, sqlite3* db, const char* name, int pages)
    {
        auto* c = static_cast<Checkpointer*>(self);
        if (pages < 8192)
            return SQLITE_OK;
        {
            std::lock_guard lock(c->mutex_);
            c->file_ = sqlite3_db_filename(db, name);
            c->wanted_ = true;
            if (!c->thread_.joinable())
                c->thread_ = std::thread([c] { c->run(); });
        }
        c->wake_.notify_all();
        return SQLITE_OK;
    }

    void run()
    {
        for (;;) {
            std::string file;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return wanted_ || stop_; });
                if (stop_)
                    return;
                wanted_ = false;
                file = file_;
            }
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
                sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string file_;
    bool wanted_ = false, stop_ = false;
    std::thread thread_;
};

// A file opened as the app opens its catalogue (pragmas, schema version, tables and indexes), its
// log copied back by `checkpoints` as the app's is; the caller empties it between runs, untimed.
inline SQLite::Database open(const QString& path, Checkpointer& checkpoints)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    db_schema::open(db);
    checkpoints.attach(db);
    db.exec("PRAGMA journal_size_limit=" + std::to_string(64LL << 20));
    return db;
}

// Milliseconds to write every table of `tables` into `db` by `plan`, one table after the other;
// the log is then copied back and emptied, off the clock.
template <class Plan>
double timed(SQLite::Database& db, const std::vector<Rows>& tables, Plan plan)
{
    QElapsedTimer t;
    t.start();
    for (const Rows& rows : tables)
        plan(db, rows);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return ms;
}

inline const char* const kPlanNames[] = {"indexed", "batched", "rebuilt"};
constexpr size_t kPlans = 3;

struct Times {
    std::array<double, kPlans> ms{};
    size_t fastest() const { return size_t(std::min_element(ms.begin(), ms.end()) - ms.begin()); }
    double floorMs() const { return ms[fastest()]; }
    const char* faster() const { return kPlanNames[fastest()]; }
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each plan's median over runs, so the floor is the fastest plan's median.
inline Times medians(const std::vector<Times>& runs)
{
    Times out;
    for (size_t p = 0; p < kPlans; ++p) {
        std::vector<double> v;
        for (const Times& t : runs)
            v.push_back(t.ms[p]);
        out.ms[p] = median(v);
    }
    return out;
}

// Every plan, each in a file of its own under `dir` that later runs write over again.
class Plans {
public:
    explicit Plans(const QString& dir)
        : indexed_(open(dir + QStringLiteral("/bare-indexed.db"), checkpoints_[0]))
        , batched_(open(dir + QStringLiteral("/bare-batched.db"), checkpoints_[1]))
        , rebuilt_(open(dir + QStringLiteral("/bare-rebuilt.db"), checkpoints_[2]))
    {
    }

    Times run(const std::vector<Rows>& tables)
    {
        Times t;
        t.ms[0] = timed(indexed_, tables, [](SQLite::Database& db, const Rows& r) { replace(db, r, kWholeTable); });
        t.ms[1] = timed(batched_, tables, [](SQLite::Database& db, const Rows& r) { replace(db, r, 20000); });
        t.ms[2] = timed(rebuilt_, tables, rebuild);
        return t;
    }

private:
    Checkpointer checkpoints_[kPlans]; // outlive the connections whose hooks call them
    SQLite::Database indexed_, batched_, rebuilt_;
};

} // namespace bare_sqlite
