/*
 * Turns source failures into a limited number of log lines. Each source has its own one-minute
 * window, opened by its first line, and failures kept quiet are counted until a line can carry the
 * number.
 */
#include "service/failure_log.h"

namespace enrich {

FailureLog::FailureLog(std::function<void(std::string_view)> write, Clock now)
    : write_(std::move(write))
    , now_(std::move(now))
{
    if (!now_)
        now_ = [] { return std::chrono::steady_clock::now(); };
}

std::string FailureLog::withoutIds(std::string_view reason)
{
    std::string out;
    out.reserve(reason.size());
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < reason.size();) {
        const bool afterSlash = i > 0 && reason[i - 1] == '/';
        size_t j = i;
        if (afterSlash && reason.compare(i, 2, "tt") == 0)
            j += 2;
        // Only digits right after a slash, or after "/tt", are ids, so the 404 in "HTTP 404" stays
        // readable.
        if (afterSlash && j < reason.size() && digit(reason[j])) {
            while (j < reason.size() && digit(reason[j]))
                ++j;
            out += reason[i] == 't' ? "ttN" : "N";
            i = j;
            continue;
        }
        out += reason[i++];
    }
    return out;
}

void FailureLog::failed(std::string_view source, std::string_view kind, std::string_view reason)
{
    // Masked before the comparison, so failures on /movie/603 and /movie/604 count as one reason.
    const std::string why = withoutIds(reason.empty() ? std::string_view("failed") : reason);
    std::string line;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(source);
        if (it == sources_.end())
            it = sources_.emplace(std::string(source), PerSource{}).first;
        PerSource& s = it->second;
        const auto now = now_();
        // unsaid is not reset with the window: five equal failures at once write one line, and the
        // next, 61 s later, ends with "(and 4 more since the last line)".
        if (s.lines == 0 || now - s.windowStart >= std::chrono::minutes(1)) {
            s.windowStart = now;
            s.lines = 0;
            s.said.clear();
        }
        if (s.lines >= kLinesPerMinute || s.said.count(why)) {
            s.unsaid++;
            return;
        }
        s.lines++;
        s.said.insert(why);
        line = "source " + std::string(source) + " failed (" + std::string(kind) + "): " + why;
        if (s.unsaid > 0)
            line += " (and " + std::to_string(s.unsaid) + " more since the last line)";
        s.unsaid = 0;
    }
    // Written after the lock is released, so a slow writer does not hold up other failing sources.
    write_(line);
}

} // namespace enrich
