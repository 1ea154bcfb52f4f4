// Bounded polynomial mutation (Deb & Goyal 1996; the form of Deb's NSGA-II code and pymoo's
// PM, with delta1 and delta2). No Python here.
//
// Gene (i, j) mutates where its draw R < Pm and lb < ub; r = R / Pm is then uniform in [0, 1)
// and shapes the step. With d1 = (x - lb) / (ub - lb), d2 = (ub - x) / (ub - lb), p = 1 / (eta + 1):
//   r <= 0.5: deltaq = (2r + (1 - 2r) (1 - d1)^(eta + 1))^p - 1
//   r >  0.5: deltaq = 1 - (2(1 - r) + 2(r - 0.5) (1 - d2)^(eta + 1))^p
//   y = clip(x + deltaq (ub - lb), lb, ub).
// Cost O(rows * cols) for the pass, two pow calls per mutated gene.
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>

namespace evo::polynomial {

// Mutates the row-major rows x cols `x` in place; R (rows x cols, row-major) in [0, 1).
inline void mutate(double* x, std::size_t rows, std::size_t cols, const double* R, const double* lb,
                   const double* ub, double Pm, double eta) {
    const double power = eta + 1.0, inv_power = 1.0 / (eta + 1.0);
    for (std::size_t i = 0; i < rows; ++i) {
        double* r = x + i * cols;
        const double* d = R + i * cols;
        for (std::size_t j = 0; j < cols; ++j) {
            if (!(d[j] < Pm) || !(lb[j] < ub[j])) continue;
            const double rand = d[j] / Pm, range = ub[j] - lb[j], v = r[j];
            double deltaq;
            if (rand <= 0.5) {
                const double xy = 1.0 - (v - lb[j]) / range;
                const double val = 2.0 * rand + (1.0 - 2.0 * rand) * std::pow(xy, power);
                deltaq = std::pow(val, inv_power) - 1.0;
            } else {
                const double xy = 1.0 - (ub[j] - v) / range;
                const double val = 2.0 * (1.0 - rand) + 2.0 * (rand - 0.5) * std::pow(xy, power);
                deltaq = 1.0 - std::pow(val, inv_power);
            }
            r[j] = bounded::clip(v + deltaq * range, lb[j], ub[j]);
        }
    }
}

}  // namespace evo::polynomial
