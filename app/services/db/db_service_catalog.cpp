// DbService: the sync of the catalogue lists, the record readers and the row mappers.
#include "db_service.h"

#include "db_search_index.h"
#include "db_table_sync.h"
#include "db_worker.h"
#include "models/catalogue_records.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoroFuture>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using catalog_text::Cleaner;

// toStdString() makes a temporary UTF-8 string; SQLiteCpp has SQLite copy it while binding, so it
// may end with this call. A null QString is stored as empty text, not as NULL.
void bindText(SQLite::Statement& s, int index, const QString& value) { s.bind(index, value.toStdString()); }

// A plain function pointer, since encoders keep no state: several pool threads call the same one
// at once, sharing one const cleaner.
template <class T>
using RowEncoder = void (*)(DbRowBlock&, const T&, const Cleaner&);

// The texts have to stand in the order of the columns syncSeries() lists after the id, with the
// clean name second. Director and release date have no column, so they are lost on the way through
// the table.
void encodeSeries(DbRowBlock& b, const SeriesInfo& r, const Cleaner& clean)
{
    const QString key = catalog_text::cleanKey(clean, r.name);
    const QString tmdb = r.tmdbId.value_or(QString());
    b.add(r.seriesId, {r.name, key, r.cover, r.plot, r.cast, r.genre, r.rating, r.categoryId, tmdb});
}

// Same contract with the columns of syncMovies(). A missing tmdbId is passed on as a null QString.
void encodeMovie(DbRowBlock& b, const VodStream& r, const Cleaner& clean)
{
    const QString key = catalog_text::cleanKey(clean, r.name);
    const QString tmdb = r.tmdbId.value_or(QString());
    b.add(r.streamId, {r.name, key, r.streamIcon, r.rating, r.categoryId, r.containerExtension, tmdb});
}

// The "name" column takes rawName, and liveFromMap() puts it back there. The clean key comes from
// the same raw text.
void encodeLive(DbRowBlock& b, const LiveStream& r, const Cleaner& clean)
{
    // The name as received, country tag included.
    const QString key = catalog_text::cleanKey(clean, r.rawName);
    b.add(r.streamId, {r.rawName, key, r.streamIcon, r.categoryId, r.epgChannelId});
}

// Text columns are counted after the id; the clean name is always the second.
constexpr size_t kCleanNameText = 1;

template <class T>
QCoro::Task<qint64> syncTable(QString table, std::vector<std::string> columns, QList<T> records, RowEncoder<T> encode)
{
    // The fill function outlives this call's arguments and is run for several chunks, so the
    // records are shared rather than copied. Being const, the list is also never detached by
    // operator[] while threads read it.
    auto shared = std::make_shared<const QList<T>>(std::move(records));
    const auto category = std::find(columns.begin(), columns.end(), "category_id");
    // Minus one because texts are counted after the id: in series, category_id is column 8 and
    // therefore text 7. This must be worked out before `columns` is moved into the fill, and
    // `columns` has to contain category_id.
    const size_t categoryText = size_t(category - columns.begin()) - 1;
    const bool search = DbSearchIndex::indexes(table);
    // The names are cleaned on pool threads, several chunks at once, ahead of the writes; a
    // cleaner that throws fails the chunk of its row when the DB thread reaches it.
    DbTableFill fill{
        table, std::move(columns), size_t(shared->size()),
        [shared, encode, search, categoryText, clean = catalog_text::currentCleaner()](size_t begin, size_t end) {
            DbRowBlock block;
            for (size_t i = begin; i < end; ++i) {
                try {
                    encode(block, (*shared)[qsizetype(i)], clean);
                    if (search)
                        block.keepForSearch(kCleanNameText, categoryText);
                } catch (...) {
                    // The exception is stored with the row's place in its chunk instead of
                    // escaping on a pool thread. If the chunk starts at 1000 and row 1003 throws,
                    // the place is 3, rows 1000 to 1002 are already encoded, and nothing after the
                    // failing row is tried.
                    block.failAt(i - begin, std::current_exception());
                    break;
                }
            }
            return block;
        }};
    // The generation is read here, at the time of the call, so a clear() made while the job waits
    // can be told apart from one made before it.
    auto job = std::make_shared<DbTableSync>(std::move(fill), DbWorker::generation());
    // Taken before submit(), because the job pointer is moved away there.
    QFuture<qint64> done = job->future();
    DbWorker::submit(std::move(job));
    co_return co_await done;
}

// One statement's rows as records, through the language filter in force when the call was made,
// with the number of rows read before the filter.
template <class T>
struct Read {
    QList<T> kept;
    qint64 rowsRead = 0;
};

