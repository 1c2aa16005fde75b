/*
 * Fills a catalogue table in small steps on the DB thread while pool threads encode the coming
 * rows. Each step() does one stage and returns false until the job is over, so other queued jobs
 * run in between. Prepare chooses between the table and a staging copy, Chunks commits one block
 * per step, Swap runs only for a staging copy, and the future is finished on reaching Reindex, one
 * step before the job leaves the queue. An error inside a stage goes through abandon() and is
 * thrown on, for the worker to hand to fail().
 */
#include "db_table_sync.h"

#include "db_schema.h"
#include "db_search_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QStringEncoder>
#include <QtConcurrent>

#include <atomic>

namespace {
// Gives each staging table of this process its own number, so two jobs on one table do not share a
// copy.
std::atomic<unsigned long long> stagingSerial{0};
}

// Every row of a block must bring the same number of texts, because a text is found at row *
// columns_ + column. With the rows ("ab", "c") and ("", "xyz") ends_ is 2, 3, 3, 6, and the last
// text spans bytes 3 to 6.
void DbRowBlock::add(qint64 id, std::initializer_list<QStringView> texts)
{
    columns_ = texts.size();
    ids_.push_back(id);
    for (QStringView t : texts)
        append(t);
}

void DbRowBlock::append(QStringView text)
{
    // Stateless: a lone surrogate at the end of one field is not held over to the next.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const size_t at = bytes_.size();
    // requiredSpace is an upper bound; the string is cut back to the bytes really written.
    bytes_.resize(at + size_t(encoder.requiredSpace(text.size())));
    char* end = encoder.appendToBuffer(bytes_.data() + at, text);
    bytes_.resize(size_t(end - bytes_.data()));
    if (encoder.hasError()) { // a lone surrogate: written as toUtf8 writes it, "?" and not U+FFFD
        bytes_.resize(at);
        bytes_ += text.toString().toStdString();
    }
    ends_.push_back(uint32_t(bytes_.size()));
}

// Needs a row already added. The pointers lead into bytes_, which the next add may move.
void DbRowBlock::keepForSearch(size_t cleanName, size_t category)
{
    const size_t row = ids_.size() - 1;
    auto text = [&](size_t c) {
        const size_t i = row * columns_ + c;
        const size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::pair{bytes_.data() + begin, ends_[i] - begin};
    };
    const auto [name, nameBytes] = text(cleanName);
    const auto [cat, catBytes] = text(category);
    search_.add(ids_[row], name, nameBytes, cat, catBytes);
}

void DbRowBlock::failAt(size_t row, std::exception_ptr error)
{
    failedAt_ = row;
    error_ = std::move(error);
}

void DbRowBlock::bind(sqlite3_stmt* stmt, size_t r) const
{
    auto check = [stmt](int rc) {
        if (rc != SQLITE_OK)
            throw SQLite::Exception(sqlite3_db_handle(stmt), rc);
    };
    check(sqlite3_bind_int64(stmt, 1, ids_[r]));
    // A text begins where the one before it ended; only the block's very first text has none
    // before it. An empty text is bound as an empty string, not NULL, since data() is never null.
    size_t begin = r * columns_ == 0 ? 0 : ends_[r * columns_ - 1];
    for (size_t c = 0; c < columns_; ++c) {
        const size_t end = ends_[r * columns_ + c];
        // Static: the block outlives the step of its row.
        check(sqlite3_bind_text(stmt, int(c + 2), bytes_.data() + begin, int(end - begin), SQLITE_STATIC));
        begin = end;
    }
}

