// Bounded polynomial mutation (Deb & Goyal 1996; the form of Deb's NSGA-II code and pymoo's
// PM, with delta1 and delta2). No Python here.
//
// Gene (i, j) mutates where its draw R < Pm and lb < ub; r = R / Pm is then uniform in [0, 1)
// and shapes the step. With d1 = (x - lb) / (ub - lb), d2 = (ub - x) / (ub - lb), p = 1 / (eta + 1):
//   r <= 0.5: deltaq = (2r + (1 - 2r) (1 - d1)^(eta + 1))^p - 1
//   r >  0.5: deltaq = 1 - (2(1 - r) + 2(r - 0.5) (1 - d2)^(eta + 1))^p
//   y = clip(x + deltaq (ub - lb), lb, ub).
// The powers are NumPy's (the caller raises whole arrays with np.power, as pymoo does), so the
// mutation runs in steps: `mutate_row` copies the genes that stay and lists the mutating ones,
// `first_bases`, `second_bases` and `finish` do the formula on the list. O(rows * cols) for
// the rows, O(mutating genes) for the rest.
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace evo::polynomial {

struct Mutation {
    std::size_t at, j;  // offset in the result, variable
    double x, r;
};

// One row (starting at offset `at` of the result), false when a draw lies outside [0, 1): genes
// x, draws R; the mutating genes are appended to `list`, then the row's genes are copied into
// out (which may be R's own memory: the draws are read first). `finish` writes the mutated ones.
inline bool mutate_row(const double* x, const double* R, double* out, std::size_t at, std::size_t cols,
                       const double* lb, const double* ub, double Pm, std::vector<Mutation>& list) {
    const bool ok = bounded::for_each_hit(R, cols, Pm, [&](std::size_t j) {
        if (lb[j] < ub[j]) list.push_back({at + j, j, x[j], R[j] / Pm});
    });
    if (cols) std::memcpy(out, x, cols * sizeof(double));
    return ok;
}

// The same for a whole row-major rows x cols matrix x whose rows lie one after the other
// (n = rows * cols genes), in one pass over the draws and one copy: the mutating genes are
// appended to `list`, then x is copied into out (which may be R's own memory).
inline bool mutate_all(const double* x, const double* R, double* out, std::size_t n, std::size_t cols, const double* lb,
                       const double* ub, double Pm, std::vector<Mutation>& list) {
    std::size_t row = 0;  // the offset of the row holding the current gene
    const bool ok = bounded::for_each_hit(R, n, Pm, [&](std::size_t at) {
        while (at >= row + cols) row += cols;  // hits come in ascending order
        const std::size_t j = at - row;
        if (lb[j] < ub[j]) list.push_back({at, j, x[at], R[at] / Pm});
    });
    if (n) std::memcpy(out, x, n * sizeof(double));
    return ok;
}

// B[m]: the base of the first power, 1 - d1 or 1 - d2.
inline void first_bases(const std::vector<Mutation>& list, const double* lb, const double* ub, double* B) {
    for (std::size_t m = 0; m < list.size(); ++m) {
        const Mutation& e = list[m];
        const double range = ub[e.j] - lb[e.j];
        B[m] = e.r <= 0.5 ? 1.0 - (e.x - lb[e.j]) / range : 1.0 - (ub[e.j] - e.x) / range;
    }
}

// From P = B^(eta + 1) the bases of the second power, in place.
inline void second_bases(const std::vector<Mutation>& list, double* P) {
    for (std::size_t m = 0; m < list.size(); ++m) {
        const double r = list[m].r;
        P[m] = r <= 0.5 ? 2.0 * r + (1.0 - 2.0 * r) * P[m] : 2.0 * (1.0 - r) + 2.0 * (r - 0.5) * P[m];
    }
}

// From Q = P^(1 / (eta + 1)) the mutated genes, written into out.
inline void finish(const std::vector<Mutation>& list, const double* Q, const double* lb, const double* ub,
                   double* out) {
    for (std::size_t m = 0; m < list.size(); ++m) {
        const Mutation& e = list[m];
        const double deltaq = e.r <= 0.5 ? Q[m] - 1.0 : 1.0 - Q[m];
        out[e.at] = bounded::clip(e.x + deltaq * (ub[e.j] - lb[e.j]), lb[e.j], ub[e.j]);
    }
}

}  // namespace evo::polynomial
