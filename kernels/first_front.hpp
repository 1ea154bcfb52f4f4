// The first front (minimisation) of NaN-free rows: levels gives each row 1 when no row
// dominates it, else 2. Row q dominates row p when q <= p in every column and q < p in at
// least one; equal rows share their level.
//
// A row that some row dominates is out of the front, and so is every row it dominates (through
// that row), so a few strong rows (the smallest sums of values scaled to [0, 1] in a sample)
// first set aside the rows they dominate, when a sample shows that this pays; the rest decide
// the front alone, sorted lexicographically (kernels/fronts.hpp: a bucket sort on column 0,
// O(n) on spread-out data, O(n log n) at worst) and equal rows merged. Each row is then tested
// against the front found so far, so that, as in Kung, Luccio and Preparata's maxima algorithm
// ("On finding the maxima of a set of vectors", JACM 22(4), 1975), a row's dominators all come
// before it:
//   M = 2   one pass drops the rows a running strong row dominates, a second the rows the final
//           one dominates; a kept row is in the front when its column 1 is below every earlier
//           row's: O(n) plus the sort of the kept rows;
//   M = 3   the staircase of the front's (column 1, column 2) minima (kernels/fronts.hpp):
//           O(n log n);
//   M >= 4  up to 512 distinct rows, the front's members column by column, four at a time
//           (sixteen with AVX2, the columns rounded to float, a monotone rounding, and only the
//           members that pass tested in doubles): O(u F M) for a front of F rows; beyond, the
//           fronts' ranked k-d chunks (kernels/fronts.hpp), O(M n F) at worst.
// Memory is O(n M); nothing grows as n x n.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "kernels/fronts.hpp"
#include "kernels/scratch.hpp"

namespace evo::first_front {

namespace impl {

using fronts::impl::Item;
using fronts::impl::levels_sorted;
using fronts::impl::sorted_rows;
using fronts::impl::SortedRows;

// Some row of a column-major block (cols[j * stride + k], `count` rows, an even number)
// dominates p (M values).
inline bool block_dominates(const double* cols, std::size_t stride, std::size_t count, const double* p, std::size_t M) {
#if defined(__GNUC__) || defined(__clang__)
    typedef double Vec __attribute__((vector_size(16)));
    using MVec = decltype(Vec{} <= Vec{});
    MVec any = {};
    for (std::size_t k = 0; k < count; k += 2) {
        Vec w;
        std::memcpy(&w, cols + k, sizeof w);
        MVec le = w <= p[0], lt = w < p[0];
        for (std::size_t j = 1; j < M; ++j) {
            std::memcpy(&w, cols + j * stride + k, sizeof w);
            le &= w <= p[j];
            lt |= w < p[j];
        }
        any |= le & lt;
    }
    return (any[0] | any[1]) != 0;
#else
    for (std::size_t k = 0; k < count; ++k) {
        bool le = true, lt = false;
        for (std::size_t j = 0; j < M; ++j) {
            le &= cols[j * stride + k] <= p[j];
            lt |= cols[j * stride + k] < p[j];
        }
        if (le && lt) return true;
    }
    return false;
#endif
}

// Flags the rows that one of S strong rows dominates: the rows with the smallest sums of
// values scaled to [0, 1] among a sample of T rows spread over X. When they dominate too few
// of the sample to pay for a pass over all rows, flags nothing. O(T M + n M S).
inline Buffer<std::uint8_t> dominated_by_strong(const double* X, std::size_t n, std::size_t M) {
    constexpr std::size_t S = 16, T = 512;
    Buffer<std::uint8_t> out(n, 0);
    const std::size_t t = std::min(n, T);
    Buffer<std::size_t> sample(t);
    for (std::size_t k = 0; k < t; ++k) sample[k] = k * n / t;
    Buffer<Item> key(t);
    for (std::size_t k = 0; k < t; ++k) key[k] = {0.0, static_cast<std::uint32_t>(sample[k])};
    for (std::size_t j = 0; j < M; ++j) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t i : sample)
            if (std::isfinite(X[i * M + j])) {
                lo = std::min(lo, X[i * M + j]);
                hi = std::max(hi, X[i * M + j]);
            }
        const double scale = hi > lo && std::isfinite(hi - lo) ? 1.0 / (hi - lo) : 0.0;
        for (Item& k : key) {
            const double x = X[k.second * M + j];
            k.first += x <= lo ? 0.0 : x >= hi ? 1.0 : (x - lo) * scale;
        }
    }
    std::nth_element(key.begin(), key.begin() + S - 1, key.end());
    Buffer<double> strong(M * S);  // column-major
    for (std::size_t s = 0; s < S; ++s)
        for (std::size_t j = 0; j < M; ++j) strong[j * S + s] = X[key[s].second * M + j];

