// NSGA-II crowding distance of the rows of one front (Deb, Pratap, Agarwal & Meyarivan 2002).
//
// For each objective the front's rows are put in ascending order v[0] .. v[n-1]; the two end
// rows get infinity and every interior row k adds (v[k+1] - v[k-1]) / (v[n-1] - v[0]). An
// objective with zero range adds nothing to the interior rows (its ends still become
// infinite). Fronts of one or two rows are infinite throughout. The objectives are taken in
// column order, so each row's sum is formed in the same order as a column-by-column NumPy loop.
// Cost per front of n rows and M objectives: O(M n) with spread-out values (a radix sort of quantised keys),
// O(M n log n) at worst, and O(n) memory.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/scratch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace evo::crowdspan {

// gap[k] = (v[k + 1] - v[k - 1]) / range for 0 < k < n - 1: divisions, which a processor with
// AVX2 takes four at a time (the same quotients: each is rounded once, as IEEE 754 requires).
namespace impl {
inline void gaps_plain(const double* v, std::size_t n, double range, double* gap) {
    for (std::size_t k = 1; k + 1 < n; ++k) gap[k] = (v[k + 1] - v[k - 1]) / range;
}
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline void gaps_avx2(const double* v, std::size_t n, double range, double* gap) {
    for (std::size_t k = 1; k + 1 < n; ++k) gap[k] = (v[k + 1] - v[k - 1]) / range;
}
#endif
}  // namespace impl

inline void gaps(const double* v, std::size_t n, double range, double* gap) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level()) return impl::gaps_avx2(v, n, range, gap);
#endif
    impl::gaps_plain(v, n, range, gap);
}

// Each column's least and greatest over n >= 1 rows of w float64 values side by side (row i at
// data + i * s0), as `x < lo ? x : lo` and `hi < x ? x : hi` keep them, and whether every value
// is finite with a finite range in every column. The columns are taken a block at a time down
// all the rows, the block's bounds in registers (four columns with AVX2, two with SSE2); a row of
// thirty values then costs a few instructions instead of a load and a store per bound.
namespace impl {
inline bool column_bounds_plain(const char* data, std::ptrdiff_t s0, std::size_t n, std::size_t j0, std::size_t w,
                                double* lo, double* hi) {
    bool finite = true;
    for (std::size_t j = j0; j < w; ++j) {
        const double* first = reinterpret_cast<const double*>(data) + j;
        double l = *first, h = l;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = *reinterpret_cast<const double*>(data + static_cast<std::ptrdiff_t>(i) * s0 +
                                                              static_cast<std::ptrdiff_t>(j * sizeof(double)));
            finite &= std::fabs(x) <= std::numeric_limits<double>::max();
            l = x < l ? x : l;
            h = h < x ? x : h;
        }
        lo[j] = l;
        hi[j] = h;
    }
    return finite;
}
#if EVOLAB_CPU_SSE2
inline bool column_bounds_sse2(const char* data, std::ptrdiff_t s0, std::size_t n, std::size_t w, double* lo,
                               double* hi) {
    const __m128d sign = _mm_set1_pd(-0.0), big = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    std::size_t j = 0;
    for (; j + 2 <= w; j += 2) {
        const char* col = data + static_cast<std::ptrdiff_t>(j * sizeof(double));
        __m128d l = _mm_loadu_pd(reinterpret_cast<const double*>(col)), h = l;
        for (std::size_t i = 0; i < n; ++i, col += s0) {
            const __m128d x = _mm_loadu_pd(reinterpret_cast<const double*>(col));
            good = _mm_and_pd(good, _mm_cmple_pd(_mm_andnot_pd(sign, x), big));
            l = _mm_min_pd(x, l);  // x < l ? x : l
            h = _mm_max_pd(x, h);  // x > h ? x : h
        }
        _mm_storeu_pd(lo + j, l);
        _mm_storeu_pd(hi + j, h);
    }
    const bool finite = _mm_movemask_pd(good) == 3;
    return column_bounds_plain(data, s0, n, j, w, lo, hi) && finite;
}
#endif
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline bool column_bounds_avx2(const char* data, std::ptrdiff_t s0, std::size_t n, std::size_t w,
                                                  double* lo, double* hi) {
    const __m256d sign = _mm256_set1_pd(-0.0), big = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    std::size_t j = 0;
    for (; j + 4 <= w; j += 4) {
        const char* col = data + static_cast<std::ptrdiff_t>(j * sizeof(double));
        __m256d l = _mm256_loadu_pd(reinterpret_cast<const double*>(col)), h = l;
        for (std::size_t i = 0; i < n; ++i, col += s0) {
            const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(col));
            good = _mm256_and_pd(good, _mm256_cmp_pd(_mm256_andnot_pd(sign, x), big, _CMP_LE_OQ));
            l = _mm256_min_pd(x, l);
            h = _mm256_max_pd(x, h);
        }
        _mm256_storeu_pd(lo + j, l);
        _mm256_storeu_pd(hi + j, h);
    }
    const bool finite = _mm256_movemask_pd(good) == 15;
    return column_bounds_plain(data, s0, n, j, w, lo, hi) && finite;
}
#endif
}  // namespace impl

