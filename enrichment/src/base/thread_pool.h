// A fixed set of threads taking jobs in order: the HTTP server's workers and the service's source
// calls. Jobs are plain blocking calls: a job that waits on an upstream holds its thread, so the
// pool is sized for waiting, not for cores.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace enrich {

class ThreadPool {
public:
    explicit ThreadPool(size_t threads);
    ~ThreadPool(); // runs the jobs already queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace enrich
