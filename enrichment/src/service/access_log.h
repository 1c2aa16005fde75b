// One line per answer (time, method, path, status, milliseconds), never the query: titles and
// searches say what a person watches. Lines are gathered and written a few times a second, so a
// busy service does not pay a write per answer.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace enrich {

class AccessLog {
public:
    explicit AccessLog(int fd); // not owned
    ~AccessLog(); // writes what is held
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void line(std::string_view method, std::string_view path, int status, double ms);
    void flush();

private:
    void writeOut(std::string& text);

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string held_;
    bool stopping_ = false;
    std::thread flusher_;
};

} // namespace enrich
