// A made-up dataset in the layout of IMDb's files, as large as asked: titles of one to four words
// from a small vocabulary (so common titles repeat, as they do), every title type, ratings, crew,
// cast, people and release titles. Deterministic: the same sizes give the same files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace imdb_dataset {

// Row counts for write(). `titles` sets the length of the basics, ratings and crew files; `people`
// must be at least 1 whenever there are titles, as person numbers are drawn modulo it.
struct Sizes {
    int64_t titles = 2'000'000;
    int64_t principals = 5'000'000;
    int64_t people = 1'000'000;
    int64_t akas = 2'000'000;
};

// Gathers lines into chunks of about 64 KiB before handing them to zlib. close() must be called
// after the last line: the destructor closes the file but does not write what is still in the
// buffer.
class Writer {
public:
    // Level 1 is zlib's fastest compression. When the open fails the constructor throws, so the
    // destructor never sees a null handle.
    explicit Writer(const std::string& path) : f_(gzopen(path.c_str(), "wb1"))
    {
        if (!f_)
            throw std::runtime_error("cannot write " + path);
        // zlib accepts a new buffer size only before the first write.
        gzbuffer(f_, 1 << 18);
    }
    ~Writer() { gzclose(f_); }
    void line(const std::string& s)
    {
        buf_ += s;
        buf_ += '\n';
        if (buf_.size() > (1 << 16)) {
            gzwrite(f_, buf_.data(), unsigned(buf_.size()));
            buf_.clear();
        }
    }
    void close()
    {
        gzwrite(f_, buf_.data(), unsigned(buf_.size()));
        buf_.clear();
    }

private:
    gzFile f_;
    std::string buf_;
};

// Pads to at least seven digits and lets longer numbers grow: 42 with "tt" gives "tt0000042",
// 12345678 gives "tt12345678".
inline std::string id(const char* prefix, int64_t n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%s%07lld", prefix, static_cast<long long>(n));
    return b;
}

// The vocabulary: 3000 made-up words.
inline const std::vector<std::string>& words()
{
    // Built once, on first use, from a generator of its own, so the words do not depend on what
    // callers have drawn. Words have one to three syllables and can repeat, as only 15 different
    // ones have a single syllable.
    static const std::vector<std::string> w = [] {
        std::vector<std::string> out;
        const char* syl[] = {"ka",  "lo", "ri", "ven", "mar", "to",  "sel", "an",
                             "dor", "is", "ur", "bel", "ne",  "qua", "zo"};
        std::mt19937_64 rng(7);
        for (int i = 0; i < 3000; ++i) {
            std::string s;
            const int n = 1 + int(rng() % 3);
            for (int k = 0; k < n; ++k)
                s += syl[rng() % 15];
            s[0] = char(s[0] - 'a' + 'A');
            out.push_back(s);
        }
        return out;
    }();
    return w;
}

// The title of title number n (1-based), the same every time.
inline std::string titleOf(int64_t n)
{
    // Seeding from n alone lets enrich_lookup_bench rebuild any title without reading the files.
    // The multiplier is odd, so different numbers give different seeds even when the product
    // wraps.
    std::mt19937_64 rng(uint64_t(n) * 0x9E3779B97F4A7C15ull);
    const auto& w = words();
    // Skewed: a few words are in many titles.
    auto pick = [&] { return w[size_t((rng() % 3000) * (rng() % 3000) / 3000)]; };
    std::string s = pick();
    const int more = int(rng() % 4);
    for (int k = 0; k < more; ++k)
        s += " " + pick();
    return s;
}

// Years run from 1920 to 2024; title 1 leaves remainder 61 and gets 1981.
inline int yearOf(int64_t n) { return 1920 + int((uint64_t(n) * 2654435761u) % 105); }

// The index equals 7n modulo 12, so title 1 is a "tvSeries", and half of any twelve consecutive
// titles are "movie".
inline const char* typeOf(int64_t n)
{
    static const char* types[] = {"movie",   "movie",    "movie",    "movie",        "movie",     "movie",
                                  "tvMovie", "tvSeries", "tvSeries", "tvMiniSeries", "tvEpisode", "short"};
    return types[uint64_t(n) * 40507u % 12]; // 40507 and 12 share no factor: every type
}

