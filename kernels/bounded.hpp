// Real-valued genes within per-variable bounds: clipping, integer rounding and the checks of
// the draws that the real-valued variation operators read. No Python here.
//
// Every operator works on float64 genes held row-major in its own result matrix; the bounds
// are included, and integer variables are rounded to the nearest integer (ties to even, as
// np.rint) and then clipped into [ceil(lb), floor(ub)].
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/cpu.hpp"

namespace evo::bounded {

// The per-variable facts every operator reads: bounds, and for integer variables the integer
// range inside them.
struct Vars {
    std::vector<double> lb, ub, ilb, iub;
    std::vector<std::uint8_t> integer;
    bool any_integer = false;
};

// v into [lo, hi], written as two comparisons so that NaN and signed zeros pass unchanged.
inline double clip(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The integer genes of a row of `cols` genes rounded to the nearest integer inside their
// range; real genes untouched.
inline void round_integers(double* r, std::size_t cols, const Vars& v) {
    if (!v.any_integer) return;
    for (std::size_t j = 0; j < cols; ++j)
        if (v.integer[j]) r[j] = clip(std::nearbyint(r[j]), v.ilb[j], v.iub[j]);
}

// The same for a rows x cols row-major matrix.
inline void round_integers(double* x, std::size_t rows, std::size_t cols, const Vars& v) {
    if (!v.any_integer) return;
    for (std::size_t i = 0; i < rows; ++i) round_integers(x + i * cols, cols, v);
}

// The checks below are boolean reductions the compiler leaves scalar: SSE2 (part of every
// x86-64) two lanes at a time, and where the processor has them AVX2 (four) or AVX-512 (eight,
// with the comparisons' bit masks direct), chosen at run time; elsewhere, and for the last
// elements, plain C++. Every form gives the same answers.

#if EVOLAB_CPU_WIDE
namespace impl {

// The lanes below n, as an AVX-512 mask, for k + 8 > n.
EVOLAB_TARGET_AVX512 inline __mmask8 tail(std::size_t rest) { return static_cast<__mmask8>((1u << rest) - 1u); }

EVOLAB_TARGET_AVX512 inline bool uniform512(const double* u, std::size_t n) {
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    __mmask8 bad = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m512d v = _mm512_loadu_pd(u + k);
        bad |=
            static_cast<__mmask8>(~(_mm512_cmp_pd_mask(v, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, one, _CMP_LT_OQ)));
    }
    if (k < n) {
        const __mmask8 m = tail(n - k);
        const __m512d v = _mm512_maskz_loadu_pd(m, u + k);
        bad |= static_cast<__mmask8>(
            m & ~(_mm512_cmp_pd_mask(v, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, one, _CMP_LT_OQ)));
    }
    return bad == 0;
}

EVOLAB_TARGET_AVX512 inline bool within512(const double* x, const double* lb, const double* ub, std::size_t n) {
    __mmask8 bad = 0;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m512d v = _mm512_loadu_pd(x + j);
        bad |= static_cast<__mmask8>(~(_mm512_cmp_pd_mask(v, _mm512_loadu_pd(lb + j), _CMP_GE_OQ) &
                                       _mm512_cmp_pd_mask(v, _mm512_loadu_pd(ub + j), _CMP_LE_OQ)));
    }
    if (j < n) {
        const __mmask8 m = tail(n - j);
        const __m512d v = _mm512_maskz_loadu_pd(m, x + j);
        bad |= static_cast<__mmask8>(m & ~(_mm512_cmp_pd_mask(v, _mm512_maskz_loadu_pd(m, lb + j), _CMP_GE_OQ) &
                                           _mm512_cmp_pd_mask(v, _mm512_maskz_loadu_pd(m, ub + j), _CMP_LE_OQ)));
    }
    return bad == 0;
}

EVOLAB_TARGET_AVX512 inline bool hits512(const double* d, std::size_t n, double threshold, std::uint64_t& hits) {
    const __m512d t = _mm512_set1_pd(threshold), zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    __mmask8 bad = 0;
    std::uint64_t h = 0;
    if (n == 64) {  // a whole word: no masks, unrolled
        for (std::size_t k = 0; k < 64; k += 8) {
            const __m512d v = _mm512_loadu_pd(d + k);
            bad |= static_cast<__mmask8>(
                ~(_mm512_cmp_pd_mask(v, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, one, _CMP_LT_OQ)));
            h |= static_cast<std::uint64_t>(_mm512_cmp_pd_mask(v, t, _CMP_LT_OQ)) << k;
        }
        hits = h;
        return bad == 0;
    }
    for (std::size_t k = 0; k < n; k += 8) {
        const __mmask8 m = n - k >= 8 ? static_cast<__mmask8>(0xff) : tail(n - k);
        const __m512d v = _mm512_maskz_loadu_pd(m, d + k);
        bad |= static_cast<__mmask8>(
            m & ~(_mm512_cmp_pd_mask(v, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, one, _CMP_LT_OQ)));
        h |= static_cast<std::uint64_t>(m & _mm512_cmp_pd_mask(v, t, _CMP_LT_OQ)) << k;
    }
    hits = h;
    return bad == 0;
}

EVOLAB_TARGET_AVX2 inline bool uniform256(const double* u, std::size_t n) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(u + k);
        good =
            _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(v, zero, _CMP_GE_OQ), _mm256_cmp_pd(v, one, _CMP_LT_OQ)));
    }
    bool ok = _mm256_movemask_pd(good) == 15;
    for (; k < n; ++k) ok &= (u[k] >= 0.0) & (u[k] < 1.0);
    return ok;
}

