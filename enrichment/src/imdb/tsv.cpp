/*
 * Reads gzip files as lines of tab-separated fields and turns the fields into values. GzipLines
 * feeds decompressed bytes to LineReader, which hands out views into its own buffer; RowReader
 * learns the columns from the header and then cuts each line into further views. Whatever is
 * picked from a row must therefore be used or copied before the next line is read. The parsing
 * functions keep no state and answer unusable text with 0, an empty optional or an empty result
 * instead of an exception.
 */
#include "tsv.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace enrich::imdb {

LineReader::LineReader(Read read, size_t chunk) : read_(std::move(read)), buf_(chunk) {}

// Adds bytes behind the held ones, first moving those to the front, which is why a line handed out
// earlier is no longer valid. False means the end or an error, and no further read is tried after
// it.
bool LineReader::fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // With the default chunk the buffer grows from 262144 to 524288, 1048576 and at last 1048578
    // bytes. next() drops a held line beyond kMaxLine before it calls here, so there is always
    // room to read into.
    if (end_ == buf_.size())
        buf_.resize(std::min(buf_.size() * 2, kMaxLine + 2));
    const long n = read_(buf_.data() + end_, buf_.size() - end_);
    if (n < 0)
        failed_ = true;
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    end_ += size_t(n);
    return true;
}

// After false, failed() tells an error from a true end. Bytes held when the stream stops are still
// given as a last line, even after an error.
bool LineReader::next(std::string_view& line)
{
    bool skipping = false;
    // Marks how far the search for a newline has come, so that a long line arriving in pieces is
    // not searched again from its start.
    size_t scanned = begin_;
    for (;;) {
        const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
        if (nl) {
            const size_t at = size_t(static_cast<const char*>(nl) - buf_.data());
            const size_t start = begin_;
            begin_ = at + 1;
            // This newline ends the overlong line, so nothing is given out and the search starts
            // afresh behind it.
            if (skipping) {
                skipping = false;
                scanned = begin_;
                continue;
            }
            size_t len = at - start;
            if (len > 0 && buf_[start + len - 1] == '\r')
                --len;
            line = std::string_view(buf_.data() + start, len);
            return true;
        }
        if (end_ - begin_ > kMaxLine) {
            // Too long: drop what is held and go on to the end of this line.
            if (!skipping)
                ++skippedLong_;
            skipping = true;
            begin_ = end_ = 0;
        }
        scanned = end_ - begin_; // after fill() moves the held bytes to the front
        if (!fill()) {
            if (skipping || begin_ == end_)
                return false;
            line = std::string_view(buf_.data() + begin_, end_ - begin_);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            begin_ = end_;
            return true;
        }
    }
}

// The callback reaches the file through this, which is one reason the class cannot be copied. It
// runs only from next(), after the constructor has checked the file.
GzipLines::GzipLines(const std::string& path)
    : file_(gzopen(path.c_str(), "rb"))
    , lines_([this](char* buf, size_t n) -> long {
        const auto f = static_cast<gzFile>(file_);
        // gzread takes an unsigned length but returns an int, so the request is capped at 2^30 to
        // keep the count positive.
        const int got = gzread(f, buf, unsigned(std::min<size_t>(n, 1u << 30)));
        if (got != 0)
            return got;
        // gzread gives 0 at a clean end and also where a truncated stream stops (Z_BUF_ERROR).
        int error = Z_OK;
        gzerror(f, &error);
        return error == Z_OK ? 0 : -1;
    })
{
    if (!file_)
        throw std::runtime_error("cannot open " + path);
    // zlib accepts a buffer size only before the first read.
    gzbuffer(static_cast<gzFile>(file_), 1 << 17);
}

GzipLines::~GzipLines()
{
    if (file_)
        gzclose(static_cast<gzFile>(file_));
}

size_t splitFields(std::string_view line, std::string_view* out, size_t max)
{
    size_t n = 0;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        const size_t end = tab == std::string_view::npos ? line.size() : tab;
        // Checked before the write, so out is never overrun: three fields with max 2 give 3. An
        // empty line counts as one empty field.
        if (n == max)
            return max + 1;
        out[n++] = line.substr(start, end - start);
        if (tab == std::string_view::npos)
            return n;
        start = tab + 1;
    }
}

const char* faultName(RowFault fault)
{
    switch (fault) {
    case RowFault::None: return "";
    case RowFault::FieldCount: return "another field count than the header";
    case RowFault::Id: return "a bad id";
    case RowFault::IdRange: return "an id beyond 4294967295";
    case RowFault::Value: return "a required value missing";
    // The text repeats LineReader::kMaxLine (2^20 bytes) and has to change with it.
    case RowFault::TooLong: return "longer than 1 MiB";
    }
    return "";
}

std::string skipSummary(const std::map<std::string, int64_t>& byReason)
{
    std::string out;
    // The map sorts by reason, so the same counts give the same text.
    for (const auto& [reason, n] : byReason) {
        if (!out.empty())
            out += ", ";
        out += std::to_string(n) + " " + reason;
    }
    return out;
}

std::optional<RowReader> RowReader::fromHeader(std::string_view header, const std::vector<std::string_view>& names)
{
    std::optional<std::vector<size_t>> columns = columnsOf(header, names);
    if (!columns)
        return std::nullopt;
    RowReader r;
    r.columns_ = std::move(*columns);
    // One slot for each header column. Since columnsOf() gives indexes below that number, pick()
    // can use them unchecked.
    r.all_.resize(size_t(std::count(header.begin(), header.end(), '\t')) + 1);
    return r;
}

