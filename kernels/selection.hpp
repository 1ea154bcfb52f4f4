// Parent selection over a fitness column: tournaments, the roulette wheel and stochastic
// universal sampling. Uniform draws come in from the caller; no Python here.
//
// Costs: a tournament O(NSel * TourSize); the wheel O(N + NSel log N); universal sampling
// O(N + NSel). None allocates beyond the running sums (N doubles).
#pragma once

#include "kernels/bounded.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace evo::selection {

// A matrix of uniform draws in memory of any strides (bytes).
struct Draws {
    const char* data;
    std::ptrdiff_t s0, s1;
    double at(size_t i, size_t j) const {
        double u;
        __builtin_memcpy(&u, data + static_cast<std::ptrdiff_t>(i) * s0 + static_cast<std::ptrdiff_t>(j) * s1,
                         sizeof u);
        return u;
    }
};

inline bool is_unit_uniform(double u) { return u >= 0.0 && u < 1.0; }

namespace tournament {

// Some value is NaN, two at a time where SSE2 is there.
inline bool any_nan(const double* v, size_t count) {
    size_t i = 0;
    bool nan = false;
#if defined(__SSE2__)
    __m128d a = _mm_setzero_pd(), b = a;
    for (; i + 4 <= count; i += 4) {
        const __m128d x = _mm_loadu_pd(v + i), y = _mm_loadu_pd(v + i + 2);
        a = _mm_or_pd(a, _mm_cmpunord_pd(x, x));
        b = _mm_or_pd(b, _mm_cmpunord_pd(y, y));
    }
    nan = _mm_movemask_pd(_mm_or_pd(a, b)) != 0;
#endif
    for (; i < count; ++i) nan |= v[i] != v[i];
    return nan;
}

namespace impl {
// Binary tournaments over float64 fitness, a block of up to 128 at a time: the block's draws
// checked and turned into rows (truncated as the scalar form truncates them: every product lies
// in [0, n), n < 2^31) several at a time, then the winners picked, the second competitor where
// the first's fitness is less. False at the first block holding a draw outside [0, 1) (earlier
// blocks' winners are written by then).
template <class Rows, class Pick>
inline bool binary_blocks(const double* fitness, const double* r, size_t nsel, std::intptr_t* out, Rows&& rows,
                          Pick&& pick) {
    constexpr size_t block = 128;
    std::int32_t row[2 * block];
    for (size_t i0 = 0; i0 < nsel; i0 += block) {
        const size_t m = nsel - i0 < block ? nsel - i0 : block;
        if (!rows(r + 2 * i0, 2 * m, row)) return false;
        pick(fitness, row, m, out + i0);
    }
    return true;
}

// Rows floor(u * dn) of `count` draws, and whether every draw lies in [0, 1).
inline bool unit_rows_plain(const double* u, size_t count, double dn, std::int32_t* row) {
    bool ok = true;
    for (size_t k = 0; k < count; ++k) {
        ok &= (u[k] >= 0.0) & (u[k] < 1.0);
        row[k] = ok ? static_cast<std::int32_t>(u[k] * dn) : 0;
    }
    return ok;
}

// The winners of m tournaments between rows row[2i] and row[2i + 1].
inline void pick_plain(const double* fitness, const std::int32_t* row, size_t m, std::intptr_t* out) {
    for (size_t i = 0; i < m; ++i) {
        const std::intptr_t a = row[2 * i], b = row[2 * i + 1];
        out[i] = fitness[a] < fitness[b] ? b : a;
    }
}

// The vector forms below load each fitness by itself into its lane (a gather costs more) and
// compare and blend whole vectors: the compiler's own vectors for pick_plain moved every row
// through a vector register first, slower than the scalar loop.
#if defined(__SSE2__)
inline bool unit_rows_sse2(const double* u, size_t count, double dn, std::int32_t* row) {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), scale = _mm_set1_pd(dn);
    __m128d good = _mm_cmpeq_pd(zero, zero);
    size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m128d v = _mm_loadu_pd(u + k);
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmplt_pd(v, one)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + k), _mm_cvttpd_epi32(_mm_mul_pd(v, scale)));
    }
    return static_cast<int>(_mm_movemask_pd(good) == 3) &
           static_cast<int>(unit_rows_plain(u + k, count - k, dn, row + k));
}