inline bool column_bounds(const char* data, std::ptrdiff_t s0, std::size_t n, std::size_t w, double* lo, double* hi) {
    auto blocks = [&] {
#if EVOLAB_CPU_WIDE
        if (cpu::vector_level()) return impl::column_bounds_avx2(data, s0, n, w, lo, hi);
#endif
#if EVOLAB_CPU_SSE2
        return impl::column_bounds_sse2(data, s0, n, w, lo, hi);
#else
        return impl::column_bounds_plain(data, s0, n, 0, w, lo, hi);
#endif
    };
    bool finite = blocks();
    for (std::size_t j = 0; j < w; ++j) finite &= std::isfinite(hi[j] - lo[j]);
    return finite;
}

// The number of bits the keys of n values get: b = log2(n) + 1, rounded up, at most 32.
inline std::uint32_t key_bits(std::size_t n) {
    std::uint32_t bits = 1;
    while ((std::size_t{1} << (bits - 1)) < n && bits < 32) ++bits;
    return bits;
}
inline std::uint32_t radix_passes(std::uint32_t bits) { return bits <= 16 ? 1 : (bits + 10) / 11; }
inline std::uint32_t radix_width(std::uint32_t bits) {
    const std::uint32_t passes = radix_passes(bits);
    return (bits + passes - 1) / passes;
}

// A front's buffers, carved out of one block per element type (two allocations for a front,
// not ten: for fronts of a hundred rows the allocator cost as much as the sort; large blocks
// come back from the scratch pool without page faults).
struct Scratch {
    Buffer<double> doubles;  // from the scratch pool, uninitialised: every element is written before it is read
    Buffer<std::uint32_t> words;
    std::vector<std::pair<double, std::uint32_t>> pairs;
    double *col = nullptr, *sorted = nullptr, *gap = nullptr;  // n each
    std::uint32_t *order = nullptr, *order2 = nullptr, *key = nullptr, *key2 = nullptr;  // n each
    std::uint32_t* count = nullptr;  // one per radix bucket

    void prepare(std::size_t n) {
        const std::size_t buckets = std::size_t{1} << radix_width(key_bits(n));
        if (doubles.size() < 3 * n) doubles.resize(3 * n);
        if (words.size() < 4 * n + buckets) words.resize(4 * n + buckets);
        col = doubles.data();
        sorted = col + n;
        gap = sorted + n;
        order = words.data();
        order2 = order + n;
        key = order2 + n;
        key2 = key + n;
        count = key2 + n;
    }
};

// Some neighbours of the ascending v[0 .. n-1] equal (no early exit, so that the loop vectorises).
inline bool has_tie(const double* v, std::size_t n) {
    unsigned tie = 0;
    for (std::size_t k = 1; k < n; ++k) tie |= v[k - 1] == v[k];
    return tie != 0;
}

