// Crowding distance of one objective column, and the sort that orders a column when its
// values are distinct.
//
// For the rows of a column in ascending order v[0] .. v[N-1], every interior row k adds
// (g[k] + g[k-1]) to its distance, where g[k] = (v[k+1] - v[k]) / (v[N-1] - v[0] + 1): the range
// plus one, so a constant column adds nothing. The arithmetic is done in the column's own
// floating type (float16 rounded after every operation, as NumPy's half loops do); integer
// columns use exact integer gaps and range, divided in float64. O(N) per column after the sort.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/cpu.hpp"

namespace evo::crowding {

// Rounds a float to the nearest float16 value (ties to even), overflow to infinity.
inline float round_to_half(float x) {
    std::uint32_t f;
    std::memcpy(&f, &x, 4);
    const std::uint32_t sign = f & 0x80000000u;
    std::uint32_t a = f & 0x7fffffffu;
    if (a >= 0x7f800000u) return x;  // inf, NaN
    std::uint32_t out;
    if (a >= 0x477ff000u) {  // rounds to at least 65520: overflow
        out = 0x7f800000u;
    } else if (a < 0x38800000u) {  // below 2^-14: float16 subnormal, steps of 2^-24
        const float mag = std::fabs(x);
        const float q = mag * 16777216.0f;  // exact scaling by 2^24
        float r = std::nearbyint(q);        // ties to even in the default rounding mode
        r /= 16777216.0f;
        std::memcpy(&out, &r, 4);
    } else {  // normal: keep 10 mantissa bits, ties to even
        const std::uint32_t lsb = (a >> 13) & 1u;
        a += 0x0fffu + lsb;
        a &= 0xffffe000u;
        out = a;
    }
    out |= sign;
    float y;
    std::memcpy(&y, &out, 4);
    return y;
}

struct Exact {
    template <class W>
    W operator()(W v) const {
        return v;
    }
};
struct HalfRounding {
    float operator()(float v) const { return round_to_half(v); }
};

// What the gaps of an ascending column allow.
enum class Gaps { Ok, Tie, Flagged };

// Normalised gaps g[k] = (v[k+1] - v[k]) / (v[N-1] - v[0] + 1) of an ascending finite float
// column in working type W, rounding R after each operation. Tie when two values are equal
// (their order is then NumPy's to decide); Flagged when an operation could raise a
// floating-point flag (an infinite range, a quotient near underflow): NumPy then does the column.
template <class W, class R>
Gaps float_gaps(const W* v, std::size_t N, R rnd, W tiny, std::vector<W>& g) {
    g.resize(N > 0 ? N - 1 : 0);
    if (N < 2) return Gaps::Ok;
    const W range = rnd(v[N - 1] - v[0]);
    if (!(std::fabs(range) <= std::numeric_limits<W>::max())) return Gaps::Flagged;
    const W rp1 = rnd(range + W(1));
    bool tie = false, flagged = false;
    std::size_t k = 0;
#if EVOLAB_CPU_SSE2
    if constexpr (std::is_same_v<W, double> && std::is_same_v<R, Exact>) {
        // Two gaps at a time (the division dominates); the same operations, lane by lane.
        const __m128d divisor = _mm_set1_pd(rp1), zero = _mm_setzero_pd(), least = _mm_set1_pd(tiny);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        __m128d ties = zero, flags = zero;
        for (; k + 2 < N; k += 2) {
            const __m128d gap = _mm_sub_pd(_mm_loadu_pd(v + k + 1), _mm_loadu_pd(v + k));
            const __m128d q = _mm_div_pd(gap, divisor);
            ties = _mm_or_pd(ties, _mm_cmpeq_pd(gap, zero));
            flags =
                _mm_or_pd(flags, _mm_and_pd(_mm_cmpneq_pd(q, zero), _mm_cmpnge_pd(_mm_and_pd(q, magnitude), least)));
            _mm_storeu_pd(g.data() + k, q);
        }
        tie = _mm_movemask_pd(ties) != 0;
        flagged = _mm_movemask_pd(flags) != 0;
    }
#endif
    for (; k + 1 < N; ++k) {
        const W gap = rnd(v[k + 1] - v[k]);  // zero exactly when the two values are equal
        const W q = rnd(gap / rp1);
        tie |= gap == W(0);
        flagged |= q != W(0) && !(std::fabs(q) >= tiny);
        g[k] = q;
    }
    return flagged ? Gaps::Flagged : tie ? Gaps::Tie : Gaps::Ok;
}

// The n doubles of a column whose entries lie `stride` bytes apart, copied into `out`, with their
// least and greatest value; false (lo and hi then meaningless) when one is not finite. Equal
// values of either sign of zero may leave either as lo or hi.
inline bool copy_column(const char* base, std::ptrdiff_t stride, std::size_t n, double* out, double& lo, double& hi) {
    auto at = [&](std::size_t k) {
        double x;
        std::memcpy(&x, base + static_cast<std::ptrdiff_t>(k) * stride, sizeof x);
        return x;
    };
    lo = hi = n ? at(0) : 0.0;
    bool finite = true;
    std::size_t k = 0;
#if EVOLAB_CPU_SSE2
    if (n >= 2) {
        // Two entries a lane each: the running extremes and the test |x| <= max (false for NaN).
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
        __m128d low = _mm_set1_pd(lo), high = low, ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        for (; k + 2 <= n; k += 2) {
            const __m128d x = _mm_set_pd(at(k + 1), at(k));  // read by memcpy: a view may be unaligned
            _mm_storeu_pd(out + k, x);
            low = _mm_min_pd(x, low);
            high = _mm_max_pd(x, high);
            ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(x, magnitude), largest));
        }
        finite = _mm_movemask_pd(ok) == 3;
        double l[2], h[2];
        _mm_storeu_pd(l, low);
        _mm_storeu_pd(h, high);
        lo = l[1] < l[0] ? l[1] : l[0];
        hi = h[0] < h[1] ? h[1] : h[0];
    }
