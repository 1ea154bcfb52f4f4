// Bounded simulated binary crossover (Deb & Agrawal 1995; the bounded form of Deb & Goyal 1996
// as Deb's NSGA-II code and pymoo compute it). No Python here.
//
// Rows 2k and 2k + 1 form pair k; a pair crosses where R0[k] < XOVR. Gene j of a crossing
// pair crosses where its draw q = R[k, j] < 0.5 and the parents differ by more than 1e-14;
// 4q in [0, 2) then gives both the exchange bit (4q >= 1) and u = 4q - bit, uniform in [0, 1)
// and independent of the bit. With y1 <= y2 the parents' values, delta = y2 - y1,
//   beta  = 1 + 2 (y1 - lb) / delta   (and 1 + 2 (ub - y2) / delta for the upper child)
//   alpha = 2 - beta^-(eta + 1)
//   betaq = (u alpha)^(1 / (eta + 1))              if u <= 1 / alpha
//         = (1 / (2 - u alpha))^(1 / (eta + 1))    otherwise
//   c1 = 0.5 ((y1 + y2) - betaq delta),  c2 = 0.5 ((y1 + y2) + betaq delta),
// both clipped into [lb, ub]. Each parent's row gets the child on its own side, and the two
// are exchanged where the bit is set. Cost O(pairs * cols), four pow calls per crossing gene.
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>

namespace evo::sbx {

constexpr double kTooClose = 1e-14;

// The betaq of one child from its beta.
inline double spread(double beta, double u, double neg_power, double inv_power) {
    const double alpha = 2.0 - std::pow(beta, neg_power);
    return u <= 1.0 / alpha ? std::pow(u * alpha, inv_power) : std::pow(1.0 / (2.0 - u * alpha), inv_power);
}

// Crosses the pairs of the row-major `x` (rows 2k, 2k + 1 for k < pairs) in place.
// R0 holds `pairs` draws, R pairs x cols (row-major), all in [0, 1).
inline void cross(double* x, std::size_t pairs, std::size_t cols, const double* R0, const double* R,
                  const double* lb, const double* ub, double XOVR, double eta) {
    const double neg_power = -(eta + 1.0), inv_power = 1.0 / (eta + 1.0);
    for (std::size_t k = 0; k < pairs; ++k) {
        if (!(R0[k] < XOVR)) continue;
        double* a = x + 2 * k * cols;
        double* b = a + cols;
        const double* q = R + k * cols;
        for (std::size_t j = 0; j < cols; ++j) {
            if (!(q[j] < 0.5)) continue;
            const double p1 = a[j], p2 = b[j];
            if (std::fabs(p1 - p2) <= kTooClose) continue;
            const double q4 = 4.0 * q[j];
            const bool exchange = q4 >= 1.0;
            const double u = exchange ? q4 - 1.0 : q4;
            const bool first_smaller = p1 < p2;
            const double y1 = first_smaller ? p1 : p2, y2 = first_smaller ? p2 : p1;
            const double delta = y2 - y1, sum = y1 + y2;
            const double bq1 = spread(1.0 + 2.0 * (y1 - lb[j]) / delta, u, neg_power, inv_power);
            const double c1 = bounded::clip(0.5 * (sum - bq1 * delta), lb[j], ub[j]);
            const double bq2 = spread(1.0 + 2.0 * (ub[j] - y2) / delta, u, neg_power, inv_power);
            const double c2 = bounded::clip(0.5 * (sum + bq2 * delta), lb[j], ub[j]);
            const bool lower_to_first = first_smaller != exchange;
            a[j] = lower_to_first ? c1 : c2;
            b[j] = lower_to_first ? c2 : c1;
        }
    }
}

}  // namespace evo::sbx