bool RowReader::pick(std::string_view line, std::vector<std::string_view>& picked)
{
    // With three header columns, a row of two fields gives 2 and one of five gives 4, so both are
    // refused. picked is then left as it was.
    if (splitFields(line, all_.data(), all_.size()) != all_.size())
        return false;
    picked.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i)
        picked[i] = all_[columns_[i]];
    return true;
}

// Indexes come in the order of names, not of the header; a column name that occurs twice gives its
// first place.
std::optional<std::vector<size_t>> columnsOf(std::string_view header, const std::vector<std::string_view>& names)
{
    std::vector<std::string_view> cols;
    size_t start = 0;
    for (;;) {
        const size_t tab = header.find('\t', start);
        cols.push_back(header.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    std::vector<size_t> out;
    for (std::string_view name : names) {
        size_t i = 0;
        while (i < cols.size() && cols[i] != name)
            ++i;
        if (i == cols.size())
            return std::nullopt;
        out.push_back(i);
    }
    return out;
}

int64_t parseId(std::string_view field, std::string_view prefix)
{
    // At most 12 digits may follow the prefix, so the value cannot overflow. The prefix alone is
    // refused too.
    if (field.size() <= prefix.size() || field.size() > prefix.size() + 12 || field.substr(0, prefix.size()) != prefix)
        return 0;
    int64_t v = 0;
    const char* b = field.data() + prefix.size();
    const char* e = field.data() + field.size();
    const auto [p, ec] = std::from_chars(b, e, v);
    // Every character must have been read, so "tt12x" gives 0, as do "tt0000000" and "tt-5". That
    // leaves 0 free to mean no id.
    return ec == std::errc() && p == e && v > 0 ? v : 0;
}

std::optional<int64_t> parseCount(std::string_view field)
{
    // Ten characters are enough for 2147483647, the largest value accepted. The sign is refused
    // here because from_chars would read "-0" as 0.
    if (field.empty() || field.size() > 10 || field[0] == '-' || field[0] == '+')
        return std::nullopt;
    int64_t v = 0;
    const auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || p != field.data() + field.size() || v >= (int64_t(1) << 31))
        return std::nullopt;
    return v;
}

std::optional<double> parseDecimal(std::string_view field)
{
    // Whole part and up to a few decimals, by hand: from_chars for double is slow in libstdc++.
    if (field.empty() || field.size() > 12)
        return std::nullopt;
    double v = 0;
    size_t i = 0;
    bool digits = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, digits = true)
        v = v * 10 + (field[i] - '0');
    if (i < field.size() && field[i] == '.') {
        double scale = 0.1;
        for (++i; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, scale /= 10, digits = true)
            v += (field[i] - '0') * scale;
    }
    // At least one digit is needed and nothing may be left over: "8." gives 8 and ".5" gives 0.5,
    // while "." and "\N" give none.
    if (!digits || i != field.size())
        return std::nullopt;
    return v;
}

std::string parseCharacters(std::string_view field)
{
    if (field.size() < 2 || field.front() != '[' || isNull(field))
        return {};
    std::string out;
    // Most rows are plain ASCII names, ["Neo"] or ["A","B"]: read by hand. Anything else (an
    // escape, a blank between items, a byte outside printable ASCII) goes through the JSON reader.
    const bool plain =
        std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
    if (plain) {
        size_t i = 1;
        bool fast = true;
        while (fast) {
            if (i >= field.size() || field[i] != '"') {
                fast = false;
                break;
            }
            const size_t close = field.find('"', i + 1);
            if (close == std::string_view::npos) {
                fast = false;
                break;
            }
            if (!out.empty())
                out += " / ";
            out.append(field.substr(i + 1, close - i - 1));
            i = close + 1;
            // For ["A","B"] the first name leaves i at the comma and the second at the closing
            // bracket, giving "A / B".
            if (i + 1 == field.size() && field[i] == ']')
                return out;
            if (i + 1 < field.size() && field[i] == ',') {
                ++i;
                continue;
            }
            fast = false;
        }
        // Names gathered before the fast path gave up would otherwise appear twice.
        out.clear();
    }
    // The false turns exceptions off; malformed text comes back as a discarded value.
    const auto doc = nlohmann::json::parse(field, nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        return {};
    for (const auto& item : doc) {
        // A list holding anything but names is not this column's format.
        if (!item.is_string())
            return {};
        if (!out.empty())
            out += " / ";
        out += item.get_ref<const std::string&>();
    }
    return out;
}

// The pieces are views into field, so its text must outlive them. "a,,b," gives "a" and "b".
std::vector<std::string_view> commaList(std::string_view field)
{
    std::vector<std::string_view> out;
    if (isNull(field))
        return out;
    size_t start = 0;
    while (start <= field.size()) {
        size_t comma = field.find(',', start);
        if (comma == std::string_view::npos)
            comma = field.size();
        if (comma > start)
            out.push_back(field.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// The comparison is exact, case included. title_db.cpp casts stored kind numbers straight back to
// Kind, so the enumerators' values must stay what existing databases hold.
std::optional<Kind> kindOf(std::string_view t)
{
    if (t == "movie")
        return Kind::Movie;
    if (t == "tvMovie")
        return Kind::TvMovie;
    if (t == "tvSeries")
        return Kind::TvSeries;
    if (t == "tvMiniSeries")
        return Kind::TvMiniSeries;
    return std::nullopt;
}

} // namespace enrich::imdb
