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
// The powers are raised over whole arrays of bases (kernels/power.hpp), so the crossover runs
// in passes: `count` the genes the draws select (sizing the array of powers),
// `select_pair` lists each pair's crossing genes with the bases of the first powers, `bases`
// forms those of the second, and `children_pair` copies each pair into the result and writes
// its children. `count` and the pair passes are O(pairs * cols), `bases` O(crossing genes).
#pragma once

#include "kernels/bounded.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace evo::sbx {

constexpr double kTooClose = 1e-14;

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

// The number of genes the draws select (q < 0.5 in a pair with R0[k] < XOVR), at least the
// crossing genes (parents closer than 1e-14 are left out later); false when a draw of R lies
// outside [0, 1). R0 holds `pairs` draws, R pairs x cols (row-major).
inline bool count(std::size_t pairs, std::size_t cols, const double* R0, const double* R, double XOVR, std::size_t& n) {
    bool ok = true;
    n = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        const double* q = R + k * cols;
        const double threshold = R0[k] < XOVR ? 0.5 : 0.0;
        for (std::size_t j0 = 0; j0 < cols; j0 += 64) {
            std::uint64_t h = 0;
            ok &= bounded::hits(q + j0, cols - j0 < 64 ? cols - j0 : 64, threshold, h);
            n += static_cast<std::size_t>(__builtin_popcountll(h));
        }
    }
    return ok;
}

// Room the pair passes need past the `count` entries of J and U and the 2 count of B (and of
// the powers read back from it): the four-gene forms store and load whole vectors.
constexpr std::size_t kSlack = 8;

#if EVOLAB_CPU_WIDE
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the vector helpers are always inlined: no ABI crosses
#endif
namespace impl {

// For the four genes of a block, a 4-bit mask of those that cross: 64-bit lanes as pairs of
// 32-bit indices for _mm256_permutevar8x32_epi32. compress[m] moves the crossing lanes to the
// front in ascending order; expand[m] gives the crossing lane that is the p-th crossing one
// element p of a vector whose elements are in the order (0, 2, 1, 3) (the deinterleaved
// powers). Other lanes take lane 0.
struct LaneTables {
    std::int32_t compress[16][8];
    std::int32_t expand[16][8];
    std::uint8_t count[16];
    constexpr LaneTables() : compress{}, expand{}, count{} {
        constexpr int position[4] = {0, 2, 1, 3};
        for (int m = 0; m < 16; ++m) {
            int p = 0;
            for (int k = 0; k < 4; ++k)
                if (m >> k & 1) {
                    compress[m][2 * p] = 2 * k;
                    compress[m][2 * p + 1] = 2 * k + 1;
                    expand[m][2 * k] = 2 * position[p];
                    expand[m][2 * k + 1] = 2 * position[p] + 1;
                    ++p;
                }
            count[m] = static_cast<std::uint8_t>(p);
        }
    }
};
inline constexpr LaneTables kLanes{};

// The lanes of a block that cross: q < 0.5 and the parents more than 1e-14 apart.
EVOLAB_TARGET_AVX2 __attribute__((always_inline)) inline __m256d crossing_lanes(__m256d x1, __m256d x2, __m256d q) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d apart =
        _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(x1, x2)), _mm256_set1_pd(kTooClose), _CMP_GT_OQ);
    return _mm256_and_pd(_mm256_cmp_pd(q, _mm256_set1_pd(0.5), _CMP_LT_OQ), apart);
}

