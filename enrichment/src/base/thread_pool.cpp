/*
 * Runs queued jobs on a fixed set of workers, while one more thread watches for start deadlines
 * that pass. One mutex guards the queue, the stop flag and the watcher's next wake time; jobs and
 * late calls run with it released, so they may submit again. Whichever thread takes a job off the
 * queue makes just one of its two calls.
 */
#include "base/thread_pool.h"

#include <algorithm>

namespace enrich {

ThreadPool::ThreadPool(size_t threads)
{
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { loop(); });
    lateWatcher_ = std::thread([this] { watchLate(); });
}

ThreadPool::~ThreadPool()
{
    {
        // Set under the mutex so that a thread between testing the flag and falling asleep cannot
        // miss the notify.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    lateWake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    lateWatcher_.join();
}

void ThreadPool::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(job), Clock::time_point::max(), {}});
    }
    wake_.notify_one();
}

void ThreadPool::submit(std::function<void()> job, Clock::time_point startBy, std::function<void()> late)
{
    bool sooner = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(job), startBy, std::move(late)});
        // Only an earlier deadline needs a wake: a watcher asleep until 10 s must hear of one at 8
        // s, but finds one at 12 s on its next pass.
        sooner = startBy < nextLate_;
        if (sooner)
            nextLate_ = startBy;
    }
    wake_.notify_one();
    if (sooner)
        lateWake_.notify_one();
}

void ThreadPool::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Awake with nothing queued means stopping; jobs still queued at shutdown are taken
            // first.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Taken in the same instant the watcher would have dropped it: late all the same.
        if (job.late && Clock::now() >= job.startBy)
            job.late();
        else
            job.run();
    }
}

// Jobs come in roughly in the order of their deadlines, so this wakes about once per late job;
// each wake looks the queue over once.
void ThreadPool::watchLate()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        const auto isLate = [now](const Job& j) { return j.late && j.startBy <= now; };
        if (std::any_of(jobs_.begin(), jobs_.end(), isLate)) {
            std::vector<std::function<void()>> late;
            std::deque<Job> waiting;
            for (Job& j : jobs_)
                if (isLate(j))
                    late.push_back(std::move(j.late));
                else
                    waiting.push_back(std::move(j));
            jobs_.swap(waiting);
            lock.unlock();
            for (auto& f : late)
                f();
            lock.lock();
            // The queue and the flag may have changed while unlocked, so both are looked at afresh
            // before sleeping.
            continue;
        }
        Clock::time_point next = Clock::time_point::max();
        for (const Job& j : jobs_)
            if (j.late)
                next = std::min(next, j.startBy);
        // Stored under the lock that the wait releases, so a submit compares against the time the
        // watcher really sleeps to.
        nextLate_ = next;
        if (next == Clock::time_point::max())
            lateWake_.wait(lock);
        else
            lateWake_.wait_until(lock, next);
    }
}

} // namespace enrich