    auto dominated = [&](const double* p) { return block_dominates(strong.data(), S, S, p, M); };
    std::size_t removed = 0;
    for (std::size_t i : sample) removed += dominated(X + i * M);
    if (removed * 4 < t) return out;
    for (std::size_t i = 0; i < n; ++i) out[i] = dominated(X + i * M);
    return out;
}

// Flags the rows that one strong row dominates: the row with the smallest sum of values scaled
// to [0, 1] among a sample of up to 32 rows spread over X. Flags nothing when it dominates less
// than a quarter of the sample (the pass over all rows would not pay). K is M when fixed at
// compile time, else 0.
template <std::size_t K>
Buffer<std::uint8_t> dominated_by_strongest_k(const double* X, std::size_t n, std::size_t M_) {
    const std::size_t M = K ? K : M_;
    constexpr std::size_t T = 32;
    const std::size_t t = std::min(n, T);
    std::size_t sample[T];
    for (std::size_t k = 0; k < t; ++k) sample[k] = k * n / t;
    // Each column's finite range in the sample, the columns side by side (independent chains).
    constexpr std::size_t Kmax = K ? K : 1;
    double lo_fixed[Kmax], hi_fixed[Kmax], inv_fixed[Kmax];
    Buffer<double> lo_any, hi_any, inv_any;
    if constexpr (K == 0) {
        lo_any.resize(M);
        hi_any.resize(M);
        inv_any.resize(M);
    }
    double* const lo = K ? lo_fixed : lo_any.data();
    double* const hi = K ? hi_fixed : hi_any.data();
    double* const inv = K ? inv_fixed : inv_any.data();
    for (std::size_t j = 0; j < M; ++j) {
        lo[j] = std::numeric_limits<double>::infinity();
        hi[j] = -lo[j];
    }
    for (std::size_t k = 0; k < t; ++k) {
        const double* row = X + sample[k] * M;
        for (std::size_t j = 0; j < M; ++j) {
            const double x = row[j];
            const bool finite = x - x == 0.0;
            lo[j] = finite && x < lo[j] ? x : lo[j];
            hi[j] = finite && x > hi[j] ? x : hi[j];
        }
    }
    for (std::size_t j = 0; j < M; ++j)
        inv[j] = hi[j] > lo[j] && hi[j] - lo[j] < std::numeric_limits<double>::infinity() ? 1.0 / (hi[j] - lo[j]) : 0.0;
    // The strong row: the smallest sum of scaled values (an infinite value counts as 0 or 1).
    std::size_t best = sample[0];
    double best_key = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < t; ++k) {
        const std::size_t i = sample[k];
        double key = 0.0;
        for (std::size_t j = 0; j < M; ++j) {
            const double z = (X[i * M + j] - lo[j]) * inv[j];
            key += z > 0.0 ? (z < 1.0 ? z : 1.0) : 0.0;
        }
        if (key < best_key) {
            best_key = key;
            best = i;
        }
    }
    double r[Kmax];  // the strong row, in registers when M is fixed
    const double* rp = X + best * M;
    if constexpr (K != 0) {
        for (std::size_t j = 0; j < K; ++j) r[j] = rp[j];
        rp = r;
    }
    auto dominated = [&](const double* p) {
        bool le = true, lt = false;
        for (std::size_t j = 0; j < M; ++j) {
            le &= rp[j] <= p[j];
            lt |= rp[j] < p[j];
        }
        return le && lt;
    };
    Buffer<std::uint8_t> out;
    std::size_t hits = 0;
    for (std::size_t k = 0; k < t; ++k) hits += dominated(X + sample[k] * M);
    if (hits * 4 < t) return out;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = dominated(X + i * M);
    return out;
}

inline Buffer<std::uint8_t> dominated_by_strongest(const double* X, std::size_t n, std::size_t M) {
    Buffer<std::uint8_t> out;
    if (!fronts::with_fixed_columns<3, 10>(
            M, [&](auto k) { out = dominated_by_strongest_k<decltype(k)::value>(X, n, M); }))
        out = dominated_by_strongest_k<0>(X, n, M);
    return out;
}

