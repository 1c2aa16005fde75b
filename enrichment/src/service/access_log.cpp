#include "service/access_log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace enrich {

namespace {
constexpr size_t kWriteAt = 64 * 1024;
}

AccessLog::AccessLog(int fd) : fd_(fd)
{
    flusher_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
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
    flush();
}

void AccessLog::line(std::string_view method, std::string_view path, int status, double ms)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ %.*s %.*s %d %.1fms\n",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                int(method.size()), method.data(), int(path.size()), path.data(), status, ms);
    if (n <= 0)
        return;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        held_.append(buf, std::min(size_t(n), sizeof buf - 1));
        if (held_.size() < kWriteAt)
            return;
        text.swap(held_);
    }
    writeOut(text);
}

void AccessLog::flush()
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text.swap(held_);
    }
    writeOut(text);
}

void AccessLog::writeOut(std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace enrich
