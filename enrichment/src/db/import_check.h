// What both imports weigh before a new file replaces the old one: an import that would leave a
// table empty, or with under half the rows of the table it replaces, is a download or a file gone
// wrong, not a smaller catalogue, and keeps what was there.
#pragma once

#include "db/sqlite.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace enrich::db {

using TableRows = std::map<std::string, int64_t>; // by table

// The rows of those tables in the file an import replaces: as the import that made it stored
// them (storeRows), else counted; empty when there is no such file or it is not one with the
// format given (its meta table's "format").
TableRows rowsOf(const std::string& dbPath, const char* format, const std::vector<std::string>& tables);

// Into the new file's meta table, for the next import to weigh itself against.
void storeRows(Database& db, const TableRows& rows);

// One text per table that fails: empty, or under half its rows before. Tables in exempt are not
// weighed (a file the operator said may be missing).
std::vector<std::string> shrinkFaults(const TableRows& now, const TableRows& before,
                                      const std::set<std::string>& exempt);

// "the database it replaces is kept: ..." when there are faults; nothing otherwise.
void throwOnFaults(const std::vector<std::string>& faults, const std::string& what);

} // namespace enrich::db