// The first front of u distinct rows in lexicographic order (row-major u x M, M >= 2), for
// small u: every row is compared with the front members found so far, kept column by column
// past column 0 (which the order settles), four members at a time. A member that is <= a
// later distinct row in every other column dominates it; a row that only a non-member
// dominates is dominated by a member too. O(u F M) for a front of F rows.
template <std::size_t DC>
void first_front_flat_d(const double* U, std::size_t u, std::size_t M, Buffer<std::uint32_t>& level) {
    constexpr std::size_t L = 4;
    const std::size_t D = DC ? DC : M - 1, cap = (u + L - 1) / L * L;
    Buffer<double> cols(D * cap, std::numeric_limits<double>::quiet_NaN());  // NaN is <= nothing
    std::size_t F = 0;
    for (std::size_t i = 0; i < u; ++i) {
        const double* p = U + i * M + 1;
        bool dominated = false;
#if defined(__GNUC__) || defined(__clang__)
        typedef double Vec __attribute__((vector_size(16)));  // SSE2 or NEON: two lanes
        using MVec = decltype(Vec{} <= Vec{});
        constexpr std::size_t Dfix = DC ? DC : 1;
        Vec pv[Dfix];
        for (std::size_t j = 0; j < Dfix; ++j) pv[j] = Vec{} + p[j];
        for (std::size_t s = 0; s < F && !dominated; s += L) {
            Vec x, y;
            std::memcpy(&x, &cols[s], sizeof x);
            std::memcpy(&y, &cols[s + 2], sizeof y);
            const Vec p0 = DC ? pv[0] : Vec{} + p[0];
            MVec a = x <= p0, b = y <= p0;
            for (std::size_t j = 1; j < D; ++j) {
                const Vec pj = DC ? pv[j] : Vec{} + p[j];
                std::memcpy(&x, &cols[j * cap + s], sizeof x);
                std::memcpy(&y, &cols[j * cap + s + 2], sizeof y);
                a &= x <= pj;
                b &= y <= pj;
            }
            a |= b;
#if defined(__SSE2__)
            dominated = _mm_movemask_pd(reinterpret_cast<__m128d>(a)) != 0;
#else
            dominated = (a[0] | a[1]) != 0;
#endif
        }
#else
        for (std::size_t k = 0; k < F && !dominated; ++k) {
            bool ok = true;
            for (std::size_t j = 0; j < D; ++j) ok &= cols[j * cap + k] <= p[j];
            dominated = ok;
        }
#endif
        level[i] = dominated ? 2 : 1;
        if (!dominated) {
            for (std::size_t j = 0; j < D; ++j) cols[j * cap + F] = p[j];
            ++F;
        }
    }
}

#if EVOLAB_CPU_WIDE
// first_front_flat_d with AVX2, sixteen members at a time, their columns rounded to float in
// two independent chains of eight. The rounding is monotone (q <= p implies float(q) <=
// float(p), in every IEEE rounding mode, with or without flushing to zero; an overflow is
// infinite), so a member whose rounded columns are all <= p's may dominate p and no other can;
// only those are tested in doubles, and the front is the same. The rounded columns are padded
// with NaN to a multiple of sixteen: the lanes past the last member dominate nothing.
template <std::size_t D>
EVOLAB_TARGET_AVX2 void first_front_flat_avx2(const double* U, std::size_t u, std::size_t M,
                                              Buffer<std::uint32_t>& level) {
    constexpr std::size_t L = 16;
    const std::size_t cap = (u + L - 1) / L * L;
    Buffer<float> near(D * cap, std::numeric_limits<float>::quiet_NaN());  // column-major
    Buffer<std::uint32_t> member(cap);  // the members' rows in U
    std::size_t F = 0;
    for (std::size_t i = 0; i < u; ++i) {
        const double* p = U + i * M + 1;
        __m256 pf[D];
        for (std::size_t j = 0; j < D; ++j)  // the processor's conversion, defined for every double
            pf[j] = _mm256_broadcastss_ps(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(p[j])));
        bool dominated = false;
        for (std::size_t s = 0; s < F && !dominated; s += L) {
            __m256 a = _mm256_cmp_ps(_mm256_loadu_ps(&near[s]), pf[0], _CMP_LE_OS);
            __m256 b = _mm256_cmp_ps(_mm256_loadu_ps(&near[s + 8]), pf[0], _CMP_LE_OS);
            for (std::size_t j = 1; j < D; ++j) {
                a = _mm256_and_ps(a, _mm256_cmp_ps(_mm256_loadu_ps(&near[j * cap + s]), pf[j], _CMP_LE_OS));
                b = _mm256_and_ps(b, _mm256_cmp_ps(_mm256_loadu_ps(&near[j * cap + s + 8]), pf[j], _CMP_LE_OS));
            }
            const unsigned low = static_cast<unsigned>(_mm256_movemask_ps(a));
            unsigned maybe = low | static_cast<unsigned>(_mm256_movemask_ps(b)) << 8;
            for (; maybe && !dominated; maybe &= maybe - 1) {
                const double* q = U + member[s + static_cast<std::size_t>(__builtin_ctz(maybe))] * M + 1;
                bool le = true;
                for (std::size_t j = 0; j < D; ++j) le &= q[j] <= p[j];
                dominated = le;
            }
        }
        level[i] = dominated ? 2 : 1;
        if (!dominated) {
            for (std::size_t j = 0; j < D; ++j) _mm_store_ss(&near[j * cap + F], _mm256_castps256_ps128(pf[j]));
            member[F++] = static_cast<std::uint32_t>(i);
        }
    }
}
#endif

