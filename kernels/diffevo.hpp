// DE/rand/1/bin (Storn & Price 1997) with the midpoint repair of SHADE (Tanabe & Fukunaga
// 2013). No Python here.
//
// For target row i: three distinct rows r1, r2, r3, all different from i, from the draws
// U = R[i, 0..2] (r1 = floor(U0 (N - 1)), r2 = floor(U1 (N - 2)), r3 = floor(U2 (N - 3)), each
// then moved past the rows already taken, in ascending order, so every ordered triple is
// equally likely), and the forced position jrand = floor(R[i, 3] Nvar). Gene j of the trial is
//   v = x[r1, j] + F (x[r2, j] - x[r3, j])     where C[i, j] < CR or j = jrand,
//   x[i, j]                                    elsewhere;
// a v below lb becomes (lb + x[i, j]) / 2, one above ub (ub + x[i, j]) / 2, then clipped
// (which only rounding can need). Cost O(N * Nvar).
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace evo::diffevo {

#if EVOLAB_CPU_SSE2
// mask ? a : b, lane by lane.
inline __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
#endif

// floor(u * n) for u in [0, 1), kept below n whatever u is.
inline std::size_t pick(double u, std::size_t n) {
    if (n == 0) return 0;
    const double k = std::floor(u * static_cast<double>(n));
    return k >= 0.0 && k < static_cast<double>(n) ? static_cast<std::size_t>(k) : (k >= 0.0 ? n - 1 : 0);
}

// k moved past each of the sorted rows `taken` at or below it.
inline std::size_t skip(std::size_t k, const std::size_t* taken, int n) {
    for (int t = 0; t < n; ++t) k += k >= taken[t];
    return k;
}

inline void sort3(std::size_t* s) {
    if (s[1] < s[0]) std::swap(s[0], s[1]);
    if (s[2] < s[1]) std::swap(s[1], s[2]);
    if (s[1] < s[0]) std::swap(s[0], s[1]);
}

// The trials of a population of `rows` (>= 4) rows of `cols` genes into the row-major `out`;
// row(i) gives row i of the genes. R rows x 4 and C rows x cols, row-major, in [0, 1); `out`
// may be C's own memory (each draw is read before its place is written).
template <class Rows>
void rand1bin(const Rows& row, double* out, std::size_t rows, std::size_t cols, const double* R, const double* C,
              const double* lb, const double* ub, double F, double CR) {
    for (std::size_t i = 0; i < rows; ++i) {
        const double* u = R + 4 * i;
        std::size_t taken[3] = {i, 0, 0};
        const std::size_t r1 = skip(pick(u[0], rows - 1), taken, 1);
        taken[1] = r1;
        if (taken[1] < taken[0]) std::swap(taken[0], taken[1]);
        const std::size_t r2 = skip(pick(u[1], rows - 2), taken, 2);
        taken[2] = r2;
        sort3(taken);
        const std::size_t r3 = skip(pick(u[2], rows - 3), taken, 3);
        const std::size_t jrand = pick(u[3], cols);
        const double *a = row(r1), *b = row(r2), *c = row(r3), *t = row(i);
        const double* cr = C + i * cols;
        double* o = out + i * cols;
        std::size_t j = 0;
#if EVOLAB_CPU_SSE2
        // The same steps two genes at a time, without branches (lb <= ub: the two repairs
        // exclude each other).
        const __m128d f = _mm_set1_pd(F), cr_limit = _mm_set1_pd(CR), half = _mm_set1_pd(0.5);
        for (; j + 2 <= cols; j += 2) {
            const __m128d tj = _mm_loadu_pd(t + j), l = _mm_loadu_pd(lb + j), h = _mm_loadu_pd(ub + j);
            __m128d v =
                _mm_add_pd(_mm_loadu_pd(a + j), _mm_mul_pd(f, _mm_sub_pd(_mm_loadu_pd(b + j), _mm_loadu_pd(c + j))));
            const __m128d below = _mm_cmplt_pd(v, l), above = _mm_cmpgt_pd(v, h);
            v = select(below, _mm_mul_pd(half, _mm_add_pd(l, tj)),
                       select(above, _mm_mul_pd(half, _mm_add_pd(h, tj)), v));
            v = select(_mm_cmplt_pd(v, l), l, select(_mm_cmpgt_pd(v, h), h, v));
            const __m128d forced = _mm_castsi128_pd(_mm_set_epi64x(j + 1 == jrand ? -1 : 0, j == jrand ? -1 : 0));
            // (C is read before the store: `out` may be C's memory)
            const __m128d take = _mm_or_pd(_mm_cmplt_pd(_mm_loadu_pd(cr + j), cr_limit), forced);
            _mm_storeu_pd(o + j, select(take, v, tj));
        }
#endif
        for (; j < cols; ++j) {
            if (!(cr[j] < CR) && j != jrand) {
                o[j] = t[j];
                continue;
            }
            double v = a[j] + F * (b[j] - c[j]);
            if (v < lb[j]) v = 0.5 * (lb[j] + t[j]);
            else if (v > ub[j]) v = 0.5 * (ub[j] + t[j]);
            o[j] = bounded::clip(v, lb[j], ub[j]);
        }
    }
}

}  // namespace evo::diffevo
