// The first positions of an ascending argsort, found natively when they are the same for every
// correct sort: no NaN among the keys and no two equal keys within the positions that decide them.
//
// An unstable sort (NumPy's default argsort) orders equal keys by the path its partitions take
// through the whole array, so a run of equal keys cannot be put in its order from the run alone.
// Where such a run decides the result the caller asks NumPy instead; for keys drawn from a
// continuous distribution that is almost never. O(n) on spread-out finite keys (one bucket pass,
// and only the buckets that hold the first take + 1 positions sorted), O(n + take log take)
// otherwise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace evo::leading_order {

// keys[i] = key of row i (n of them). On success `order` holds the rows at positions
// 0 .. take-1 of an ascending argsort (take <= n) and the result is true. False when the keys hold
// a NaN or when key at position k equals the one at k + 1 for some k < take (k + 1 < n): the
// prefix, or its order, then depends on how the sort breaks ties.
struct Scratch {
    std::vector<std::pair<double, std::uint32_t>> pairs;
    std::vector<std::uint32_t> start, bucket;
};

inline bool first_rows(const double* keys, std::size_t n, std::size_t take, std::vector<std::uint32_t>& order,
                       Scratch& s) {
    order.clear();
    if (take == 0 || n == 0) return true;
    double lo = keys[0], hi = keys[0];
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        finite = finite && std::isfinite(keys[i]);
        lo = keys[i] < lo ? keys[i] : lo;
        hi = hi < keys[i] ? keys[i] : hi;
    }
    // (a range so narrow that n / range overflows takes the sort below)
    const double scale = hi > lo ? static_cast<double>(n) / (hi - lo) : 0.0;
    if (finite && n > 64 && hi - lo <= std::numeric_limits<double>::max() && std::isfinite(scale)) {
        // n buckets over [lo, hi] by a non-decreasing map (equal keys share a bucket), the
        // (key, row) pairs scattered into them, then each bucket that holds one of the first
        // take + 1 positions sorted on its own (insertion sort when small).
        const double top = static_cast<double>(n - 1);
        s.start.assign(n + 1, 0);
        s.bucket.resize(n);
        s.pairs.resize(n);
        std::uint32_t* start = s.start.data();
        for (std::size_t i = 0; i < n; ++i) {
            const double b = (keys[i] - lo) * scale;
            const std::uint32_t w = b >= top ? static_cast<std::uint32_t>(n - 1) : static_cast<std::uint32_t>(b);
            s.bucket[i] = w;
            ++start[w + 1];
        }
        for (std::size_t b = 0; b < n; ++b) start[b + 1] += start[b];
        std::pair<double, std::uint32_t>* items = s.pairs.data();
        for (std::size_t i = 0; i < n; ++i) items[start[s.bucket[i]]++] = {keys[i], static_cast<std::uint32_t>(i)};
        // start[b] is now the end of bucket b.
        const std::size_t decided = std::min(n, take + 1);
        auto by_key = [](const std::pair<double, std::uint32_t>& a, const std::pair<double, std::uint32_t>& b) {
            return a.first < b.first;
        };
        std::size_t begin = 0;
        for (std::size_t b = 0; b < n && begin < decided; ++b) {
            const std::size_t end = start[b];
            if (end - begin > 32) {
                std::sort(items + begin, items + end, by_key);
            } else {
                for (std::size_t p = begin + 1; p < end; ++p) {
                    const std::pair<double, std::uint32_t> v = items[p];
                    std::size_t q = p;
                    for (; q > begin && v.first < items[q - 1].first; --q) items[q] = items[q - 1];
                    items[q] = v;
                }
            }
            begin = end;
        }
        for (std::size_t k = 0; k + 1 < decided; ++k)
            if (!(items[k].first < items[k + 1].first)) return false;
        order.resize(take);
        for (std::size_t k = 0; k < take; ++k) order[k] = items[k].second;
        return true;
    }
    std::vector<std::pair<double, std::uint32_t>>& scratch = s.pairs;
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(keys[i])) return false;
        scratch[i] = {keys[i], static_cast<std::uint32_t>(i)};
    }
    // Positions 0 .. take (one past the prefix, to see a tie across its end) in ascending order.
    const std::size_t sorted = std::min(n, take + 1);
    auto less = [](const std::pair<double, std::uint32_t>& a, const std::pair<double, std::uint32_t>& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };
    if (sorted < n)
        std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(sorted - 1), scratch.end(),
                         less);
    std::sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(sorted), less);
    for (std::size_t k = 0; k + 1 < sorted; ++k)
        if (!(scratch[k].first < scratch[k + 1].first)) return false;
    order.resize(take);
    for (std::size_t k = 0; k < take; ++k) order[k] = scratch[k].second;
    return true;
}

}  // namespace evo::leading_order