// M = 2, the first front alone. Unless a sample shows the rows to lie on a front, one pass
// drops the rows that a running strong row dominates (the row with the smallest scaled sum seen
// so far that nothing dropped), a second pass over the kept rows those that the final strong row
// dominates: a dropped row is out of the front, and so is every row it dominates, through the
// strong row. The kept rows are sorted, and
// each is in the front when its column 1 is below every earlier row's. O(n) passes plus the
// sort of the kept rows: few of them on spread-out data, all of them on a front.
inline Buffer<std::uint32_t> first_front_2(const double* X, std::size_t n) {
    Buffer<std::uint32_t> level(n, 2);
    // Row a = (ax, ay) dominates row p (two doubles at p).
    auto dominates = [](double ax, double ay, const double* p) -> bool {
#if defined(__SSE2__)
        const __m128d a = _mm_set_pd(ay, ax), v = _mm_loadu_pd(p);
        const int no_worse = _mm_movemask_pd(_mm_cmple_pd(a, v)) == 3,
                  better = _mm_movemask_pd(_mm_cmplt_pd(a, v)) != 0;
        return no_worse & better;  // without a branch
#else
        return ax <= p[0] && ay <= p[1] && (ax < p[0] || ay < p[1]);
#endif
    };
    // Column scales and a first strong row from a sample; when that row dominates less than a
    // quarter of the sample (rows on a front), the passes would not pay.
    double scale[2];
    const std::size_t t = std::min<std::size_t>(n, 16), step = n / t;
    for (std::size_t j = 0; j < 2; ++j) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t k = 0; k < t; ++k) {
            const double x = X[2 * k * step + j];
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        scale[j] = hi > lo && std::isfinite(hi - lo) ? 1.0 / (hi - lo) : 1.0;
    }
    double bx = X[0], by = X[1], bkey = bx * scale[0] + by * scale[1];  // NaN keys (inf - inf) never win
    for (std::size_t k = 1; k < t; ++k) {
        const double x = X[2 * k * step], y = X[2 * k * step + 1], key = x * scale[0] + y * scale[1];
        if (key < bkey) {
            bx = x;
            by = y;
            bkey = key;
        }
    }
    std::size_t hits = 0;
    for (std::size_t k = 0; k < t; ++k) hits += dominates(bx, by, X + 2 * k * step);
    Buffer<std::uint32_t> kept;
    std::size_t nr = n;
    if (hits * 4 >= t) {
        // A dominated row never has a smaller key than its dominator (the scales are positive),
        // so only the kept rows can become the strong row.
        kept.resize(n);
        std::size_t nk = 0;
#if defined(__SSE2__)
        __m128d a = _mm_set_pd(by, bx);
        for (std::size_t i = 0; i < n; ++i) {
            const __m128d v = _mm_loadu_pd(X + 2 * i);
            const int no_worse = _mm_movemask_pd(_mm_cmple_pd(a, v)) == 3,
                      better = _mm_movemask_pd(_mm_cmplt_pd(a, v)) != 0;
            const bool dominated = no_worse & better;
            kept[nk] = static_cast<std::uint32_t>(i);
            nk += !dominated;
            if (!dominated) {
                const double key = X[2 * i] * scale[0] + X[2 * i + 1] * scale[1];
                if (key < bkey) {
                    bkey = key;
                    a = v;
                }
            }
        }
        bx = _mm_cvtsd_f64(a);
        by = _mm_cvtsd_f64(_mm_unpackhi_pd(a, a));
#else
        for (std::size_t i = 0; i < n; ++i) {
            const bool dominated = dominates(bx, by, X + 2 * i);
            kept[nk] = static_cast<std::uint32_t>(i);
            nk += !dominated;
            const double key = X[2 * i] * scale[0] + X[2 * i + 1] * scale[1];
            if (!dominated && key < bkey) {
                bx = X[2 * i];
                by = X[2 * i + 1];
                bkey = key;
            }
        }
#endif
        nr = 0;
        for (std::size_t k = 0; k < nk; ++k) {
            kept[nr] = kept[k];
            nr += !dominates(bx, by, X + 2 * kept[k]);
        }
    }
    Buffer<double> Y;
    if (nr < n) {  // else every row is sorted where it is
        Y.resize(2 * nr);
        for (std::size_t k = 0; k < nr; ++k) {
            Y[2 * k] = X[2 * kept[k]];
            Y[2 * k + 1] = X[2 * kept[k] + 1];
        }
    }
    const SortedRows<2> rows = sorted_rows<2>(nr < n ? Y.data() : X, nr);
    double low = std::numeric_limits<double>::infinity();
    std::uint32_t current = 2;
    for (std::size_t k = 0; k < nr; ++k) {
        const double* v = rows[k].v;
        const bool same = k > 0 && v[0] == rows[k - 1].v[0] && v[1] == rows[k - 1].v[1];
        if (!same) current = k == 0 || v[1] < low ? 1u : 2u;
        low = std::min(low, v[1]);
        level[nr < n ? kept[rows[k].row] : rows[k].row] = current;
    }
    return level;
}

}  // namespace impl

