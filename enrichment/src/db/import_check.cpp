/*
 * Weighs the row counts of a new database against those of the file it would replace, and throws
 * when a table has shrunk too far. rowsOf reads the old counts, shrinkFaults compares them with
 * the new ones, and throwOnFaults joins the resulting texts into one exception. storeRows and
 * rowsOf build their meta keys from the same prefix, so a change to it makes rowsOf count the
 * tables of older files again.
 */
#include "db/import_check.h"

#include <filesystem>
#include <stdexcept>

namespace enrich::db {

namespace {

constexpr const char* kRowsKey = "rows.";

} // namespace

TableRows rowsOf(const std::string& dbPath, const char* format, const std::vector<std::string>& tables)
{
    TableRows out;
    std::error_code ec;
    // With ec given, a failed lookup yields false instead of throwing, so it ends like a missing
    // file.
    if (!std::filesystem::exists(dbPath, ec))
        return out;
    try {
        Database db(dbPath, SQLITE_OPEN_READONLY);
        Statement f = db.prepare("SELECT value FROM meta WHERE key = 'format'");
        if (!f.step() || f.text(0) != format)
            return out;
        f.reset();
        Statement stored = db.prepare("SELECT value FROM meta WHERE key = ?");
        for (const std::string& t : tables) {
            const std::string key = kRowsKey + t;
            stored.bind(1, key);
            if (stored.step()) {
                // The view belongs to the statement, so the number is read out before the reset.
                // Text that is no number throws, and the counts gathered so far are dropped too.
                out[t] = std::stoll(std::string(stored.text(0)));
                stored.reset();
                continue;
            }
            stored.reset();
            // An import made before the counts were stored: the table names are ours, not input.
            Statement count = db.prepare("SELECT count(*) FROM " + t);
            out[t] = count.step() ? count.integer(0) : 0;
            count.reset();
        }
    } catch (const std::exception&) {
        return {}; // not a file to weigh against: it is replaced like a missing one
    }
    return out;
}

void storeRows(Database& db, const TableRows& rows)
{
    Statement put = db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?,?)");
    for (const auto& [table, n] : rows) {
        const std::string key = kRowsKey + table;
        const std::string value = std::to_string(n);
        // The bound texts are not copied: key and value are named locals so that they outlive
        // run().
        put.bind(1, key).bind(2, value).run();
    }
}

std::vector<std::string> shrinkFaults(const TableRows& now, const TableRows& before,
                                      const std::set<std::string>& exempt)
{
    std::vector<std::string> out;
    for (const auto& [table, n] : now) {
        if (exempt.count(table))
            continue;
        // A table without an earlier count is faulted only when empty. Doubling n avoids rounding:
        // against 101 rows before, 50 fails (100 < 101) and 51 passes; exactly half, 50 of 100,
        // passes.
        const auto was = before.find(table);
        if (n == 0)
            out.push_back(table + " would be empty" +
                          (was != before.end() ? " (it holds " + std::to_string(was->second) + ")" : ""));
        else if (was != before.end() && n * 2 < was->second)
            out.push_back(table + " would hold " + std::to_string(n) + " rows, under half of its " +
                          std::to_string(was->second));
    }
    return out;
}

void throwOnFaults(const std::vector<std::string>& faults, const std::string& what)
{
    if (faults.empty())
        return;
    std::string text = what + " is kept: ";
    for (size_t i = 0; i < faults.size(); ++i)
        text += (i ? "; " : "") + faults[i];
    throw std::runtime_error(text);
}

} // namespace enrich::db
