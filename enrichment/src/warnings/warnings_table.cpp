/*
 * Builds a SQLite table from a gzipped file of JSON lines and answers warnings queries from it.
 * importFile() fills a temporary database, checks the result against the table in place and only
 * then renames it over, so a failed import leaves the old one. WarningsTable checks the format
 * mark once when it is opened, then serves each query on a connection taken from a pool, trying
 * the IMDb id, the TMDB id and last the title.
 */
#include "warnings/warnings_table.h"

#include "db/import_check.h"
#include "imdb/normalize.h"
#include "imdb/tsv.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace enrich::warnings {

namespace {

// Bad lines named one by one on the progress stream; the rest are only counted.
constexpr long long kBadLinesNamed = 10;
// Written into `meta` by the import and compared when the table is opened, so a table with another
// mark is refused.
constexpr const char* kFormat = "warnings-1";
constexpr const char* kTable = "warnings";

} // namespace

ImportReport importFile(const std::string& file, const std::string& dbPath, std::ostream* progress)
{
    const auto started = std::chrono::steady_clock::now();
    // Lies beside the target, so the final rename stays within one directory.
    const std::string temp = dbPath + ".import";
    auto removeTemp = [&temp] {
        std::error_code ec;
        // SQLite may leave these side files next to the database, and a stale one must not meet a
        // new file of the same name.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            fs::remove(temp + suffix, ec);
    };
    // Read before anything is built; the counts serve the report and the shrink check below.
    const db::TableRows before = db::rowsOf(dbPath, kFormat, {kTable});
    // Clears what an interrupted import left, or CREATE TABLE would fail on the existing table.
    removeTemp();
    ImportReport report;
    try {
        imdb::GzipLines lines(file);
        db::Database db(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Journal and syncing are off for speed: a crash can spoil only the temporary file. One
        // transaction spans all the inserts, which saves a commit per row.
        db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                "CREATE TABLE warnings(imdb_id TEXT, tmdb_id INTEGER, norm TEXT, year INTEGER, answered INTEGER,"
                " answer TEXT NOT NULL);"
                "BEGIN;");
        db::Statement put =
            db.prepare("INSERT INTO warnings(imdb_id, tmdb_id, norm, year, answered, answer) VALUES(?,?,?,?,?,?)");
        std::string_view line;
        long long number = 0;
        std::string error;
        while (lines.next(line)) {
            ++number;
            // Blank lines raise the line number, so messages point to the right line, but they are
            // neither records nor skipped.
            if (line.find_first_not_of(" \t\r") == std::string_view::npos)
                continue;
            const std::optional<Record> r = readLine(line, error);
            if (!r) {
                // `skipped` is read before it is raised, so exactly the first ten bad lines are
                // named.
                if (progress && report.skipped < kBadLinesNamed)
                    *progress << file << ": line " << number << ": " << error << std::endl;
                ++report.skipped;
                ++report.skippedBy[error];
                continue;
            }
            // Absent keys are stored as NULL, which lets the title search tell an unknown id or
            // year from a different one.
            r->imdbId.empty() ? put.bindNull(1) : put.bind(1, r->imdbId);
            r->tmdbId ? put.bind(2, int64_t(r->tmdbId)) : put.bindNull(2);
            const std::string norm = normalizeTitle(r->title);
            norm.empty() ? put.bindNull(3) : put.bind(3, norm);
            r->year ? put.bind(4, int64_t(r->year)) : put.bindNull(4);
            put.bind(5, r->answer["answered"].get<int64_t>()).bind(6, r->answer.dump()).run();
            ++report.records;
        }
        // next() ends the loop both at the end of the file and on damage, so this must be asked
        // before the count is believed.
        if (lines.failed())
            throw std::runtime_error(file + ": the file is damaged or cut short (gzip)");
        if (lines.skippedLong()) {
            report.skipped += lines.skippedLong();
            report.skippedBy[imdb::faultName(imdb::RowFault::TooLong)] += lines.skippedLong();
        }
        if (progress) {
            *progress << file << ": " << number << " lines, " << report.records << " records, " << report.skipped
                      << " skipped";
            if (const auto was = before.find(kTable); was != before.end())
                *progress << "; " << was->second << " records in the table it replaces";
            *progress << std::endl;
        }
        // Fails when more than half the lines were skipped: 6 of 10 gives 12 > 10 and stops, while
        // 5 of 10 gives 10 > 10 and goes on.
        if (report.skipped * 2 > report.records + report.skipped)
            throw std::runtime_error(file + ": " + std::to_string(report.skipped) + " of " +
                                     std::to_string(report.records + report.skipped) + " lines do not read (" +
                                     imdb::skipSummary(report.skippedBy) + ")");
        const db::TableRows rows{{kTable, report.records}};
        db::throwOnFaults(db::shrinkFaults(rows, before, {}), "the warnings table " + dbPath);
        // The indexes are made after the rows are in, as building them once is cheaper than
        // updating them on each insert.
        db.exec("COMMIT;"
                "CREATE INDEX warnings_imdb ON warnings(imdb_id);"
                "CREATE INDEX warnings_tmdb ON warnings(tmdb_id);"
                "CREATE INDEX warnings_norm ON warnings(norm, year);");
        db.prepare("INSERT INTO meta(key, value) VALUES('format', ?)").bind(1, std::string_view(kFormat)).run();
        db.prepare("INSERT INTO meta(key, value) VALUES('import', ?)").bind(1, enrich::db::importStamp()).run();
        db::storeRows(db, rows);
    } catch (...) {
        // The database and its statements were closed when the exception left the try block, so
        // the files are no longer in use here.
        removeTemp();
        throw;
    }
    std::error_code ec;
    // The new database is closed by now, its handle having ended with the try block.
    fs::rename(temp, dbPath, ec);
    if (ec) {
        removeTemp();
        throw std::runtime_error("cannot replace " + dbPath + ": " + ec.message());
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

// One pooled connection with its prepared statements. Where several records share an id, the one
// with the highest "answered" is taken.
struct WarningsTable::Conn {
    explicit Conn(const std::string& path)
        : db(path, SQLITE_OPEN_READONLY)
        , byImdb(db.prepare("SELECT answer FROM warnings WHERE imdb_id = ? ORDER BY answered DESC LIMIT 1"))
        , byTmdb(db.prepare("SELECT answer FROM warnings WHERE tmdb_id = ? ORDER BY answered DESC LIMIT 1"))
        , byTitle(db.prepare("SELECT answer, year, answered, imdb_id, tmdb_id FROM warnings WHERE norm = ?"))
    {
    }
    // Declared before the statements, so it is destroyed after them.
    db::Database db;
    db::Statement byImdb, byTmdb, byTitle;
};

// Opens one connection at once, so a missing or foreign file throws here and not at the first
// query.
WarningsTable::WarningsTable(const std::string& dbPath) : path_(dbPath)
{
    if (!fs::exists(dbPath))
        throw db::Error("no warnings table at " + dbPath);
    Conn probe(dbPath);
    db::Statement format = probe.db.prepare("SELECT value FROM meta WHERE key = 'format'");
    if (!format.step() || format.text(0) != kFormat)
        throw db::Error(dbPath + " is not a warnings table of this service (import it again)");
    format.reset();
    db::Statement stamp = probe.db.prepare("SELECT value FROM meta WHERE key = 'import'");
    // A table without a stamp is accepted, with an empty one.
    stamp_ = stamp.step() ? std::string(stamp.text(0)) : std::string();
    stamp.reset();
    // The factory keeps `this` and reads path_ whenever it makes a connection, so the pool must
    // not outlive the table.
    pool_ = std::make_unique<db::Pool<Conn>>([this] { return std::make_unique<Conn>(path_); });
}

// Defined here because the pool's destructor needs the complete Conn.
WarningsTable::~WarningsTable() = default;

Part WarningsTable::warnings(const WarningsQuery& query, Deadline deadline)
{
    if (SteadyClock::now() >= deadline)
        return Part{Outcome::Failed, Json::object()};
    try {
        auto c = pool_->take();
        auto first = [](db::Statement& s) -> std::optional<std::string> {
            std::optional<std::string> out;
            // The text is copied before the reset, which ends the life of SQLite's own buffer. The
            // reset readies the statement for the next query.
            if (s.step())
                out = std::string(s.text(0));
            s.reset();
            return out;
        };
        std::optional<std::string> answer;
        if (!query.imdbId.empty())
            answer = first(c->byImdb.bind(1, query.imdbId));
        if (!answer && query.tmdbId > 0)
            answer = first(c->byTmdb.bind(1, int64_t(query.tmdbId)));
        if (!answer && !query.title.empty()) {
            // If the title normalises to nothing no row matches, since the import stores such
            // titles as NULL.
            const std::string norm = normalizeTitle(query.title);
            int bestRank = 99;
            int64_t bestAnswered = -1;
            c->byTitle.bind(1, norm);
            while (c->byTitle.step()) {
                // A record that names other ids than the asked ones is another title of that name.
                if (!query.imdbId.empty() && !c->byTitle.isNull(3) && c->byTitle.text(3) != query.imdbId)
                    continue;
                // Ids are compared only when both sides have one, so a record without ids can
                // still match by title.
                if (query.tmdbId > 0 && !c->byTitle.isNull(4) && c->byTitle.integer(4) != query.tmdbId)
                    continue;
                const int year = c->byTitle.isNull(1) ? 0 : int(c->byTitle.integer(1));
                // Without a year on either side any title of that name will do; else by closeness.
                int rank = 2;
                if (query.year && year) {
                    const int diff = std::abs(year - query.year);
                    if (diff > 1)
                        continue;
                    rank = diff;
                }
                const int64_t answered = c->byTitle.integer(2);
                // A lower rank wins: 0 for the same year, 1 for one year off, 2 when a year is
                // unknown. Asked for 1999, a 1999 record beats one of 2000 and an undated one,
                // however many answers they have; "answered" decides only between equal ranks.
                if (rank < bestRank || (rank == bestRank && answered > bestAnswered)) {
                    bestRank = rank;
                    bestAnswered = answered;
                    answer = std::string(c->byTitle.text(0));
                }
            }
            c->byTitle.reset();
        }
        if (!answer)
            return Part{Outcome::NotFound, Json::object()};
        // Exceptions are off here, so stored text that does not parse fails the object test and is
        // reported as Failed.
        Json fields = Json::parse(*answer, nullptr, false);
        if (!fields.is_object())
            return Part{Outcome::Failed, Json::object()};
        return Part{Outcome::Found, std::move(fields)};
    } catch (const db::Error&) {
        // A database error stays inside this call and becomes a Failed part without a reason.
        return Part{Outcome::Failed, Json::object()};
    }
}

} // namespace enrich::warnings
