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
// are exchanged where the bit is set.
//
// The powers are NumPy's (the caller raises whole arrays with np.power, as pymoo does), so the
// crossover runs in three steps: `select` the crossing genes, `betas` (the bases of the first
// powers), `bases` (those of the second), `children`. Each step is O(crossing genes); `select`
// is O(pairs * cols).
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace evo::sbx {

constexpr double kTooClose = 1e-14;

// A crossing gene: its draw's index d = k cols + j in R (high half) and its variable j (low
// half); the first parent's gene is x[2d - j], the second one row on. One 64-bit word each,
// stored in one piece: the list of a call stays small, and no store is split in two.
struct Gene {
    std::uint64_t word;
    std::size_t d() const { return static_cast<std::size_t>(word >> 32); }
    std::size_t j() const { return static_cast<std::size_t>(word & 0xffffffffu); }
};

// u and the exchange bit of a crossing gene's draw q < 0.5.
struct Spread {
    double u;
    bool exchange;
};
inline Spread spread_of(double q) {
    const double q4 = 4.0 * q;
    const bool exchange = q4 >= 1.0;
    return {exchange ? q4 - 1.0 : q4, exchange};
}

inline std::size_t first_at(const Gene& g) { return 2 * g.d() - g.j(); }

// The crossing genes of the row-major `x` (rows 2k, 2k + 1 for k < pairs) in row order;
// false when a draw of R lies outside [0, 1). R0 holds `pairs` draws, R pairs x cols
// (row-major); pairs * cols < 2^32.
inline bool select(const double* x, std::size_t pairs, std::size_t cols, const double* R0, const double* R,
                   double XOVR, std::vector<Gene>& genes) {
    genes.clear();
    genes.reserve(pairs * cols / 2);  // about half of them cross
    bool ok = true;
    for (std::size_t k = 0; k < pairs; ++k) {
        const double* a = x + 2 * k * cols;
        const double* b = a + cols;
        const double* q = R + k * cols;
        const bool crosses = R0[k] < XOVR;
        ok &= bounded::for_each_hit(q, cols, crosses ? 0.5 : 0.0, [&](std::size_t j) {
            if (std::fabs(a[j] - b[j]) > kTooClose)
                genes.push_back({static_cast<std::uint64_t>(k * cols + j) << 32 | j});
        });
    }
    return ok;
}

// B[2g] and B[2g + 1]: the betas of gene g's lower and upper child, 1 + 2 (y1 - lb) / delta and
// 1 + 2 (ub - y2) / delta (two lanes at a time with SSE2).
inline void betas(const double* x, std::size_t cols, const std::vector<Gene>& genes, const double* lb,
                  const double* ub, double* B) {
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const std::size_t at = first_at(genes[g]), j = genes[g].j();
        const double p1 = x[at], p2 = x[at + cols];
        const double y1 = p1 < p2 ? p1 : p2, y2 = p1 < p2 ? p2 : p1, delta = y2 - y1;
#ifdef EVOLAB_BOUNDED_SSE2
        const __m128d gap = _mm_sub_pd(_mm_set_pd(ub[j], y1), _mm_set_pd(y2, lb[j]));
        const __m128d beta = _mm_add_pd(_mm_set1_pd(1.0), _mm_div_pd(_mm_mul_pd(_mm_set1_pd(2.0), gap), _mm_set1_pd(delta)));
        _mm_storeu_pd(B + 2 * g, beta);
#else
        B[2 * g] = 1.0 + 2.0 * (y1 - lb[j]) / delta;
        B[2 * g + 1] = 1.0 + 2.0 * (ub[j] - y2) / delta;
#endif
    }
}

// From P = beta^-(eta + 1) the bases of betaq: u alpha or 1 / (2 - u alpha), in place; both
// are formed and one kept, two lanes (the gene's two children) at a time with SSE2.
inline void bases(const std::vector<Gene>& genes, const double* R, double* P) {
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const double u = spread_of(R[genes[g].d()]).u;
#ifdef EVOLAB_BOUNDED_SSE2
        const __m128d uu = _mm_set1_pd(u), two = _mm_set1_pd(2.0), one = _mm_set1_pd(1.0);
        const __m128d alpha = _mm_sub_pd(two, _mm_loadu_pd(P + 2 * g));
        const __m128d ua = _mm_mul_pd(uu, alpha);
        const __m128d inner = _mm_cmple_pd(uu, _mm_div_pd(one, alpha));
        const __m128d outer = _mm_div_pd(one, _mm_sub_pd(two, ua));
        _mm_storeu_pd(P + 2 * g, _mm_or_pd(_mm_and_pd(inner, ua), _mm_andnot_pd(inner, outer)));
#else
        for (std::size_t c = 2 * g; c < 2 * g + 2; ++c) {
            const double alpha = 2.0 - P[c];
            P[c] = u <= 1.0 / alpha ? u * alpha : 1.0 / (2.0 - u * alpha);
        }
#endif
    }
}

// From Q = betaq the two children of every crossing gene, clipped and written into x.
inline void children(double* x, std::size_t cols, const std::vector<Gene>& genes, const double* R,
                     const double* lb, const double* ub, const double* Q) {
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const std::size_t at = first_at(genes[g]), j = genes[g].j();
        const double p1 = x[at], p2 = x[at + cols];
        const bool first_smaller = p1 < p2;
        const double y1 = first_smaller ? p1 : p2, y2 = first_smaller ? p2 : p1;
        const double delta = y2 - y1, sum = y1 + y2;
        const double c1 = bounded::clip(0.5 * (sum - Q[2 * g] * delta), lb[j], ub[j]);
        const double c2 = bounded::clip(0.5 * (sum + Q[2 * g + 1] * delta), lb[j], ub[j]);
        const bool lower_to_first = first_smaller != spread_of(R[genes[g].d()]).exchange;
        x[at] = lower_to_first ? c1 : c2;
        x[at + cols] = lower_to_first ? c2 : c1;
    }
}

}  // namespace evo::sbx
