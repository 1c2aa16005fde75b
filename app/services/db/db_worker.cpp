#include "db_worker.h"

#include "base/app_log.h"
#include "base/app_paths.h"
#include "base/log_tags.h"
#include "db_repair.h"
#include "db_schema.h"
#include "db_search_index.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr int kCheckpointPages = 8192; // 32 MiB of the log; SQLite's default is 1000 pages
constexpr long long kLogLimitBytes = 64LL << 20;
constexpr std::chrono::milliseconds kQuiet{3000}; // no commit for this long: writes have paused

// Copies the log back into the catalogue file on a thread and a connection of its own, which
// SQLite allows while the DB thread goes on writing: a checkpoint copies tens of megabytes and
// flushes both files, and on the DB thread the commit that crossed the mark, and every reader
// behind it, would wait for that.
class Checkpointer {
public:
    ~Checkpointer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // After each commit on the DB thread, with the pages the log then holds. Throws when no
    // thread can be started.
    void committed(const char* file, int pages)
    {
        if (pages < kCheckpointPages)
            return;
        {
            std::lock_guard lock(mutex_);
            file_ = file;
            wanted_ = true;
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    // Once no checkpoint runs or waits: before the DB thread closes its connection, whose close
    // copies the rest itself.
    void settle()
    {
        std::unique_lock lock(mutex_);
        wanted_ = false;
        emptyWhenQuiet_ = false;
        idle_.wait(lock, [this] { return !running_; });
    }

private:
    void run()
    {
        for (;;) {
            std::string file;
            bool empty = false;
            {
                std::unique_lock lock(mutex_);
                const auto woken = [this] { return wanted_ || stop_; };
                // All was copied: the log is emptied once writes pause, not between two of them,
                // where its file would only grow again.
                if (emptyWhenQuiet_ && !wake_.wait_for(lock, kQuiet, woken))
                    empty = std::exchange(emptyWhenQuiet_, false);
                else
                    wake_.wait(lock, woken);
                if (stop_)
                    return;
                if (!empty && !wanted_)
                    continue; // settled meanwhile
                wanted_ = false;
                running_ = true;
                file = file_;
            }
            bool copiedAll = false;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
                if (empty)
                    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
                else
                    copiedAll = checkpoint(db);
            }
            sqlite3_close(db);
            {
                std::lock_guard lock(mutex_);
                running_ = false;
                emptyWhenQuiet_ = copiedAll;
            }
            idle_.notify_all();
        }
    }

    // Passive: it copies what no reader still needs and never waits for a lock; true when that
    // was all of the log, which is then emptied (a process that ends with the connection open
    // leaves the log to the next start, which reads it all through). Statements, not the bare
    // calls: their schema read opens the log first, and a connection that has read nothing finds
    // no log to copy.
    static bool checkpoint(sqlite3* db)
    {
        struct Frames {
            bool busy = true;
            long long log = -1, copied = -2;
        } frames;
        const auto read = [](void* out, int columns, char** values, char**) {
            auto* f = static_cast<Frames*>(out);
            if (columns == 3 && values[0] && values[1] && values[2]) {
                f->busy = std::atoll(values[0]) != 0;
                f->log = std::atoll(values[1]);
                f->copied = std::atoll(values[2]);
            }
            return 0;
        };
        return sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", read, &frames, nullptr) == SQLITE_OK &&
               !frames.busy && frames.log == frames.copied;
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::string file_;
    bool wanted_ = false, running_ = false, stop_ = false, emptyWhenQuiet_ = false;
    std::thread thread_;
};

// Closing must not open the file first, so the loop runs it without a connection.
class CloseJob final : public DbJob {
public:
    CloseJob() { promise_.start(); }
    QFuture<void> future() { return promise_.future(); }
    bool step(DbContext&) override { return true; }
    void fail(std::exception_ptr) override {}
    void finish() { promise_.finish(); }

private:
    QPromise<void> promise_;
};

// The quick check's verdict, for the DB thread to act on between two jobs.
class DamageFound final : public DbJob {
public:
    DamageFound(QString f, QString r) : file(std::move(f)), reason(std::move(r)) {}
    bool step(DbContext&) override { return true; }
    void fail(std::exception_ptr) override {}
    const QString file;
    const QString reason;
};

// SQLite's quick check of the whole file on a connection and a thread of its own: a reader beside
// the DB thread, which WAL allows, so no job waits for it (its b-tree walk is one step that no
// progress handler can break into). A damaged file goes to the DB thread to be rebuilt.
void quickCheck(const QString& file)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    QString verdict;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* q = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &q, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
            rc = SQLITE_OK;
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    const int primary = rc & 0xff;
    QString damage;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        damage = QString::fromUtf8(sqlite3_errstr(rc));
    else if (rc == SQLITE_OK && verdict != QLatin1String("ok"))
        damage = QStringLiteral("quick check: ") + verdict.left(200);
    if (!damage.isEmpty())
        DbWorker::submit(std::make_shared<DamageFound>(file, damage));
    else if (rc != SQLITE_OK)
        AppLog::d(log_tag::kDb, QStringLiteral("quick check did not run: ") + QString::fromUtf8(sqlite3_errstr(rc)));
    else
        AppLog::d(log_tag::kDb, QStringLiteral("quick check ok in %1 ms").arg(timer.elapsed()));
}

class DbThread final : public QThread {
public:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<DbJob>> queue;
    QString path; // where the next open looks; resolved on the calling thread
    std::atomic<quint64> generation{1};
    bool checked = false; // under the mutex: the file's check, once a run

