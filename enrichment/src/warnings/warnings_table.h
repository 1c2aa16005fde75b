// The service's own content warnings: a table filled from a JSON-lines file, one title a line.
#pragma once

#include "db/sqlite.h"
#include "source.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace enrich::warnings {

// One line of the import file, read.
struct Record {
    std::string imdbId; // "tt" and digits, or ""
    long long tmdbId = 0;
    std::string title;
    int year = 0;
    Json answer; // the "/v1/warnings" object: "title", "item_id", "answered", "warnings"
};

// A line as a record, or none with error set. The line must be one JSON object naming the title
// by "imdb_id", "tmdb_id" or "title" (with "year"), with "item_id" at least 1 and "warnings" a
// list of {"category", "topic", "yes", "no"}; "answered" defaults to the topics with votes.
std::optional<Record> readLine(std::string_view line, std::string& error);

struct ImportReport {
    long long records = 0;
    long long skipped = 0; // lines that did not read
    std::map<std::string, int64_t> skippedBy; // by reason
    double seconds = 0;
};

// Reads every line of file (plain or gzip; blank lines skipped) into a new table that then
// replaces dbPath. A line that does not read is counted by its reason and passed over (the first
// few are named on progress, "FILE: line N: why"), and the counts of lines and records end it
// there. Throws when the file is damaged or cut short (gzip), more than half its lines do not
// read, or it holds no record or under half the records of dbPath's table; dbPath is then left
// as it was.
ImportReport importFile(const std::string& file, const std::string& dbPath, std::ostream* progress = nullptr);

class WarningsTable final : public WarningsSource {
public:
    explicit WarningsTable(const std::string& dbPath); // throws when it is not such a table
    ~WarningsTable() override;
    const char* name() const override { return "table"; }
    // By IMDb id, then TMDB id, then title and year (an exact year before one off by one).
    Part warnings(const WarningsQuery& query, Deadline deadline) override;
    const std::string& importStamp() const { return stamp_; }

private:
    struct Conn;
    std::string path_;
    std::string stamp_;
    std::unique_ptr<db::Pool<Conn>> pool_;
};

} // namespace enrich::warnings