// count[b] becomes the sum of count[0 .. b-1], for `buckets` a power of two: several counts at
// a time (sums within the vector by shifts, plus the total so far, the only chain from one step
// to the next), eight with AVX2, four with SSE2.
namespace impl {
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline void exclusive_sums_avx2(std::uint32_t* count, std::uint32_t buckets) {
    std::uint32_t b = 0;
    __m256i total = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    for (; b + 8 <= buckets; b += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(count + b);
        const __m256i c = _mm256_loadu_si256(at);
        __m256i inclusive = _mm256_add_epi32(c, _mm256_slli_si256(c, 4));  // within each half
        inclusive = _mm256_add_epi32(inclusive, _mm256_slli_si256(inclusive, 8));
        const __m256i low_sum = _mm256_shuffle_epi32(inclusive, 0xff);
        inclusive = _mm256_add_epi32(inclusive, _mm256_permute2x128_si256(low_sum, low_sum, 0x08));  // + low half
        _mm256_storeu_si256(at, _mm256_add_epi32(total, _mm256_sub_epi32(inclusive, c)));
        total = _mm256_add_epi32(total, _mm256_permutevar8x32_epi32(inclusive, last));
    }
    std::uint32_t sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(total)));
    for (; b < buckets; ++b) sum += std::exchange(count[b], sum);
}
#endif
}  // namespace impl

inline void exclusive_sums(std::uint32_t* count, std::uint32_t buckets) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level()) return impl::exclusive_sums_avx2(count, buckets);
#endif
    std::uint32_t b = 0, sum = 0;
#if EVOLAB_CPU_SSE2
    __m128i total = _mm_setzero_si128();
    for (; b + 4 <= buckets; b += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(count + b);
        const __m128i c = _mm_loadu_si128(at);
        __m128i inclusive = _mm_add_epi32(c, _mm_slli_si128(c, 4));
        inclusive = _mm_add_epi32(inclusive, _mm_slli_si128(inclusive, 8));
        _mm_storeu_si128(at, _mm_add_epi32(total, _mm_sub_epi32(inclusive, c)));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(inclusive, 0xff));
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
#endif
    for (; b < buckets; ++b) sum += std::exchange(count[b], sum);
}

// Ascending order of x[0 .. n-1] (finite, least lo, greatest hi): `sorted` the values, `order`
// their positions; the order of equal values is unspecified. The values are quantised to
// b = log2(n) + 1 bits over [lo, hi] (a monotone map, about two keys per value) and ordered by
// an LSD radix sort of those keys, one counting pass up to 2^16 keys, two or three above, without
// data-dependent branches; one insertion pass then orders values that share a key (a few per
// key unless the values crowd into a small part of the range). When that pass would move more than 4n values, std::sort
// orders the column instead. O(n) for spread-out values, O(n log n) at worst. Returns whether
// two of the values are equal.
// The keys of n values over [lo, hi]: key(v) = min(floor((v - lo) scale), top), and the radix
// passes' digits.
struct Keys {
    std::uint32_t bits, passes, width, buckets, mask;
    double lo, top, scale;
    Keys(std::size_t n, double lo_, double hi)
        : bits(key_bits(n)), passes(radix_passes(bits)), width(radix_width(bits)), buckets(1u << width),
          mask(buckets - 1), lo(lo_), top(static_cast<double>(std::uint64_t{1} << bits) - 1.0),  // 2^bits - 1, exact
          scale(hi > lo_ ? (top + 1.0) / (hi - lo_) : 0.0) {}
    std::uint32_t operator()(double v) const {
        const double q = (v - lo) * scale;
        return static_cast<std::uint32_t>(q < top ? q : top);
    }
};

template <bool PlaceValues>
bool sort_keyed_as(const double* x, std::size_t n, const Keys& keys, Scratch& s);

// A small column's values go to their places with their positions (no pass of its own to gather
// them); a large one's are gathered after the last pass (there random loads from the column cost
// less than a second stream of random stores). Two instantiations, so that neither form carries
// the other's branches.
inline bool sort_keyed(const double* x, std::size_t n, const Keys& keys, Scratch& s) {
    return n <= 4096 ? sort_keyed_as<true>(x, n, keys, s) : sort_keyed_as<false>(x, n, keys, s);
}

