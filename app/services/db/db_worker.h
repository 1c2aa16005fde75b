// The DB thread: owns the one catalogue connection and runs database jobs one transaction at a time.
#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace SQLite {
class Database;
}
class DbSearchIndex;

// Every database failure reaches the caller as one of these (or SQLite::Exception, a runtime_error).
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sync that was overtaken by DbService::clear: it wrote nothing into the new catalogue.
class DbSuperseded : public DbError {
public:
    DbSuperseded() : DbError("the catalogue was cleared while this sync ran") {}
};

// What a job sees on the DB thread.
struct DbContext {
    SQLite::Database& db;
    DbSearchIndex& index;
    quint64 generation; // the catalogue generation in force when this step started
};

// A unit of database work. Each step is one transaction (or one statement); between two steps the
// queue lets other jobs run, so a long sync never holds readers up behind it.
class DbJob {
public:
    virtual ~DbJob() = default;
    // Runs the next step; true once the job is done. A throw ends the job through fail().
    virtual bool step(DbContext& ctx) = 0;
    virtual void fail(std::exception_ptr error) = 0;
};

class DbWorker {
public:
    static void submit(std::shared_ptr<DbJob> job);

    // A one-step job whose result comes back to the awaiting thread.
    template <class T>
    static QFuture<T> run(std::function<T(DbContext&)> fn);

    // The catalogue generation: DbService::clear moves it on, and a job started for an older
    // generation must not write.
    static quint64 generation();
    static quint64 nextGeneration();

    // Starts SQLite's quick check of the file, once a run, beside the DB thread; a damaged file is
    // then moved aside and rebuilt (CatalogueRepair).
    static void checkInBackground();

    // Closes the connection after the jobs queued so far; the next job opens it again at the then
    // current support folder. The app never calls it; tests and tools do.
    static QFuture<void> closeConnection();
};

namespace db_worker_detail {
template <class T>
class PromiseJob final : public DbJob {
public:
    explicit PromiseJob(std::function<T(DbContext&)> fn) : fn_(std::move(fn)) { promise_.start(); }
    QFuture<T> future() { return promise_.future(); }
    bool step(DbContext& ctx) override
    {
        if constexpr (std::is_void_v<T>) {
            fn_(ctx);
        } else {
            promise_.addResult(fn_(ctx));
        }
        promise_.finish();
        return true;
    }
    void fail(std::exception_ptr error) override
    {
        promise_.setException(error);
        promise_.finish();
    }

private:
    std::function<T(DbContext&)> fn_;
    QPromise<T> promise_;
};
} // namespace db_worker_detail

template <class T>
QFuture<T> DbWorker::run(std::function<T(DbContext&)> fn)
{
    auto job = std::make_shared<db_worker_detail::PromiseJob<T>>(std::move(fn));
    QFuture<T> future = job->future();
    submit(std::move(job));
    return future;
}
