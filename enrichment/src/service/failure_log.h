// A line on stderr when a source fails, so a wrong credential or a dead upstream shows at once
// and not only in the counters: one per source and reason, at most a few a minute per source
// (the others counted into the next line). Reasons come masked from the sources; ids in their
// paths are left out too, as they say what someone watches.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace enrich {

class FailureLog {
public:
    static constexpr int kLinesPerMinute = 3;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit FailureLog(std::function<void(std::string_view)> write, Clock now = {});

    void failed(std::string_view source, std::string_view kind, std::string_view reason);

    // "/movie/603" and "/find/tt0133093" become "/movie/N" and "/find/ttN".
    static std::string withoutIds(std::string_view reason);

private:
    struct PerSource {
        std::chrono::steady_clock::time_point windowStart{};
        int lines = 0;
        long unsaid = 0; // failures not written since the last line
        std::set<std::string> said; // reasons written in this window
    };

    std::function<void(std::string_view)> write_;
    Clock now_;
    std::mutex mutex_;
    std::map<std::string, PerSource, std::less<>> sources_;
};

} // namespace enrich