#endif
    for (; k < n; ++k) {
        const double x = at(k);
        out[k] = x;
        finite &= static_cast<bool>(std::isfinite(x));
        lo = x < lo ? x : lo;
        hi = hi < x ? x : hi;
    }
    return finite;
}

// Adds g[k] + g[k-1] to the distance of the row at every interior position k of `order`.
template <class W, class R>
void add_gap_sums(const std::vector<W>& g, const std::uint32_t* order, double* dis, R rnd) {
    for (std::size_t k = 1; k < g.size(); ++k) {
        const W s = rnd(g[k] + g[k - 1]);
        double& d = dis[order[k]];
        if constexpr (sizeof(W) > sizeof(double)) d = static_cast<double>(static_cast<W>(d) + s);
        else d += static_cast<double>(s);
    }
}

// The same gaps of an ascending integer column (int64 or uint64 values), from the exact integer
// gaps and range, divided in float64.
template <class I>
Gaps integer_gaps(const I* v, std::size_t N, std::vector<double>& g) {
    g.resize(N > 0 ? N - 1 : 0);
    if (N < 2) return Gaps::Ok;
    const std::uint64_t range = static_cast<std::uint64_t>(v[N - 1]) - static_cast<std::uint64_t>(v[0]);
    const double rp1 =
        range == std::numeric_limits<std::uint64_t>::max() ? 18446744073709551616.0 : static_cast<double>(range + 1);
    bool tie = false;
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const std::uint64_t gap = static_cast<std::uint64_t>(v[k + 1]) - static_cast<std::uint64_t>(v[k]);
        tie |= gap == 0;
        g[k] = static_cast<double>(gap) / rp1;
    }
    return tie ? Gaps::Tie : Gaps::Ok;
}

// Scratch memory of bucket_sort, kept across the columns of one call (and across calls).
struct SortScratch {
    std::vector<std::uint32_t> start;
    std::vector<std::pair<double, std::uint32_t>> crowded;
};

