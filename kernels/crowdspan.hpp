// NSGA-II crowding distance of the rows of one front (Deb, Pratap, Agarwal & Meyarivan 2002).
//
// For each objective the front's rows are put in ascending order v[0] .. v[n-1]; the two end
// rows get infinity and every interior row k adds (v[k+1] - v[k-1]) / (v[n-1] - v[0]). An
// objective with zero range adds nothing to the interior rows (its ends still become
// infinite). Fronts of one or two rows are infinite throughout. The objectives are taken in
// column order, so each row's sum is formed in the same order as a column-by-column NumPy loop.
// Cost per front of n rows and M objectives: O(M n) with spread-out values (one bucket pass),
// O(M n log n) at worst, and O(n) memory.
#pragma once

#include "kernels/crowding.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace evo::crowdspan {

struct Scratch {
    std::vector<double> col, sorted;
    std::vector<std::uint32_t> order;
    SortScratch sort;
};

// Adds the crowding distance of the front `rows` (n of them, ascending) to `dis`.
// `X` is column-major: X[j * N + r] is objective j of row r. When a column of the front holds
// equal values, the order among them decides which row is an end and which gap it gets, so it
// is asked of `tie_order(values, n, order)`, which must fill `order` with a permutation that
// sorts `values` (the caller's rule for equal values); distinct values have one order only.
template <class TieOrder>
void front(const double* X, std::size_t N, std::size_t M, const std::uint32_t* rows, std::size_t n, double* dis,
           Scratch& s, TieOrder&& tie_order) {
    const double inf = std::numeric_limits<double>::infinity();
    if (n <= 2) {
        for (std::size_t k = 0; k < n; ++k) dis[rows[k]] = inf;
        return;
    }
    s.col.resize(n);
    for (std::size_t j = 0; j < M; ++j) {
        const double* x = X + j * N;
        double lo = x[rows[0]], hi = lo;
        for (std::size_t k = 0; k < n; ++k) {
            const double v = x[rows[k]];
            s.col[k] = v;
            lo = v < lo ? v : lo;
            hi = hi < v ? v : hi;
        }
        bucket_sort(s.col, lo, hi, s.sorted, s.order, s.sort);
        bool tie = false;
        for (std::size_t k = 0; k + 1 < n; ++k) tie |= s.sorted[k] == s.sorted[k + 1];
        if (tie) {
            tie_order(s.col.data(), n, s.order);
            for (std::size_t k = 0; k < n; ++k) s.sorted[k] = s.col[s.order[k]];
        }
        const double* v = s.sorted.data();
        const std::uint32_t* o = s.order.data();
        const double range = v[n - 1] - v[0];
        if (range > 0) {
            for (std::size_t k = 1; k + 1 < n; ++k) dis[rows[o[k]]] += (v[k + 1] - v[k - 1]) / range;
        }
        dis[rows[o[0]]] = inf;
        dis[rows[o[n - 1]]] = inf;
    }
}

}  // namespace evo::crowdspan
