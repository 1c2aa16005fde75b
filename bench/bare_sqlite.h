// The limit a catalogue sync is measured against: the very rows it stored, written again by bare
// SQLite into a file of the same schema and indexes, one statement prepared once per table and
// one transaction per 2,000 rows. No cleaning, no staging, no search copy: what any writer of
// those rows pays.
#pragma once

#include "services/db/db_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QElapsedTimer>
#include <QString>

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

// Replaces the table's rows as the sync's algorithm says, with nothing else around it: DELETE,
// then INSERT OR REPLACE in chunks of `chunk` rows, each chunk one BEGIN IMMEDIATE transaction.
inline void replace(SQLite::Database& db, const Rows& rows, size_t chunk = 2000)
{
    db.exec("DELETE FROM " + rows.table);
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

// A file opened as the app opens its catalogue (pragmas, schema version, tables and indexes).
inline SQLite::Database open(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::open(db);
    return db;
}

// Milliseconds to replace every table of `tables` in `db`, one after the other.
inline double replaceMs(SQLite::Database& db, const std::vector<Rows>& tables)
{
    QElapsedTimer t;
    t.start();
    for (const Rows& rows : tables)
        replace(db, rows);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace bare_sqlite
