#include "db_schema.h"

#include "search_fold.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <stdexcept>

namespace {

constexpr int kCacheKib = -65536; // negative: KiB, not pages
constexpr int kIndexCacheKib = -4096;
constexpr int kIndexThreads = 4;

struct TableDef {
    const char* name;
    const char* columns;
};

const TableDef kTables[] = {
    {"series", "series_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, cover TEXT, "
               "plot TEXT, cast_info TEXT, genre TEXT, rating TEXT, category_id TEXT, tmdb_id TEXT"},
    {"movies", "stream_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, icon TEXT, "
               "rating TEXT, category_id TEXT, container_ext TEXT, tmdb_id TEXT"},
    {"live", "stream_id INTEGER PRIMARY KEY, name TEXT NOT NULL, clean_name TEXT NOT NULL, icon TEXT, "
             "category_id TEXT, epg_id TEXT"},
    {"categories", "id TEXT NOT NULL, name TEXT NOT NULL, clean_name TEXT NOT NULL, type TEXT NOT NULL, "
                   "parent_id INTEGER DEFAULT 0, PRIMARY KEY (id, type)"},
    {"epg", "id TEXT PRIMARY KEY, epg_id TEXT NOT NULL, stream_id INTEGER DEFAULT 0, title TEXT NOT NULL, "
            "description TEXT DEFAULT '', lang TEXT DEFAULT '', start INTEGER NOT NULL, end INTEGER NOT NULL"},
    // The providers' short guide as the guide last asked for it: one channel a row, its listing in
    // the provider's JSON form, and when it was asked for (milliseconds since the epoch).
    {"short_epg", "stream_id INTEGER PRIMARY KEY, fetched INTEGER NOT NULL, listings TEXT NOT NULL"},
};

struct IndexDef {
    const char* name;
    const char* table;
    const char* columns;
};

const IndexDef kIndexes[] = {
    {"idx_series_clean", "series", "clean_name"},  {"idx_movies_clean", "movies", "clean_name"},
    {"idx_live_clean", "live", "clean_name"},      {"idx_series_cat", "series", "category_id"},
    {"idx_movies_cat", "movies", "category_id"},   {"idx_live_cat", "live", "category_id"},
    {"idx_categories_type", "categories", "type"}, {"idx_epg_channel", "epg", "epg_id"},
    {"idx_epg_time", "epg", "start, end"},
};

std::string indexSql(const IndexDef& i)
{
    return std::string("CREATE INDEX IF NOT EXISTS ") + i.name + " ON " + i.table + "(" + i.columns + ")";
}

void createAll(SQLite::Database& db)
{
    for (const TableDef& t : kTables)
        db.exec(db_schema::createTable(t.name));
    for (const IndexDef& i : kIndexes)
        db.exec(indexSql(i));
}

void upgrade(SQLite::Database& db, int from)
{
    if (from < 3) {
        for (const char* t : {"series", "movies", "live", "categories"})
            db.exec(std::string("DROP TABLE IF EXISTS ") + t);
        createAll(db);
        return;
    }
    db.exec(db_schema::createTable("epg"));
    for (const std::string& sql : db_schema::createIndexes("epg"))
        db.exec(sql);
}

void dropStaging(SQLite::Database& db)
{
    std::vector<std::string> names;
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB '*__staging_*'");
    while (q.executeStep())
        names.push_back(q.getColumn(0).getString());
    for (const std::string& n : names)
        db.exec("DROP TABLE IF EXISTS \"" + n + "\"");
}

} // namespace

namespace db_schema {

std::string createTable(const std::string& table, const std::string& as)
{
    for (const TableDef& t : kTables)
        if (table == t.name)
            return "CREATE TABLE IF NOT EXISTS " + (as.empty() ? table : as) + " (" + t.columns + ")";
    throw std::logic_error("unknown catalogue table " + table);
}

std::vector<std::string> createIndexes(const std::string& table)
{
    std::vector<std::string> out;
    for (const IndexDef& i : kIndexes)
        if (table == i.table)
            out.push_back(indexSql(i));
    return out;
}

void buildIndexes(SQLite::Database& db, const std::string& table)
{
    // SQLite sorts on worker threads only runs that overflow a sort buffer the size of the page
    // cache; a small cache while the indexes are built lets it sort a large table's rows on
    // several cores and merge them. The connection gets its own settings back however it ends.
    struct Settings {
        SQLite::Database& db;
        ~Settings()
        {
            db.tryExec("PRAGMA cache_size=" + std::to_string(kCacheKib));
            db.tryExec("PRAGMA threads=0");
        }
    } restore{db};
    db.exec("PRAGMA threads=" + std::to_string(kIndexThreads));
    db.exec("PRAGMA cache_size=" + std::to_string(kIndexCacheKib));
    for (const std::string& index : createIndexes(table))
        db.exec(index);
}

std::vector<std::string> dropIndexes(const std::string& table)
{
    std::vector<std::string> out;
    for (const IndexDef& i : kIndexes)
        if (table == i.table)
            out.push_back(std::string("DROP INDEX IF EXISTS ") + i.name);
    return out;
}

std::string stagingName(const std::string& table, unsigned long long serial)
{
    return table + "__staging_" + std::to_string(serial);
}

void open(SQLite::Database& db)
{
    search_fold::registerSql(db); // the token search's statement folds names with it
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA busy_timeout=5000");
    db.exec("PRAGMA synchronous=NORMAL");
    // Room for the clean-name indexes of a large catalogue, so a sync does not thrash the page cache.
    db.exec("PRAGMA cache_size=" + std::to_string(kCacheKib));
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::EXCLUSIVE);
    if (version == 0)
        createAll(db);
    else if (version >= 1 && version < kVersion)
        upgrade(db, version);
    if (version != kVersion)
        db.exec("PRAGMA user_version = " + std::to_string(kVersion));
    // Nothing reads the table but the guide, so files of this version gain it as they open.
    db.exec(db_schema::createTable("short_epg"));
    dropStaging(db);
    // A first sync builds its table's indexes at its end; one cut short by a crash left them out.
    if (version <= kVersion)
        for (const IndexDef& i : kIndexes)
            db.exec(indexSql(i));
    tx.commit();
}

} // namespace db_schema