    // Touched only on this thread.
    std::unique_ptr<SQLite::Database> db;
    DbSearchIndex index;
    Checkpointer checkpointer;
    bool rebuilt = false; // once a run

protected:
    void run() override
    {
        for (;;) {
            std::shared_ptr<DbJob> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (auto* close = dynamic_cast<CloseJob*>(job.get())) {
                closeConnection();
                close->finish();
                continue;
            }
            if (auto* found = dynamic_cast<DamageFound*>(job.get())) {
                std::unique_lock lock(mutex);
                const bool same = found->file == path; // not a file of an earlier folder (tests)
                lock.unlock();
                if (same)
                    rebuild(found->reason);
                continue;
            }
            bool done = true;
            try {
                DbContext ctx{connection(), index, generation.load()};
                done = job->step(ctx);
            } catch (const std::exception& e) {
                if (db_repair::isDamage(e))
                    rebuild(QString::fromUtf8(e.what()));
                job->fail(std::current_exception());
            } catch (...) {
                job->fail(std::current_exception());
            }
            if (!done) {
                std::lock_guard lock(mutex);
                queue.push_back(std::move(job)); // behind whatever arrived meanwhile
            }
        }
    }

private:
    SQLite::Database& connection()
    {
        if (!db) {
            QString file;
            {
                std::lock_guard lock(mutex);
                file = path;
            }
            // A failed open keeps no connection, so the next job tries again. No thread but this
            // one ever touches the connection, so SQLite need not lock it at every call.
            auto opened = std::make_unique<SQLite::Database>(
                file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
            db_schema::open(*opened);
            // A sync writes hundreds of megabytes through the log: copied back every 32 MiB
            // rather than every 4 MiB, and never on the thread every reader waits for. The hook
            // takes the place of SQLite's own checkpoints.
            sqlite3_wal_hook(opened->getHandle(), &DbThread::committed, this);
            // A burst of writes outruns the copies and the log grows meanwhile; once it starts over
            // its file is cut back.
            opened->exec("PRAGMA journal_size_limit=" + std::to_string(kLogLimitBytes));
            db = std::move(opened);
            index.invalidateAll();
        }
        return *db;
    }

    // Called inside SQLite: nothing may be thrown through it.
    static int committed(void* self, sqlite3* db, const char* name, int pages)
    {
        try {
            static_cast<DbThread*>(self)->checkpointer.committed(sqlite3_db_filename(db, name), pages);
        } catch (...) {
            sqlite3_wal_checkpoint(db, name); // here, then, as SQLite's own checkpoints run
        }
        return SQLITE_OK;
    }

    void closeConnection()
    {
        checkpointer.settle();
        db.reset();
        index.invalidateAll();
        std::lock_guard lock(mutex);
        path.clear();
        checked = false;
        rebuilt = false;
    }

    // The catalogue is a cache of the providers: a damaged file goes aside and the next job opens
    // a fresh one. Syncs under way write nothing more (their earlier rows went into the old file);
    // whoever shows the catalogue syncs again. Once a run: a fresh file that fails too is not the
    // file's fault.
    void rebuild(const QString& reason)
    {
        if (rebuilt)
            return;
        rebuilt = true;
        QString file;
        {
            std::lock_guard lock(mutex);
            file = path;
        }
        checkpointer.settle();
        db.reset();
        index.invalidateAll();
        ++generation;
        const QString failure = db_repair::moveAside(file);
        AppLog::d(log_tag::kDb, QStringLiteral("damaged catalogue (%1) moved aside%2")
                                    .arg(reason, failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
        CatalogueRepair::announce(reason);
    }
};

DbThread& dbThread()
{
    static auto* t = [] {
        auto* created = new DbThread;
        created->setObjectName(QStringLiteral("db"));
        created->start();
        return created;
    }();
    return *t;
}

} // namespace

void DbWorker::submit(std::shared_ptr<DbJob> job)
{
    DbThread& t = dbThread();
    {
        std::lock_guard lock(t.mutex);
        if (t.path.isEmpty())
            t.path = AppPaths::supportDir() + QStringLiteral("/iptv.db");
        t.queue.push_back(std::move(job));
    }
    t.wake.notify_one();
}

void DbWorker::checkInBackground()
{
    DbThread& t = dbThread();
    QString file;
    {
        std::lock_guard lock(t.mutex);
        if (t.checked)
            return;
        t.checked = true;
        if (t.path.isEmpty())
            t.path = AppPaths::supportDir() + QStringLiteral("/iptv.db");
        file = t.path;
    }
    try {
        std::thread(quickCheck, file).detach();
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kDb, QStringLiteral("quick check did not start: ") + QString::fromUtf8(e.what()));
    }
}

quint64 DbWorker::generation() { return dbThread().generation.load(); }

quint64 DbWorker::nextGeneration() { return ++dbThread().generation; }

QFuture<void> DbWorker::closeConnection()
{
    auto job = std::make_shared<CloseJob>();
    QFuture<void> done = job->future();
    submit(std::move(job));
    return done;
}