inline void pick_sse2(const double* fitness, const std::int32_t* row, size_t m, std::intptr_t* out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 2 <= m; i += 2) {
        const std::int32_t* r = row + 2 * i;
        const __m128d fa = _mm_loadh_pd(_mm_load_sd(fitness + r[0]), fitness + r[2]);
        const __m128d fb = _mm_loadh_pd(_mm_load_sd(fitness + r[1]), fitness + r[3]);
        const __m128i ab =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128d ia = _mm_castsi128_pd(_mm_unpacklo_epi32(ab, zero));  // rows are non-negative
        const __m128d ib = _mm_castsi128_pd(_mm_unpackhi_epi32(ab, zero));
        const __m128d b_wins = _mm_cmplt_pd(fa, fb);
        _mm_storeu_pd(reinterpret_cast<double*>(out + i), _mm_or_pd(_mm_and_pd(b_wins, ib), _mm_andnot_pd(b_wins, ia)));
    }
    pick_plain(fitness, row + 2 * i, m - i, out + i);
}
#endif
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline bool unit_rows_avx2(const double* u, size_t count, double dn, std::int32_t* row) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), scale = _mm256_set1_pd(dn);
    __m256d good = _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d v = _mm256_loadu_pd(u + k);
        good =
            _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(v, zero, _CMP_GE_OQ), _mm256_cmp_pd(v, one, _CMP_LT_OQ)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm256_cvttpd_epi32(_mm256_mul_pd(v, scale)));
    }
    return (_mm256_movemask_pd(good) == 15) & unit_rows_plain(u + k, count - k, dn, row + k);
}

EVOLAB_TARGET_AVX2 inline void pick_avx2(const double* fitness, const std::int32_t* row, size_t m, std::intptr_t* out) {
    const __m256i firsts_then_seconds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const std::int32_t* r = row + 2 * i;
        const __m128d fa01 = _mm_loadh_pd(_mm_load_sd(fitness + r[0]), fitness + r[2]);
        const __m128d fa23 = _mm_loadh_pd(_mm_load_sd(fitness + r[4]), fitness + r[6]);
        const __m128d fb01 = _mm_loadh_pd(_mm_load_sd(fitness + r[1]), fitness + r[3]);
        const __m128d fb23 = _mm_loadh_pd(_mm_load_sd(fitness + r[5]), fitness + r[7]);
        const __m256d fa = _mm256_insertf128_pd(_mm256_castpd128_pd256(fa01), fa23, 1);
        const __m256d fb = _mm256_insertf128_pd(_mm256_castpd128_pd256(fb01), fb23, 1);
        const __m256i ab =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), firsts_then_seconds);
        const __m256d ia = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(ab)));
        const __m256d ib = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(ab, 1)));
        _mm256_storeu_pd(reinterpret_cast<double*>(out + i),
                         _mm256_blendv_pd(ia, ib, _mm256_cmp_pd(fa, fb, _CMP_LT_OQ)));
    }
    pick_plain(fitness, row + 2 * i, m - i, out + i);
}
#endif

#if defined(__SSE2__)
// The binary tournaments in blocks, in the widest vector form the processor has (every x86-64
// has SSE2; elsewhere the scalar loop of `select` serves).
inline bool binary(const double* fitness, size_t n, const double* r, size_t nsel, std::intptr_t* out) {
    const double dn = static_cast<double>(n);
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level())
        return binary_blocks(
            fitness, r, nsel, out,
            [dn](const double* u, size_t c, std::int32_t* row) { return unit_rows_avx2(u, c, dn, row); }, pick_avx2);
#endif
    return binary_blocks(
        fitness, r, nsel, out,
        [dn](const double* u, size_t c, std::int32_t* row) { return unit_rows_sse2(u, c, dn, row); }, pick_sse2);
}
#endif
}  // namespace impl

// For each of nsel rows of `u` (nsel x size), the competitors are rows floor(u * n) in draw
// order (below n for every n < 2^53, since u <= 1 - 2^-53); the winner is the first of those
// with the largest fitness. False when a draw lies outside [0, 1) (`out` is then partly
// written: the caller drops it). The draws are checked before any fitness is read, so the
// selection loop has no branches that depend on the data: a tournament's outcome is a coin toss
// that no branch predictor learns.
template <class F>
bool select(const F* fitness, size_t n, const Draws& u, size_t nsel, size_t size, std::intptr_t* out) {
    const double dn = static_cast<double>(n);
    const std::ptrdiff_t s0 = u.s0, s1 = u.s1;
    const bool dense = s1 == 8 && s0 == static_cast<std::ptrdiff_t>(8 * size) &&
                       reinterpret_cast<std::uintptr_t>(u.data) % alignof(double) == 0;
    if (dense) {
        const double* r = reinterpret_cast<const double*>(u.data);
#if defined(__SSE2__)
        if constexpr (std::is_same_v<F, double>)
            if (size == 2 && n < (size_t{1} << 31)) return impl::binary(fitness, n, r, nsel, out);
#endif
        if (!bounded::uniform(r, nsel * size)) return false;
        auto row = [dn](double v) { return static_cast<size_t>(static_cast<std::int64_t>(v * dn)); };
        if (size == 2) {  // the binary tournament, unrolled
            for (size_t i = 0; i < nsel; ++i) {
                const size_t a = row(r[2 * i]), b = row(r[2 * i + 1]);
                const size_t b_wins = 0 - static_cast<size_t>(fitness[a] < fitness[b]);  // all ones or zero
                out[i] = static_cast<std::intptr_t>(a ^ ((a ^ b) & b_wins));
            }
            return true;
        }
        for (size_t i = 0; i < nsel; ++i, r += size) {
            size_t best = row(r[0]);
            F best_fit = fitness[best];
            for (size_t k = 1; k < size; ++k) {
                const size_t c = row(r[k]);
                const F f = fitness[c];
                const bool better = best_fit < f;
                best = better ? c : best;
                best_fit = better ? f : best_fit;
            }
            out[i] = static_cast<std::intptr_t>(best);
        }
        return true;
    }
    for (size_t i = 0; i < nsel; ++i)
        for (size_t k = 0; k < size; ++k)
            if (!is_unit_uniform(u.at(i, k))) return false;
    for (size_t i = 0; i < nsel; ++i) {
        size_t best = static_cast<size_t>(u.at(i, 0) * dn);
        F best_fit = fitness[best];
        for (size_t k = 1; k < size; ++k) {
            const size_t c = static_cast<size_t>(u.at(i, k) * dn);
            const F f = fitness[c];
            const bool better = best_fit < f;
            best = better ? c : best;
            best_fit = better ? f : best_fit;
        }
        out[i] = static_cast<std::intptr_t>(best);
    }
    return true;
}

}  // namespace tournament