// Writes the six files into `dir`, which must exist. Each block ends its Writer, so one file is
// closed before the next is opened. The files share one generator in this order: an extra draw in
// one changes the random values of those after it.
inline void write(const std::string& dir, const Sizes& s)
{
    std::mt19937_64 rng(42);
    {
        Writer w(dir + "/title.basics.tsv.gz");
        w.line("tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres");
        for (int64_t n = 1; n <= s.titles; ++n) {
            const std::string t = titleOf(n);
            const std::string type = typeOf(n);
            const bool series = type == "tvSeries" || type == "tvMiniSeries";
            // Every seventh title gets a different original title, and only odd-numbered series
            // get an end year, three years after the start. "\N" is the mark for a missing value
            // in this layout.
            w.line(id("tt", n) + "\t" + type + "\t" + t + "\t" + (n % 7 == 0 ? t + " Original" : t) + "\t0\t" +
                   std::to_string(yearOf(n)) + "\t" + (series && n % 2 ? std::to_string(yearOf(n) + 3) : "\\N") + "\t" +
                   std::to_string(20 + n % 160) + "\t" + (n % 3 ? "Drama,Comedy" : "Action"));
        }
        w.close();
    }
    {
        Writer w(dir + "/title.ratings.tsv.gz");
        w.line("tconst\taverageRating\tnumVotes");
        // Every fifth title has no rating row, which covers unrated titles. The others run from
        // 1.0 to 9.9, made by putting a point into a two-digit number: title 1 gives 11, then
        // "1.1".
        for (int64_t n = 1; n <= s.titles; ++n)
            if (n % 5 != 0)
                w.line(id("tt", n) + "\t" + std::to_string(10 + n % 90).insert(1, ".") + "\t" +
                       std::to_string(rng() % 200000));
        w.close();
    }
    {
        Writer w(dir + "/title.crew.tsv.gz");
        w.line("tconst\tdirectors\twriters");
        for (int64_t n = 1; n <= s.titles; ++n)
            w.line(id("tt", n) + "\t" + id("nm", 1 + int64_t(rng() % uint64_t(s.people))) + "\t\\N");
        w.close();
    }
    {
        Writer w(dir + "/title.principals.tsv.gz");
        w.line("tconst\tordering\tnconst\tcategory\tjob\tcharacters");
        const char* cats[] = {"actor", "actress", "actor", "actress", "self", "director", "composer", "writer"};
        for (int64_t i = 0; i < s.principals; ++i) {
            // Spreads the rows evenly in ascending title order. With the default sizes rows 0 to 2
            // belong to title 1, rows 3 and 4 to title 2, and row 5 starts title 3. Multiplying
            // first keeps the fraction that dividing first would lose.
            const int64_t title = 1 + i * s.titles / s.principals;
            const char* cat = cats[rng() % 8];
            const bool cast =
                std::string(cat) == "actor" || std::string(cat) == "actress" || std::string(cat) == "self";
            // Only cast rows carry a character, written as a JSON list with one name. The ordering
            // number cycles from 1 to 10 over the whole file and does not restart with each title.
            w.line(id("tt", title) + "\t" + std::to_string(1 + i % 10) + "\t" +
                   id("nm", 1 + int64_t(rng() % uint64_t(s.people))) + "\t" + cat + "\t\\N\t" +
                   (cast ? "[\"" + words()[rng() % 3000] + "\"]" : "\\N"));
        }
        w.close();
    }
    {
        Writer w(dir + "/title.akas.tsv.gz");
        w.line("titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle");
        const char* regions[] = {"FR", "DE", "ES", "IT", "US", "JP"};
        for (int64_t i = 0; i < s.akas; ++i) {
            const int64_t title = 1 + i * s.titles / s.akas;
            // The release title is borrowed from the title 13 numbers further on, so it usually
            // differs from the title's own. Going past the last title is fine, as titleOf works
            // for any number.
            w.line(id("tt", title) + "\t" + std::to_string(1 + i % 5) + "\t" + titleOf(title + 13) + "\t" +
                   regions[rng() % 6] + "\t\\N\timdbDisplay\t\\N\t0");
        }
        w.close();
    }
    {
        Writer w(dir + "/name.basics.tsv.gz");
        w.line("nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles");
        for (int64_t n = 1; n <= s.people; ++n)
            w.line(id("nm", n) + "\t" + words()[size_t(n % 3000)] + " " + words()[size_t((n / 3000) % 3000)] +
                   "\t1970\t\\N\tactor\t" + id("tt", 1 + int64_t(rng() % uint64_t(s.titles))) + "," +
                   id("tt", 1 + int64_t(rng() % uint64_t(s.titles))));
        w.close();
    }
}

} // namespace imdb_dataset