inline void first_front_flat(const double* U, std::size_t u, std::size_t M, Buffer<std::uint32_t>& level) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level() >= 1 && fronts::with_fixed_columns<4, 10>(M, [&](auto k) {
            impl::first_front_flat_avx2<decltype(k)::value - 1>(U, u, M, level);
        }))
        return;
#endif
    if (!fronts::with_fixed_columns<4, 10>(
            M, [&](auto k) { impl::first_front_flat_d<decltype(k)::value - 1>(U, u, M, level); }))
        impl::first_front_flat_d<0>(U, u, M, level);
}

// X: row-major n x M, no NaN, n >= 1, M >= 1. level[i] in 1 .. 2.
inline Buffer<std::uint32_t> levels(const double* X, std::size_t n, std::size_t M) {
    using namespace impl;
    if (M == 2) return first_front_2(X, n);
    Buffer<std::uint32_t> level(n, 1);
    if (M >= 3 && n >= 32) {
        // A row that a strong row dominates is out of the first front; so is every row that
        // it dominates, through the strong row. The rest decide the first front alone.
        const Buffer<std::uint8_t> out = n >= 4096 ? dominated_by_strong(X, n, M) : dominated_by_strongest(X, n, M);
        const std::size_t removed = static_cast<std::size_t>(std::count(out.begin(), out.end(), std::uint8_t{1}));
        if (removed) {
            Buffer<std::uint32_t> rest;
            rest.reserve(n - removed);
            for (std::size_t i = 0; i < n; ++i)
                if (!out[i]) rest.push_back(static_cast<std::uint32_t>(i));
            Buffer<double> Y(rest.size() * M);
            for (std::size_t k = 0; k < rest.size(); ++k)
                std::copy(X + rest[k] * M, X + rest[k] * M + M, Y.begin() + static_cast<std::ptrdiff_t>(k * M));
            Buffer<std::uint32_t> sub(rest.size());
            levels_sorted(Y.data(), rest.size(), M, 1, sub);
            std::fill(level.begin(), level.end(), 2u);
            for (std::size_t k = 0; k < rest.size(); ++k) level[rest[k]] = sub[k];
            return level;
        }
    }
    levels_sorted(X, n, M, 1, level);
    return level;
}

}  // namespace evo::first_front
