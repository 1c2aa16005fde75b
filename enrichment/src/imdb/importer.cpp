/*
 * Builds a title database from a directory of gzipped TSV files, in a temporary file that takes
 * the target's place only once it is complete. importDatasets checks which files are there, opens
 * the temporary database and runs Importer, whose passes share memory: the ratings give votes to
 * the titles, the ids of the kept titles filter the rows of the later files, and the people
 * credited there help decide which names stay. The row counts are then compared with those of the
 * old database before the commit, the index build and the rename.
 */
#include "db/import_check.h"
#include "imdb/normalize.h"
#include "imdb/title_db.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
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

// title_keys_norm holds every column of its table, so a lookup by norm can be answered from the
// index alone, with grp and year narrowing it in that order.
constexpr const char* kIndexes = R"sql(
CREATE INDEX title_keys_norm ON title_keys(norm, grp, year, votes, title_id);
CREATE INDEX principals_person ON principals(person_id);
CREATE INDEX names_norm ON names(norm);
)sql";

// The files of the datasets, each with the table it fills (title.basics also fills title_keys,
// which is the titles' names).
struct DatasetFile {
    const char* file;
    const char* table;
};
// The order here is that of the checks and the progress lines; the files are read in the order of
// Importer::run, which takes the ratings before the titles.
constexpr DatasetFile kFiles[] = {{"title.basics.tsv.gz", "titles"}, {"title.ratings.tsv.gz", "ratings"},
                                  {"title.crew.tsv.gz", "crew"},     {"title.principals.tsv.gz", "principals"},
                                  {"title.akas.tsv.gz", "akas"},     {"name.basics.tsv.gz", "names"}};
constexpr const char* kRequired = "title.basics.tsv.gz";
constexpr const char* kFormat = "1";

// Ids seen, by their number: IMDb's ids are dense enough for a bit per id, kept in pages that
// are made as ids reach them, so one id far out costs one page, not a bitmap up to it.
class IdSet {
public:
    // Ids up to 4294967295 fit the uint32_t of Rating and Kept, so the casts there lose nothing,
    // and id >> 16 stays within the 65536 page slots.
    static constexpr int64_t kMaxId = UINT32_MAX;

    void add(int64_t id)
    {
        if (id <= 0 || id > kMaxId)
            return;
        // The high bits choose the page and the low 16 the bit: id 200000 is bit 3392 of page 3,
        // as 3 * 65536 is 196608.
        std::unique_ptr<Page>& page = pages_[size_t(id) >> kPageBits];
        if (!page)
            page = std::make_unique<Page>();
        page->set(size_t(id) & kPageMask);
    }
    bool has(int64_t id) const
    {
        // Lets a caller pass the 0 of an id that did not read, as names does, and get false
        // instead of a lookup.
        if (id <= 0 || id > kMaxId)
            return false;
        const std::unique_ptr<Page>& page = pages_[size_t(id) >> kPageBits];
        return page && page->test(size_t(id) & kPageMask);
    }

private:
    static constexpr unsigned kPageBits = 16; // 8 KiB a page, 512 KiB of page pointers
    static constexpr size_t kPageMask = (size_t(1) << kPageBits) - 1;
    using Page = std::bitset<size_t(1) << kPageBits>;
    std::vector<std::unique_ptr<Page>> pages_ = std::vector<std::unique_ptr<Page>>(size_t(1) << (32 - kPageBits));
};

// A row's id: 0 with the fault when it is not one this import holds.
int64_t rowId(std::string_view field, std::string_view prefix, RowFault& fault)
{
    const int64_t id = parseId(field, prefix);
    // fault is written on success too, so a caller may reuse one variable from call to call. An id
    // that reads but exceeds kMaxId is counted apart from one that does not read.
    fault = !id ? RowFault::Id : id > IdSet::kMaxId ? RowFault::IdRange : RowFault::None;
    return fault == RowFault::None ? id : 0;
}

struct Rating {
    uint32_t id;
    double rating;
    uint32_t votes;
};

// What the matcher's keys need of a kept title.
struct Kept {
    uint32_t id;
    // 0 for a title without a usable year; addKey turns it back into NULL.
    uint16_t year;
    bool series;
    uint32_t votes;
};

template <class T>
bool byId(const T& a, const T& b)
{
    return a.id < b.id;
}