// `map` turns a row into a record and `filtered` names the text the language filter judges. The
// filter is fetched before queuing, so the job uses the one in force at the call. If `map` throws
// on one row, the whole read fails and no partial list is returned.
template <class T>
QCoro::Task<Read<T>> readCounted(db_sql::Clause clause, T (*map)(const DbRow&), const QString T::*filtered)
{
    // A null `filtered` leaves `keep` empty, and an empty `keep` lets every record through.
    catalog_text::Keep keep = filtered ? catalog_text::currentKeep() : catalog_text::Keep{};
    auto done = DbWorker::run<Read<T>>([clause, map, filtered, keep](DbContext& c) {
        SQLite::Statement q(c.db, clause.sql.toStdString());
        db_sql::bind(q, clause.args);
        Read<T> out;
        db_sql::forEachRow(q, [&](const DbRow& row) {
            // Counted ahead of mapping and filtering, so it follows the rows of the statement and
            // not the records kept.
            ++out.rowsRead;
            T record = map(row);
            if (!keep || keep(record.*filtered))
                out.kept.push_back(std::move(record));
        });
        return out;
    });
    co_return co_await done;
}

template <class T>
QCoro::Task<QList<T>> readRecords(db_sql::Clause clause, T (*map)(const DbRow&), const QString T::*filtered)
{
    Read<T> read = co_await readCounted(std::move(clause), map, filtered);
    co_return std::move(read.kept);
}

// For fixed SQL without the parental lock; `args` fill its placeholders in order.
db_sql::Clause plain(const char* sql, QVariantList args = {}) { return {QString::fromLatin1(sql), std::move(args)}; }

// "SELECT * FROM <table>" without the categories the parental lock hides now, then `tail`.
db_sql::Clause visible(const char* table, const char* tail)
{
    db_sql::Clause c;
    // notHidden() gets `c.args` to fill in the values for its condition. Nothing adds arguments
    // for `tail`, so that has to come without placeholders.
    const QString lock = db_sql::joined("WHERE", db_sql::notHidden(DbService::hiddenCategoriesNow(), c.args));
    c.sql = QStringLiteral("SELECT * FROM ") + QLatin1String(table) + QLatin1Char(' ') + lock + QLatin1Char(' ') +
            QLatin1String(tail);
    return c;
}

// Mapper reads: NULL (or a missing column) gives the fallback; any other type than expected throws.
QString text(const DbRow& row, const char* column, const QString& fallback = QString())
{
    const QVariant v = row.value(QLatin1String(column));
    if (!v.isValid())
        return fallback;
    // The type is checked rather than converted: a number 7 in a text column throws instead of
    // turning into "7".
    if (v.typeId() != QMetaType::QString)
        throw DbError(std::string("column ") + column + " holds " + v.typeName() + ", not text");
    return v.toString();
}

// Keeps "no value" apart from "empty": NULL or a missing column gives nullopt, while a stored
// empty text gives an optional holding it. A wrong type still throws, through text().
std::optional<QString> optionalText(const DbRow& row, const char* column)
{
    if (!row.value(QLatin1String(column)).isValid())
        return std::nullopt;
    return text(row, column);
}

// SQLite types each value and not just the column, so an integer column can hold text; that throws
// here. NULL becomes 0, which callers cannot tell from a stored 0.
qint64 integer(const DbRow& row, const char* column)
{
    const QVariant v = row.value(QLatin1String(column));
    if (!v.isValid())
        return 0;
    if (v.typeId() != QMetaType::LongLong)
        throw DbError(std::string("column ") + column + " holds " + v.typeName() + ", not an integer");
    return v.toLongLong();
}

} // namespace

// The id column comes first, then the texts in the order encodeSeries() adds them. A column added,
// dropped or moved here needs the same change there, or values end up under the wrong names.
QCoro::Task<qint64> DbService::syncSeries(QList<SeriesInfo> series)
{
    return syncTable<SeriesInfo>(
        QStringLiteral("series"),
        {"series_id", "name", "clean_name", "cover", "plot", "cast_info", "genre", "rating", "category_id", "tmdb_id"},
        std::move(series), &encodeSeries);
}

// Here category_id is column 5, so text 4, which is where encodeMovie() puts it.
QCoro::Task<qint64> DbService::syncMovies(QList<VodStream> movies)
{
    return syncTable<VodStream>(
        QStringLiteral("movies"),
        {"stream_id", "name", "clean_name", "icon", "rating", "category_id", "container_ext", "tmdb_id"},
        std::move(movies), &encodeMovie);
}

