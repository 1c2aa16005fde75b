// Replaces every row of one catalogue table from a list, 2000 rows per transaction, as one queued job.
#pragma once

#include "db_search_index.h"
#include "db_worker.h"

#include <QFuture>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct sqlite3_stmt;

// The rows of one chunk as the insert binds them: each row's id and its text columns in UTF-8,
// made on a pool thread so the DB thread only steps the insert.
class DbRowBlock {
public:
    static constexpr size_t kNone = size_t(-1);

    void add(qint64 id, std::initializer_list<QStringView> texts);
    // The last row added goes into the search copy too: its clean name and category, by text column.
    void keepForSearch(size_t cleanName, size_t category);
    // The row at `row` (from the block's start) could not be made: the chunk fails there.
    void failAt(size_t row, std::exception_ptr error);

    size_t rows() const { return ids_.size(); }
    DbSearchIndex::Rows& searchRows() { return search_; }
    size_t failedAt() const { return failedAt_; }
    std::exception_ptr error() const { return error_; }
    // Binds row r as ?1 (the id), ?2... (the texts); the bytes stay here until the row is stepped.
    void bind(sqlite3_stmt* stmt, size_t r) const;

private:
    void append(QStringView text);

    size_t columns_ = 0; // text columns per row
    std::vector<qint64> ids_;
    std::string bytes_;
    std::vector<uint32_t> ends_; // end of each text in bytes_, row by row
    size_t failedAt_ = kNone;
    std::exception_ptr error_;
    DbSearchIndex::Rows search_;
};

struct DbTableFill {
    QString table;
    std::vector<std::string> columns;
    size_t count = 0;
    // Makes the block of rows [begin, end); runs on a pool thread, several at once. For a table
    // with a search copy it keeps each row's search part as well.
    std::function<DbRowBlock(size_t begin, size_t end)> encode;
};

// Into an empty table the rows go straight in, so the first sync shows rows as they arrive (its
// name and category indexes are built once at the end). Over a
// table that has rows they fill a staging copy that replaces the table in one transaction at the
// end, so a sync that fails part-way leaves the previous rows whole. A job of an older catalogue
// generation writes nothing and fails with DbSuperseded.
class DbTableSync final : public DbJob {
public:
    static constexpr size_t kChunk = 2000;
    // Chunks made ahead of the one being written: enough to keep the DB thread fed, few enough
    // that a million rows are never held twice.
    static constexpr size_t kAhead = 12;

    DbTableSync(DbTableFill fill, quint64 generation);
    QFuture<qint64> future() { return promise_.future(); }

    bool step(DbContext& ctx) override;
    void fail(std::exception_ptr error) override;

private:
    enum class Stage { Prepare, Chunks, Swap, Reindex };
    void prepare(DbContext& ctx);
    void writeChunk(DbContext& ctx);
    void swap(DbContext& ctx);
    void abandon(DbContext& ctx);
    void finishWriting();
    void restoreIndexes(DbContext& ctx);
    void encodeAhead();
    void chunksWritten();
    std::string target() const;

    DbTableFill fill_;
    quint64 generation_;
    QPromise<qint64> promise_;
    Stage stage_ = Stage::Prepare;
    size_t next_ = 0;
    size_t encoded_ = 0;                    // rows handed to the pool so far
    std::deque<QFuture<DbRowBlock>> ahead_; // the blocks of the next chunks, in order
    // The search copy of what this job wrote, built on the pool while the indexes are built.
    std::vector<DbSearchIndex::Rows> searchRows_;
    QFuture<DbSearchIndex::Table> searchCopy_;
    quint64 write_ = 0;
    std::string staging_; // empty when writing straight into the table
    bool writing_ = false;
    bool indexesDropped_ = false;
    DbSearchIndex* index_ = nullptr;
};
