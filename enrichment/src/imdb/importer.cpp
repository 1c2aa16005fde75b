#include "imdb/normalize.h"
#include "imdb/title_db.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace enrich::imdb {

namespace {

// Tables without indexes while loading; the indexes are built once at the end, from sorted runs.
// The cast and release titles are kept in title order by their keys: the files come sorted by
// title, so those rows are appended, and a title's rows are read together.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE titles(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, primary_title TEXT NOT NULL,
                    original_title TEXT, year INTEGER, end_year INTEGER, runtime INTEGER, genres TEXT);
CREATE TABLE title_keys(norm TEXT NOT NULL, grp INTEGER NOT NULL, year INTEGER, votes INTEGER NOT NULL,
                        title_id INTEGER NOT NULL);
CREATE TABLE ratings(title_id INTEGER PRIMARY KEY, rating REAL, votes INTEGER);
CREATE TABLE crew(title_id INTEGER PRIMARY KEY, directors TEXT);
CREATE TABLE principals(title_id INTEGER NOT NULL, ordering INTEGER NOT NULL, person_id INTEGER NOT NULL,
                        characters TEXT, PRIMARY KEY(title_id, ordering)) WITHOUT ROWID;
CREATE TABLE akas(title_id INTEGER NOT NULL, ordering INTEGER NOT NULL, title TEXT NOT NULL, region TEXT,
                  language TEXT, display INTEGER, PRIMARY KEY(title_id, ordering)) WITHOUT ROWID;
CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT NOT NULL, norm TEXT NOT NULL, known_for TEXT);
)sql";

constexpr const char* kIndexes = R"sql(
CREATE INDEX title_keys_norm ON title_keys(norm, grp, year, votes, title_id);
CREATE INDEX principals_person ON principals(person_id);
CREATE INDEX names_norm ON names(norm);
)sql";

// Ids seen, by their number: IMDb's ids are dense enough for a bit per id.
class IdSet {
public:
    void add(int64_t id)
    {
        if (id <= 0 || id > kMaxId)
            return;
        if (size_t(id) >= bits_.size())
            bits_.resize(std::max(size_t(id) + 1, bits_.size() * 2));
        bits_[size_t(id)] = true;
    }
    bool has(int64_t id) const { return id > 0 && size_t(id) < bits_.size() && bits_[size_t(id)]; }

private:
    static constexpr int64_t kMaxId = int64_t(1) << 32;
    std::vector<bool> bits_;
};

struct Rating {
    uint32_t id;
    double rating;
    uint32_t votes;
};

// What the matcher's keys need of a kept title.
struct Kept {
    uint32_t id;
    uint16_t year;
    bool series;
    uint32_t votes;
};

template <class T>
bool byId(const T& a, const T& b)
{
    return a.id < b.id;
}

template <class T>
const T* find(const std::vector<T>& sorted, int64_t id)
{
    const auto it =
        std::lower_bound(sorted.begin(), sorted.end(), id, [](const T& x, int64_t v) { return int64_t(x.id) < v; });
    return it != sorted.end() && int64_t(it->id) == id ? &*it : nullptr;
}

class Importer {
public:
    Importer(const std::string& dir, db::Database& db, std::ostream* progress) : dir_(dir), db_(db), progress_(progress)
    {
    }

    void run(ImportReport& report)
    {
        ratings(report);
        basics(report);
        crew(report);
        principals(report);
        akas(report);
        names(report);
    }

private:
    // Calls row for each data row of a file, after checking its header has the columns.
    template <class Row>
    bool eachRow(const char* file, const std::vector<std::string_view>& columns, ImportReport& report, Row row)
    {
        const fs::path path = fs::path(dir_) / file;
        if (!fs::exists(path))
            return false;
        GzipLines lines(path.string());
        std::string_view line;
        if (!lines.next(line))
            throw std::runtime_error(std::string(file) + ": empty or not gzip");
        const auto cols = columnsOf(line, columns);
        if (!cols)
            throw std::runtime_error(std::string(file) + ": the header row lacks a column this import reads");
        size_t width = 0;
        for (size_t c : *cols)
            width = std::max(width, c + 1);
        std::vector<std::string_view> all(64);
        std::vector<std::string_view> picked(cols->size());
        int64_t count = 0;
        while (lines.next(line)) {
            ++count;
            const size_t n = splitFields(line, all.data(), all.size());
            if (n < width) {
                ++report.skipped;
                continue;
            }
            for (size_t i = 0; i < cols->size(); ++i)
                picked[i] = all[(*cols)[i]];
            if (!row(picked))
                ++report.skipped;
        }
        if (lines.failed())
            throw std::runtime_error(std::string(file) + ": the file is damaged (gzip)");
        report.skipped += lines.skippedLong();
        report.rowsPerFile[file] = count;
        report.rows += count;
        if (progress_)
            *progress_ << file << ": " << count << " rows" << std::endl;
        return true;
    }