// select_pair for the whole blocks of four genes, lane by lane the operations of the SSE2
// form; returns the genes done.
EVOLAB_TARGET_AVX2 inline std::size_t select_blocks(const double* a, const double* b, const double* q, std::size_t cols,
                                                    const double* lb, const double* ub, std::uint32_t* J, double* U,
                                                    double* B, std::size_t& n) {
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0);
    std::size_t j = 0;
    for (; j + 4 <= cols; j += 4) {
        const __m256d x1 = _mm256_loadu_pd(a + j), x2 = _mm256_loadu_pd(b + j), qq = _mm256_loadu_pd(q + j);
        const int m = _mm256_movemask_pd(crossing_lanes(x1, x2, qq));
        if (!m) continue;
        const __m256d y1 = _mm256_min_pd(x1, x2), y2 = _mm256_max_pd(x2, x1);
        const __m256d q4 = _mm256_mul_pd(four, qq);
        const __m256d u = _mm256_sub_pd(q4, _mm256_and_pd(_mm256_cmp_pd(q4, one, _CMP_GE_OQ), one));
        const __m256d delta = _mm256_sub_pd(y2, y1);
        const __m256d lo =
            _mm256_add_pd(one, _mm256_div_pd(_mm256_mul_pd(two, _mm256_sub_pd(y1, _mm256_loadu_pd(lb + j))), delta));
        const __m256d hi =
            _mm256_add_pd(one, _mm256_div_pd(_mm256_mul_pd(two, _mm256_sub_pd(_mm256_loadu_pd(ub + j), y2)), delta));
        const __m256i to_front = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes.compress[m]));
        const __m256d cu = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(u), to_front));
        const __m256d clo = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(lo), to_front));
        const __m256d chi = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(hi), to_front));
        const __m256i index =
            _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(j)), _mm256_set_epi64x(3, 2, 1, 0));
        const __m256i cj = _mm256_permutevar8x32_epi32(index, to_front);  // 64-bit variables, low halves taken
        _mm_storeu_si128(reinterpret_cast<__m128i*>(J + n), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                                                cj, _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0))));
        _mm256_storeu_pd(U + n, cu);
        const __m256d even = _mm256_unpacklo_pd(clo, chi), odd = _mm256_unpackhi_pd(clo, chi);
        _mm256_storeu_pd(B + 2 * n, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(B + 2 * n + 4, _mm256_permute2f128_pd(even, odd, 0x31));
        n += kLanes.count[m];
    }
    return j;
}

// v into [lo, hi] lane by lane, as bounded::clip.
EVOLAB_TARGET_AVX2 __attribute__((always_inline)) inline __m256d clip4(__m256d v, __m256d lo, __m256d hi) {
    const __m256d inside = _mm256_blendv_pd(v, hi, _mm256_cmp_pd(v, hi, _CMP_GT_OQ));
    return _mm256_blendv_pd(inside, lo, _mm256_cmp_pd(v, lo, _CMP_LT_OQ));
}

