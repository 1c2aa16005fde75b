#include "db_table_sync.h"

#include "db_schema.h"
#include "db_search_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <atomic>

namespace {
std::atomic<unsigned long long> stagingSerial{0};
}

DbTableSync::DbTableSync(DbTableFill fill, quint64 generation) : fill_(std::move(fill)), generation_(generation)
{
    promise_.start();
}

std::string DbTableSync::target() const { return staging_.empty() ? fill_.table.toStdString() : staging_; }

bool DbTableSync::step(DbContext& ctx)
{
    if (stage_ == Stage::Reindex) {
        ctx.index.refresh(ctx.db, fill_.table);
        return true;
    }
    try {
        if (ctx.generation != generation_)
            throw DbSuperseded();
        switch (stage_) {
        case Stage::Prepare:
            prepare(ctx);
            break;
        case Stage::Chunks:
            writeChunk(ctx);
            break;
        case Stage::Swap:
            swap(ctx);
            break;
        case Stage::Reindex:
            break;
        }
    } catch (...) {
        abandon(ctx);
        throw;
    }
    if (stage_ == Stage::Reindex) {
        restoreIndexes(ctx);
        finishWriting();
        promise_.addResult(qint64(fill_.count));
        promise_.finish();
    }
    return false;
}

void DbTableSync::prepare(DbContext& ctx)
{
    index_ = &ctx.index;
    index_->beginWrite(fill_.table);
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
    stage_ = fill_.count > 0 ? Stage::Chunks : (staging_.empty() ? Stage::Reindex : Stage::Swap);
}

void DbTableSync::writeChunk(DbContext& ctx)
{
    std::string sql = "INSERT OR REPLACE INTO " + target() + " (";
    std::string marks;
    for (size_t i = 0; i < fill_.columns.size(); ++i) {
        sql += (i ? ", " : "") + fill_.columns[i];
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";

    SQLite::Transaction tx(ctx.db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement insert(ctx.db, sql);
    const size_t end = std::min(fill_.count, next_ + kChunk);
    for (size_t i = next_; i < end; ++i) {
        fill_.bindRow(insert, i);
        insert.exec();
        insert.reset();
    }
    tx.commit();
    next_ = end;
    if (next_ == fill_.count)
        stage_ = staging_.empty() ? Stage::Reindex : Stage::Swap;
}

void DbTableSync::swap(DbContext& ctx)
{
    const std::string table = fill_.table.toStdString();
    SQLite::Transaction tx(ctx.db, SQLite::TransactionBehavior::IMMEDIATE);
    ctx.db.exec("DROP TABLE " + table);
    ctx.db.exec("ALTER TABLE " + staging_ + " RENAME TO " + table);
    for (const std::string& index : db_schema::createIndexes(table))
        ctx.db.exec(index);
    tx.commit();
    staging_.clear();
    stage_ = Stage::Reindex;
}

void DbTableSync::restoreIndexes(DbContext& ctx)
{
    if (!indexesDropped_)
        return;
    for (const std::string& index : db_schema::createIndexes(fill_.table.toStdString()))
        ctx.db.exec(index);
    indexesDropped_ = false;
}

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
