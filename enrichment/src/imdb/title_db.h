// The offline title database imported from IMDb's datasets: its schema, its importer and the
// title source that answers from it.
#pragma once

#include "db/sqlite.h"
#include "imdb/tsv.h"
#include "source.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace enrich::imdb {

struct ImportReport {
    std::map<std::string, int64_t> rowsPerFile; // data rows read, header excluded
    int64_t rows = 0; // all data rows read
    int64_t titles = 0; // titles kept (movies and series)
    int64_t skipped = 0; // rows that did not read (bad ids, another field count, too long)
    std::map<std::string, std::map<std::string, int64_t>> skippedPerFile; // by file, then by fault
    std::map<std::string, int64_t> tableRows; // rows kept, by table ("titles", "ratings", ...)
    std::vector<std::string> missing; // files allowed to be missing that were
    double seconds = 0;
};

// The file name of a dataset ("title.ratings.tsv.gz" for itself or "title.ratings"); none for
// a name that is not one of them.
std::optional<std::string> datasetFile(std::string_view name);

// Imports the dataset files of dir (title.basics, title.ratings, title.crew, title.principals,
// title.akas and name.basics, each .tsv.gz) into a new database that then replaces dbPath.
// Throws with a reason, leaving dbPath as it was, on a missing file (but those of allowMissing,
// except title.basics), a malformed one, a damaged or truncated gzip stream, a file where more
// than half the rows do not read, or an import that would leave a table empty or with under half
// the rows it has in dbPath (a table of an allowed missing file is not weighed). Each file's rows
// and each table's are written on progress.
ImportReport importDatasets(const std::string& dir, const std::string& dbPath, std::ostream* progress = nullptr,
                            const std::set<std::string>& allowMissing = {});

// A title of the database as the matcher sees it.
struct Candidate {
    int64_t id = 0;
    Kind kind = Kind::Movie;
    int year = 0; // 0: unknown
    int64_t votes = 0;
};

class OfflineTitles final : public TitleSource {
public:
    // Opens an imported database read-only; throws when it is not one.
    explicit OfflineTitles(const std::string& dbPath);
    ~OfflineTitles() override;

    const char* name() const override { return "imdb"; }
    Part lookup(const TitleQuery& query, Deadline deadline) override;
    Part person(const PersonQuery& query, Deadline deadline) override;
    // New with every import (see db::importStamp).
    const std::string& importStamp() const { return stamp_; }

    // The best title for a title text (any of its known titles), a type ("movie", "tv", anything
    // else: either) and a year (0: any); 0 when none matches.
    int64_t match(const std::string& title, const std::string& type, int year);

private:
    struct Conn;
    std::unique_ptr<Conn> open() const;
    Json titleFields(Conn& c, int64_t id, const std::string& language, std::vector<std::string>* names = nullptr);

    std::string path_;
    std::string stamp_;
    std::unique_ptr<db::Pool<Conn>> pool_;
};

// "tt" and the id in at least seven digits, as IMDb writes them.
std::string titleKey(int64_t id);
std::string personKey(int64_t id);

// The best of several candidates: the type must fit, a year (when asked) may differ by one, an
// exact year goes before a year off by one, then the most votes, then the lowest id.
const Candidate* bestCandidate(const std::vector<Candidate>& all, const std::string& type, int year);

} // namespace enrich::imdb
