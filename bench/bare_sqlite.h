// The floor a catalogue sync is measured against: the very rows it stored, written again by bare
// SQLite into files of the same schema and pragmas, by two plans, the faster of which is the floor:
//   indexed  every index live, one statement prepared once per table, one transaction per 2,000
//            rows;
//   rebuilt  each table made again without its indexes, its rows in large transactions, then every
//            index of the schema created (with the app's threaded sort).
// No cleaning, no staging, no search copy: what any writer of those rows pays.
#pragma once

#include "services/db/db_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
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

// INSERT OR REPLACE of rows in chunks of `chunk` rows, each chunk one BEGIN IMMEDIATE transaction.
inline void insertAll(SQLite::Database& db, const Rows& rows, size_t chunk)
{
    std::string sql = "INSERT OR REPLACE INTO " + rows.table + " (";
    std::string marks;
    for (size_t i = 0; i < rows.columns.size(); ++i) {
        sql += (i ? ", " : "") + rows.columns[i];
        marks += i ? ", ?" : "?";
    }
    SQLite::Statement insert(db, sql + ") VALUES (" + marks + ")");
    for (size_t start = 0; start < rows.rows.size(); start += chunk) {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        const size_t end = std::min(rows.rows.size(), start + chunk);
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
    }
}

// The indexed plan: DELETE, then the rows into the table with its indexes live.
inline void replace(SQLite::Database& db, const Rows& rows)
{
    db.exec("DELETE FROM " + rows.table);
    insertAll(db, rows, 2000);
}

// The rebuilt plan: the table dropped and made again with no index, the rows in transactions of
// 100,000, then the table's indexes.
inline void rebuild(SQLite::Database& db, const Rows& rows)
{
    db.exec("DROP TABLE IF EXISTS " + rows.table);
    db.exec(db_schema::createTable(rows.table));
    insertAll(db, rows, 100000);
    db_schema::buildIndexes(db, rows.table);
}

// A file opened as the app opens its catalogue (pragmas, schema version, tables and indexes).
inline SQLite::Database open(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::open(db);
    return db;
}

// Milliseconds to write every table of `tables` into `db` by `plan`, one table after the other.
template <class Plan>
double timed(SQLite::Database& db, const std::vector<Rows>& tables, Plan plan)
{
    QElapsedTimer t;
    t.start();
    for (const Rows& rows : tables)
        plan(db, rows);
    return double(t.nsecsElapsed()) / 1e6;
}

struct Times {
    double indexedMs = 0, rebuiltMs = 0;
    double floorMs() const { return std::min(indexedMs, rebuiltMs); }
    const char* faster() const { return indexedMs <= rebuiltMs ? "indexed" : "rebuilt"; }
};

// Both plans, each in a file of its own under `dir` that later runs write over again.
class Plans {
public:
    explicit Plans(const QString& dir)
        : indexed_(open(dir + QStringLiteral("/bare-indexed.db")))
        , rebuilt_(open(dir + QStringLiteral("/bare-rebuilt.db")))
    {
    }

    Times run(const std::vector<Rows>& tables)
    {
        Times t;
        t.indexedMs = timed(indexed_, tables, replace);
        t.rebuiltMs = timed(rebuilt_, tables, rebuild);
        return t;
    }

private:
    SQLite::Database indexed_, rebuilt_;
};

} // namespace bare_sqlite
