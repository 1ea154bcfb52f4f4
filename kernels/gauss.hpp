// Gaussian mutation within bounds by reflection (the normal step of evolution strategies,
// Schwefel 1981 / Baeck 1996, with a standard deviation of Sigma times each range). No Python here.
//
// Gene (i, j) mutates where its uniform draw R < Pm: y = x + Sigma (ub - lb) Z with Z its
// normal draw. A y below lb is reflected at lb (lb + (lb - y)), one above ub at ub
// (ub - (y - ub)), once; a value still outside is then clipped. Cost O(rows * cols).
#pragma once

#include "kernels/bounded.hpp"

#include <cstddef>

namespace evo::gauss {

// Reflection at the violated bound, then clipping.
inline double reflect(double y, double lb, double ub) {
    const double once = y < lb ? lb + (lb - y) : (y > ub ? ub - (y - ub) : y);
    return bounded::clip(once, lb, ub);
}

// Mutates the row-major rows x cols `x` in place; R and Z rows x cols, row-major.
inline void mutate(double* x, std::size_t rows, std::size_t cols, const double* R, const double* Z,
                   const double* lb, const double* ub, double Pm, double Sigma) {
    for (std::size_t i = 0; i < rows; ++i) {
        double* r = x + i * cols;
        const double* u = R + i * cols;
        const double* z = Z + i * cols;
        for (std::size_t j = 0; j < cols; ++j) {
            if (!(u[j] < Pm)) continue;
            const double sd = Sigma * (ub[j] - lb[j]);
            r[j] = reflect(r[j] + sd * z[j], lb[j], ub[j]);
        }
    }
}

}  // namespace evo::gauss
