/*
 * Runs catalogue lookups and searches as jobs on the DB thread and hands the results back through
 * coroutines. The cleaner and the hidden categories that shape an answer are read before its job
 * is queued and captured by value, so a change made while the job waits does not alter it. Token
 * searches refresh the in-memory index, ask it for row ids and fetch those rows by key; when the
 * index has no usable copy, the SQL statement runs instead. Clearing moves the generation on first
 * and marks the index stale last.
 */
#include "db_service.h"

#include "db_search_index.h"
#include "db_worker.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoroFuture>

#include <map>

namespace {

QList<DbRow> select(SQLite::Database& db, const db_sql::Clause& c)
{
    SQLite::Statement q(db, c.sql.toStdString());
    db_sql::bind(q, c.args);
    return db_sql::readRows(q);
}

// `column` is pasted into the SQL because an identifier cannot be bound, so it has to be a fixed
// column name. No such series and a NULL value both give nullopt; an empty text is still a value.
std::optional<QString> firstText(SQLite::Database& db, const char* column, qint64 seriesId)
{
    SQLite::Statement q(db, std::string("SELECT ") + column + " FROM series WHERE series_id = ? LIMIT 1");
    // qint64 is long long, while int64_t is plain long on some platforms; the cast picks the
    // 64-bit overload of bind() on all of them.
    q.bind(1, static_cast<int64_t>(seriesId));
    if (!q.executeStep() || q.getColumn(0).isNull())
        return std::nullopt;
    return db_sql::column(q, 0).toString();
}

// Rows by primary key, in the order of `ids`.
QList<DbRow> rowsById(SQLite::Database& db, const QString& table, const std::vector<qint64>& ids)
{
    // Without ids the list would read "IN ()" and cost a query that can find nothing.
    if (ids.empty())
        return {};
    const QString key = table == QLatin1String("series") ? QStringLiteral("series_id") : QStringLiteral("stream_id");
    db_sql::Clause c;
    QStringList marks;
    for (qint64 id : ids) {
        marks << QStringLiteral("?");
        c.args << id;
    }
    c.sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (") +
            marks.join(QLatin1Char(',')) + QLatin1Char(')');
    // IN returns rows in whatever order SQLite visits them, so they are keyed by id and then
    // walked in the order of `ids`. For ids 7, 3, 9 with row 9 gone, the answer is row 7, then row
    // 3.
    std::map<qint64, DbRow> byId;
    for (DbRow& row : select(db, c))
        byId.emplace(row.value(key).toLongLong(), std::move(row));
    QList<DbRow> out;
    out.reserve(qsizetype(ids.size()));
    for (qint64 id : ids)
        if (auto it = byId.find(id); it != byId.end())
            out.push_back(it->second);
    // An id given twice yields its row twice, which is why the loop copies from the map instead of
    // moving.
    return out;
}

// One table's token search: its in-memory copy when usable, else the statement.
QList<DbRow> tokenRows(DbContext& c, const QString& table, const db_sql::TokenTerms& terms, const QStringList& hidden)
{
    c.index.refresh(c.db, table);
    // This tests whether the index could answer, not whether it found something: an empty id list
    // is a valid "no match" and does not fall through to the statement.
    if (auto ids = c.index.search(table, terms, db_sql::kTokenSearchLimit, hidden))
        return rowsById(c.db, table, *ids);
    return select(c.db, db_sql::tokenSearch(table, terms, hidden));
}

} // namespace

QCoro::Task<> DbService::db()
{
    auto done = DbWorker::run<void>([](DbContext&) {});
    co_await done;
}

QCoro::Task<> DbService::clear()
{
    DbWorker::nextGeneration(); // at once, so a sync already queued sees it before its next step
    auto done = DbWorker::run<void>([](DbContext& c) {
        for (const char* table : {"series", "movies", "live", "categories", "short_epg"})
            c.db.exec(std::string("DELETE FROM ") + table);
        // Follows the deletes, so that the next search does not answer with ids of rows that are
        // gone.
        c.index.invalidateAll();
    });
    co_await done;
}

QCoro::Task<bool> DbService::hasData()
{
    auto done = DbWorker::run<bool>([](DbContext& c) {
        SQLite::Statement q(c.db, "SELECT (SELECT COUNT(*) FROM series) + (SELECT COUNT(*) FROM movies) + "
                                  "(SELECT COUNT(*) FROM live)");
        return q.executeStep() && q.getColumn(0).getInt64() > 0;
    });
    co_return co_await done;
}

QCoro::Task<qint64> DbService::getMoviesCount(QString categoryId)
{
    const db_sql::Clause clause = db_sql::moviesCount(categoryId, hiddenCategoriesNow());
    auto done = DbWorker::run<qint64>([clause](DbContext& c) {
        const QList<DbRow> rows = select(c.db, clause);
        // The clause names its count column "c"; a result without rows counts as 0.
        return rows.isEmpty() ? qint64(0) : rows.first().value(QStringLiteral("c")).toLongLong();
    });
    co_return co_await done;
}

db_sql::Clause DbService::tokenClause(const QString& q)
{
    return db_sql::tokenClause(db_sql::tokenTerms(q, catalog_text::currentCleaner()));
}

QCoro::Task<QList<DbRow>> DbService::tokenSearch(QString table, QString text)
{
    catalog_text::Cleaner clean = catalog_text::currentCleaner();
    // The terms are worked out on the DB thread, but with the cleaner that was in force at the
    // call.
    auto done = DbWorker::run<QList<DbRow>>([table, text, clean, hidden = hiddenCategoriesNow()](DbContext& c) {
        return tokenRows(c, table, db_sql::tokenTerms(text, clean), hidden);
    });
    co_return co_await done;
}

QCoro::Task<DbService::FirstFound> DbService::tokenSearchFirst(QStringList texts, QStringList tables)
{
    catalog_text::Cleaner clean = catalog_text::currentCleaner();
    auto done = DbWorker::run<FirstFound>([texts, tables, clean, hidden = hiddenCategoriesNow()](DbContext& c) {
        std::vector<db_sql::TokenTerms> terms;
        for (const QString& text : texts)
            terms.push_back(db_sql::tokenTerms(text, clean));
        // The first pass below takes terms.front(), so there has to be at least one text.
        if (terms.empty())
            return FirstFound{};
        // The tables' in-memory copies answer in one pass over all of them: the first text alone,
        // which mostly finds rows, then the shorter texts together (they pass the byte-pair test
        // more often, so they cost more). A table without a usable copy runs the statement per text.
        for (const QString& table : tables)
            c.index.refresh(c.db, table);
        // viaIndex[j][k] holds the ids of table j for text k. An empty list for j means that its
        // copy was not usable; a list shorter than `terms` means that the later texts were not
        // looked up there.
        std::vector<std::vector<std::vector<qint64>>> viaIndex(size_t(tables.size()));
        auto whole = c.index.searchEach(tables, {terms.front()}, db_sql::kTokenSearchLimit, hidden);
        bool wholeFound = false;
        for (size_t j = 0; j < whole.size(); ++j)
            if (whole[j]) {
                // One form was asked for, so a usable answer holds exactly one id list and front()
                // exists. It is read before the next line moves the answer away.
                wholeFound = wholeFound || !whole[j]->front().empty();
                viaIndex[j] = std::move(*whole[j]);
            }
        if (!wholeFound && terms.size() > 1) {
            const std::vector<db_sql::TokenTerms> shorter(terms.begin() + 1, terms.end());
            auto each = c.index.searchEach(tables, shorter, db_sql::kTokenSearchLimit, hidden);
            // shorter[0] is text 1, so its ids must land at position 1, behind those of text 0. A
            // table without a first answer is skipped: appending there would file text 1 under
            // position 0.
            for (size_t j = 0; j < each.size(); ++j)
                if (each[j] && !viaIndex[j].empty())
                    for (auto& ids : *each[j])
                        viaIndex[j].push_back(std::move(ids));
        }
        // With three texts where only the second finds a movie, each usable table holds two lists:
        // k = 0 gives empty rows, k = 1 returns, and the third text is never reached. A position
        // with no list goes through tokenRows().
        for (size_t k = 0; k < terms.size(); ++k) {
            FirstFound found{int(k), {}};
            bool any = false;
            try {
                for (qsizetype j = 0; j < tables.size(); ++j) {
                    const auto& ids = viaIndex[size_t(j)];
                    found.rows << (k < ids.size() ? rowsById(c.db, tables[j], ids[k])
                                                  : tokenRows(c, tables[j], terms[k], hidden));
                    // Set after each table, so rows found before a later table throws still count.
                    // In that case `found.rows` has lists only for the tables ahead of the failing
                    // one; if those are all empty, the next text is tried.
                    any = any || !found.rows.back().isEmpty();
                }
            } catch (const std::exception&) {
                // what this text collected stands
            }
            if (any)
                return found;
        }
        return FirstFound{};
    });
    co_return co_await done;
}

QCoro::Task<QList<DbRow>> DbService::searchLive(QString text) { return tokenSearch(QStringLiteral("live"), text); }
QCoro::Task<QList<DbRow>> DbService::searchMovies(QString text) { return tokenSearch(QStringLiteral("movies"), text); }
QCoro::Task<QList<DbRow>> DbService::searchSeries(QString text) { return tokenSearch(QStringLiteral("series"), text); }

QCoro::Task<std::optional<qint64>> DbService::findSeriesId(QString name)
{
    const QString key = db_sql::seriesKey(name, catalog_text::currentCleaner());
    // The return type is spelled out because the body returns both a number and nullopt, which
    // cannot be deduced to one type.
    auto done = DbWorker::run<std::optional<qint64>>([key](DbContext& c) -> std::optional<qint64> {
        std::vector<db_sql::Clause> tries{db_sql::seriesExact(key), db_sql::seriesContaining(key)};
        if (auto words = db_sql::seriesAllWords(key))
            tries.push_back(*words);
        // The clauses run in the order listed and the first to find a row decides, so a later one
        // never overrides an earlier hit. The all-words clause takes part only when the key yields
        // one.
        for (const db_sql::Clause& clause : tries) {
            const QList<DbRow> rows = select(c.db, clause);
            if (!rows.isEmpty())
                return rows.first().value(QStringLiteral("series_id")).toLongLong();
        }
        return std::nullopt;
    });
    co_return co_await done;
}

QCoro::Task<QHash<qint64, QString>> DbService::categoriesOf(QString table, QList<qint64> ids)
{
    // The table name becomes part of the SQL text, so any other name ends here with an empty hash
    // and no job is queued.
    if (table != QLatin1String("live") && table != QLatin1String("movies") && table != QLatin1String("series"))
        co_return {};
    auto done = DbWorker::run<QHash<qint64, QString>>([table, ids](DbContext& c) {
        const QString key =
            table == QLatin1String("series") ? QStringLiteral("series_id") : QStringLiteral("stream_id");
        QHash<qint64, QString> out;
        // Ids without a row are simply absent from the hash, and repeated ids collapse into one
        // entry.
        for (const DbRow& row : rowsById(c.db, table, std::vector<qint64>(ids.begin(), ids.end())))
            out.insert(row.value(key).toLongLong(), row.value(QStringLiteral("category_id")).toString());
        return out;
    });
    co_return co_await done;
}

QCoro::Task<std::optional<QString>> DbService::getSeriesCover(qint64 seriesId)
{
    auto done =
        DbWorker::run<std::optional<QString>>([seriesId](DbContext& c) { return firstText(c.db, "cover", seriesId); });
    co_return co_await done;
}

QCoro::Task<std::optional<QString>> DbService::getSeriesName(qint64 seriesId)
{
    auto done =
        DbWorker::run<std::optional<QString>>([seriesId](DbContext& c) { return firstText(c.db, "name", seriesId); });
    co_return co_await done;
}
