// Parent selection over a fitness column: tournaments, the roulette wheel and stochastic
// universal sampling. Uniform draws come in from the caller; no Python here.
//
// Costs: a tournament O(NSel * TourSize); the wheel O(N + NSel log N); universal sampling
// O(N + NSel). None allocates beyond the running sums (N doubles).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace evo {

// A matrix of uniform draws in memory of any strides (bytes).
struct Draws {
    const char* data;
    std::ptrdiff_t s0, s1;
    double at(size_t i, size_t j) const {
        double u;
        __builtin_memcpy(&u, data + static_cast<std::ptrdiff_t>(i) * s0 + static_cast<std::ptrdiff_t>(j) * s1, sizeof u);
        return u;
    }
};

inline bool is_unit_uniform(double u) { return u >= 0.0 && u < 1.0; }

// Row floor(u * n) of a uniform u in [0, 1): below n for every n < 2^53, since u <= 1 - 2^-53.
inline size_t scaled_index(double u, size_t n) { return static_cast<size_t>(u * static_cast<double>(n)); }

namespace tournament {

// For each of nsel rows of `u` (nsel x size), the competitors are rows floor(u * n) in draw
// order; the winner is the first of those with the largest fitness. False (nothing is
// promised of `out`) when a draw lies outside [0, 1).
template <class F>
bool select(const F* fitness, size_t n, const Draws& u, size_t nsel, size_t size, std::intptr_t* out) {
    for (size_t i = 0; i < nsel; ++i) {
        double first = u.at(i, 0);
        if (!is_unit_uniform(first)) return false;
        size_t best = scaled_index(first, n);
        F best_fit = fitness[best];
        for (size_t k = 1; k < size; ++k) {
            const double v = u.at(i, k);
            if (!is_unit_uniform(v)) return false;
            const size_t c = scaled_index(v, n);
            if (best_fit < fitness[c]) {
                best = c;
                best_fit = fitness[c];
            }
        }
        out[i] = static_cast<std::intptr_t>(best);
    }
    return true;
}

}  // namespace tournament

namespace roulette {

// Running sums in float64 from the first row on, as np.cumsum adds them.
inline void running_sums(const double* f, size_t n, double* sums) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        s += f[i];
        sums[i] = s;
    }
}

// The row whose slice of the wheel holds pointer p: the first running sum above p
// (np.searchsorted(sums, p, side="right")), never past `last`, the last row of positive fitness.
inline size_t row_at(const double* sums, size_t n, double p, size_t last) {
    const size_t i = static_cast<size_t>(std::upper_bound(sums, sums + n, p) - sums);
    return std::min(i, last);
}

// One pointer u * total per draw. False when a draw lies outside [0, 1).
inline bool select(const double* sums, size_t n, size_t last, const Draws& u, size_t nsel, std::intptr_t* out) {
    const double total = sums[n - 1];
    for (size_t i = 0; i < nsel; ++i) {
        const double v = u.at(i, 0);
        if (!is_unit_uniform(v)) return false;
        out[i] = static_cast<std::intptr_t>(row_at(sums, n, v * total, last));
    }
    return true;
}

}  // namespace roulette

namespace universal {

// Baker's stochastic universal sampling: pointers (u + k) * (total / nsel), k = 0 .. nsel - 1,
// one uniform u for all. The pointers ascend, so one walk along the running sums places them
// all; each result is what roulette::row_at gives for its pointer.
inline bool select(const double* sums, size_t n, size_t last, double u, size_t nsel, std::intptr_t* out) {
    if (!is_unit_uniform(u)) return false;
    const double step = sums[n - 1] / static_cast<double>(nsel);
    size_t row = 0;
    for (size_t k = 0; k < nsel; ++k) {
        const double p = (u + static_cast<double>(k)) * step;
        while (row < n && sums[row] <= p) ++row;
        out[k] = static_cast<std::intptr_t>(std::min(row, last));
    }
    return true;
}

}  // namespace universal

}  // namespace evo
