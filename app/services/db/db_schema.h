// The catalogue file's schema: pragmas, tables, indexes and the upgrade from older versions.
#pragma once

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace db_schema {

constexpr int kVersion = 4;

// Pragmas, then create or upgrade inside one exclusive transaction, and set the version.
void open(SQLite::Database& db);

// CREATE TABLE for one of the catalogue tables ("series", "movies", "live", "categories", "epg",
// "short_epg"), under `as` when given (a staging copy with the same columns).
std::string createTable(const std::string& table, const std::string& as = {});
// CREATE INDEX statements that belong to one table, in the order of the schema.
std::vector<std::string> createIndexes(const std::string& table);

// Runs those statements, with the index sort spread over a few threads.
void buildIndexes(SQLite::Database& db, const std::string& table);

// DROP INDEX statements for the same indexes.
std::vector<std::string> dropIndexes(const std::string& table);

// Staging tables are named after their table; one left by a crash is dropped at the next open.
std::string stagingName(const std::string& table, unsigned long long serial);

} // namespace db_schema