EVOLAB_TARGET_AVX2 inline bool within256(const double* x, const double* lb, const double* ub, std::size_t n) {
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d v = _mm256_loadu_pd(x + j);
        good = _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(v, _mm256_loadu_pd(lb + j), _CMP_GE_OQ),
                                                 _mm256_cmp_pd(v, _mm256_loadu_pd(ub + j), _CMP_LE_OQ)));
    }
    bool ok = _mm256_movemask_pd(good) == 15;
    for (; j < n; ++j) ok &= (x[j] >= lb[j]) & (x[j] <= ub[j]);
    return ok;
}

EVOLAB_TARGET_AVX2 inline bool hits256(const double* d, std::size_t n, double threshold, std::uint64_t& hits) {
    const __m256d t = _mm256_set1_pd(threshold), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    std::uint64_t h = 0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(d + k);
        good =
            _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(v, zero, _CMP_GE_OQ), _mm256_cmp_pd(v, one, _CMP_LT_OQ)));
        h |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(v, t, _CMP_LT_OQ))) << k;
    }
    bool ok = _mm256_movemask_pd(good) == 15;
    for (; k < n; ++k) {
        ok &= (d[k] >= 0.0) & (d[k] < 1.0);
        h |= static_cast<std::uint64_t>(d[k] < threshold) << k;
    }
    hits = h;
    return ok;
}

// `hits` for each 64 draws of a block, in one call.
EVOLAB_TARGET_AVX512 inline bool hit_masks512(const double* d, std::size_t n, double threshold, std::uint64_t* masks) {
    bool ok = true;
    for (std::size_t j0 = 0, w = 0; j0 < n; j0 += 64, ++w)
        ok &= hits512(d + j0, n - j0 < 64 ? n - j0 : 64, threshold, masks[w]);
    return ok;
}

EVOLAB_TARGET_AVX2 inline bool hit_masks256(const double* d, std::size_t n, double threshold, std::uint64_t* masks) {
    bool ok = true;
    for (std::size_t j0 = 0, w = 0; j0 < n; j0 += 64, ++w)
        ok &= hits256(d + j0, n - j0 < 64 ? n - j0 : 64, threshold, masks[w]);
    return ok;
}

}  // namespace impl
#endif

// Every value in [0, 1), as np.random.rand gives them (NaN is not).
inline bool uniform(const double* u, std::size_t n) {
#if EVOLAB_CPU_WIDE
    if (const int w = cpu::vector_level()) return w == 2 ? impl::uniform512(u, n) : impl::uniform256(u, n);
#endif
    std::size_t k = 0;
    bool ok = true;
#if EVOLAB_CPU_SSE2
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_loadu_pd(u + k);
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmplt_pd(v, one)));
    }
    ok = _mm_movemask_pd(good) == 3;
