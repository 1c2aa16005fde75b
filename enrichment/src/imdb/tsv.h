// IMDb's dataset files: gzip, UTF-8, one header row, tab-separated, no quoting, "\N" for null.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enrich::imdb {

// Cuts a byte stream into lines ("\n", a "\r" before it dropped). A line longer than kMaxLine is
// skipped whole and counted, so one broken row cannot make the reader hold a whole file.
class LineReader {
public:
    static constexpr size_t kMaxLine = 1 << 20;
    // read fills up to n bytes and gives how many; 0 at the end, below 0 on an error.
    using Read = std::function<long(char* buf, size_t n)>;
    explicit LineReader(Read read, size_t chunk = 1 << 18);

    // The next line, valid until the next call; false at the end.
    bool next(std::string_view& line);
    bool failed() const { return failed_; }
    int64_t skippedLong() const { return skippedLong_; }

private:
    bool fill();

    Read read_;
    std::vector<char> buf_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false, failed_ = false;
    int64_t skippedLong_ = 0;
};

// Lines of a gzip file (a plain file reads as itself). Throws when the file cannot be opened.
// A stream that ends before its gzip trailer (a half-finished download) or is damaged is failed(),
// not a clean end.
class GzipLines {
public:
    explicit GzipLines(const std::string& path);
    ~GzipLines();
    GzipLines(const GzipLines&) = delete;
    GzipLines& operator=(const GzipLines&) = delete;
    bool next(std::string_view& line) { return lines_.next(line); }
    bool failed() const { return lines_.failed(); }
    int64_t skippedLong() const { return lines_.skippedLong(); }

private:
    void* file_ = nullptr;
    LineReader lines_;
};

// Up to max fields of a row; the count found (a row with more fields gives max + 1).
size_t splitFields(std::string_view line, std::string_view* out, size_t max);

inline bool isNull(std::string_view field) { return field == "\\N"; }

// The column of each wanted name in a header row, or none when a name is missing.
std::optional<std::vector<size_t>> columnsOf(std::string_view header, const std::vector<std::string_view>& names);

// Why a data row was passed over.
enum class RowFault { None, FieldCount, Id, IdRange, Value, TooLong };
constexpr size_t kRowFaults = size_t(RowFault::TooLong) + 1;
// "another field count than the header", "a bad id", ...; "" for None.
const char* faultName(RowFault fault);
// Counts by reason as one text: "2 a bad id, 1 another field count than the header".
std::string skipSummary(const std::map<std::string, int64_t>& byReason);

// A file's header row and the wanted fields of each data row by it: a row must have exactly as
// many fields as the header (a stray tab in a title would shift every column after it).
class RowReader {
public:
    // None when the header lacks a wanted name.
    static std::optional<RowReader> fromHeader(std::string_view header, const std::vector<std::string_view>& names);
    // The wanted fields, in the order of names, valid while line is; false when the row's field
    // count is not the header's.
    bool pick(std::string_view line, std::vector<std::string_view>& picked);
    size_t width() const { return all_.size(); }

private:
    std::vector<size_t> columns_;
    std::vector<std::string_view> all_; // one per header column
};

// "tt0133093" with prefix "tt" gives 133093; 0 for anything else.
int64_t parseId(std::string_view field, std::string_view prefix);
// A decimal integer within [0, 2^31); none for null or anything else.
std::optional<int64_t> parseCount(std::string_view field);
// A decimal number such as "8.7"; none for null or anything else.
std::optional<double> parseDecimal(std::string_view field);

// title.principals' characters, JSON-array text such as ["Neo"] or ["A","B"]: the names joined by
// " / "; "" for null or text that is not such an array.
std::string parseCharacters(std::string_view field);

// Comma lists (genres, directors, knownForTitles): the pieces, empty ones left out.
std::vector<std::string_view> commaList(std::string_view field);

// IMDb title types the service matches: movie and tvMovie are movies, tvSeries and
// tvMiniSeries series. Everything else (episodes, shorts, games, ...) is not kept.
enum class Kind : int { Movie = 0, TvMovie = 1, TvSeries = 2, TvMiniSeries = 3 };
std::optional<Kind> kindOf(std::string_view titleType);
inline bool isSeries(Kind k) { return k == Kind::TvSeries || k == Kind::TvMiniSeries; }

} // namespace enrich::imdb
