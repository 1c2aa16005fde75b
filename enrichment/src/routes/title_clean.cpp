#include "routes/title_clean.h"

#include <algorithm>
#include <array>
#include <vector>

namespace enrich::title_clean {

namespace {

// Quality, codec and release words, said to be off at either end; lower case.
constexpr std::array<std::string_view, 36> kQuality{
    "4k",    "8k",    "uhd",    "fhd",   "2160p",  "1440p", "1080p",    "1080i",     "720p",
    "576p",  "480p",  "hevc",   "x264",  "x265",   "h264",  "h265",     "h.264",     "h.265",
    "avc",   "10bit", "hdr",    "hdr10", "web-dl", "webdl", "webrip",   "bluray",    "blu-ray",
    "bdrip", "brrip", "dvdrip", "hdrip", "hdtv",   "multi", "multisub", "multi-sub", "vostfr"};
// Short words a title may also begin with ("SD Gundam"): off only at its end or in brackets.
constexpr std::array<std::string_view, 14> kQualityAtEnd{"hd", "sd",  "hq",  "cam", "vost", "vf",  "vff",
                                                         "vo", "sub", "dub", "aac", "ac3",  "dts", "atmos"};
// Three-letter country and language tags providers put before a name.
constexpr std::array<std::string_view, 34> kTags3{"ENG", "ARA", "ARB", "FRA", "FRE", "GER", "DEU", "ESP", "SPA",
                                                  "ITA", "TUR", "RUS", "POR", "USA", "KSA", "UAE", "LAT", "IND",
                                                  "HIN", "NLD", "POL", "PER", "FAS", "KOR", "JPN", "CHN", "SWE",
                                                  "NOR", "DAN", "FIN", "GRE", "HEB", "URD", "BRA"};
constexpr std::array<std::string_view, 6> kSeparators{"-", ":", "|", "\u2013", "\u2014", "\u2022"};

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return upper(c) || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(char c) { return upper(c) ? char(c + 32) : c; }
char upperOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

template <size_t N>
bool inLower(const std::array<std::string_view, N>& list, std::string_view word)
{
    if (word.size() > 10)
        return false;
    char buf[10];
    for (size_t i = 0; i < word.size(); ++i)
        buf[i] = lower(word[i]);
    const std::string_view folded(buf, word.size());
    return std::find(list.begin(), list.end(), folded) != list.end();
}

bool quality(std::string_view w, bool atEnd) { return inLower(kQuality, w) || (atEnd && inLower(kQualityAtEnd, w)); }

// Two capitals that are a title's own: "Rocky - II".
constexpr std::array<std::string_view, 6> kNumerals{"II", "IV", "VI", "IX", "XI", "XX"};

// "FR", "UK", "ENG"; in brackets "fr" too, where no title has a word of its own.
bool tag(std::string_view w, bool bracketed)
{
    if (w.size() == 2 && !bracketed && std::find(kNumerals.begin(), kNumerals.end(), w) != kNumerals.end())
        return false;
    if (w.size() == 2)
        return bracketed ? letter(w[0]) && letter(w[1]) : upper(w[0]) && upper(w[1]);
    if (w.size() != 3)
        return false;
    if (bracketed) {
        const char up[3] = {upperOf(w[0]), upperOf(w[1]), upperOf(w[2])};
        return std::find(kTags3.begin(), kTags3.end(), std::string_view(up, 3)) != kTags3.end();
    }
    return std::find(kTags3.begin(), kTags3.end(), w) != kTags3.end();
}

bool separator(std::string_view w) { return std::find(kSeparators.begin(), kSeparators.end(), w) != kSeparators.end(); }

bool separatorChar(char c) { return c == ':' || c == '-' || c == '|'; }

int yearIn(std::string_view s)
{
    if (s.size() != 4 || !std::all_of(s.begin(), s.end(), digit))
        return 0;
    const int y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    return y >= 1900 && y <= 2099 ? y : 0;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool listSeparator(char c) { return blank(c) || c == ',' || c == '/' || c == '+'; }

// The runs of s between characters that apart(c) is true of.
template <class Apart>
std::vector<std::string_view> split(std::string_view s, Apart apart)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && apart(s[i]))
            ++i;
        size_t e = i;
        while (e < s.size() && !apart(s[e]))
            ++e;
        if (e > i)
            out.push_back(s.substr(i, e - i));
        i = e;
    }
    return out;
}

