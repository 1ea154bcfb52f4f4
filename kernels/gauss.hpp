// Gaussian mutation within bounds by reflection (the normal step of evolution strategies,
// Schwefel 1981 / Baeck 1996, with a standard deviation of Sigma times each range). No Python here.
//
// Gene (i, j) mutates where its uniform draw R < Pm: y = x + Sigma (ub - lb) Z with Z its
// normal draw. A y below lb is reflected at lb (lb + (lb - y)), one above ub at ub
// (ub - (y - ub)), once; a value still outside is then clipped. Cost O(rows * cols).
#pragma once

#include "kernels/bounded.hpp"

#include <cstddef>
#include <cstring>

namespace evo::gauss {

// Reflection at the violated bound, then clipping.
inline double reflect(double y, double lb, double ub) {
    const double once = y < lb ? lb + (lb - y) : (y > ub ? ub - (y - ub) : y);
    return bounded::clip(once, lb, ub);
}

// One row, false when a uniform draw lies outside [0, 1): genes x, draws R and Z, result into
// out, which may be the memory of R or Z: the mutated values are made first (into `moved`,
// cols doubles), then the row's genes copied and the mutated values put in place.
inline bool mutate_row(const double* x, const double* R, const double* Z, double* out, std::size_t cols,
                       const double* lb, const double* ub, double Pm, double Sigma, double* moved, std::size_t* where) {
    std::size_t n = 0;
    const bool ok = bounded::for_each_hit(R, cols, Pm, [&](std::size_t j) {
        moved[n] = reflect(x[j] + Sigma * (ub[j] - lb[j]) * Z[j], lb[j], ub[j]);
        where[n++] = j;
    });
    if (cols) std::memcpy(out, x, cols * sizeof(double));
    for (std::size_t k = 0; k < n; ++k) out[where[k]] = moved[k];
    return ok;
}

}  // namespace evo::gauss
