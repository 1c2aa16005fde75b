// Ours and a floor alternately, five rounds, compared by their medians: the shape of every
// benchmark's last line. Who goes first turns each round, so neither always meets a cold cache.
#pragma once

#include <algorithm>
#include <vector>

namespace bench_rounds {

constexpr int kRounds = 5;
constexpr double kBeaten = 0.95; // ours this far under the floor: the floor is wrong

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Medians {
    std::vector<double> ours, floor;
    double oursMedian() const { return median(ours); }
    double floorMedian() const { return median(floor); }
    double ratio() const { return oursMedian() / std::max(floorMedian(), 1e-9); }
    const char* verdict() const { return ratio() < kBeaten ? " floor beaten" : ""; }
};

// `ours` and `floor` each run the work once and return its time.
template <class Ours, class Floor>
Medians alternate(Ours ours, Floor floor, int rounds = kRounds)
{
    Medians m;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            m.floor.push_back(floor());
            m.ours.push_back(ours());
        } else {
            m.ours.push_back(ours());
            m.floor.push_back(floor());
        }
    }
    return m;
}

} // namespace bench_rounds