// Here category_id is column 4, so text 3 of encodeLive().
QCoro::Task<qint64> DbService::syncLive(QList<LiveStream> channels)
{
    return syncTable<LiveStream>(QStringLiteral("live"),
                                 {"stream_id", "name", "clean_name", "icon", "category_id", "epg_id"},
                                 std::move(channels), &encodeLive);
}

QCoro::Task<> DbService::syncCategories(QList<Category> categories, QString kind)
{
    // Read before the job is queued. If it is 4 here and a clear() makes it 5 while the job waits,
    // the job throws DbSuperseded before touching the table, and old categories do not reappear in
    // an emptied catalogue.
    const quint64 generation = DbWorker::generation();
    auto done = DbWorker::run<void>([categories, kind, generation,
                                     clean = catalog_text::currentCleaner()](DbContext& c) {
        if (c.generation != generation)
            throw DbSuperseded();
        // Delete and inserts form one transaction: if a name fails to clean or an insert throws,
        // `tx` is destroyed without commit and rolls back, leaving the former categories in place.
        // IMMEDIATE takes the write lock at the start rather than at the first write.
        SQLite::Transaction tx(c.db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement drop(c.db, "DELETE FROM categories WHERE type = ?");
        bindText(drop, 1, kind);
        drop.exec();
        SQLite::Statement insert(
            c.db, "INSERT OR REPLACE INTO categories (id, name, clean_name, type, parent_id) VALUES (?, ?, ?, ?, ?)");
        // Inserted in the order given, because getCategories() reads them back by rowid.
        for (const Category& cat : categories) {
            bindText(insert, 1, cat.id);
            bindText(insert, 2, cat.rawName);
            bindText(insert, 3, catalog_text::cleanKey(clean, cat.rawName));
            bindText(insert, 4, kind);
            insert.bind(5, static_cast<int64_t>(cat.parentId));
            insert.exec();
            // SQLite refuses new values on a statement that has been stepped and not reset, so the
            // next round's binds depend on this.
            insert.reset();
        }
        tx.commit();
    });
    co_await done;
}

// Evaluated while the caller builds its statement, before the job is queued, so a change of lock
// or profile shows from the next call on.
QStringList DbService::hiddenCategoriesNow()
{
    return ParentalService::hiddenCategories(ProfileService::activeIsKid());
}

QCoro::Task<QList<LiveStream>> DbService::getAllLive()
{
    return readRecords(visible("live", "ORDER BY rowid"), &liveFromMap, &LiveStream::rawName);
}

// Goes through plain(), so a category the lock hides is still returned when asked for by id; the
// PIN check belongs to the caller.
QCoro::Task<QList<LiveStream>> DbService::getLiveByCategory(QString categoryId)
{
    return readRecords(plain("SELECT * FROM live WHERE category_id = ? ORDER BY rowid", {categoryId}), &liveFromMap,
                       &LiveStream::rawName);
}

// LIMIT counts rows before the language filter, so fewer than 30 channels can come back even when
// more would pass. Hidden categories are left out within the statement and do not use up the
// limit.
QCoro::Task<QList<LiveStream>> DbService::getFeaturedLive()
{
    return readRecords(visible("live", "ORDER BY rowid LIMIT 30"), &liveFromMap, &LiveStream::rawName);
}

QCoro::Task<QList<VodStream>> DbService::getAllMovies()
{
    return readRecords(visible("movies", "ORDER BY rowid"), &vodFromMap, &VodStream::name);
}

// Takes the 50 highest stream ids, then filters by language: if 12 of them do not pass, 38 are
// returned and none are fetched to replace them.
QCoro::Task<QList<VodStream>> DbService::getFeaturedMovies()
{
    return readRecords(visible("movies", "ORDER BY stream_id DESC LIMIT 50"), &vodFromMap, &VodStream::name);
}

QCoro::Task<QList<SeriesInfo>> DbService::getAllSeries()
{
    return readRecords(visible("series", "ORDER BY rowid"), &seriesFromMap, &SeriesInfo::name);
}

QCoro::Task<QList<SeriesInfo>> DbService::getSeriesByCategory(QString categoryId)
{
    return readRecords(plain("SELECT * FROM series WHERE category_id = ? ORDER BY rowid", {categoryId}), &seriesFromMap,
                       &SeriesInfo::name);
}

QCoro::Task<QList<SeriesInfo>> DbService::getFeaturedSeries()
{
    return readRecords(visible("series", "ORDER BY series_id DESC LIMIT 50"), &seriesFromMap, &SeriesInfo::name);
}

// Drops the number of rows read, so a caller cannot tell a short page at the end of the list from
// one the filter thinned out; getMoviesPageRead() returns both.
QCoro::Task<QList<VodStream>> DbService::getMoviesPage(bool ascending, QString categoryId, qint64 offset,
                                                       QString sortKey)
{
    return readRecords(db_sql::moviesPage(ascending, categoryId, offset, sortKey, hiddenCategoriesNow()), &vodFromMap,
                       &VodStream::name);
}

QCoro::Task<DbService::MoviesPage> DbService::getMoviesPageRead(bool ascending, QString categoryId, qint64 offset,
                                                                QString sortKey)
{
    // If the statement reads 40 rows and the filter drops 10, `movies` has 30 entries but the next
    // offset is 40 further on. Moving on by 30 would read ten rows twice.
    Read<VodStream> read =
        co_await readCounted(db_sql::moviesPage(ascending, categoryId, offset, sortKey, hiddenCategoriesNow()),
                             &vodFromMap, &VodStream::name);
    co_return MoviesPage{std::move(read.kept), read.rowsRead};
}

// `limit` goes into the statement and the language filter runs afterwards, so the answer may be
// shorter than `limit` although further titles match.
QCoro::Task<QList<VodStream>> DbService::movieSearch(QString text, qint64 limit)
{
    return readRecords(db_sql::movieSearch(text, limit, hiddenCategoriesNow()), &vodFromMap, &VodStream::name);
}

QCoro::Task<QList<Category>> DbService::getCategories(QString kind)
{
    // nullptr switches the language filter off. It also gives the compiler nothing to deduce the
    // record type from, hence the explicit <Category>.
    return readRecords<Category>(plain("SELECT * FROM categories WHERE type = ? ORDER BY rowid", {kind}),
                                 &categoryFromMap, nullptr);
}

// The table keeps only the raw name, so `name` and `country` are set to empty, non-null strings
// rather than read. The same kind of fallback stands in for NULL texts.
LiveStream DbService::liveFromMap(const DbRow& row)
{
    LiveStream r;
    r.streamId = integer(row, "stream_id");
    r.rawName = text(row, "name", QStringLiteral(""));
    r.streamIcon = text(row, "icon", QStringLiteral(""));
    r.epgChannelId = text(row, "epg_id", QStringLiteral(""));
    r.categoryId = text(row, "category_id", QStringLiteral(""));
    r.country = QStringLiteral("");
    r.name = QStringLiteral("");
    return r;
}

VodStream DbService::vodFromMap(const DbRow& row)
{
    VodStream r;
    r.streamId = integer(row, "stream_id");
    r.name = text(row, "name", QStringLiteral(""));
    r.streamIcon = text(row, "icon", QStringLiteral(""));
    r.rating = text(row, "rating", QStringLiteral(""));
    r.categoryId = text(row, "category_id", QStringLiteral(""));
    // The fallback applies to NULL or a missing column only; an extension stored as empty text
    // stays empty.
    r.containerExtension = text(row, "container_ext", QStringLiteral("mp4"));
    r.tmdbId = optionalText(row, "tmdb_id");
    return r;
}

SeriesInfo DbService::seriesFromMap(const DbRow& row)
{
    SeriesInfo r;
    r.seriesId = integer(row, "series_id");
    r.name = text(row, "name", QStringLiteral(""));
    r.cover = text(row, "cover", QStringLiteral(""));
    r.plot = text(row, "plot", QStringLiteral(""));
    r.cast = text(row, "cast_info", QStringLiteral(""));
    r.genre = text(row, "genre", QStringLiteral(""));
    r.rating = text(row, "rating", QStringLiteral(""));
    r.categoryId = text(row, "category_id", QStringLiteral(""));
    // Neither this nor the release date is among the columns syncSeries() writes, so a series read
    // back has both empty.
    r.director = QStringLiteral("");
    r.releaseDate = QStringLiteral("");
    r.tmdbId = optionalText(row, "tmdb_id");
    return r;
}

// As with channels, the stored name goes to `rawName`, while `name` and `country` stay empty. A
// NULL parent becomes 0.
Category DbService::categoryFromMap(const DbRow& row)
{
    Category r;
    r.id = text(row, "id", QStringLiteral(""));
    r.rawName = text(row, "name", QStringLiteral(""));
    r.parentId = integer(row, "parent_id");
    r.country = QStringLiteral("");
    r.name = QStringLiteral("");
    return r;
}
