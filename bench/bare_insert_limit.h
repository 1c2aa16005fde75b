// The floor under a catalogue sync, measured on this machine in the same run: the rows a sync
// stored, written again by a bare SQLite insert into a fresh file of the same schema and indexes,
// one prepared statement per table, one transaction per 2,000 rows. Only the writing is timed.
#pragma once

#include "services/db/db_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <string>
#include <variant>
#include <vector>

namespace bare_insert {

using Value = std::variant<std::monostate, long long, double, std::string>;

struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};

// Every row of `table` in the file at `path`, in row-id order.
inline Table read(const QString& path, const std::string& table)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    Table t{table, {}, {}};
    SQLite::Statement q(db, "SELECT * FROM " + table);
    for (int i = 0; i < q.getColumnCount(); ++i)
        t.columns.emplace_back(q.getColumnName(i));
    while (q.executeStep()) {
        std::vector<Value> row;
        row.reserve(t.columns.size());
        for (int i = 0; i < q.getColumnCount(); ++i) {
            const SQLite::Column c = q.getColumn(i);
            if (c.isNull())
                row.emplace_back(std::monostate{});
            else if (c.isInteger())
                row.emplace_back(c.getInt64());
            else if (c.isFloat())
                row.emplace_back(c.getDouble());
            else
                row.emplace_back(std::string(c.getText(), size_t(c.getBytes())));
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Milliseconds to write `tables` into a new file at `path` (removed first) made by the app's own
// schema code.
inline double writeMs(const QString& path, const std::vector<Table>& tables, size_t chunk = 2000)
{
    for (const char* tail : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(tail));
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::open(db);
    QElapsedTimer t;
    t.start();
    for (const Table& table : tables) {
        std::string sql = "INSERT OR REPLACE INTO " + table.name + " (";
        std::string marks;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            sql += (i ? ", " : "") + table.columns[i];
            marks += i ? ", ?" : "?";
        }
        SQLite::Statement insert(db, sql + ") VALUES (" + marks + ")");
        for (size_t from = 0; from < table.rows.size(); from += chunk) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            const size_t end = std::min(table.rows.size(), from + chunk);
            for (size_t r = from; r < end; ++r) {
                const std::vector<Value>& row = table.rows[r];
                for (size_t i = 0; i < row.size(); ++i) {
                    const int at = int(i) + 1;
                    if (const auto* n = std::get_if<long long>(&row[i]))
                        insert.bind(at, static_cast<int64_t>(*n));
                    else if (const auto* d = std::get_if<double>(&row[i]))
                        insert.bind(at, *d);
                    else if (const auto* s = std::get_if<std::string>(&row[i]))
                        insert.bindNoCopy(at, *s);
                    else
                        insert.bind(at);
                }
                insert.exec();
                insert.reset();
            }
            tx.commit();
        }
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace bare_insert