    void basics(ImportReport& report)
    {
        db::Statement title = db_.prepare(
            "INSERT OR IGNORE INTO titles(id, kind, primary_title, original_title, year, end_year, runtime, genres) "
            "VALUES(?,?,?,?,?,?,?,?)");
        db::Statement rating = db_.prepare("INSERT OR REPLACE INTO ratings(title_id, rating, votes) VALUES(?,?,?)");
        const bool found = eachRow("title.basics.tsv.gz",
                                   {"tconst", "titleType", "primaryTitle", "originalTitle", "startYear", "endYear",
                                    "runtimeMinutes", "genres"},
                                   report, [&](const std::vector<std::string_view>& f) {
                                       const int64_t id = parseId(f[0], "tt");
                                       if (!id || id > UINT32_MAX)
                                           return false;
                                       const auto kind = kindOf(f[1]);
                                       if (!kind)
                                           return true; // episodes, shorts, games: not matched
                                       if (isNull(f[2]) || f[2].empty())
                                           return false;
                                       if (titles_.has(id))
                                           return true; // a repeated row: the first stands
                                       const bool sameOriginal = isNull(f[3]) || f[3] == f[2];
                                       const std::optional<int64_t> year = parseCount(f[4]);
                                       title.bind(1, id).bind(2, int64_t(*kind)).bind(3, f[2]);
                                       if (sameOriginal)
                                           title.bindNull(4);
                                       else
                                           title.bind(4, f[3]);
                                       title.bind(5, year).bind(6, parseCount(f[5])).bind(7, parseCount(f[6]));
                                       if (isNull(f[7]))
                                           title.bindNull(8);
                                       else
                                           title.bind(8, f[7]);
                                       title.run();
                                       uint32_t votes = 0;
                                       if (const Rating* r = ratingOf(id)) {
                                           votes = r->votes;
                                           rating.bind(1, id).bind(2, r->rating).bind(3, int64_t(r->votes)).run();
                                       }
                                       titles_.add(id);
                                       kept_.push_back(Kept{uint32_t(id), uint16_t(year && *year < 65536 ? *year : 0),
                                                            isSeries(*kind), votes});
                                       ++report.titles;
                                       const Kept& k = kept_.back();
                                       const std::string norm = normalizeTitle(f[2]);
                                       addKey(norm, k);
                                       if (!sameOriginal) {
                                           const std::string original = normalizeTitle(f[3]);
                                           if (original != norm)
                                               addKey(original, k);
                                       }
                                       return true;
                                   });
        if (!found)
            throw std::runtime_error("title.basics.tsv.gz is missing in " + dir_);
        if (!std::is_sorted(kept_.begin(), kept_.end(), byId<Kept>))
            std::sort(kept_.begin(), kept_.end(), byId<Kept>);
        std::vector<Rating>().swap(ratings_);
    }

    // A name of a title as the matcher finds it: the key, the title's type group, year and votes.
    void addKey(const std::string& norm, const Kept& k)
    {
        if (norm.empty())
            return;
        key_.bind(1, norm).bind(2, int64_t(k.series)).bind(3, k.year ? std::optional<int64_t>(k.year) : std::nullopt);
        key_.bind(4, int64_t(k.votes)).bind(5, int64_t(k.id)).run();
    }

    // Read before the titles, so each title's key carries its votes (ties go to the most votes).
    void ratings(ImportReport& report)
    {
        eachRow("title.ratings.tsv.gz", {"tconst", "averageRating", "numVotes"}, report,
                [&](const std::vector<std::string_view>& f) {
                    const int64_t id = parseId(f[0], "tt");
                    const auto rating = parseDecimal(f[1]);
                    const auto votes = parseCount(f[2]);
                    if (!id || id > UINT32_MAX || !rating || !votes)
                        return false;
                    ratings_.push_back(Rating{uint32_t(id), *rating, uint32_t(*votes)});
                    return true;
                });
        if (!std::is_sorted(ratings_.begin(), ratings_.end(), byId<Rating>))
            std::sort(ratings_.begin(), ratings_.end(), byId<Rating>);
    }

    const Rating* ratingOf(int64_t id) const { return find(ratings_, id); }

    void crew(ImportReport& report)
    {
        db::Statement put = db_.prepare("INSERT OR REPLACE INTO crew(title_id, directors) VALUES(?,?)");
        eachRow("title.crew.tsv.gz", {"tconst", "directors"}, report, [&](const std::vector<std::string_view>& f) {
            const int64_t id = parseId(f[0], "tt");
            if (!id)
                return false;
            if (!titles_.has(id) || isNull(f[1]))
                return true;
            for (std::string_view d : commaList(f[1]))
                people_.add(parseId(d, "nm"));
            put.bind(1, id).bind(2, f[1]).run();
            return true;
        });
    }