// key[i] = keys(x[i]) for n values in [keys.lo, hi], and each key counted in count (the first
// radix pass's digits). The keys are made four (AVX2) or two (SSE2) at a time where they fit in
// 31 bits (converted as signed 32-bit integers, the same truncation); the counts one by one.
namespace impl {
inline void key_counts_plain(const double* x, std::size_t n, const Keys& keys, std::uint32_t* key,
                             std::uint32_t* count) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t k = keys(x[i]);
        key[i] = k;
        ++count[k & keys.mask];
    }
}
#if EVOLAB_CPU_SSE2
inline void key_counts_sse2(const double* x, std::size_t n, const Keys& keys, std::uint32_t* key,
                            std::uint32_t* count) {
    const __m128d lo = _mm_set1_pd(keys.lo), scale = _mm_set1_pd(keys.scale), top = _mm_set1_pd(keys.top);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d q = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + i), lo), scale);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(key + i),
                         _mm_cvttpd_epi32(_mm_min_pd(q, top)));  // q < top ? q : top
    }
    key_counts_plain(x + i, n - i, keys, key + i, count);
    for (std::size_t k = 0; k < i; ++k) ++count[key[k] & keys.mask];
}
#endif
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline void key_counts_avx2(const double* x, std::size_t n, const Keys& keys, std::uint32_t* key,
                                               std::uint32_t* count) {
    const __m256d lo = _mm256_set1_pd(keys.lo), scale = _mm256_set1_pd(keys.scale), top = _mm256_set1_pd(keys.top);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d q = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(x + i), lo), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key + i), _mm256_cvttpd_epi32(_mm256_min_pd(q, top)));
    }
    key_counts_plain(x + i, n - i, keys, key + i, count);
    for (std::size_t k = 0; k < i; ++k) ++count[key[k] & keys.mask];
}
#endif
}  // namespace impl

inline void key_counts(const double* x, std::size_t n, const Keys& keys, std::uint32_t* key, std::uint32_t* count) {
    if (keys.bits <= 31) {
#if EVOLAB_CPU_WIDE
        if (cpu::vector_level()) return impl::key_counts_avx2(x, n, keys, key, count);
#endif
#if EVOLAB_CPU_SSE2
        return impl::key_counts_sse2(x, n, keys, key, count);
#endif
    }
    impl::key_counts_plain(x, n, keys, key, count);
}

inline bool sort_column(const double* x, std::size_t n, double lo, double hi, Scratch& s) {
    const Keys keys(n, lo, hi);
    std::fill(s.count, s.count + keys.buckets, 0u);
    key_counts(x, n, keys, s.key, s.count);  // the first pass's counts, as the keys are made
    return sort_keyed(x, n, keys, s);
}

// sort_column after its first step: s.key holds the keys of x and s.count the first pass's counts.
template <bool PlaceValues>
bool sort_keyed_as(const double* x, std::size_t n, const Keys& keys, Scratch& s) {
    const std::uint32_t passes = keys.passes, width = keys.width, buckets = keys.buckets, mask = keys.mask;
    std::uint32_t* key = s.key;
    std::uint32_t* order = s.order;
    std::uint32_t* count = s.count;
    std::uint32_t* key_out = s.key2;
    std::uint32_t* order_out = s.order2;
    double* v = s.sorted;
    for (std::uint32_t p = 0, shift = 0; p < passes; ++p, shift += width) {
        if (p) {
            std::fill(count, count + buckets, 0u);
            for (std::size_t i = 0; i < n; ++i) ++count[(key[i] >> shift) & mask];
        }
        exclusive_sums(count, buckets);
        // The first pass takes the positions themselves; the last writes no keys.
        if (p == 0 && passes == 1) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t at = count[key[i] & mask]++;
                order_out[at] = static_cast<std::uint32_t>(i);
                if constexpr (PlaceValues) v[at] = x[i];
            }
        } else if (p == 0) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t k = key[i], at = count[k & mask]++;
                key_out[at] = k;
                order_out[at] = static_cast<std::uint32_t>(i);
            }
        } else if (p + 1 == passes) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t r = order[i], at = count[(key[i] >> shift) & mask]++;
                order_out[at] = r;
                if constexpr (PlaceValues) v[at] = x[r];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t k = key[i], r = order[i];
                const std::uint32_t at = count[(k >> shift) & mask]++;
                key_out[at] = k;
                order_out[at] = r;
            }
        }
        std::swap(key, key_out);
        std::swap(order, order_out);
    }
    if constexpr (!PlaceValues)
        for (std::size_t k = 0; k < n; ++k) v[k] = x[order[k]];
    // Every neighbouring pair of the ordered part is compared once as it forms (a value that
    // stays with the one before it, an inserted value with the one it lands after; the one it
    // lands before is greater): `tie` tells whether two neighbours are equal at the end.
    std::size_t moves = 0;
    bool tie = false;
    for (std::size_t k = 1; k < n && moves <= 4 * n; ++k) {
        if (!(v[k] < v[k - 1])) {
            tie |= v[k] == v[k - 1];
            continue;
        }
        const double cv = v[k];
        const std::uint32_t cr = order[k];
        std::size_t q = k;
        while (q > 0 && cv < v[q - 1]) {
            v[q] = v[q - 1];
            order[q] = order[q - 1];
            --q;
            ++moves;
        }
        v[q] = cv;
        order[q] = cr;
        tie |= q > 0 && v[q - 1] == cv;
    }
    if (moves > 4 * n) {
        auto& pr = s.pairs;
        pr.resize(n);
        for (std::size_t i = 0; i < n; ++i) pr[i] = {x[i], static_cast<std::uint32_t>(i)};
        std::sort(pr.begin(), pr.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < n; ++k) {
            v[k] = pr[k].first;
            order[k] = pr[k].second;
        }
        tie = has_tie(v, n);
    }
    if (order != s.order) std::swap(s.order, s.order2);  // the order ended in the other buffer
    return tie;
}