// children_pair for the whole blocks of four genes of a pair that crosses: every lane computes
// both children as the SSE2 form does, the crossing lanes take their powers Q[2g], Q[2g + 1] in
// order (g advances) and the others keep their parents' genes; returns the genes done. Q needs
// kSlack entries of room past the last.
EVOLAB_TARGET_AVX2 inline std::size_t children_blocks(const double* a, const double* b, double* ya, double* yb,
                                                      std::size_t cols, const double* q, const double* Q,
                                                      std::size_t& g, const double* lb, const double* ub) {
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), four = _mm256_set1_pd(4.0);
    std::size_t j = 0;
    for (; j + 4 <= cols; j += 4) {
        const __m256d x1 = _mm256_loadu_pd(a + j), x2 = _mm256_loadu_pd(b + j), qq = _mm256_loadu_pd(q + j);
        const __m256d crossing = crossing_lanes(x1, x2, qq);
        const int m = _mm256_movemask_pd(crossing);
        if (!m) {
            _mm256_storeu_pd(ya + j, x1);
            _mm256_storeu_pd(yb + j, x2);
            continue;
        }
        const __m256d v0 = _mm256_loadu_pd(Q + 2 * g), v1 = _mm256_loadu_pd(Q + 2 * g + 4);
        const __m256i to_lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes.expand[m]));
        const __m256d Q1 =
            _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_unpacklo_pd(v0, v1)), to_lanes));
        const __m256d Q2 =
            _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_unpackhi_pd(v0, v1)), to_lanes));
        const __m256d y1 = _mm256_min_pd(x1, x2), y2 = _mm256_max_pd(x2, x1);
        const __m256d delta = _mm256_sub_pd(y2, y1), sum = _mm256_add_pd(y1, y2);
        const __m256d lo = _mm256_loadu_pd(lb + j), hi = _mm256_loadu_pd(ub + j);
        const __m256d c1 = clip4(_mm256_mul_pd(half, _mm256_sub_pd(sum, _mm256_mul_pd(Q1, delta))), lo, hi);
        const __m256d c2 = clip4(_mm256_mul_pd(half, _mm256_add_pd(sum, _mm256_mul_pd(Q2, delta))), lo, hi);
        const __m256d exchange = _mm256_cmp_pd(_mm256_mul_pd(four, qq), one, _CMP_GE_OQ);
        const __m256d lower_to_first = _mm256_xor_pd(_mm256_cmp_pd(x1, x2, _CMP_LT_OQ), exchange);
        const __m256d first = _mm256_blendv_pd(c2, c1, lower_to_first),
                      second = _mm256_blendv_pd(c1, c2, lower_to_first);
        _mm256_storeu_pd(ya + j, _mm256_blendv_pd(x1, first, crossing));
        _mm256_storeu_pd(yb + j, _mm256_blendv_pd(x2, second, crossing));
        g += kLanes.count[m];
    }
    return j;
}

}  // namespace impl
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The crossing genes of pair k (parent rows a and b, draws q = R[k]): for each, its variable
// into J[n], its u into U[n] and the betas of its lower and upper child, 1 + 2 (y1 - lb) / delta
// and 1 + 2 (ub - y2) / delta, into B[2n] and B[2n + 1]; n advances. Call only for a pair that
// crosses, after `count` has checked the draws; J, U and B need kSlack entries of room past the
// last. With SSE2 the order of the parents and u are taken without branches (min, max, masks:
// the same values): which parent is smaller and whether the children are exchanged are coin
// flips that a branch would guess wrong half the time. With AVX2 four genes at a time.
inline void select_pair(const double* a, const double* b, const double* q, std::size_t cols, const double* lb,
                        const double* ub, std::uint32_t* J, double* U, double* B, std::size_t& n) {
    std::size_t done = 0;
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level()) done = impl::select_blocks(a, b, q, cols, lb, ub, J, U, B, n);
#endif
    bounded::for_each_hit(q + done, cols - done, 0.5, [&](std::size_t i) {
        const std::size_t j = done + i;
        const double p1 = a[j], p2 = b[j];
        if (!(std::fabs(p1 - p2) > kTooClose)) return;
        J[n] = static_cast<std::uint32_t>(j);
#if EVOLAB_CPU_SSE2
        const __m128d x1 = _mm_set_sd(p1), x2 = _mm_set_sd(p2), one = _mm_set_sd(1.0);
        const __m128d y1 = _mm_min_sd(x1, x2), y2 = _mm_max_sd(x2, x1);  // p1 < p2 ? p1 : p2, and the other
        const __m128d q4 = _mm_mul_sd(_mm_set_sd(4.0), _mm_set_sd(q[j]));
        _mm_store_sd(U + n, _mm_sub_sd(q4, _mm_and_pd(_mm_cmpge_sd(q4, one), one)));  // q4 - 1 or q4 - 0
        const __m128d delta = _mm_sub_sd(y2, y1);
        const __m128d gap = _mm_sub_pd(_mm_unpacklo_pd(y1, _mm_set_sd(ub[j])), _mm_unpacklo_pd(_mm_set_sd(lb[j]), y2));
        const __m128d beta =
            _mm_add_pd(_mm_set1_pd(1.0), _mm_div_pd(_mm_mul_pd(_mm_set1_pd(2.0), gap), _mm_unpacklo_pd(delta, delta)));
        _mm_storeu_pd(B + 2 * n, beta);
#else
        const double y1 = p1 < p2 ? p1 : p2, y2 = p1 < p2 ? p2 : p1, delta = y2 - y1;
        U[n] = spread_of(q[j]).u;
        B[2 * n] = 1.0 + 2.0 * (y1 - lb[j]) / delta;
        B[2 * n + 1] = 1.0 + 2.0 * (ub[j] - y2) / delta;
#endif
        ++n;
    });
}