    void principals(ImportReport& report)
    {
        db::Statement put =
            db_.prepare("INSERT OR IGNORE INTO principals(title_id, ordering, person_id, characters) VALUES(?,?,?,?)");
        eachRow("title.principals.tsv.gz", {"tconst", "ordering", "nconst", "category", "characters"}, report,
                [&](const std::vector<std::string_view>& f) {
                    const int64_t id = parseId(f[0], "tt");
                    const int64_t person = parseId(f[2], "nm");
                    if (!id || !person)
                        return false;
                    if (!titles_.has(id) || (f[3] != "actor" && f[3] != "actress" && f[3] != "self"))
                        return true;
                    people_.add(person);
                    put.bind(1, id).bind(2, parseCount(f[1]).value_or(0)).bind(3, person);
                    const std::string characters = parseCharacters(f[4]);
                    if (characters.empty())
                        put.bindNull(4);
                    else
                        put.bind(4, characters);
                    put.run();
                    return true;
                });
    }

    void akas(ImportReport& report)
    {
        db::Statement put = db_.prepare(
            "INSERT OR IGNORE INTO akas(title_id, ordering, title, region, language, display) VALUES(?,?,?,?,?,?)");
        int64_t current = 0;
        std::vector<std::string> keys; // of the current title: its rows come together in the file
        eachRow("title.akas.tsv.gz", {"titleId", "title", "region", "language", "types", "ordering"}, report,
                [&](const std::vector<std::string_view>& f) {
                    const int64_t id = parseId(f[0], "tt");
                    if (!id)
                        return false;
                    if (!titles_.has(id) || isNull(f[1]) || f[1].empty())
                        return true;
                    if (f[4].find("working") != std::string_view::npos)
                        return true; // a working title was never the title's name
                    put.bind(1, id).bind(2, parseCount(f[5]).value_or(0)).bind(3, f[1]);
                    isNull(f[2]) ? put.bindNull(4) : put.bind(4, f[2]);
                    isNull(f[3]) ? put.bindNull(5) : put.bind(5, f[3]);
                    put.bind(6, int64_t(f[4].find("imdbDisplay") != std::string_view::npos));
                    put.run();
                    if (id != current) {
                        current = id;
                        keys.clear();
                    }
                    std::string norm = normalizeTitle(f[1]);
                    if (!norm.empty() && std::find(keys.begin(), keys.end(), norm) == keys.end()) {
                        if (const Kept* k = find(kept_, id))
                            addKey(norm, *k);
                        keys.push_back(std::move(norm));
                    }
                    return true;
                });
    }

    void names(ImportReport& report)
    {
        db::Statement put = db_.prepare("INSERT OR REPLACE INTO names(id, name, norm, known_for) VALUES(?,?,?,?)");
        std::string known;
        eachRow("name.basics.tsv.gz", {"nconst", "primaryName", "knownForTitles"}, report,
                [&](const std::vector<std::string_view>& f) {
                    const int64_t id = parseId(f[0], "nm");
                    if (!id)
                        return false;
                    if (isNull(f[1]) || f[1].empty())
                        return true;
                    known.clear();
                    for (std::string_view t : commaList(f[2])) {
                        if (!titles_.has(parseId(t, "tt")))
                            continue;
                        if (!known.empty())
                            known += ',';
                        known += t;
                    }
                    // Only people credited in a kept title: most of the file is crew of episodes.
                    if (known.empty() && !people_.has(id))
                        return true;
                    const std::string norm = normalizeTitle(f[1]);
                    put.bind(1, id).bind(2, f[1]).bind(3, norm);
                    known.empty() ? put.bindNull(4) : put.bind(4, known);
                    put.run();
                    return true;
                });
    }

    std::string dir_;
    db::Database& db_;
    std::ostream* progress_;
    db::Statement key_ = db_.prepare("INSERT INTO title_keys(norm, grp, year, votes, title_id) VALUES(?,?,?,?,?)");
    IdSet titles_;
    IdSet people_;
    std::vector<Rating> ratings_; // until the titles are read
    std::vector<Kept> kept_; // by id
};

void removeDatabase(const fs::path& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(fs::path(path.string() + suffix), ec);
}

} // namespace

ImportReport importDatasets(const std::string& dir, const std::string& dbPath, std::ostream* progress)
{
    const auto started = std::chrono::steady_clock::now();
    const fs::path target(dbPath);
    const fs::path temp(dbPath + ".import");
    removeDatabase(temp);
    ImportReport report;
    try {
        db::Database db(temp.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A new file that only becomes the database once whole: nothing to journal or sync.
        db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                "PRAGMA cache_size=-131072; PRAGMA threads=4; PRAGMA temp_store=FILE;");
        db.exec(kSchema);
        db.exec("BEGIN");
        Importer(dir, db, progress).run(report);
        db.exec("COMMIT");
        if (progress)
            *progress << "building indexes" << std::endl;
        db.exec(kIndexes);
        db::Statement meta = db.prepare("INSERT INTO meta(key, value) VALUES(?,?)");
        meta.bind(1, std::string_view("format")).bind(2, std::string_view("1")).run();
        meta.bind(1, std::string_view("import")).bind(2, enrich::db::importStamp()).run();
        meta.bind(1, std::string_view("titles")).bind(2, std::to_string(report.titles)).run();
    } catch (...) {
        removeDatabase(temp);
        throw;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        removeDatabase(temp);
        throw std::runtime_error("cannot replace " + dbPath + ": " + ec.message());
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

} // namespace enrich::imdb