// Adds the crowding distance of the front `rows` (n of them, ascending) to `dis`.
// `value(j, r)` is objective j of row r, finite, with a finite range over the front. When a column of the front holds
// equal values, the order among them decides which row is an end and which gap it gets, so it
// is asked of `tie_order(values, n, order)`, which must fill `order` (n entries) with a permutation that
// sorts `values` (the caller's rule for equal values); distinct values have one order only.
// `bounds_lo` and `bounds_hi`, when given, are each column's least and greatest over the front.
template <class Value, class TieOrder>
void front(Value&& value, std::size_t M, const std::uint32_t* rows, std::size_t n, double* dis, Scratch& s,
           TieOrder&& tie_order, const double* bounds_lo = nullptr, const double* bounds_hi = nullptr) {
    const double inf = std::numeric_limits<double>::infinity();
    if (n <= 2) {
        for (std::size_t k = 0; k < n; ++k) dis[rows[k]] = inf;
        return;
    }
    s.prepare(n);
    // A front of consecutive rows (every front without levels) is addressed without the list.
    auto columns = [&](auto&& row) {
        for (std::size_t j = 0; j < M; ++j) {
            bool tie;
            if (bounds_lo) {  // the keys made as the column is gathered
                const Keys keys(n, bounds_lo[j], bounds_hi[j]);
                std::fill(s.count, s.count + keys.buckets, 0u);
                for (std::size_t k = 0; k < n; ++k) s.col[k] = value(j, row(k));
                key_counts(s.col, n, keys, s.key, s.count);
                tie = sort_keyed(s.col, n, keys, s);
            } else {
                double lo = value(j, row(0)), hi = lo;
                for (std::size_t k = 0; k < n; ++k) {
                    const double v = value(j, row(k));
                    s.col[k] = v;
                    lo = v < lo ? v : lo;
                    hi = hi < v ? v : hi;
                }
                tie = sort_column(s.col, n, lo, hi, s);
            }
            if (tie) {
                tie_order(s.col, n, s.order);
                for (std::size_t k = 0; k < n; ++k) s.sorted[k] = s.col[s.order[k]];
            }
            const double* v = s.sorted;
            const std::uint32_t* o = s.order;
            const double range = v[n - 1] - v[0];
            if (range > 0) {
                // The quotients in a loop of their own, formed two or four at a time.
                double* gap = s.gap;
                gaps(v, n, range, gap);
                for (std::size_t k = 1; k + 1 < n; ++k) dis[row(o[k])] += gap[k];
            }
            dis[row(o[0])] = inf;
            dis[row(o[n - 1])] = inf;
        }
    };
    const std::uint32_t first = rows[0];
    if (rows[n - 1] - first == n - 1)  // ascending and distinct: consecutive
        columns([first](std::size_t k) { return first + k; });  // no wrap: the loads step by the row stride
    else columns([rows](std::size_t k) { return std::size_t{rows[k]}; });
}

}  // namespace evo::crowdspan