// A bracket group's text that is only tags and quality words ("FR", "MULTI 4K", "EN/FR").
bool decoration(std::string_view inside)
{
    const std::vector<std::string_view> w = split(inside, listSeparator);
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](std::string_view x) { return tag(x, true) || quality(x, true); });
}

char closerOf(char c)
{
    switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '|': return '|';
    default: return 0;
    }
}

// Bracket groups of tags, quality words or a year, wherever they stand, become a blank.
std::string withoutGroups(std::string_view in, int& year)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const char close = closerOf(in[i]);
        const size_t end = close ? in.find(close, i + 1) : std::string_view::npos;
        if (end != std::string_view::npos) {
            const std::string_view inside = trimmed(in.substr(i + 1, end - i - 1));
            const int y = yearIn(inside);
            if (y || decoration(inside)) {
                if (y && !year)
                    year = y;
                out.push_back(' ');
                i = end + 1;
                continue;
            }
        }
        out.push_back(in[i++]);
    }
    return out;
}

// Takes one decoration off the front; false when there is none or only one word is left.
bool offFront(std::vector<std::string_view>& w)
{
    if (w.size() < 2)
        return false;
    const std::string_view first = w.front();
    if (separator(first) || quality(first, false) ||
        (first.size() > 1 && separatorChar(first.back()) && tag(first.substr(0, first.size() - 1), false))) {
        w.erase(w.begin());
        return true;
    }
    if (w.size() > 2 && tag(first, false) && separator(w[1])) {
        w.erase(w.begin(), w.begin() + 2);
        return true;
    }
    // "DE:Das Boot"; not with a dash, which joins words of titles ("MI-5").
    if (const size_t at = first.find_first_of(":|");
        at != std::string_view::npos && at + 1 < first.size() && tag(first.substr(0, at), false)) {
        w.front() = first.substr(at + 1);
        return true;
    }
    return false;
}

bool offBack(std::vector<std::string_view>& w)
{
    if (w.size() < 2)
        return false;
    const std::string_view last = w.back();
    if (separator(last) || quality(last, true) ||
        (last.size() > 1 && separatorChar(last.front()) && tag(last.substr(1), false))) {
        w.pop_back();
        return true;
    }
    if (!tag(last, false))
        return false;
    std::string_view& before = w[w.size() - 2];
    if (w.size() > 2 && separator(before)) {
        w.resize(w.size() - 2);
        return true;
    }
    // Not after a colon that ends a word: "CSI: NY" and "NCIS: LA" are titles.
    if (before.size() > 1 && (before.back() == '-' || before.back() == '|')) {
        before.remove_suffix(1);
        w.pop_back();
        return true;
    }
    return false;
}

bool hasWordCharacter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return letter(c) || digit(c) || (c & 0x80); });
}

} // namespace

Cleaned clean(std::string_view title)
{
    Cleaned out;
    const std::string grouped = withoutGroups(title, out.year);
    std::vector<std::string_view> w = split(grouped, blank);
    while (offFront(w) || offBack(w)) {
    }
    for (const std::string_view word : w) {
        if (!out.title.empty())
            out.title.push_back(' ');
        out.title.append(word);
    }
    if (!hasWordCharacter(out.title)) {
        out.title = std::string(trimmed(title));
        out.year = 0;
    }
    return out;
}

} // namespace enrich::title_clean
