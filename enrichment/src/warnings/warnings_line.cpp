/*
 * Checks one JSON line of a warnings file and turns it into a Record: the keys it can be found by,
 * and the answer to store. The checking is strict, so a single bad value rejects the whole line
 * and readLine() returns nothing, with the reason in `error`. The reasons are fixed texts without
 * values from the line, so that a caller can count lines by reason.
 */
#include "warnings/warnings_table.h"

#include "imdb/normalize.h"
#include "readers/json_depth.h"

#include <cmath>

namespace enrich::warnings {

namespace {

// Accepts "tt" and 1 to 12 digits, so "tt0111161" passes while "tt" alone, "TT0111161" and "tt12x"
// do not.
bool isImdbId(const std::string& s)
{
    return s.size() > 2 && s.size() <= 14 && s.compare(0, 2, "tt") == 0 &&
           s.find_first_not_of("0123456789", 2) == std::string::npos;
}

// A JSON integer (or a number with no fraction) within [min, max].
std::optional<long long> wholeNumber(const Json& v, long long min, long long max)
{
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Tested before the conversion, because an unsigned value too large for long long would
        // turn negative there.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(max))
            return std::nullopt;
        const long long n = v.get<long long>();
        if (n < min || n > max)
            return std::nullopt;
        return n;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is checked before the cast, since casting a double that does not fit is
        // undefined. 2010.0 is accepted as 2010; 2010.5 is not.
        if (!std::isfinite(d) || d != std::floor(d) || d < double(min) || d > double(max))
            return std::nullopt;
        return static_cast<long long>(d);
    }
    return std::nullopt;
}

// Also keeps the sum of one warning's "yes" and "no" well within long long.
constexpr long long kMaxVotes = 2147483647;

} // namespace

std::optional<Record> readLine(std::string_view line, std::string& error)
{
    auto fail = [&error](const char* why) -> std::optional<Record> {
        error = why;
        return std::nullopt;
    };
    // Runs on the raw text, before the parser builds a deep value from it.
    if (json_depth::exceeds(line))
        return fail("nested too deeply");
    // With exceptions off, bad input gives a discarded value, which the next line tests.
    const Json doc = Json::parse(line, nullptr, false); // strict UTF-8
    if (doc.is_discarded() || !doc.is_object())
        return fail("not a JSON object (or not UTF-8)");
    Record r;
    // For the keys that name the title, null means the same as absent.
    if (const auto it = doc.find("imdb_id"); it != doc.end() && !it->is_null()) {
        if (!it->is_string() || !isImdbId(it->get<std::string>()))
            return fail("\"imdb_id\" is not \"tt\" and digits");
        r.imdbId = it->get<std::string>();
    }
    if (const auto it = doc.find("tmdb_id"); it != doc.end() && !it->is_null()) {
        const auto n = wholeNumber(*it, 1, 1LL << 40);
        if (!n)
            return fail("\"tmdb_id\" is not a whole number of at least 1");
        r.tmdbId = *n;
    }
    if (const auto it = doc.find("title"); it != doc.end() && !it->is_null()) {
        if (!it->is_string())
            return fail("\"title\" is not text");
        r.title = it->get<std::string>();
    }
    if (const auto it = doc.find("year"); it != doc.end() && !it->is_null()) {
        const auto n = wholeNumber(*it, 1800, 2200);
        if (!n)
            return fail("\"year\" is not a year");
        r.year = int(*n);
    }
    // A title made only of what normalising removes does not count, as no title search could find
    // it.
    if (r.imdbId.empty() && r.tmdbId == 0 && normalizeTitle(r.title).empty())
        return fail("no \"imdb_id\", \"tmdb_id\" or \"title\" names the title");
    const auto item = doc.find("item_id");
    // Unlike the keys above, this one is required: absent, null and 0 are all rejected.
    const std::optional<long long> itemId = item == doc.end() ? std::nullopt : wholeNumber(*item, 1, 1LL << 53);
    if (!itemId)
        return fail("\"item_id\" is missing or below 1");

    Json list = Json::array();
    long long withVotes = 0;
    if (const auto it = doc.find("warnings"); it != doc.end() && !it->is_null()) {
        if (!it->is_array())
            return fail("\"warnings\" is not a list");
        for (const Json& w : *it) {
            if (!w.is_object())
                return fail("a warning is not an object");
            Json out = Json::object();
            const auto cat = w.find("category");
            if (cat != w.end() && !cat->is_null() && !cat->is_string())
                return fail("a warning's \"category\" is not text");
            // A missing, null or empty category becomes "Other", whereas a number or list has
            // already been rejected.
            out["category"] = cat == w.end() || cat->is_null() || cat->get<std::string>().empty()
                                  ? std::string("Other")
                                  : cat->get<std::string>();
            const auto topic = w.find("topic");
            if (topic == w.end() || !topic->is_string() || topic->get<std::string>().empty())
                return fail("a warning's \"topic\" is missing or not text");
            out["topic"] = topic->get<std::string>();
            long long votes = 0;
            for (const char* key : {"yes", "no"}) {
                const auto v = w.find(key);
                // A missing count is 0, but an explicit null is not a number and rejects the line.
                const std::optional<long long> n = v == w.end() ? 0LL : wholeNumber(*v, 0, kMaxVotes);
                if (!n)
                    return fail("a warning's \"yes\" or \"no\" is not a count");
                out[key] = *n;
                votes += *n;
            }
            // Counts warnings with a vote, not votes: 4 yes and 1 no add 1, and 0 and 0 add
            // nothing.
            if (votes > 0)
                ++withVotes;
            list.push_back(std::move(out));
        }
    }
    // The line's own "answered" replaces the count when it is given, even if the two differ.
    long long answered = withVotes;
    if (const auto it = doc.find("answered"); it != doc.end() && !it->is_null()) {
        const auto n = wholeNumber(*it, 0, kMaxVotes);
        if (!n)
            return fail("\"answered\" is not a count");
        answered = *n;
    }
    r.answer = Json::object();
    if (!r.title.empty())
        r.answer["title"] = r.title; // absent: the app keeps the title it asked with
    r.answer["item_id"] = *itemId;
    r.answer["answered"] = answered;
    r.answer["warnings"] = std::move(list);
    return r;
}

} // namespace enrich::warnings
