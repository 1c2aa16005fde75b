#include "db_worker.h"

#include "base/app_paths.h"
#include "db_schema.h"
#include "db_search_index.h"

#include <SQLiteCpp/Database.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace {

constexpr int kCheckpointPages = 8192; // 32 MiB of the log; SQLite's default is 1000 pages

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

class DbThread final : public QThread {
public:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<DbJob>> queue;
    QString path; // where the next open looks; resolved on the calling thread
    std::atomic<quint64> generation{1};

    // Touched only on this thread.
    std::unique_ptr<SQLite::Database> db;
    DbSearchIndex index;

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
            bool done = true;
            try {
                DbContext ctx{connection(), index, generation.load()};
                done = job->step(ctx);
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
            // A sync writes hundreds of megabytes through the log: copying them back every 4 MiB
            // costs two flushes to disk each time, on the thread every reader waits for.
            opened->exec("PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages));
            db = std::move(opened);
            index.invalidateAll();
        }
        return *db;
    }

    void closeConnection()
    {
        db.reset();
        index.invalidateAll();
        std::lock_guard lock(mutex);
        path.clear();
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

quint64 DbWorker::generation() { return dbThread().generation.load(); }

quint64 DbWorker::nextGeneration() { return ++dbThread().generation; }

QFuture<void> DbWorker::closeConnection()
{
    auto job = std::make_shared<CloseJob>();
    QFuture<void> done = job->future();
    submit(std::move(job));
    return done;
}