namespace roulette {

// The row whose slice of the wheel holds pointer p: the first running sum above p
// (np.searchsorted(sums, p, side="right")), never past `last`, the last row of positive fitness.
inline size_t row_at(const double* sums, size_t n, double p, size_t last) {
    const size_t i = static_cast<size_t>(std::upper_bound(sums, sums + n, p) - sums);
    return std::min(i, last);
}

// A guide to the running sums: entry b is a row at or before the one that holds any pointer
// u * total with floor(u * B) = b, found from a value a little below the slice's start, so each
// pointer's row is a short forward scan away (two rows on average) instead of a binary
// search. Only for a normal total, where every rounding error is relative.
struct Guide {
    std::vector<size_t> start;
    bool usable = false;
};

inline void build_guide(const double* sums, size_t n, Guide& g) {
    const double total = sums[n - 1];
    g.usable = total >= 0x1p-900 && n <= (size_t{1} << 40);
    if (!g.usable) return;
    const size_t buckets = n;
    g.start.resize(buckets);
    const double slice = total / static_cast<double>(buckets) * (1.0 - 0x1p-40);
    size_t row = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const double below = static_cast<double>(b) * slice;
        while (row < n - 1 && sums[row] <= below) ++row;
        g.start[b] = row;
    }
}

// One pointer u * total per draw. False when a draw lies outside [0, 1).
inline bool select(const double* sums, size_t n, size_t last, const Draws& u, size_t nsel, std::intptr_t* out) {
    const double total = sums[n - 1];
    Guide g;
    if (nsel > 0) build_guide(sums, n, g);
    const double buckets = static_cast<double>(g.start.size());
    for (size_t i = 0; i < nsel; ++i) {
        const double v = u.at(i, 0);
        if (!is_unit_uniform(v)) return false;
        const double p = v * total;
        size_t row;
        if (g.usable) {
            // Two rows at most in most slices: two steps without branches, then the rare rest.
            // Every step stops at n - 1 at the latest, since p < total = sums[n - 1].
            row = g.start[static_cast<size_t>(v * buckets)];
            row += sums[row] <= p;
            row += sums[row] <= p;
            while (sums[row] <= p) ++row;
            row = std::min(row, last);
        } else {
            row = row_at(sums, n, p, last);
        }
        out[i] = static_cast<std::intptr_t>(row);
    }
    return true;
}

}  // namespace roulette

namespace universal {

// Baker's stochastic universal sampling: pointers (u + k) * (total / nsel), k = 0 .. nsel - 1,
// one uniform u for all; each result is what roulette::row_at gives for its pointer. Pointer k
// starts from the wheel's guide at slice floor((u + k) * n / nsel), so the pointers are placed
// independently of one another (a merge would chain every step on the one before). Unlike a
// wheel pointer this one may reach total by rounding, so no step passes row n - 1.
inline bool select(const double* sums, size_t n, size_t last, double u, size_t nsel, std::intptr_t* out) {
    if (!is_unit_uniform(u)) return false;
    const double step = sums[n - 1] / static_cast<double>(nsel);
    roulette::Guide g;
    if (nsel > 0) roulette::build_guide(sums, n, g);
    const double slices = static_cast<double>(n) / static_cast<double>(nsel);
    for (size_t k = 0; k < nsel; ++k) {
        const double uk = u + static_cast<double>(k);
        const double p = uk * step;
        size_t row;
        if (g.usable) {
            row = g.start[std::min(static_cast<size_t>(uk * slices), n - 1)];
            row += (row + 1 < n) & (sums[row] <= p);
            row += (row + 1 < n) & (sums[row] <= p);
            while (row + 1 < n && sums[row] <= p) ++row;
        } else {
            row = static_cast<size_t>(std::upper_bound(sums, sums + n, p) - sums);
        }
        out[k] = static_cast<std::intptr_t>(std::min(row, last));
    }
    return true;
}

}  // namespace universal

}  // namespace evo::selection