// Ascending order of a column (finite doubles, or int64 / uint64 values; lo and hi its least
// and greatest value) by one bucket pass: N to 2N buckets (a power of two) over the value range
// (a monotone map, so equal values share a bucket), each bucket then sorted by insertion (one
// pass over the whole array when no bucket holds more than 32 values), or by std::sort when it
// is crowded. Gives the sorted values and their rows; the order of equal values is unspecified.
// O(N) on spread-out values, O(N log N) at worst.
template <class V>
void bucket_sort(const std::vector<V>& x, V lo, V hi, std::vector<V>& sorted, std::vector<std::uint32_t>& order,
                 SortScratch& s) {
    const std::size_t N = x.size();
    sorted.resize(N);
    order.resize(N);
    if (N == 0) return;
    std::size_t B = 1;
    while (B < N) B <<= 1;
    // About one value per bucket: few values to move past others within a bucket.
    auto offset = [&](const V& v) -> double {
        if constexpr (std::is_floating_point_v<V>) return static_cast<double>(v - lo);
        else return static_cast<double>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lo));
    };
    const double span = offset(hi);
    const double scale = span > 0 ? static_cast<double>(B) / span : 0.0;
    const double top = static_cast<double>(B - 1);
    // The bucket of a value, computed alike in both passes (no array of buckets to keep).
    auto bucket = [&](const V& v) -> std::uint32_t {
        const double b = offset(v) * scale;
        return b >= top ? static_cast<std::uint32_t>(B - 1) : static_cast<std::uint32_t>(b);
    };
    s.start.assign(B + 1, 0);
    std::uint32_t* start = s.start.data();
    for (std::size_t i = 0; i < N; ++i) ++start[bucket(x[i]) + 1];
    std::uint32_t most = 0;
    for (std::size_t b = 0; b < B; ++b) {
        most = start[b + 1] > most ? start[b + 1] : most;
        start[b + 1] += start[b];
    }
    V* sv = sorted.data();
    std::uint32_t* so = order.data();
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = start[bucket(x[i])]++;
        so[p] = static_cast<std::uint32_t>(i);
        sv[p] = x[i];
    }
    if (most <= 32) {
        // Every value exceeds those of the buckets before its own, so one insertion pass over
        // the whole array moves each value only within its bucket.
        for (std::size_t p = 1; p < N; ++p) {
            const V cv = sv[p];
            if (!(cv < sv[p - 1])) continue;
            const std::uint32_t cr = so[p];
            std::size_t q = p;
            do {
                sv[q] = sv[q - 1];
                so[q] = so[q - 1];
                --q;
            } while (q > 0 && cv < sv[q - 1]);
            sv[q] = cv;
            so[q] = cr;
        }
        return;
    }
    // start[b] is now the end of bucket b.
    std::uint32_t begin = 0;
    for (std::size_t b = 0; b < B; ++b) {
        const std::uint32_t end = start[b];
        const std::uint32_t size = end - begin;
        if (size < 2) {
        } else if (size == 2) {
            if (sv[begin + 1] < sv[begin]) {
                std::swap(sv[begin], sv[begin + 1]);
                std::swap(so[begin], so[begin + 1]);
            }
        } else if (size > 32) {
            auto& c = s.crowded;
            c.clear();
            for (std::uint32_t p = begin; p < end; ++p) c.emplace_back(0.0, p);
            std::sort(c.begin(), c.end(), [&](const auto& a, const auto& z) { return sv[a.second] < sv[z.second]; });
            std::vector<V> vals(size);
            std::vector<std::uint32_t> rows(size);
            for (std::size_t k = 0; k < size; ++k) {
                vals[k] = sv[c[k].second];
                rows[k] = so[c[k].second];
            }
            std::copy(vals.begin(), vals.end(), sorted.begin() + begin);
            std::copy(rows.begin(), rows.end(), order.begin() + begin);
        } else {
            for (std::uint32_t p = begin + 1; p < end; ++p) {
                const V cv = sv[p];
                const std::uint32_t cr = so[p];
                std::uint32_t q = p;
                while (q > begin && cv < sv[q - 1]) {
                    sv[q] = sv[q - 1];
                    so[q] = so[q - 1];
                    --q;
                }
                sv[q] = cv;
                so[q] = cr;
            }
        }
        begin = end;
    }
}

}  // namespace evo::crowding
