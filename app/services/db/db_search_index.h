// An in-memory copy of the searchable names of live, movies and series, so token search per keystroke is fast.
#pragma once

#include "db_sql.h"

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace SQLite {
class Database;
}

// Gives exactly the rows of db_sql::tokenSearch: the clean names as SQL sees them
// (REPLACE(search_fold(..)) forms; the byte-pair bits are those of the folded names), held in
// (LENGTH(clean_name), rowid) order so the first matches found are the answer. A sync builds it
// from the rows it wrote; when that copy cannot be taken, it is read back from the table. It is
// never used while a sync writes that table; then the statement runs instead.
class DbSearchIndex {
public:
    DbSearchIndex();
    ~DbSearchIndex();
    static bool indexes(const QString& table);

    // A write of the table begins; the answer names it for install().
    quint64 beginWrite(const QString& table);
    void endWrite(const QString& table); // the table changed: the copy is stale
    void invalidateAll();

    // Builds the table's copy when it is stale and no sync writes it.
    void refresh(SQLite::Database& db, const QString& table);

    // Rows as the copy takes them: rowid, clean_name as stored, category_id. Filled on any thread.
    class Rows {
    public:
        void add(qint64 rowid, const char* cleanName, size_t bytes, const char* category, size_t categoryBytes);
        size_t size() const { return rowids_.size(); }

    private:
        friend class DbSearchIndex;
        std::vector<qint64> rowids_;
        std::vector<int> lengths_; // LENGTH(clean_name)
        std::string folded_;       // search_fold(clean_name), back to back
        std::vector<uint32_t> foldedEnds_;
        std::string categories_;
        std::vector<uint32_t> categoryEnds_;
    };
    struct Table;
    // A table's copy from the rows its one write wrote, in write order (a later row of one rowid
    // replaces an earlier one, as INSERT OR REPLACE did). Runs on any thread.
    static Table build(const std::vector<Rows>& parts);
    // Takes a copy built from what the write `write` wrote, unless another write or a clear came
    // since it began; then the next search reads the table again.
    void install(const QString& table, quint64 write, Table copy);
    // The row ids of the answer, in order, leaving out rows of the hidden categories; none when
    // the copy cannot be used now.
    std::optional<std::vector<qint64>> search(const QString& table, const db_sql::TokenTerms& terms, int limit,
                                              const QStringList& hiddenCategories = {}) const;
    // The answers for several forms of a query from one pass over the table, in the forms'
    // order up to the first form that found a row: those after it are left off.
    std::optional<std::vector<std::vector<qint64>>> searchEach(const QString& table,
                                                               const std::vector<db_sql::TokenTerms>& forms, int limit,
                                                               const QStringList& hiddenCategories = {}) const;
    // The same over several tables at once, a form found in any of them ending the forms after
    // it in all; per table, none when its copy cannot be used now.
    std::vector<std::optional<std::vector<std::vector<qint64>>>>
    searchEach(const QStringList& tables, const std::vector<db_sql::TokenTerms>& forms, int limit,
               const QStringList& hiddenCategories = {}) const;

    // Rows per slice of a parallel scan; a table of fewer rows is scanned on the calling thread.
    void setSliceRows(size_t rows) { sliceRows_ = rows; }

    struct PairBits {
        uint64_t low = 0, high = 0;
        bool empty() const { return (low | high) == 0; }
        bool holds(const PairBits& need) const
        {
            return (low & need.low) == need.low && (high & need.high) == need.high;
        }
    };

    struct Names {
        std::string text;             // one name per row, each followed by '\n'
        std::vector<uint32_t> starts; // row i is text[starts[i], starts[i + 1] - 1)
        std::vector<PairBits> pairs;  // per row, one bit for each hash of two adjacent bytes
        void append(const std::string& name);
        bool rowHas(size_t row, const std::string& needle) const;
        size_t rows() const { return starts.empty() ? 0 : starts.size() - 1; }
    };
    struct Table {
        bool ready = false;
        int writers = 0;
        std::vector<qint64> rowids;
        std::vector<QString> categories; // category_id per row, in the same order
        Names spaced;  // REPLACE(search_fold(clean_name), '-', ' ')
        Names compact; // without blanks, hyphens, full stops, colons and apostrophes
    };

private:
    Table* table(const QString& name);
    const Table* table(const QString& name) const;
    // Runs scanOne(i) for each of the slices, taken in order, on the pool and this thread;
    // returns when all are done.
    void inSlices(size_t slices, const std::function<void(size_t)>& scanOne) const;
    std::array<Table, 3> tables_; // live, movies, series
    std::array<quint64, 3> writes_{}; // moved on by every write that begins and every clear
    std::array<bool, 3> alone_{};     // the latest write began while no other wrote the table
    size_t sliceRows_ = 32768;
    mutable std::unique_ptr<QThreadPool> pool_; // helpers of the calling thread, made on first use
};
