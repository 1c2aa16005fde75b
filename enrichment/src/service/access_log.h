// The service's lines on stderr: one per answer (time, method, path, status, milliseconds; never
// the query: titles and searches say what a person watches) and the few notes of failing sources.
// Lines are queued and written by a thread of their own, so a stderr that blocks stalls no
// request; when the queue is full a line is dropped and counted, never waited for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace enrich {

class AccessLog {
public:
    static constexpr size_t kDefaultHeldBytes = 1u << 20;

    // fd: not owned. accessLines: whether line() writes anything (note() always does).
    explicit AccessLog(int fd, bool accessLines = true, size_t heldBytes = kDefaultHeldBytes);
    ~AccessLog(); // writes what is held, unless the fd stays blocked
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void line(std::string_view method, std::string_view path, int status, double ms);
    // One line of text as it is (without its newline).
    void note(std::string_view text);
    uint64_t dropped() const { return dropped_.load(); }

private:
    void hold(std::string_view text);
    bool writeOut(const std::string& text);

    int fd_;
    bool accessLines_;
    size_t heldBytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string held_;
    bool stopping_ = false;
    std::atomic<uint64_t> dropped_{0};
    std::thread flusher_;
};

} // namespace enrich