// Binary search, so the vector must be sorted by id. Null when the id is absent; otherwise the
// pointer is into the vector and holds until that is changed.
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

    // Fills report.tableRows with the rows each table got.
    void run(ImportReport& report)
    {
        // ratings comes before basics, which looks the votes up and then frees them; basics comes
        // before the rest, which test titles_; names comes after crew and principals, which fill
        // people_. An optional file that is absent leaves its table empty and the passes after it
        // still run.
        ratings(report);
        basics(report);
        crew(report);
        principals(report);
        akas(report);
        names(report);
        report.tableRows = {{"titles", report.titles},       {"ratings", ratingsKept_}, {"crew", crewKept_},
                            {"principals", principalsKept_}, {"akas", akasKept_},       {"names", namesKept_}};
    }

private:
    // Calls row for each data row of a file, after checking its header has the columns. A row
    // that does not read is counted by its fault and passed over; a file where more than half do
    // not read is not the file it should be, and stops the import.
    template <class Row>
    bool eachRow(const char* file, const std::vector<std::string_view>& columns, ImportReport& report, Row row)
    {
        const fs::path path = fs::path(dir_) / file;
        if (!fs::exists(path))
            return false;
        GzipLines lines(path.string());
        std::string_view line;
        if (!lines.next(line))
            throw std::runtime_error(std::string(file) +
                                     (lines.failed() ? ": the file is damaged (gzip)" : ": empty or not gzip"));
        // The reader is given the columns by name, and row finds them in the order of that list:
        // in akas f[5] is ordering because it is listed last.
        std::optional<RowReader> reader = RowReader::fromHeader(line, columns);
        if (!reader)
            throw std::runtime_error(std::string(file) + ": the header row lacks a column this import reads");
        std::vector<std::string_view> picked;
        std::array<int64_t, kRowFaults> faults{};
        int64_t count = 0;
        while (lines.next(line)) {
            ++count;
            // row returns None both for a row it stored and for one it left out on purpose, so
            // only rows with a fault count as skipped. A row that pick refuses does not reach row.
            const RowFault fault = reader->pick(line, picked) ? row(picked) : RowFault::FieldCount;
            faults[size_t(fault)]++;
        }
        // next ends the loop the same way at the end of the file and at damage, so this test is
        // what keeps a half-downloaded file from passing as a short one.
        if (lines.failed())
            throw std::runtime_error(std::string(file) + ": the file is damaged or cut short (gzip)");
        // Overlong lines are passed over inside GzipLines and not seen by the loop, so they are
        // added to both the faults and the count; otherwise the share of skipped rows below would
        // come out wrong.
        faults[size_t(RowFault::TooLong)] += lines.skippedLong();
        count += lines.skippedLong();
        int64_t skipped = 0;
        for (size_t f = 1; f < kRowFaults; ++f)
            if (faults[f]) {
                skipped += faults[f];
                report.skippedPerFile[file][faultName(RowFault(f))] = faults[f];
            }
        report.skipped += skipped;
        report.rowsPerFile[file] = count;
        report.rows += count;
        if (progress_) {
            *progress_ << file << ": " << count << " rows";
            if (skipped)
                *progress_ << ", " << skipped << " skipped (" << skipSummary(report.skippedPerFile[file]) << ")";
            *progress_ << std::endl;
        }
        // With 5 rows, 3 skipped stop the import (6 > 5); with 4 rows, 2 skipped do not (4 > 4 is
        // false). A file of just a header passes here, with 0 > 0.
        if (skipped * 2 > count)
            throw std::runtime_error(std::string(file) + ": " + std::to_string(skipped) + " of " +
                                     std::to_string(count) + " rows do not read (" +
                                     skipSummary(report.skippedPerFile[file]) + ")");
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
                                   report, [&](const std::vector<std::string_view>& f) -> RowFault {
                                       RowFault fault = RowFault::None;
                                       const int64_t id = rowId(f[0], "tt", fault);
                                       if (!id)
                                           return fault;
                                       const auto kind = kindOf(f[1]);
                                       if (!kind)
                                           return RowFault::None; // episodes, shorts, games: not matched
                                       if (isNull(f[2]) || f[2].empty())
                                           return RowFault::Value;
                                       if (titles_.has(id))
                                           return RowFault::None; // a repeated row: the first stands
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
                                       // Ratings reach their table from here, not from ratings, so
                                       // a rating whose title is not kept is not stored.
                                       if (const Rating* r = ratingOf(id)) {
                                           votes = r->votes;
                                           rating.bind(1, id).bind(2, r->rating).bind(3, int64_t(r->votes)).run();
                                           ++ratingsKept_;
                                       }
                                       titles_.add(id);
                                       // A year that is missing or above 65535 becomes 0 here,
                                       // while the titles row keeps it as parsed.
                                       kept_.push_back(Kept{uint32_t(id), uint16_t(year && *year < 65536 ? *year : 0),
                                                            isSeries(*kind), votes});
                                       ++report.titles;
                                       const Kept& k = kept_.back();
                                       const std::string norm = normalizeTitle(f[2]);
                                       addKey(norm, k);
                                       // The original title gets its own key only when it still
                                       // differs once normalised: "Amélie" and "AMELIE" both give
                                       // "amelie" and make one key.
                                       if (!sameOriginal) {
                                           const std::string original = normalizeTitle(f[3]);
                                           if (original != norm)
                                               addKey(original, k);
                                       }
                                       return RowFault::None;
                                   });
        if (!found)
            throw std::runtime_error(std::string(kRequired) + " is missing in " + dir_);
        // find needs this order when akas looks a title up. A file already in order costs one pass
        // and no sort.
        if (!std::is_sorted(kept_.begin(), kept_.end(), byId<Kept>))
            std::sort(kept_.begin(), kept_.end(), byId<Kept>);
        // Swapping with an empty vector gives the memory back, which clear would not; from here on
        // ratingOf finds nothing.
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
                [&](const std::vector<std::string_view>& f) -> RowFault {
                    RowFault fault = RowFault::None;
                    const int64_t id = rowId(f[0], "tt", fault);
                    if (!id)
                        return fault;
                    const auto rating = parseDecimal(f[1]);
                    const auto votes = parseCount(f[2]);
                    if (!rating || !votes)
                        return RowFault::Value;
                    ratings_.push_back(Rating{uint32_t(id), *rating, uint32_t(*votes)});
                    return RowFault::None;
                });
        if (!std::is_sorted(ratings_.begin(), ratings_.end(), byId<Rating>))
            std::sort(ratings_.begin(), ratings_.end(), byId<Rating>);
    }

    const Rating* ratingOf(int64_t id) const { return find(ratings_, id); }

    void crew(ImportReport& report)
    {
        // A repeated title keeps its last row here, unlike in titles, principals and akas, where
        // the first stands.
        db::Statement put = db_.prepare("INSERT OR REPLACE INTO crew(title_id, directors) VALUES(?,?)");
        std::vector<int64_t> directors;
        eachRow("title.crew.tsv.gz", {"tconst", "directors"}, report,
                [&](const std::vector<std::string_view>& f) -> RowFault {
                    RowFault fault = RowFault::None;
                    const int64_t id = rowId(f[0], "tt", fault);
                    if (!id)
                        return fault;
                    if (!titles_.has(id) || isNull(f[1]))
                        return RowFault::None;
                    // The ids are gathered first and go to people_ only when the whole list has
                    // read, so a row given up for a bad id leaves no people behind.
                    directors.clear();
                    for (std::string_view d : commaList(f[1])) {
                        directors.push_back(rowId(d, "nm", fault));
                        if (fault != RowFault::None)
                            return fault;
                    }
                    for (const int64_t d : directors)
                        people_.add(d);
                    put.bind(1, id).bind(2, f[1]).run();
                    crewKept_ += changes();
                    return RowFault::None;
                });
    }

    void principals(ImportReport& report)
    {
        db::Statement put =
            db_.prepare("INSERT OR IGNORE INTO principals(title_id, ordering, person_id, characters) VALUES(?,?,?,?)");
        eachRow("title.principals.tsv.gz", {"tconst", "ordering", "nconst", "category", "characters"}, report,
                [&](const std::vector<std::string_view>& f) -> RowFault {
                    RowFault fault = RowFault::None;
                    const int64_t id = rowId(f[0], "tt", fault);
                    if (!id)
                        return fault;
                    // Checked ahead of the filter below, so a bad person id counts as a fault even
                    // in a row that would not be kept.
                    const int64_t person = rowId(f[2], "nm", fault);
                    if (!person)
                        return fault;
                    if (!titles_.has(id) || (f[3] != "actor" && f[3] != "actress" && f[3] != "self"))
                        return RowFault::None;
                    people_.add(person);
                    // ordering is half of the primary key. One that does not read becomes 0, so a
                    // title can hold one such row and INSERT OR IGNORE passes over a second.
                    put.bind(1, id).bind(2, parseCount(f[1]).value_or(0)).bind(3, person);
                    const std::string characters = parseCharacters(f[4]);
                    if (characters.empty())
                        put.bindNull(4);
                    else
                        put.bind(4, characters);
                    put.run();
                    principalsKept_ += changes();
                    return RowFault::None;
                });
    }

    void akas(ImportReport& report)
    {
        db::Statement put = db_.prepare(
            "INSERT OR IGNORE INTO akas(title_id, ordering, title, region, language, display) VALUES(?,?,?,?,?,?)");
        int64_t current = 0;
        std::vector<std::string> keys; // of the current title: its rows come together in the file
        eachRow("title.akas.tsv.gz", {"titleId", "title", "region", "language", "types", "ordering"}, report,
                [&](const std::vector<std::string_view>& f) -> RowFault {
                    RowFault fault = RowFault::None;
                    const int64_t id = rowId(f[0], "tt", fault);
                    if (!id)
                        return fault;
                    if (!titles_.has(id) || isNull(f[1]) || f[1].empty())
                        return RowFault::None;
                    if (f[4].find("working") != std::string_view::npos)
                        return RowFault::None; // a working title was never the title's name
                    put.bind(1, id).bind(2, parseCount(f[5]).value_or(0)).bind(3, f[1]);
                    isNull(f[2]) ? put.bindNull(4) : put.bind(4, f[2]);
                    isNull(f[3]) ? put.bindNull(5) : put.bind(5, f[3]);
                    put.bind(6, int64_t(f[4].find("imdbDisplay") != std::string_view::npos));
                    put.run();
                    akasKept_ += changes();
                    // current starts at 0, which no accepted id equals, so the first row starts a
                    // fresh list. Were a title's rows apart in the file, its keys would only be
                    // added again.
                    if (id != current) {
                        current = id;
                        keys.clear();
                    }
                    std::string norm = normalizeTitle(f[1]);
                    // "Alien" and "ALIEN!" both give "alien": each has its row in akas, but the
                    // key is added once. Keys that basics made are not compared, so title_keys may
                    // hold the same key of a title twice.
                    if (!norm.empty() && std::find(keys.begin(), keys.end(), norm) == keys.end()) {
                        if (const Kept* k = find(kept_, id))
                            addKey(norm, *k);
                        keys.push_back(std::move(norm));
                    }
                    return RowFault::None;
                });
    }

    void names(ImportReport& report)
    {
        db::Statement put = db_.prepare("INSERT OR REPLACE INTO names(id, name, norm, known_for) VALUES(?,?,?,?)");
        std::string known;
        eachRow("name.basics.tsv.gz", {"nconst", "primaryName", "knownForTitles"}, report,
                [&](const std::vector<std::string_view>& f) -> RowFault {
                    RowFault fault = RowFault::None;
                    const int64_t id = rowId(f[0], "nm", fault);
                    if (!id)
                        return fault;
                    if (isNull(f[1]) || f[1].empty())
                        return RowFault::None;
                    // Keeps the known-for titles that were imported, in the file's order: of
                    // "tt1,tt2,tt3" with tt2 left out, "tt1,tt3" remains.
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
                        return RowFault::None;
                    const std::string norm = normalizeTitle(f[1]);
                    put.bind(1, id).bind(2, f[1]).bind(3, norm);
                    known.empty() ? put.bindNull(4) : put.bind(4, known);
                    put.run();
                    namesKept_ += changes();
                    return RowFault::None;
                });
    }

    // Rows the last write added (a row its key already held adds none, or replaces one).
    int64_t changes() const { return sqlite3_changes(db_.handle()); }

    std::string dir_;
    db::Database& db_;
    std::ostream* progress_;
    // ratingsKept_ is counted by hand in basics; the others add what SQLite reports as changed, so
    // an ignored duplicate adds 0.
    int64_t ratingsKept_ = 0, crewKept_ = 0, principalsKept_ = 0, akasKept_ = 0, namesKept_ = 0;
    // Prepared as the importer is made, so the schema must exist by then; it stands after db_
    // because members are initialised in the order they are declared. Shared by basics and akas.
    db::Statement key_ = db_.prepare("INSERT INTO title_keys(norm, grp, year, votes, title_id) VALUES(?,?,?,?,?)");
    IdSet titles_;
    IdSet people_;
    std::vector<Rating> ratings_; // until the titles are read
    std::vector<Kept> kept_; // by id
};