// u <= 1 / alpha (alpha in [1, 2]) decided without the division where u alpha is clearly on
// one side of 1: fl(u alpha) < 1 means u alpha < 1, so u <= fl(1 / alpha); fl(u alpha) above
// 1 + 2^-50 means u exceeds 1 / alpha by more than fl(1 / alpha)'s rounding. Only within a few
// units of the last place of 1 (about one draw in 10^15) is the quotient formed and compared, as
// the formula reads.
constexpr double kAboveOne = 1.0 + 0x1p-50;

#if EVOLAB_CPU_WIDE
// `bases` four genes (eight lanes) at a time; the same operations, so the same results.
EVOLAB_TARGET_AVX512 inline std::size_t bases512(std::size_t n, const double* U, double* P) {
    const __m512d two = _mm512_set1_pd(2.0), one = _mm512_set1_pd(1.0), above_one = _mm512_set1_pd(kAboveOne);
    const __m512i pairs = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    std::size_t g = 0;
    for (; g + 4 <= n; g += 4) {
        const __m512d u = _mm512_maskz_permutexvar_pd(0xff, pairs, _mm512_castpd256_pd512(_mm256_loadu_pd(U + g)));
        const __m512d alpha = _mm512_sub_pd(two, _mm512_loadu_pd(P + 2 * g));
        const __m512d ua = _mm512_mul_pd(u, alpha);
        __mmask8 inner = _mm512_cmp_pd_mask(ua, one, _CMP_LT_OQ);
        if (static_cast<__mmask8>(inner | _mm512_cmp_pd_mask(ua, above_one, _CMP_GT_OQ)) != 0xff)
            inner = _mm512_cmp_pd_mask(u, _mm512_div_pd(one, alpha), _CMP_LE_OQ);
        const __m512d outer = _mm512_div_pd(one, _mm512_sub_pd(two, ua));
        _mm512_storeu_pd(P + 2 * g, _mm512_mask_blend_pd(inner, outer, ua));
    }
    return g;
}

// `bases` two genes (four lanes) at a time.
EVOLAB_TARGET_AVX2 inline std::size_t bases256(std::size_t n, const double* U, double* P) {
    const __m256d two = _mm256_set1_pd(2.0), one = _mm256_set1_pd(1.0), above_one = _mm256_set1_pd(kAboveOne);
    std::size_t g = 0;
    for (; g + 2 <= n; g += 2) {
        const __m256d u = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(U + g)), 0x50);  // u0 u0 u1 u1
        const __m256d alpha = _mm256_sub_pd(two, _mm256_loadu_pd(P + 2 * g));
        const __m256d ua = _mm256_mul_pd(u, alpha);
        __m256d inner = _mm256_cmp_pd(ua, one, _CMP_LT_OQ);
        if (_mm256_movemask_pd(_mm256_or_pd(inner, _mm256_cmp_pd(ua, above_one, _CMP_GT_OQ))) != 15)
            inner = _mm256_cmp_pd(u, _mm256_div_pd(one, alpha), _CMP_LE_OQ);
        const __m256d outer = _mm256_div_pd(one, _mm256_sub_pd(two, ua));
        _mm256_storeu_pd(P + 2 * g, _mm256_blendv_pd(outer, ua, inner));
    }
    return g;
}
#endif

