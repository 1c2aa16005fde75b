// The enrichment service's query reader: what it takes is well-formed UTF-8 under known keys, and
// reads the same once encoded again; what it refuses, it refuses for a reason.
#include "fuzz_input.h"

#include "http/query.h"
#include "imdb/normalize.h"
#include "routes/title_clean.h"

#include <QStringDecoder>

#include <vector>

using namespace fuzz_input;
using namespace enrich;

namespace {

std::string encode(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The UTF-8 check agrees with Qt's strict decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(QByteArrayView(raw.data(), qsizetype(raw.size()))));
    check(validUtf8(raw) == !utf8.hasError(), "UTF-8 as Qt's decoder sees it");

    static const std::vector<std::string_view> kEnrich{"type", "title", "year", "tmdb_id", "imdb_id", "language"};
    static const std::vector<std::string_view> kPerson{"name", "language"};
    static const std::vector<std::string_view> kWarnings{"imdb", "tmdb", "title", "year"};
    const int kind = data[0] % 3;
    const std::vector<std::string_view>& keys = kind == 0 ? kEnrich : kind == 1 ? kPerson : kWarnings;
    // The reader takes its keys as the service passes them, a list written in the call.
    auto read = [kind](std::string_view text, std::string& why) {
        return kind == 0   ? readQuery(text, {"type", "title", "year", "tmdb_id", "imdb_id", "language"}, why)
               : kind == 1 ? readQuery(text, {"name", "language"}, why)
                           : readQuery(text, {"imdb", "tmdb", "title", "year"}, why);
    };
    std::string error;
    const std::optional<QueryItems> q = read(raw, error);
    if (!q) {
        check(!error.empty(), "a refusal says why");
        return 0;
    }
    check(raw.size() <= kMaxQueryBytes, "a query over the limit is refused");
    std::string again;
    for (const auto& [k, v] : q->items) {
        check(std::find(keys.begin(), keys.end(), k) != keys.end(), "only known keys");
        check(validUtf8(k) && validUtf8(v), "keys and values are UTF-8");
        // What the routes make of a title: the cleaned title is still UTF-8, never longer, and
        // its key is trimmed with single blanks.
        const title_clean::Cleaned cleaned = title_clean::clean(v);
        check(validUtf8(cleaned.title) && cleaned.title.size() <= v.size(), "a cleaned title is UTF-8 and no longer",
              QString::fromStdString(v));
        check(cleaned.year == 0 || (cleaned.year >= 1900 && cleaned.year <= 2099), "a bracket year is a year");
        const std::string key = normalizeTitle(cleaned.title);
        check(key.empty() || (key.front() != ' ' && key.back() != ' ' && key.find("  ") == std::string::npos),
              "a title key is trimmed with single blanks", QString::fromStdString(v));
        again += (again.empty() ? "" : "&") + encode(k) + "=" + encode(v);
    }
    const std::optional<QueryItems> reread = read(again.substr(0, kMaxQueryBytes), error);
    if (again.size() <= kMaxQueryBytes) {
        check(reread.has_value(), "a query encoded again is taken", QString::fromStdString(again));
        check(reread->items == q->items, "and reads the same");
    }
    return 0;
}
