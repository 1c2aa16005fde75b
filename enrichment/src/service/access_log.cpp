/*
 * Queues log text under a mutex and lets one thread write it to the fd. Access lines and notes go
 * into the same bounded buffer, which the thread swaps out about every 200 ms, or sooner when it
 * has grown large, and writes with the mutex released. Shutdown sets the stop flag, joins the
 * thread and then writes what is left.
 */
#include "service/access_log.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace enrich {

namespace {
constexpr size_t kWriteAt = 64 * 1024;
// A pipe that polls writable takes this much without blocking.
constexpr size_t kChunk = 4096;
} // namespace

AccessLog::AccessLog(int fd, bool accessLines, size_t heldBytes)
    : fd_(fd)
    , accessLines_(accessLines)
    , heldBytes_(heldBytes)
{
    flusher_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Needs no predicate: waking with nothing held writes nothing, and a notify missed
            // during a write costs at most one wait.
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            std::string text;
            text.swap(held_);
            lock.unlock();
            writeOut(text);
            lock.lock();
        }
    });
}

AccessLog::~AccessLog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    flusher_.join();
    // Lines queued during the thread's last write are still held here; after the join nothing else
    // takes them.
    writeOut(held_);
}

void AccessLog::line(std::string_view method, std::string_view path, int status, double ms)
{
    if (!accessLines_)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ %.*s %.*s %d %.1fms\n",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                int(method.size()), method.data(), int(path.size()), path.data(), status, ms);
    // snprintf returns the length the whole line would need, which may exceed the buffer, so it is
    // capped at the 159 characters stored.
    if (n > 0)
        hold(std::string_view(buf, std::min(size_t(n), sizeof buf - 1)));
}

void AccessLog::note(std::string_view text)
{
    std::string l(text);
    l += '\n';
    hold(l);
}

void AccessLog::hold(std::string_view text)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // A text is queued whole or dropped whole, so the buffer never grows past heldBytes_.
        if (held_.size() + text.size() > heldBytes_) {
            dropped_++;
            return;
        }
        held_.append(text);
        wake = held_.size() >= kWriteAt;
    }
    if (wake)
        wake_.notify_one();
}

bool AccessLog::writeOut(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // Waits a second at most each time, and gives up once stopping: an exit is never held
        // by a reader that stopped reading.
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0)
            return false;
        if (ready == 0) {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            continue;
        }
        // A write may take less than asked, so done moves on by what was taken and the rest is
        // polled for again.
        const ssize_t n = ::write(fd_, text.data() + done, std::min(kChunk, text.size() - done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace enrich