// From P = beta^-(eta + 1) the bases of betaq: u alpha or 1 / (2 - u alpha), in place, for the
// n genes with their u in U; both are formed and one kept, the gene's two children side by side.
inline void bases(std::size_t n, const double* U, double* P) {
    std::size_t g = 0;
#if EVOLAB_CPU_WIDE
    if (const int w = cpu::vector_level()) g = w == 2 ? bases512(n, U, P) : bases256(n, U, P);
#endif
    for (; g < n; ++g) {
        const double u = U[g];
#if EVOLAB_CPU_SSE2
        const __m128d uu = _mm_set1_pd(u), two = _mm_set1_pd(2.0), one = _mm_set1_pd(1.0);
        const __m128d alpha = _mm_sub_pd(two, _mm_loadu_pd(P + 2 * g));
        const __m128d ua = _mm_mul_pd(uu, alpha);
        __m128d inner = _mm_cmplt_pd(ua, one);
        if (_mm_movemask_pd(_mm_or_pd(inner, _mm_cmpgt_pd(ua, _mm_set1_pd(kAboveOne)))) != 3)
            inner = _mm_cmple_pd(uu, _mm_div_pd(one, alpha));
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

// Pair k's rows into the result rows ya and yb (parents a and b, which may be ya and yb
// themselves), then its crossing genes g = first, first + 1, ... (variables J[g], draws q,
// betaq in Q[2g], Q[2g + 1]) as children, clipped; the number of genes taken is returned.
// Q needs kSlack entries of room past the last. With AVX2 four genes at a time.
inline std::size_t children_pair(const double* a, const double* b, double* ya, double* yb, std::size_t cols,
                                 const double* q, const std::uint32_t* J, const double* Q, std::size_t first,
                                 std::size_t count, const double* lb, const double* ub) {
    std::size_t done = 0, g = first;
#if EVOLAB_CPU_WIDE
    if (count && cpu::vector_level()) done = impl::children_blocks(a, b, ya, yb, cols, q, Q, g, lb, ub);
#endif
    if (ya != a)
        for (std::size_t j = done; j < cols; ++j) ya[j] = a[j];
    if (yb != b)
        for (std::size_t j = done; j < cols; ++j) yb[j] = b[j];
    for (; g < first + count; ++g) {
        const std::size_t j = J[g];
        const double p1 = a[j], p2 = b[j];
#if EVOLAB_CPU_SSE2
        // Without branches, as in select_pair: the lanes hold (c1, c2) and the row that gets c1.
        const __m128d x1 = _mm_set_sd(p1), x2 = _mm_set_sd(p2);
        const __m128d y1 = _mm_min_sd(x1, x2), y2 = _mm_max_sd(x2, x1);
        const __m128d delta = _mm_sub_sd(y2, y1), sum = _mm_add_sd(y1, y2);
        const __m128d dd = _mm_unpacklo_pd(delta, delta), ss = _mm_unpacklo_pd(sum, sum);
        const __m128d Qd = _mm_mul_pd(_mm_loadu_pd(Q + 2 * g), dd);
        const __m128d raw =
            _mm_mul_pd(_mm_set1_pd(0.5), _mm_unpacklo_pd(_mm_sub_sd(ss, Qd), _mm_add_pd(ss, _mm_unpackhi_pd(Qd, Qd))));
        const __m128d lo = _mm_set1_pd(lb[j]), hi = _mm_set1_pd(ub[j]);
        const __m128d below = _mm_cmplt_pd(raw, lo), above = _mm_cmpgt_pd(raw, hi);
        const __m128d inside = _mm_or_pd(_mm_and_pd(above, hi), _mm_andnot_pd(above, raw));
        const __m128d c = _mm_or_pd(_mm_and_pd(below, lo), _mm_andnot_pd(below, inside));  // clip, lane by lane
        const __m128d q4 = _mm_mul_sd(_mm_set_sd(4.0), _mm_set_sd(q[j]));
        const __m128d first_smaller = _mm_cmplt_sd(x1, x2), exchange = _mm_cmpge_sd(q4, _mm_set_sd(1.0));
        const __m128d lower_to_first = _mm_xor_pd(first_smaller, exchange);
        const __m128d swap = _mm_unpacklo_pd(lower_to_first, lower_to_first);
        const __m128d crossed = _mm_shuffle_pd(c, c, 1);
        const __m128d out = _mm_or_pd(_mm_and_pd(swap, c), _mm_andnot_pd(swap, crossed));  // (first's, second's)
        _mm_store_sd(ya + j, out);
        _mm_storeh_pd(yb + j, out);
#else
        const bool first_smaller = p1 < p2;
        const double y1 = first_smaller ? p1 : p2, y2 = first_smaller ? p2 : p1;
        const double delta = y2 - y1, sum = y1 + y2;
        const double c1 = bounded::clip(0.5 * (sum - Q[2 * g] * delta), lb[j], ub[j]);
        const double c2 = bounded::clip(0.5 * (sum + Q[2 * g + 1] * delta), lb[j], ub[j]);
        const bool lower_to_first = first_smaller != spread_of(q[j]).exchange;
        ya[j] = lower_to_first ? c1 : c2;
        yb[j] = lower_to_first ? c2 : c1;
#endif
    }
    return g - first;
}

}  // namespace evo::sbx
