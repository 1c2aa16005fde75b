// A fixed set of threads taking jobs in order: the HTTP server's workers and the service's source
// calls. Jobs are plain blocking calls: a job that waits on an upstream holds its thread, so the
// pool is sized for waiting, not for cores.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace enrich {

class ThreadPool {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThreadPool(size_t threads);
    ~ThreadPool(); // runs the jobs already queued (or their late calls), then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);
    // A job no thread has taken by startBy is dropped and late runs in its place, at that time,
    // on a thread of the pool's own that never waits on a job; late must be short.
    void submit(std::function<void()> job, Clock::time_point startBy, std::function<void()> late);

private:
    struct Job {
        std::function<void()> run;
        Clock::time_point startBy;
        std::function<void()> late; // empty: no deadline
    };
    void loop();
    void watchLate();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable lateWake_;
    std::deque<Job> jobs_;
    Clock::time_point nextLate_ = Clock::time_point::max(); // when the watcher wakes next
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::thread lateWatcher_;
};

} // namespace enrich