// Takes the side files SQLite may leave as well. Errors go to ec and are dropped, so a file that
// is not there is no failure and a cleanup in a catch does not replace the error being handled.
void removeDatabase(const fs::path& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(fs::path(path.string() + suffix), ec);
}

} // namespace

std::optional<std::string> datasetFile(std::string_view name)
{
    for (const DatasetFile& f : kFiles) {
        const std::string_view file = f.file;
        // The ending may be left off: "title.basics" and "title.basics.tsv.gz" both give the
        // latter, and a name not in the table gives none.
        if (name == file || name == file.substr(0, file.size() - std::string_view(".tsv.gz").size()))
            return std::string(file);
    }
    return std::nullopt;
}

// The database at dbPath is not replaced until the final rename, so an import that throws before
// it leaves the old one in place.
ImportReport importDatasets(const std::string& dir, const std::string& dbPath, std::ostream* progress,
                            const std::set<std::string>& allowMissing)
{
    const auto started = std::chrono::steady_clock::now();
    const fs::path target(dbPath);
    // Beside the target, so the rename stays within one directory rather than crossing file
    // systems.
    const fs::path temp(dbPath + ".import");
    ImportReport report;
    // Every file is expected: a missing one is most often a download that stopped before it.
    std::set<std::string> exempt;
    std::string missing;
    std::vector<std::string> tables;
    for (const DatasetFile& f : kFiles) {
        tables.emplace_back(f.table);
        if (fs::exists(fs::path(dir) / f.file))
            continue;
        if (allowMissing.count(f.file) && std::string_view(f.file) != kRequired) {
            report.missing.emplace_back(f.file);
            exempt.insert(f.table);
        } else {
            missing += std::string(missing.empty() ? "" : ", ") + f.file;
        }
    }
    if (!missing.empty())
        throw std::runtime_error(
            "missing in " + dir + ": " + missing +
            (missing.find(kRequired) == std::string::npos ? " (--allow-missing NAME imports without one)" : ""));
    const db::TableRows before = db::rowsOf(dbPath, kFormat, tables);
    // Clears what an interrupted import may have left, as the CREATE TABLE statements would fail
    // on tables already there.
    removeDatabase(temp);
    // db lives inside the block, so it is gone before the catch removes the file or the rename
    // moves it.
    try {
        db::Database db(temp.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A new file that only becomes the database once whole: nothing to journal or sync.
        db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                "PRAGMA cache_size=-131072; PRAGMA threads=4; PRAGMA temp_store=FILE;");
        db.exec(kSchema);
        // One transaction for the whole load spares SQLite a commit per row. With the journal off
        // it cannot be rolled back, so a failure deletes the file instead.
        db.exec("BEGIN");
        // The importer is a temporary, so its statement and its id sets are released at the end of
        // this line, before the commit and the index build.
        Importer(dir, db, progress).run(report);
        if (progress)
            for (const DatasetFile& f : kFiles) {
                const auto was = before.find(f.table);
                *progress << f.file << ": " << f.table << " " << report.tableRows[f.table] << " rows"
                          << (exempt.count(f.table) ? " (the file is missing)" : "");
                if (was != before.end())
                    *progress << ", " << was->second << " in the database it replaces";
                *progress << std::endl;
            }
        // Stands before the index build so a refused import does not pay for it. The exempt tables
        // are passed along, as their count of 0 is expected.
        db::throwOnFaults(db::shrinkFaults(report.tableRows, before, exempt), "the title database " + dbPath);
        db.exec("COMMIT");
        if (progress)
            *progress << "building indexes" << std::endl;
        db.exec(kIndexes);
        db::Statement meta = db.prepare("INSERT INTO meta(key, value) VALUES(?,?)");
        meta.bind(1, std::string_view("format")).bind(2, std::string_view(kFormat)).run();
        meta.bind(1, std::string_view("import")).bind(2, enrich::db::importStamp()).run();
        meta.bind(1, std::string_view("titles")).bind(2, std::to_string(report.titles)).run();
        db::storeRows(db, report.tableRows);
    } catch (...) {
        removeDatabase(temp);
        throw;
    }
    std::error_code ec;
    // rename takes the place of an existing database in one step; the error_code form lets temp be
    // removed and dbPath be named in the error.
    fs::rename(temp, target, ec);
    if (ec) {
        removeDatabase(temp);
        throw std::runtime_error("cannot replace " + dbPath + ": " + ec.message());
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

} // namespace enrich::imdb
