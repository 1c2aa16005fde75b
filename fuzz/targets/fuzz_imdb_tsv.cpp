// The enrichment service's reader of IMDb's dataset files: the input is one file's bytes (as
// they come out of gzip), cut into lines and fields, each field read as every column kind is.
#include "fuzz_input.h"

#include "imdb/normalize.h"
#include "imdb/tsv.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace fuzz_input;
using namespace enrich;
using namespace enrich::imdb;

namespace {

// What the characters column means, read by the JSON reader alone.
std::string charactersByJson(std::string_view field)
{
    // The bracket must be the very first byte: a field with a blank before it gives no characters,
    // although the JSON parser would skip that blank.
    if (field.empty() || field.front() != '[')
        return {};
    const auto doc = nlohmann::json::parse(field, nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        return {};
    std::string out;
    for (const auto& item : doc) {
        // One item that is not a string empties the whole result: ["A",1] gives "", not "A".
        if (!item.is_string())
            return {};
        // The separator depends on the text so far, not on the item's place: ["A","B"] gives "A /
        // B", ["","B"] gives "B", and ["A",""] gives "A / ".
        if (!out.empty())
            out += " / ";
        out += item.get_ref<const std::string&>();
    }
    return out;
}

void checkKey(const std::string& key, bool ascii, std::string_view field)
{
    check(key.empty() || (key.front() != ' ' && key.back() != ' '), "a title key is trimmed");
    check(key.find("  ") == std::string::npos, "a title key has single blanks");
    for (const char c : key)
        check(!(c >= 'A' && c <= 'Z'), "a title key has no capitals");
    // Normalizing a second time must change nothing, but this is asked only when the source field
    // was pure ASCII.
    if (ascii)
        check(normalizeTitle(key) == key, "an ASCII title key is its own key",
              QString::fromUtf8(field.data(), qsizetype(field.size())));
}

void readField(std::string_view f)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass a plain comparison,
    // hence the cast.
    const bool ascii = std::all_of(f.begin(), f.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    check(parseCharacters(f) == charactersByJson(f), "characters read by hand as the JSON reader reads them",
          QString::fromUtf8(f.data(), qsizetype(f.size())));
    if (const auto n = parseCount(f))
        check(*n >= 0 && *n < (int64_t(1) << 31), "a count is within range");
    if (const auto d = parseDecimal(f)) {
        // strtod needs a terminating zero, which a view into a line does not have, so the field is
        // copied first.
        const double ref = std::strtod(std::string(f).c_str(), nullptr);
        // The tolerance is absolute up to 1 and relative above it: 1e-9 for 0.5, 1e-6 for 1000.
        check(std::fabs(*d - ref) <= 1e-9 * std::max(1.0, std::fabs(ref)), "a decimal reads as strtod reads it");
    }
    for (const char* prefix : {"tt", "nm"})
        check(parseId(f, prefix) >= 0, "an id is not negative");
    for (std::string_view piece : commaList(f))
        check(!piece.empty() && piece.find(',') == std::string_view::npos, "list pieces are whole");
    (void)kindOf(f);
    checkKey(normalizeTitle(f), ascii, f);
}

// The plain splitter the row reader is compared with. It keeps empty fields, so "a", two tabs and
// "b" give three, and an empty line gives one; the result is never empty, which front() and back()
// on the header rely on.
std::vector<std::string_view> tabbed(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces the stream arrives in.
    const size_t piece = size_t(data[0] % 64) + 1;
    size_t at = 1;
    LineReader lines(
        [&](char* buf, size_t n) -> long {
            // Hands over at most one piece, even when the buffer has room for more, so lines get
            // split across reads. Since at never passes size, the subtraction cannot wrap, and the
            // result is 0 once the input is used up.
            const size_t take = std::min({n, piece, size - at});
            std::memcpy(buf, data + at, take);
            at += take;
            return long(take);
        },
        8);
    std::string_view line;
    bool header = true;
    size_t total = 0;
    std::optional<RowReader> rows;
    std::vector<std::string_view> names;
    std::vector<std::string_view> picked;
    size_t lastAt = 0; // the first column named as the header's last one
    while (lines.next(line)) {
        check(line.find('\n') == std::string_view::npos, "a line holds no line end");
        total += line.size() + 1;
        if (header) {
            header = false;
            (void)columnsOf(line, {"tconst", "titleType", "primaryTitle", "originalTitle", "startYear"});
            (void)columnsOf(line, {"tconst", "ordering", "nconst", "category", "characters"});
            // A header of any width, its first and last column wanted.
            names = tabbed(line);
            // With a single column both wanted names are the same, and a row must still yield two
            // fields.
            rows = RowReader::fromHeader(line, {names.front(), names.back()});
            check(rows && rows->width() == names.size(), "a row reader is as wide as its header");
            // Names may repeat: in a header of a, b, a the last name is first found at 0, so the
            // second picked field must be the row's field 0. It is worked out now because names
            // holds views into this line; later rows use only its size.
            lastAt = size_t(std::find(names.begin(), names.end(), names.back()) - names.begin());
            continue;
        }
        if (rows) {
            const std::vector<std::string_view> all = tabbed(line);
            const bool taken = rows->pick(line, picked);
            check(taken == (all.size() == names.size()), "a row is taken when its field count is the header's");
            if (taken)
                check(picked.size() == 2 && picked[0] == all[0] && picked[1] == all[lastAt],
                      "a taken row's fields are those under the header's names");
        }
        std::string_view fields[16];
        const size_t n = splitFields(line, fields, 16);
        check(n >= 1 && n <= 17, "a row has between one field and the limit plus one");
        // A result of 17 means more fields than the array holds, so only a row of up to 16 can be
        // put together again.
        if (n <= 16) {
            std::string joined;
            for (size_t i = 0; i < n; ++i)
                joined.append(fields[i]).append(i + 1 < n ? "\t" : "");
            check(joined == line, "the fields make the row again");
        }
        // n can be 17 while the array has 16 entries, hence the bound.
        for (size_t i = 0; i < std::min<size_t>(n, 16); ++i)
            readField(fields[i]);
    }
    // Each line was counted with one byte for its end, which the last line may lack. With the size
    // byte and then "a", a newline and "b", size is 4 and total is 2 + 2 = 4; a line delivered
    // twice could push total past the bound.
    check(total <= size + 1 || lines.skippedLong() > 0, "no line is read twice");
    return 0;
}
