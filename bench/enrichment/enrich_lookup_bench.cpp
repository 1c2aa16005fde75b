// Title look-up by title and year in the offline title database: the match alone and the whole
// answer (cast, director, release title). Prints figures only; the last line is
// "match_median_us=A match_p99_us=B answer_median_us=C answer_p99_us=D".
// Usage: enrich_lookup_bench --db TITLES_DB [--titles N]   (the database enrich_import_bench
// --keep DIR leaves in DIR, made with the same N; default 2 million)
#include "imdb_dataset.h"

#include "imdb/title_db.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    std::string db;
    int64_t titles = 2'000'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--db"))
            db = argv[i + 1];
        else if (!std::strcmp(argv[i], "--titles"))
            titles = std::atoll(argv[i + 1]);
    }
    if (db.empty()) {
        std::cerr << "usage: enrich_lookup_bench --db TITLES_DB [--titles N]" << std::endl;
        return 2;
    }
    enrich::imdb::OfflineTitles source(db);
    std::mt19937_64 rng(5);
    constexpr int kRuns = 20000;
    std::vector<double> match, answer;
    int found = 0;
    for (int i = 0; i < kRuns; ++i) {
        const int64_t n = 1 + int64_t(rng() % uint64_t(titles));
        enrich::TitleQuery q;
        q.title = imdb_dataset::titleOf(n);
        q.year = imdb_dataset::yearOf(n) + int(rng() % 3) - 1; // exact, or one off
        q.type = rng() % 2 ? "movie" : "";
        q.language = i % 2 ? "fr-FR" : "en-US";
        auto t0 = std::chrono::steady_clock::now();
        const int64_t id = source.match(q.title, q.type, q.year);
        auto t1 = std::chrono::steady_clock::now();
        const enrich::Part p = source.lookup(q, t1 + std::chrono::seconds(5));
        auto t2 = std::chrono::steady_clock::now();
        found += id != 0 && p.outcome == enrich::Outcome::Found;
        match.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        answer.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[size_t(p * double(v.size() - 1))];
    };
    std::cout << kRuns << " look-ups by title and year, " << found << " found" << std::endl;
    std::cout << "match: median " << pct(match, 0.5) << " us, p99 " << pct(match, 0.99) << " us, max "
              << pct(match, 1.0) << " us" << std::endl;
    std::cout << "whole answer: median " << pct(answer, 0.5) << " us, p99 " << pct(answer, 0.99) << " us, max "
              << pct(answer, 1.0) << " us" << std::endl;
    std::cout << "match_median_us=" << pct(match, 0.5) << " match_p99_us=" << pct(match, 0.99)
              << " answer_median_us=" << pct(answer, 0.5) << " answer_p99_us=" << pct(answer, 0.99) << std::endl;
    return 0;
}