#endif
    for (; k < n; ++k) ok &= (u[k] >= 0.0) & (u[k] < 1.0);
    return ok;
}

// Every value finite, as np.random.standard_normal gives them.
inline bool finite(const double* z, std::size_t n) {
    constexpr double kMax = 1.7976931348623157e308;
    std::size_t k = 0;
    bool ok = true;
#if EVOLAB_CPU_SSE2
    const __m128d sign = _mm_set1_pd(-0.0), big = _mm_set1_pd(kMax);
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; k + 2 <= n; k += 2) good = _mm_and_pd(good, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(z + k)), big));
    ok = _mm_movemask_pd(good) == 3;
#endif
    for (; k < n; ++k) ok &= std::fabs(z[k]) <= kMax;
    return ok;
}

// Every x[j] in [lb[j], ub[j]] (NaN is not).
inline bool within(const double* x, const double* lb, const double* ub, std::size_t n) {
#if EVOLAB_CPU_WIDE
    if (const int w = cpu::vector_level())
        return w == 2 ? impl::within512(x, lb, ub, n) : impl::within256(x, lb, ub, n);
#endif
    std::size_t j = 0;
    bool ok = true;
#if EVOLAB_CPU_SSE2
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; j + 2 <= n; j += 2) {
        const __m128d v = _mm_loadu_pd(x + j);
        good =
            _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(v, _mm_loadu_pd(lb + j)), _mm_cmple_pd(v, _mm_loadu_pd(ub + j))));
    }
    ok = _mm_movemask_pd(good) == 3;
#endif
    for (; j < n; ++j) ok &= (x[j] >= lb[j]) & (x[j] <= ub[j]);
    return ok;
}

// Bit k of `hits` set where d[k] < threshold, for n <= 64 draws; returns whether every d[k]
// lies in [0, 1), the check of the draws done in the same pass.
inline bool hits(const double* d, std::size_t n, double threshold, std::uint64_t& hits) {
#if EVOLAB_CPU_WIDE
    if (const int w = cpu::vector_level())
        return w == 2 ? impl::hits512(d, n, threshold, hits) : impl::hits256(d, n, threshold, hits);
#endif
    std::size_t k = 0;
    bool ok = true;
    std::uint64_t h = 0;
#if EVOLAB_CPU_SSE2
    const __m128d t = _mm_set1_pd(threshold), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_loadu_pd(d + k);
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmplt_pd(v, one)));
        h |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmplt_pd(v, t))) << k;
    }
    ok = _mm_movemask_pd(good) == 3;
#endif
    for (; k < n; ++k) {
        ok &= (d[k] >= 0.0) & (d[k] < 1.0);
        h |= static_cast<std::uint64_t>(d[k] < threshold) << k;
    }
    hits = h;
    return ok;
}

// masks[w] as `hits` gives it for the draws 64 w .. 64 w + 63 of d[0 .. n-1] (the processor's
// form chosen once for the whole block); returns whether every d[k] lies in [0, 1).
inline bool hit_masks(const double* d, std::size_t n, double threshold, std::uint64_t* masks) {
#if EVOLAB_CPU_WIDE
    if (const int w = cpu::vector_level())
        return w == 2 ? impl::hit_masks512(d, n, threshold, masks) : impl::hit_masks256(d, n, threshold, masks);
#endif
    bool ok = true;
    for (std::size_t j0 = 0, w = 0; j0 < n; j0 += 64, ++w)
        ok &= hits(d + j0, n - j0 < 64 ? n - j0 : 64, threshold, masks[w]);
    return ok;
}

// Calls hit(j) for every j < n with d[j] < threshold, in ascending order, before anything is
// written; returns whether every d[j] lies in [0, 1).
template <class Hit>
inline bool for_each_hit(const double* d, std::size_t n, double threshold, Hit&& hit) {
    bool ok = true;
    for (std::size_t j0 = 0; j0 < n; j0 += 64) {
        std::uint64_t h = 0;
        ok &= hits(d + j0, n - j0 < 64 ? n - j0 : 64, threshold, h);
        for (; h; h &= h - 1) hit(j0 + static_cast<std::size_t>(__builtin_ctzll(h)));
    }
    return ok;
}

}  // namespace evo::bounded