namespace {
// The chunk's insert, stepped through SQLite itself: the rows' texts are bound where they lie.
class Insert {
public:
    Insert(SQLite::Database& db, const std::string& sql) : db_(db.getHandle())
    {
        if (const int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt_, nullptr); rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    void exec()
    {
        const int rc = sqlite3_step(stmt_);
        // Reset before the result is looked at: SQLite refuses new bindings on a statement that
        // has been stepped and not reset.
        sqlite3_reset(stmt_);
        if (rc != SQLITE_DONE)
            throw SQLite::Exception(db_, rc);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};
} // namespace

DbTableSync::DbTableSync(DbTableFill fill, quint64 generation) : fill_(std::move(fill)), generation_(generation)
{
    promise_.start();
    encodeAhead();
}

// With 5000 rows the blocks are 0-2000, 2000-4000 and 4000-5000. The pool may finish them in any
// order, but the deque keeps row order. Each task has its own copy of encode and does not touch
// the job.
void DbTableSync::encodeAhead()
{
    while (encoded_ < fill_.count && ahead_.size() < kAhead) {
        const size_t begin = encoded_, end = std::min(fill_.count, begin + kChunk);
        ahead_.push_back(QtConcurrent::run(QThreadPool::globalInstance(),
                                           [encode = fill_.encode, begin, end] { return encode(begin, end); }));
        encoded_ = end;
    }
}

std::string DbTableSync::target() const { return staging_.empty() ? fill_.table.toStdString() : staging_; }

bool DbTableSync::step(DbContext& ctx)
{
    if (stage_ == Stage::Reindex) {
        ctx.index.refresh(ctx.db, fill_.table); // when the copy could not be taken
        return true;
    }
    try {
        // Checked before every stage, so a job overtaken between two steps stops before it writes
        // again. In a direct fill the chunks already committed stay.
        if (ctx.generation != generation_)
            throw DbSuperseded();
        switch (stage_) {
        case Stage::Prepare: prepare(ctx); break;
        case Stage::Chunks: writeChunk(ctx); break;
        case Stage::Swap: swap(ctx); break;
        case Stage::Reindex: break;
        }
    } catch (...) {
        abandon(ctx);
        throw;
    }
    if (stage_ == Stage::Reindex) {
        restoreIndexes(ctx);
        finishWriting();
        // Before the caller hears of the end, so its first search finds the copy in place.
        if (searchCopy_.isValid())
            ctx.index.install(fill_.table, write_, searchCopy_.takeResult());
        // Counts the rows of the list, including any that a later row with the same key replaced.
        promise_.addResult(qint64(fill_.count));
        promise_.finish();
    }
    return false;
}

void DbTableSync::prepare(DbContext& ctx)
{
    // Kept because fail() gets no context, yet has to be able to end the write.
    index_ = &ctx.index;
    write_ = index_->beginWrite(fill_.table);
    writing_ = true;
    const std::string table = fill_.table.toStdString();
    const bool hasRows = ctx.db.execAndGet("SELECT EXISTS(SELECT 1 FROM " + table + ")").getInt() != 0;
    if (hasRows) {
        staging_ = db_schema::stagingName(table, ++stagingSerial);
        ctx.db.exec(db_schema::createTable(table, staging_));
    } else {
        ctx.db.exec("DELETE FROM " + table);
        // Chunks of rows in random name order would rewrite most index pages at every commit;
        // the indexes are built once when the rows are in.
        for (const std::string& drop : db_schema::dropIndexes(table))
            ctx.db.exec(drop);
        indexesDropped_ = true;
    }
    stage_ = Stage::Chunks;
    // No block was made for an empty list, so the Chunks stage, which takes the front one, must be
    // skipped. A table that had rows is then swapped for an empty copy.
    if (fill_.count == 0)
        chunksWritten();
}

void DbTableSync::chunksWritten()
{
    stage_ = staging_.empty() ? Stage::Reindex : Stage::Swap;
    if (DbSearchIndex::indexes(fill_.table))
        searchCopy_ = QtConcurrent::run(QThreadPool::globalInstance(),
                                        [rows = std::move(searchRows_)] { return DbSearchIndex::build(rows); });
}

// The id column must come first in fill_.columns and the texts after it in the order given to
// add(), since bind() numbers them that way.
void DbTableSync::writeChunk(DbContext& ctx)
{
    std::string sql = "INSERT OR REPLACE INTO " + target() + " (";
    std::string marks;
    for (size_t i = 0; i < fill_.columns.size(); ++i) {
        sql += (i ? ", " : "") + fill_.columns[i];
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";

    // Waits only when the pool is behind; one not yet started runs here.
    DbRowBlock block = ahead_.front().takeResult();
    ahead_.pop_front();
    encodeAhead();

    SQLite::Transaction tx(ctx.db, SQLite::TransactionBehavior::IMMEDIATE);
    Insert insert(ctx.db, sql);
    // A block that failed at row 5 may hold just rows 0 to 4; the second condition lets the loop
    // reach 5 and throw. The transaction is then rolled back, so none of the chunk stays.
    for (size_t r = 0; r < block.rows() || r == block.failedAt(); ++r) {
        if (r == block.failedAt())
            std::rethrow_exception(block.error());
        block.bind(insert.get(), r);
        insert.exec();
    }
    tx.commit();
    // Only after the commit, so the search copy holds no row that was rolled back.
    searchRows_.push_back(std::move(block.searchRows()));
    next_ = std::min(fill_.count, next_ + kChunk);
    if (next_ == fill_.count)
        chunksWritten();
}

// Drop, rename and indexes share one transaction, so a failure brings the old table back. staging_
// is cleared after the commit, so until then abandon() still knows which copy to drop.
void DbTableSync::swap(DbContext& ctx)
{
    const std::string table = fill_.table.toStdString();
    SQLite::Transaction tx(ctx.db, SQLite::TransactionBehavior::IMMEDIATE);
    ctx.db.exec("DROP TABLE " + table);
    ctx.db.exec("ALTER TABLE " + staging_ + " RENAME TO " + table);
    db_schema::buildIndexes(ctx.db, table);
    tx.commit();
    staging_.clear();
    stage_ = Stage::Reindex;
}

void DbTableSync::restoreIndexes(DbContext& ctx)
{
    if (!indexesDropped_)
        return;
    db_schema::buildIndexes(ctx.db, fill_.table.toStdString());
    indexesDropped_ = false;
}

// Runs while step() handles an error, so a second one from the indexes is swallowed and the first
// is what the caller gets.
void DbTableSync::abandon(DbContext& ctx)
{
    try {
        restoreIndexes(ctx);
    } catch (...) {
        indexesDropped_ = false; // the next open builds them
    }
    if (!staging_.empty())
        ctx.db.tryExec("DROP TABLE IF EXISTS " + staging_);
    staging_.clear();
    finishWriting();
}

// The flag lets both abandon() and fail() call this for one error while endWrite runs once.
void DbTableSync::finishWriting()
{
    if (writing_)
        index_->endWrite(fill_.table);
    writing_ = false;
}

void DbTableSync::fail(std::exception_ptr error)
{
    finishWriting(); // a failure outside step(), such as a lost connection
    promise_.setException(error);
    promise_.finish();
}
