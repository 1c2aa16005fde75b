// Replaces every row of one catalogue table from a list, 2000 rows per transaction, as one queued job.
#pragma once

#include "db_worker.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace SQLite {
class Statement;
}

struct DbTableFill {
    QString table;
    std::vector<std::string> columns;
    size_t count = 0;
    // Binds the values of row i, in column order (clean names are computed here, on the DB thread).
    std::function<void(SQLite::Statement&, size_t)> bindRow;
};

// Into an empty table the rows go straight in, so the first sync shows rows as they arrive (its
// name and category indexes are built once at the end). Over a
// table that has rows they fill a staging copy that replaces the table in one transaction at the
// end, so a sync that fails part-way leaves the previous rows whole. A job of an older catalogue
// generation writes nothing and fails with DbSuperseded.
class DbTableSync final : public DbJob {
public:
    static constexpr size_t kChunk = 2000;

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
    std::string target() const;

    DbTableFill fill_;
    quint64 generation_;
    QPromise<qint64> promise_;
    Stage stage_ = Stage::Prepare;
    size_t next_ = 0;
    std::string staging_; // empty when writing straight into the table
    bool writing_ = false;
    bool indexesDropped_ = false;
    DbSearchIndex* index_ = nullptr;
};
