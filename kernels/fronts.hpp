// Non-dominated fronts (minimisation) of NaN-free rows, capped: front_levels gives each row
// min(front number, cap + 1), front 1 being the rows that no row dominates. Row q dominates
// row p when q <= p in every column and q < p in at least one; equal rows never dominate
// each other, so they share a front.
//
// The rows are sorted lexicographically (a bucket sort on column 0: O(n) on spread-out data,
// O(n log n) at worst), so every dominator of a row comes before it and, among distinct
// rows, "comes before and is <= in the columns after the first" is exactly dominance. Equal
// rows are merged. Each distinct row then finds its front by a binary search over the fronts
// found so far (the fronts that dominate a row form a prefix), never past front `cap`:
//   M = 1   the front is the row's place among the distinct values: O(n);
//   M = 2   a front dominates p iff its smallest column-1 value is <= p's (M. T. Jensen,
//           "Reducing the run-time complexity of multiobjective EAs: the NSGA-II and other
//           algorithms", IEEE Trans. Evol. Comput. 7(5), 2003), so p's front is the number of
//           those values <= p's, counted in two short vector scans (the values of every eighth
//           front, then eight values) up to 512 fronts, by a binary search beyond: O(n (F / 8 + 8))
//           up to 512 fronts, O(n log F) beyond;
//   M = 3   a front keeps the staircase of its members' (column 1, column 2) minima, one
//           binary search per test: O(n log F log n), plus the moves of staircase tails
//           (O(n) per row at worst, a memmove);
//   M >= 4  an efficient non-dominated sort with binary search over the fronts: a front keeps
//           its members' dense ranks (16 bits while they fit) in chunks laid out as small k-d
//           trees whose leaves keep their smallest ranks, so a test skips the leaves that
//           cannot hold a dominator; the rest are compared eight at a time (sixteen with
//           AVX2), strongest members first: a test costs O(M F) at worst for a front of F
//           rows, so O(M n F log n) in all. Up to
//           256 distinct rows, each row's front is instead one more than the largest front
//           among the earlier rows that dominate it, every earlier row tested (two at a time,
//           four with AVX2): O(M n^2), cheaper there than ranking the columns.
// front_levels_in_place (M <= 3) sorts row numbers in the caller's memory and reads the rows
// where they are, for a memory cost of the caller's buffers alone.
// With cap = 1 (the first front alone) front_levels hands the rows to kernels/first_front.hpp,
// which sorts the rows it keeps with this header's sort.
// Memory is O(n M); nothing grows as n x n.
#pragma once

#include "kernels/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/cpu.hpp"
#include "kernels/scratch.hpp"

namespace evo {

namespace fronts {

// f(std::integral_constant<std::size_t, M>{}) when Lowest <= M <= Highest, the column counts
// that a kernel compiles a form of its own for, and true; false for any other M (the caller then
// takes its form for every M). One place for the dispatch from a run-time M to those forms.
template <std::size_t Lowest, std::size_t Highest, class F>
inline bool with_fixed_columns(std::size_t M, F&& f) {
    if constexpr (Lowest > Highest) {
        return false;
    } else {
        if (M == Lowest) {
            f(std::integral_constant<std::size_t, Lowest>{});
            return true;
        }
        return with_fixed_columns<Lowest + 1, Highest>(M, f);
    }
}

namespace impl {

using Item = std::pair<double, std::uint32_t>;  // (sort value, row)

inline bool row_less(const double* a, const double* b, std::size_t M) {
    for (std::size_t j = 0; j < M; ++j) {
        if (a[j] < b[j]) return true;
        if (b[j] < a[j]) return false;
    }
    return false;
}

// Smallest and largest finite value of x[0], x[stride], ... (n values); lo > hi when none.
// S is the stride when fixed at compile time, else 0.
template <std::size_t S = 0>
void finite_range(const double* x, std::size_t n, std::size_t stride_, double& lo, double& hi) {
    const std::size_t stride = S ? S : stride_;
    // Without branches, in two independent chains; infinities are sorted out below.
    double a0 = std::numeric_limits<double>::infinity(), a1 = a0, b0 = -a0, b1 = -a0;
    const double* p = x;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2, p += 2 * stride) {
        const double u = p[0], v = p[stride];
        a0 = u < a0 ? u : a0;
        b0 = u > b0 ? u : b0;
        a1 = v < a1 ? v : a1;
        b1 = v > b1 ? v : b1;
    }
    if (i < n) {
        a0 = *p < a0 ? *p : a0;
        b0 = *p > b0 ? *p : b0;
    }
    const double a = a0 < a1 ? a0 : a1, b = b0 > b1 ? b0 : b1;
    if (std::isfinite(a) && std::isfinite(b)) {
        lo = a;
        hi = b;
        return;
    }
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (std::size_t k = 0; k < n; ++k)
        if (std::isfinite(x[k * stride])) {
            lo = std::min(lo, x[k * stride]);
            hi = std::max(hi, x[k * stride]);
        }
}

// Buffers reused by consecutive sorts.
template <class T>
struct SortScratch {
    Buffer<T> out;
    Buffer<std::uint32_t> start;
};

// Sorts the runs rows[first .. start[0]), rows[start[0] .. start[1]), ... (buckets in order)
// each on its own: insertion sort when small.
template <class T, class Less>
void sort_buckets(T* rows, const std::uint32_t* end, std::size_t buckets, Less less) {
    std::size_t first = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t last = end[b];
        if (last - first > 16) {
            std::sort(rows + first, rows + last, less);
        } else if (last - first > 1) {
            for (std::size_t i = first + 1; i < last; ++i) {
                const T v = rows[i];
                std::size_t j = i;
                for (; j > first && less(v, rows[j - 1]); --j) rows[j] = rows[j - 1];
                rows[j] = v;
            }
        }
        first = last;
    }
}

// The bucket of x among `count` buckets spread linearly over [lo, lo + (count - 1) / scale]:
// -inf and everything up to lo in the first, +inf in the last.
inline std::uint32_t bucket_of(double x, double lo, double scale, double top) {
    const double t = (x - lo) * scale;
    return static_cast<std::uint32_t>(x > lo ? (t < top ? t : top) : 0.0);
}

// Sorts `items` by `less`, which orders first by value(item) (a double): a non-decreasing
// map of the value to n buckets, a counting pass, then each bucket sorted on its own
// (insertion sort when small). O(n) on spread-out values, O(n log n) at worst.
template <class T, class Value, class Less>
void bucket_sort(Buffer<T>& items, SortScratch<T>& scratch, Value value, Less less) {
    const std::size_t n = items.size();
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const T& it : items) {
        const double v = value(it);
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double range = hi - lo, top = static_cast<double>(n - 1), scale = top / range;
    if (n < 64 || !(range > 0) || !std::isfinite(range) || !std::isfinite(scale)) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    Buffer<std::uint32_t>& start = scratch.start;
    start.assign(n + 1, 0);
    for (const T& it : items) ++start[bucket_of(value(it), lo, scale, top) + 1];
    for (std::size_t b = 0; b < n; ++b) start[b + 1] += start[b];
    Buffer<T>& out = scratch.out;
    out.resize(n);
    for (const T& it : items)
        out[start[bucket_of(value(it), lo, scale, top)]++] = it;  // start[b] moves to the end of b
    sort_buckets(out.data(), start.data(), n, less);
    items.swap(out);
}

inline void sort_items(Buffer<Item>& items, SortScratch<Item>& scratch) {
    bucket_sort(
        items, scratch, [](const Item& a) { return a.first; },
        [](const Item& a, const Item& b) { return a.first < b.first; });
}

// Dense ranks (0, 1, ...) of column j of the u rows of U (row-major u x M), written to
// R[i * stride] for row i.
template <class V>
void column_ranks(const double* U, std::size_t u, std::size_t M, std::size_t j, V* R, std::size_t stride,
                  SortScratch<Item>& scratch, Buffer<Item>& col) {
    col.resize(u);
    for (std::size_t i = 0; i < u; ++i) col[i] = {U[i * M + j], static_cast<std::uint32_t>(i)};
    sort_items(col, scratch);
    V rank = 0;
    for (std::size_t k = 0; k < u; ++k) {
        if (k > 0 && col[k - 1].first < col[k].first) ++rank;
        R[col[k].second * stride] = rank;
    }
}

// Number of leading entries of the sorted a[0 .. n) whose key is <= x (std::upper_bound
// without branches on the data).
template <class T, class X, class Key>
std::size_t count_at_most(const T* a, std::size_t n, const X& x, Key key) {
    if (n == 0) return 0;
    const T* base = a;
    while (n > 1) {
        const std::size_t half = n / 2;
        base = key(base[half]) <= x ? base + half : base;
        n -= half;
    }
    return static_cast<std::size_t>(base - a) + (key(*base) <= x);
}

// Binary search for the first front that does not dominate the row (the dominating fronts
// are a prefix): its 0-based number, or `fronts` when every front dominates the row.
template <class Dominates>
std::size_t first_free_front(std::size_t fronts, Dominates dominates) {
    std::size_t lo = 0, hi = fronts;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (dominates(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// ---- M <= 3: the rows travel through the sort with their values, then one pass in order ----

template <std::size_t K>
struct RowItem {
    double v[K];
    std::uint32_t row;
};

// The rows of X, sorted (the storage is not zeroed first: every item is written before it is read).
template <std::size_t K>
struct SortedRows {
    Buffer<RowItem<K>> items;
    std::size_t n = 0;
    const RowItem<K>& operator[](std::size_t k) const { return items[k]; }
};

// The rows of X (row-major n x K) in lexicographic order: scattered straight into n buckets
// by a non-decreasing map of column 0, then each bucket sorted (insertion sort when small).
template <std::size_t K>
SortedRows<K> sorted_rows(const double* X, std::size_t n) {
    SortedRows<K> out;
    out.items.resize(n);
    out.n = n;
    RowItem<K>* rows = out.items.data();
    auto less = [](const RowItem<K>& a, const RowItem<K>& b) { return row_less(a.v, b.v, K); };
    auto put = [&](RowItem<K>& r, std::size_t i) {
        for (std::size_t j = 0; j < K; ++j) r.v[j] = X[i * K + j];
        r.row = static_cast<std::uint32_t>(i);
    };
    double lo, hi;
    finite_range<K>(X, n, K, lo, hi);
    const double range = hi - lo, top = static_cast<double>(n - 1), scale = top / range;
    if (n < 64 || !(range > 0) || !std::isfinite(range) || !std::isfinite(scale)) {
        for (std::size_t i = 0; i < n; ++i) put(rows[i], i);
        std::sort(rows, rows + n, less);
        return out;
    }
    Buffer<std::uint32_t> bucket(n);  // each row's, computed once
    for (std::size_t i = 0; i < n; ++i) bucket[i] = bucket_of(X[i * K], lo, scale, top);
    Buffer<std::uint32_t> start(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++start[bucket[i] + 1];
    for (std::size_t b = 0; b < n; ++b) start[b + 1] += start[b];
    for (std::size_t i = 0; i < n; ++i) put(rows[start[bucket[i]]++], i);  // start[b] moves to the end of b
    sort_buckets(rows, start.data(), n, less);
    return out;
}

// Walks the sorted rows; `next(v)` gives the level of each distinct row, equal rows share it.
template <std::size_t K, class Next>
void walk_distinct(const SortedRows<K>& rows, Buffer<std::uint32_t>& level, Next next) {
    std::uint32_t current = 0;
    for (std::size_t k = 0; k < rows.n; ++k) {
        bool same = k > 0;
        for (std::size_t j = 0; j < K; ++j) same &= rows[k].v[j] == rows[k - (k > 0)].v[j];
        if (!same) current = next(rows[k].v);
        level[rows[k].row] = current;
    }
}

// M = 1: a row's front is its place among the distinct values.
struct Fronts1 {
    std::size_t cap, distinct = 0;
    explicit Fronts1(std::size_t c) : cap(c) {}
    std::uint32_t next(const double*) { return static_cast<std::uint32_t>(std::min(++distinct, cap + 1)); }
};

inline void levels_1(const double* X, std::size_t n, std::size_t cap, Buffer<std::uint32_t>& level) {
    Fronts1 fronts(cap);
    walk_distinct(sorted_rows<1>(X, n), level, [&](const double* v) { return fronts.next(v); });
}

// Number of the first n entries of the sorted `a` (NaN after them up to a multiple of 8) that
// are <= x, counted eight at a time in four independent sums.
inline std::size_t count_at_most_linear(const double* a, std::size_t n, double x) {
#if defined(__GNUC__) || defined(__clang__)
    typedef double Vec __attribute__((vector_size(16)));
    using MVec = decltype(Vec{} <= Vec{});
    MVec c0 = {}, c1 = {}, c2 = {}, c3 = {};
    for (std::size_t k = 0; k < n; k += 8) {
        Vec v0, v1, v2, v3;
        std::memcpy(&v0, a + k, sizeof v0);
        std::memcpy(&v1, a + k + 2, sizeof v1);
        std::memcpy(&v2, a + k + 4, sizeof v2);
        std::memcpy(&v3, a + k + 6, sizeof v3);
        c0 -= v0 <= x;  // true is -1
        c1 -= v1 <= x;
        c2 -= v2 <= x;
        c3 -= v3 <= x;
    }
    const MVec c = (c0 + c1) + (c2 + c3);
    return static_cast<std::size_t>(c[0] + c[1]);
#else
    std::size_t c = 0;
    for (std::size_t k = 0; k < n; ++k) c += a[k] <= x;
    return c;
#endif
}

// M = 2: the smallest column-1 value of each front, non-decreasing over the fronts, and every
// eighth of them (`top[b]` = low[8 b + 7]): a row's count is eight times the number of whole
// groups of eight at most its value, plus the count in the next group, two short linear counts
// (while the groups are few; a binary search beyond).
// Each row's count runs over the arrays as they were before the previous row's change, which
// is written only after the count's loads, so that the counts of consecutive rows do not wait
// for each other; the previous change (one slot, from `was` to `now`) is then accounted for
// exactly: count + (now <= x) - (was <= x).
struct Fronts2 {
    static constexpr std::size_t linear_groups = 64;
    std::size_t cap, fronts = 0;  // fronts including the pending change
    std::size_t stored = 0;       // fronts in `low`
    std::size_t slot = 0;         // the pending change: low[slot] becomes `now` (none: NaN)
    double now = std::numeric_limits<double>::quiet_NaN();
    Buffer<double> low, top;  // NaN past the fronts, at least 8 of them
    explicit Fronts2(std::size_t c)
        : cap(c), low(16, std::numeric_limits<double>::quiet_NaN()), top(8, std::numeric_limits<double>::quiet_NaN()) {}
    // a[at] = x, written as the whole pair a[at & ~1], a[at | 1], which the next count's 16-byte
    // loads of that pair then take from the store (a narrower store would make them wait for
    // the cache).
    static void store_pair(double* a, std::size_t at, double x) {
        double* pair = a + (at & ~std::size_t{1});
#if defined(__SSE2__)
        const __m128d old = _mm_loadu_pd(pair), v = _mm_set1_pd(x);
        _mm_storeu_pd(pair, at & 1 ? _mm_unpacklo_pd(old, v) : _mm_move_sd(old, v));
#else
        pair[at & 1] = x;
#endif
    }
    std::size_t at_most(double x) const {
        const std::size_t groups = stored / 8;
        if (groups > linear_groups) return count_at_most(low.data(), stored, x, [](double v) { return v; });
        const std::size_t whole = count_at_most_linear(top.data(), groups, x);
        return 8 * whole + count_at_most_linear(low.data() + 8 * whole, 8, x);
    }
    std::uint32_t next(const double* v) {
        const double p1 = v[1];
        const std::size_t counted = at_most(p1);
        const double was = low[slot], w = now == now ? now : was;  // no change: was to was
        const std::size_t k = counted + (w <= p1) - (was <= p1);
        // The previous change, written after the count's loads.
        if (stored < 64) {
            store_pair(low.data(), slot, w);
        } else {
            low[slot] = w;
        }
        if (slot % 8 == 7) top[slot / 8] = w;
        stored = fronts;
        if (k < fronts) {
            slot = k;
            now = p1;
        } else if (fronts < cap) {
            if (fronts + 16 > low.size()) {
                low.resize(low.size() * 2, std::numeric_limits<double>::quiet_NaN());
                top.resize(low.size() / 8 + 8, std::numeric_limits<double>::quiet_NaN());
            }
            slot = fronts++;
            now = p1;
        } else {
            now = std::numeric_limits<double>::quiet_NaN();
        }
        return static_cast<std::uint32_t>(k + 1);
    }
};

inline void levels_2(const double* X, std::size_t n, std::size_t cap, Buffer<std::uint32_t>& level) {
    Fronts2 fronts(cap);
    walk_distinct(sorted_rows<2>(X, n), level, [&](const double* v) { return fronts.next(v); });
}

// M = 3: staircases of (column 1, column 2), column 1 increasing, column 2 decreasing.
struct Staircase {
    Buffer<std::pair<double, double>> steps;

    bool dominates(double p1, double p2) const {
        const std::size_t k =
            count_at_most(steps.data(), steps.size(), p1, [](const std::pair<double, double>& s) { return s.first; });
        return k && steps[k - 1].second <= p2;
    }
    void add(double p1, double p2) {  // p is not dominated: drop the steps it covers
        auto pos = std::lower_bound(steps.begin(), steps.end(), p1,
                                    [](const std::pair<double, double>& s, double v) { return s.first < v; });
        auto end = pos;
        while (end != steps.end() && end->second >= p2) ++end;
        if (pos == end) {
            steps.insert(pos, {p1, p2});
        } else {
            *pos = {p1, p2};
            steps.erase(pos + 1, end);
        }
    }
};

struct Fronts3 {
    std::size_t cap;
    Buffer<Staircase> fronts;
    explicit Fronts3(std::size_t c) : cap(c) {}
    std::uint32_t next(const double* v) {
        const double p1 = v[1], p2 = v[2];
        const std::size_t k =
            first_free_front(fronts.size(), [&](std::size_t f) { return fronts[f].dominates(p1, p2); });
        if (k < fronts.size()) {
            fronts[k].add(p1, p2);
        } else if (fronts.size() < cap) {
            fronts.emplace_back();
            fronts.back().add(p1, p2);
        }
        return static_cast<std::uint32_t>(k + 1);
    }
};

inline void levels_3(const double* X, std::size_t n, std::size_t cap, Buffer<std::uint32_t>& level) {
    Fronts3 fronts(cap);
    walk_distinct(sorted_rows<3>(X, n), level, [&](const double* v) { return fronts.next(v); });
}

// ---- M >= 4 ----

// Never <= anything compared with it: the padding of partly filled blocks (NaN for values,
// a number above every rank for ranks).
template <class V>
constexpr V padding() {
    if constexpr (std::is_floating_point_v<V>) return std::numeric_limits<V>::quiet_NaN();
    else return std::numeric_limits<V>::max();
}

// The members of one front, D = M - 1 ranks each (column 0 is settled by the order); DC is
// D when fixed at compile time, else 0. Each full chunk of B members is laid out as a k-d tree
// (Bentley 1975): split at the median of the first rank, each half at the median of the
// second, and so on (the ranks in turn) down to leaves of LEAF members; every leaf keeps its
// members' smallest rank per column, so a test skips each leaf with some smallest rank above
// the row's. The open chunk is not sorted. Column-major inside each chunk, so leaves and
// blocks of W members are compared with vectors. Once a front has W members, the W with the
// smallest rank sums are kept once more in an elite block, compared first: most dominated
// rows meet a dominator there.
template <class V, std::size_t DC>
class FrontStore {
public:
    static constexpr std::size_t B = 512, W = 32, LEAF = 32, LEAVES = B / LEAF;

    explicit FrontStore(std::size_t D) : D_(DC ? DC : D) {}

    // Some member is <= p in every rank.
    bool dominates(const V* p) const {
        const std::size_t D = dims();
        if (size_ > W && scan(elite_.data(), W, W, p)) return true;
        const std::size_t chunks = lows_.size() / D;
        for (std::size_t c = 0; c < chunks; ++c) {
            const V* low = &lows_[c * D];
            bool possible = true;
            for (std::size_t j = 0; j < D; ++j) possible &= low[j] <= p[j];
            if (possible && scan_leaves(&sealed_[c * D * B], &leaf_lows_[c * LEAVES * D], p)) return true;
        }
        return open_n_ && scan(open_.data(), open_cap_, (open_n_ + W - 1) / W * W, p);
    }

    // Rank sums: 32 bits hold them for 16-bit ranks.
    using Key = std::conditional_t<sizeof(V) <= 2, std::int32_t, std::int64_t>;

    void add(const V* p, Key key) {
        const std::size_t D = dims();
        ++size_;
        if (open_n_ == open_cap_) grow();
        for (std::size_t j = 0; j < D; ++j) open_[j * open_cap_ + open_n_] = p[j];
        if (size_ == W) {  // the first W members, all in the open chunk, make the elite
            elite_.resize(D * W);
            for (std::size_t k = 0; k < W; ++k) {
                elite_key_[k] = 0;
                for (std::size_t j = 0; j < D; ++j) {
                    elite_[j * W + k] = open_[j * open_cap_ + k];
                    elite_key_[k] += open_[j * open_cap_ + k];
                }
            }
            find_weakest();
        } else if (size_ > W && key < elite_key_[weakest_]) {
            for (std::size_t j = 0; j < D; ++j) elite_[j * W + weakest_] = p[j];
            elite_key_[weakest_] = key;
            find_weakest();
        }
        if (++open_n_ == B) seal();
    }

private:
    std::size_t dims() const { return DC ? DC : D_; }

    void find_weakest() {  // a branch-free maximum, then its first place
        Key top = elite_key_[0];
        for (std::size_t k = 1; k < W; ++k) top = elite_key_[k] > top ? elite_key_[k] : top;
        weakest_ = 0;
        while (elite_key_[weakest_] != top) ++weakest_;
    }

    // Some member among the first `len` (a multiple of W) of a column-major block is <= p:
    // with 32-byte vectors where the processor has AVX2 (same answer, twice the lanes).
    bool scan(const V* base, std::size_t stride, std::size_t len, const V* p) const {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
        // (short blocks stay in 16-byte lanes: there the wider vectors cost more than they save,
        // 4 % on uniform five-objective sets of 10000 rows)
        if (cpu::avx2() && len >= 128) return scan_avx2(base, stride, len, p, dims());
#endif
#if defined(__GNUC__) || defined(__clang__)
        return scan_lanes<16>(base, stride, len, p, dims());
#else
        const std::size_t D = dims();
        for (std::size_t k = 0; k < len; ++k) {
            bool ok = true;
            for (std::size_t j = 0; j < D && ok; ++j) ok = base[j * stride + k] <= p[j];
            if (ok) return true;
        }
        return false;
#endif
    }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    __attribute__((target("avx2"))) static bool scan_avx2(const V* base, std::size_t stride, std::size_t len,
                                                          const V* p, std::size_t D) {
        return scan_lanes<32>(base, stride, len, p, D);
    }
#endif

#if defined(__GNUC__) || defined(__clang__)
    // The compiler's vectors of VB bytes (SSE2, NEON, AVX2, or emulated): VB / sizeof(V) ranks.
    // Inlined into its caller, so that it is compiled for the caller's processor.
    template <std::size_t VB>
    __attribute__((always_inline)) static inline bool scan_lanes(const V* base, std::size_t stride, std::size_t len,
                                                                 const V* p, std::size_t D) {
        constexpr std::size_t L = VB / sizeof(V);
        typedef V Vec __attribute__((vector_size(VB)));
        using MVec = decltype(Vec{} <= Vec{});
        constexpr std::size_t Dfix = DC ? DC : 1;
        Vec pv[Dfix];
        for (std::size_t j = 0; j < Dfix; ++j) pv[j] = Vec{} + p[j];
        for (std::size_t s = 0; s < len; s += W) {
            MVec any = {};
            for (std::size_t k = 0; k < W; k += L) {
                Vec x;
                std::memcpy(&x, base + s + k, sizeof x);
                MVec ok = x <= (DC ? pv[0] : Vec{} + p[0]);
                for (std::size_t j = 1; j < D; ++j) {
                    std::memcpy(&x, base + j * stride + s + k, sizeof x);
                    if constexpr (DC != 0) ok &= x <= pv[j];
                    else ok &= x <= p[j];
                }
                any |= ok;
            }
            std::uint64_t part[VB / 8];
            std::memcpy(part, &any, sizeof part);
            std::uint64_t all = 0;
            for (std::size_t q = 0; q < VB / 8; ++q) all |= part[q];
            if (all) return true;
        }
        return false;
    }
#endif

    // Some member of a sealed chunk is <= p, its leaves tested by their smallest ranks first.
    bool scan_leaves(const V* chunk, const V* leaf_low, const V* p) const {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
        if (cpu::avx2()) return leaves_avx2(chunk, leaf_low, p, dims());
#endif
#if defined(__GNUC__) || defined(__clang__)
        return leaves_lanes<16>(chunk, leaf_low, p, dims());
#else
        const std::size_t D = dims();
        for (std::size_t leaf = 0; leaf < LEAVES; ++leaf) {
            bool possible = true;
            for (std::size_t j = 0; j < D; ++j) possible &= leaf_low[j * LEAVES + leaf] <= p[j];
            if (!possible) continue;
            for (std::size_t k = leaf * LEAF; k < (leaf + 1) * LEAF; ++k) {
                bool ok = true;
                for (std::size_t j = 0; j < D && ok; ++j) ok = chunk[j * B + k] <= p[j];
                if (ok) return true;
            }
        }
        return false;
#endif
    }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    __attribute__((target("avx2"))) static bool leaves_avx2(const V* chunk, const V* leaf_low, const V* p,
                                                            std::size_t D) {
        return leaves_lanes<32>(chunk, leaf_low, p, D);
    }
#endif

#if defined(__GNUC__) || defined(__clang__)
    template <std::size_t VB>
    __attribute__((always_inline)) static inline bool leaves_lanes(const V* chunk, const V* leaf_low, const V* p,
                                                                   std::size_t D) {
        constexpr std::size_t L = VB / sizeof(V) < LEAF ? VB / sizeof(V) : LEAF;
        typedef V Vec __attribute__((vector_size(L * sizeof(V))));
        using MVec = decltype(Vec{} <= Vec{});
        typedef V LeafVec __attribute__((vector_size(LEAVES * sizeof(V))));
        using LeafMask = decltype(LeafVec{} <= LeafVec{});
        // The leaves whose smallest ranks are all <= p, tested together (one lane per leaf).
        LeafVec x;
        std::memcpy(&x, leaf_low, sizeof x);
        LeafMask open = x <= p[0];
        for (std::size_t j = 1; j < D; ++j) {
            std::memcpy(&x, leaf_low + j * LEAVES, sizeof x);
            open &= x <= p[j];
        }
        std::uint32_t leaves = 0;
        for (std::size_t l = 0; l < LEAVES; ++l) leaves |= static_cast<std::uint32_t>(open[l] & 1) << l;
        constexpr std::size_t Dfix = DC ? DC : 1;
        Vec pv[Dfix];
        for (std::size_t j = 0; j < Dfix; ++j) pv[j] = Vec{} + p[j];
        while (leaves) {
            const std::size_t leaf = static_cast<std::size_t>(__builtin_ctz(leaves));
            leaves &= leaves - 1;
            MVec any = {};
            for (std::size_t k = leaf * LEAF; k < (leaf + 1) * LEAF; k += L) {
                Vec y;
                std::memcpy(&y, chunk + k, sizeof y);
                MVec ok = y <= (DC ? pv[0] : Vec{} + p[0]);
                for (std::size_t j = 1; j < D; ++j) {
                    std::memcpy(&y, chunk + j * B + k, sizeof y);
                    if constexpr (DC != 0) ok &= y <= pv[j];
                    else ok &= y <= p[j];
                }
                any |= ok;
            }
            std::uint64_t part[sizeof(MVec) / 8];
            std::memcpy(part, &any, sizeof part);
            std::uint64_t all = 0;
            for (std::size_t q = 0; q < sizeof(MVec) / 8; ++q) all |= part[q];
            if (all) return true;
        }
        return false;
    }
#endif

    void grow() {
        const std::size_t D = dims();
        const std::size_t cap = open_cap_ ? open_cap_ * 2 : W;
        Buffer<V> wider(D * cap, padding<V>());
        for (std::size_t j = 0; j < D; ++j)
            std::copy(open_.begin() + static_cast<std::ptrdiff_t>(j * open_cap_),
                      open_.begin() + static_cast<std::ptrdiff_t>(j * open_cap_ + open_n_),
                      wider.begin() + static_cast<std::ptrdiff_t>(j * cap));
        open_.swap(wider);
        open_cap_ = cap;
    }

    void seal() {
        const std::size_t D = dims();
        std::uint32_t order[B];
        std::iota(order, order + B, 0u);
        // Each part split at its median in the next rank, down to the leaves.
        for (std::size_t part = B, level = 0; part > LEAF; part /= 2, ++level) {
            const V* rank = &open_[(level % D) * open_cap_];
            for (std::size_t s = 0; s < B; s += part)
                std::nth_element(order + s, order + s + part / 2, order + s + part,
                                 [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
        }
        const std::size_t at = sealed_.size(), leaf_at = leaf_lows_.size();
        sealed_.resize(at + D * B);
        leaf_lows_.resize(leaf_at + LEAVES * D);
        for (std::size_t j = 0; j < D; ++j) {
            const V* from = &open_[j * open_cap_];
            V* to = &sealed_[at + j * B];
            for (std::size_t k = 0; k < B; ++k) to[k] = from[order[k]];
            V chunk_low = to[0];
            for (std::size_t leaf = 0; leaf < LEAVES; ++leaf) {
                const V low = *std::min_element(to + leaf * LEAF, to + (leaf + 1) * LEAF);
                leaf_lows_[leaf_at + j * LEAVES + leaf] = low;
                chunk_low = std::min(chunk_low, low);
            }
            lows_.push_back(chunk_low);
        }
        std::fill(open_.begin(), open_.end(), padding<V>());
        open_n_ = 0;
    }

    std::size_t D_;
    Buffer<V> sealed_, lows_, leaf_lows_, open_, elite_;
    std::size_t size_ = 0, open_n_ = 0, open_cap_ = 0, weakest_ = 0;
    Key elite_key_[W] = {};
};

// ENS over front stores; the rows of P (row-major u x D ranks) are in lexicographic order.
template <class V, std::size_t DC>
void levels_stores_d(const V* P, std::size_t u, std::size_t D, std::size_t cap, Buffer<std::uint32_t>& level) {
    Buffer<FrontStore<V, DC>> fronts;
    interrupt::Poll poll;
    for (std::size_t i = 0; i < u; ++i) {
        poll.tick();
        const V* p = P + i * D;
        typename FrontStore<V, DC>::Key key = 0;  // strength: the sum of the ranks
        for (std::size_t j = 0; j < D; ++j) key += p[j];
        const std::size_t k = first_free_front(fronts.size(), [&](std::size_t f) { return fronts[f].dominates(p); });
        if (k < fronts.size()) {
            fronts[k].add(p, key);
        } else if (fronts.size() < cap) {
            fronts.emplace_back(D);
            fronts.back().add(p, key);
        }
        level[i] = static_cast<std::uint32_t>(k + 1);
    }
}

template <class V>
void levels_stores(const V* P, std::size_t u, std::size_t D, std::size_t cap, Buffer<std::uint32_t>& level) {
    switch (D) {
        case 3: return levels_stores_d<V, 3>(P, u, D, cap, level);
        case 4: return levels_stores_d<V, 4>(P, u, D, cap, level);
        case 5: return levels_stores_d<V, 5>(P, u, D, cap, level);
        case 6: return levels_stores_d<V, 6>(P, u, D, cap, level);
        case 7: return levels_stores_d<V, 7>(P, u, D, cap, level);
        case 8: return levels_stores_d<V, 8>(P, u, D, cap, level);
        case 9: return levels_stores_d<V, 9>(P, u, D, cap, level);
        default: return levels_stores_d<V, 0>(P, u, D, cap, level);
    }
}

template <class V>
void levels_ranked(const double* U, std::size_t u, std::size_t M, std::size_t cap, Buffer<std::uint32_t>& level,
                   SortScratch<Item>& scratch) {
    const std::size_t D = M - 1;
    Buffer<V> P(u * D);
    Buffer<Item> col;
    for (std::size_t j = 0; j < D; ++j) {
        column_ranks(U, u, M, j + 1, P.data() + j, D, scratch, col);
        interrupt::check();
    }
    levels_stores(P.data(), u, D, cap, level);
}

inline void levels_many(const double* U, std::size_t u, std::size_t M, std::size_t cap, Buffer<std::uint32_t>& level,
                        SortScratch<Item>& scratch) {
    if (u < static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        levels_ranked<std::int16_t>(U, u, M, cap, level, scratch);
    else levels_ranked<std::int32_t>(U, u, M, cap, level, scratch);
}

// ---- few rows, any number of fronts ----

// Up to this many distinct rows, levels_quadratic costs less than ranking the columns for ENS.
inline std::size_t quadratic_rows = 256;

// The u distinct rows of U (row-major u x M, M >= 2) in lexicographic order: only an earlier
// row can dominate a row, and does exactly when it is <= in columns 1 .. M - 1; a row's front
// is one more than the largest front among those rows (capped, min(f, cap + 1) follows the
// same rule). Every earlier row is tested, two at a time, without branches: O(u^2 M).
template <std::size_t DC>
void levels_quadratic_d(const double* U, std::size_t u, std::size_t M, std::size_t cap, Buffer<std::uint32_t>& level) {
    const std::size_t D = DC ? DC : M - 1, pad = (u + 1) / 2 * 2;
    Buffer<double> cols(D * pad), front(pad, 0.0);  // columns 1 .. M - 1, column-major; fronts so far (0: none)
    for (std::size_t j = 0; j < D; ++j) {
        for (std::size_t i = 0; i < u; ++i) cols[j * pad + i] = U[i * M + 1 + j];
        cols[j * pad + pad - 1] = pad > u ? std::numeric_limits<double>::quiet_NaN() : cols[j * pad + pad - 1];
    }
    const double top = static_cast<double>(std::min(cap, u) + 1);
    for (std::size_t i = 0; i < u; ++i) {
        const double* p = U + i * M + 1;
        double f;
#if defined(__SSE2__)
        constexpr std::size_t Dfix = DC ? DC : 1;
        __m128d pv[Dfix];
        for (std::size_t j = 0; j < Dfix; ++j) pv[j] = _mm_set1_pd(p[j]);
        __m128d best = _mm_setzero_pd();
        // Row i itself passes the test too, its front still 0.
        for (std::size_t k = 0; k <= i; k += 2) {
            __m128d ok = _mm_cmple_pd(_mm_loadu_pd(&cols[k]), DC ? pv[0] : _mm_set1_pd(p[0]));
            for (std::size_t j = 1; j < D; ++j)
                ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_loadu_pd(&cols[j * pad + k]), DC ? pv[j] : _mm_set1_pd(p[j])));
            best = _mm_max_pd(best, _mm_and_pd(ok, _mm_loadu_pd(&front[k])));
        }
        f = std::max(_mm_cvtsd_f64(best), _mm_cvtsd_f64(_mm_unpackhi_pd(best, best)));
#else
        f = 0.0;
        for (std::size_t k = 0; k < i; ++k) {
            bool ok = true;
            for (std::size_t j = 0; j < D; ++j) ok &= cols[j * pad + k] <= p[j];
            f = ok && front[k] > f ? front[k] : f;
        }
#endif
        f = std::min(f + 1.0, top);
        front[i] = f;
        level[i] = static_cast<std::uint32_t>(f);
    }
}

#if EVOLAB_CPU_WIDE
// levels_quadratic_d four earlier rows at a time (AVX2), in two independent chains of eight:
// the same comparisons, the same fronts.
template <std::size_t D>
EVOLAB_TARGET_AVX2 void levels_quadratic_avx2(const double* U, std::size_t u, std::size_t M, std::size_t cap,
                                              Buffer<std::uint32_t>& level) {
    const std::size_t pad = (u + 7) / 8 * 8;
    Buffer<double> cols(D * pad, std::numeric_limits<double>::quiet_NaN()), front(pad, 0.0);
    for (std::size_t j = 0; j < D; ++j)
        for (std::size_t i = 0; i < u; ++i) cols[j * pad + i] = U[i * M + 1 + j];
    const double top = static_cast<double>(std::min(cap, u) + 1);
    for (std::size_t i = 0; i < u; ++i) {
        const double* p = U + i * M + 1;
        __m256d pv[D];
        for (std::size_t j = 0; j < D; ++j) pv[j] = _mm256_set1_pd(p[j]);
        __m256d best0 = _mm256_setzero_pd(), best1 = best0;
        // Row i itself passes the test too, its front still 0, as do the rows after it.
        for (std::size_t k = 0; k <= i; k += 8) {
            __m256d ok0 = _mm256_cmp_pd(_mm256_loadu_pd(&cols[k]), pv[0], _CMP_LE_OS);
            __m256d ok1 = _mm256_cmp_pd(_mm256_loadu_pd(&cols[k + 4]), pv[0], _CMP_LE_OS);
            for (std::size_t j = 1; j < D; ++j) {
                ok0 = _mm256_and_pd(ok0, _mm256_cmp_pd(_mm256_loadu_pd(&cols[j * pad + k]), pv[j], _CMP_LE_OS));
                ok1 = _mm256_and_pd(ok1, _mm256_cmp_pd(_mm256_loadu_pd(&cols[j * pad + k + 4]), pv[j], _CMP_LE_OS));
            }
            best0 = _mm256_max_pd(best0, _mm256_and_pd(ok0, _mm256_loadu_pd(&front[k])));
            best1 = _mm256_max_pd(best1, _mm256_and_pd(ok1, _mm256_loadu_pd(&front[k + 4])));
        }
        const __m256d b4 = _mm256_max_pd(best0, best1);
        const __m128d b2 = _mm_max_pd(_mm256_castpd256_pd128(b4), _mm256_extractf128_pd(b4, 1));
        const double f = std::min(std::max(_mm_cvtsd_f64(b2), _mm_cvtsd_f64(_mm_unpackhi_pd(b2, b2))) + 1.0, top);
        front[i] = f;
        level[i] = static_cast<std::uint32_t>(f);
    }
}
#endif

inline void levels_quadratic(const double* U, std::size_t u, std::size_t M, std::size_t cap,
                             Buffer<std::uint32_t>& level) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level() >= 1 && with_fixed_columns<4, 10>(M, [&](auto k) {
            levels_quadratic_avx2<decltype(k)::value - 1>(U, u, M, cap, level);
        }))
        return;
#endif
    if (!with_fixed_columns<4, 10>(M, [&](auto k) { levels_quadratic_d<decltype(k)::value - 1>(U, u, M, cap, level); }))
        levels_quadratic_d<0>(U, u, M, cap, level);
}

}  // namespace impl
}  // namespace fronts

// The first front alone (kernels/first_front.hpp, included at the end, as it sorts with this
// header): front_levels hands it cap = 1, levels_general the cap = 1 case of few distinct rows.
namespace first_front {
inline void first_front_flat(const double* U, std::size_t u, std::size_t M, Buffer<std::uint32_t>& level);
inline Buffer<std::uint32_t> levels(const double* X, std::size_t n, std::size_t M);
}  // namespace first_front

namespace fronts {
namespace impl {

// M >= 4: sorts (column 0, row) pairs, ties by the whole row, then the distinct rows in order.
inline void levels_general(const double* X, std::size_t n, std::size_t M, std::size_t cap,
                           Buffer<std::uint32_t>& level) {
    Buffer<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {X[i * M], static_cast<std::uint32_t>(i)};
    SortScratch<Item> scratch;
    auto less = [&](const Item& a, const Item& b) {
        return a.first < b.first ||
               (!(b.first < a.first) && row_less(X + a.second * M + 1, X + b.second * M + 1, M - 1));
    };
    // A few hundred rows sort faster by comparisons alone than through the buckets' passes.
    if (n <= 256) std::sort(items.begin(), items.end(), less);
    else bucket_sort(items, scratch, [](const Item& a) { return a.first; }, less);
    interrupt::check();
    Buffer<double> U(n * M);  // the distinct rows in order, the first u of them
    Buffer<std::uint32_t> group(n);
    std::size_t u = 0;
    const double* last = X;
    for (std::size_t k = 0; k < n; ++k) {
        const double* row = X + static_cast<std::size_t>(items[k].second) * M;
        if (k == 0 || !std::equal(row, row + M, last)) {
            std::copy(row, row + M, U.begin() + static_cast<std::ptrdiff_t>(u * M));
            last = row;
            ++u;
        }
        group[k] = static_cast<std::uint32_t>(u - 1);
    }
    interrupt::check();
    Buffer<std::uint32_t> ulevel(u);
    if (cap == 1 && u <= 512) first_front::first_front_flat(U.data(), u, M, ulevel);
    else if (u <= quadratic_rows) levels_quadratic(U.data(), u, M, cap, ulevel);
    else levels_many(U.data(), u, M, cap, ulevel, scratch);
    for (std::size_t k = 0; k < n; ++k) level[items[k].second] = ulevel[group[k]];
}

// Sorts the rows lexicographically and gives each its level.
inline void levels_sorted(const double* X, std::size_t n, std::size_t M, std::size_t cap,
                          Buffer<std::uint32_t>& level) {
    switch (M) {
        case 1: return levels_1(X, n, cap, level);
        case 2: return levels_2(X, n, cap, level);
        case 3: return levels_3(X, n, cap, level);
        default: return levels_general(X, n, M, cap, level);
    }
}

// ---- M <= 3 in the caller's memory ----

// n x K doubles read in place: element (i, j) at p + i * s0 + j * s1 (byte strides, any alignment).
struct StridedRows {
    const char* p;
    std::ptrdiff_t s0, s1;
    double at(std::size_t i, std::size_t j) const {
        double v;
        std::memcpy(&v, p + static_cast<std::ptrdiff_t>(i) * s0 + static_cast<std::ptrdiff_t>(j) * s1, sizeof v);
        return v;
    }
};

// The levels of the rows of X written as doubles to out[i]; the sort keeps only row numbers, in
// `work` (2n entries of the caller's memory), and reads the values where they are.
template <std::size_t K, class Fronts>
void levels_in_place_k(const StridedRows& X, std::size_t n, Fronts fronts, double* out, std::uint32_t* work) {
    std::uint32_t* order = work;
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t j = 0; j < K; ++j) {
            const double x = X.at(a, j), y = X.at(b, j);
            if (x < y) return true;
            if (y < x) return false;
        }
        return false;
    };
    // Column 0's finite range, in two independent chains.
    double a0 = std::numeric_limits<double>::infinity(), a1 = a0, b0 = -a0, b1 = -a0;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double u = X.at(i, 0), v = X.at(i + 1, 0);
        a0 = u < a0 ? u : a0;
        b0 = u > b0 ? u : b0;
        a1 = v < a1 ? v : a1;
        b1 = v > b1 ? v : b1;
    }
    if (i < n) {
        a0 = X.at(i, 0) < a0 ? X.at(i, 0) : a0;
        b0 = X.at(i, 0) > b0 ? X.at(i, 0) : b0;
    }
    double lo = a0 < a1 ? a0 : a1, hi = b0 > b1 ? b0 : b1;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        for (std::size_t k = 0; k < n; ++k)
            if (std::isfinite(X.at(k, 0))) {
                lo = std::min(lo, X.at(k, 0));
                hi = std::max(hi, X.at(k, 0));
            }
    }
    // n - 1 buckets, so that their n bounds fit the second half of `work`.
    const std::size_t buckets = n - 1;
    const double range = hi - lo, top = static_cast<double>(buckets - 1), scale = top / range;
    if (n < 64 || !(range > 0) || !std::isfinite(range) || !std::isfinite(scale)) {
        for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
        std::sort(order, order + n, less);
    } else {
        std::uint32_t* start = work + n;
        std::fill(start, start + buckets + 1, 0u);
        for (std::size_t k = 0; k < n; ++k) ++start[bucket_of(X.at(k, 0), lo, scale, top) + 1];
        for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
        for (std::size_t k = 0; k < n; ++k)  // start[b] moves to the end of b
            order[start[bucket_of(X.at(k, 0), lo, scale, top)]++] = static_cast<std::uint32_t>(k);
        sort_buckets(order, start, buckets, less);
    }
    interrupt::check();
    // The walk in order; rows a few places ahead are fetched early, their order being random.
    constexpr std::size_t ahead = 16;
    double prev[K] = {}, v[K];
    std::uint32_t current = 0;
    for (std::size_t k = 0; k < n; ++k) {
#if defined(__GNUC__) || defined(__clang__)
        if (k + ahead < n) __builtin_prefetch(X.p + static_cast<std::ptrdiff_t>(order[k + ahead]) * X.s0);
#endif
        const std::uint32_t r = order[k];
        bool same = k > 0;
        for (std::size_t j = 0; j < K; ++j) {
            v[j] = X.at(r, j);
            same &= v[j] == prev[j];
        }
        if (!same) current = fronts.next(v);
        for (std::size_t j = 0; j < K; ++j) prev[j] = v[j];
        out[r] = static_cast<double>(current);
    }
}

}  // namespace impl

// X: row-major n x M, no NaN; cap >= 1. level[i] in 1 .. cap + 1.
inline Buffer<std::uint32_t> front_levels(const double* X, std::size_t n, std::size_t M, std::size_t cap) {
    using namespace impl;
    if (n == 0 || M == 0) return Buffer<std::uint32_t>(n, 1);
    cap = std::min(cap, n);
    if (cap == 1) return first_front::levels(X, n, M);
    Buffer<std::uint32_t> level(n, 1);
    levels_sorted(X, n, M, cap, level);
    return level;
}

// The levels min(front number, cap + 1) of the n rows of X (M = 1, 2 or 3 columns, no NaN,
// 1 <= n < 2^32, cap >= 1), written as doubles to out[i]: the memory used is the caller's
// `work` (2n uint32 entries, overwritten) and the fronts' own, not a copy of the rows.
inline void front_levels_in_place(const impl::StridedRows& X, std::size_t n, std::size_t M, std::size_t cap,
                                  double* out, std::uint32_t* work) {
    using namespace impl;
    cap = std::min(cap, n);
    switch (M) {
        case 1: return levels_in_place_k<1>(X, n, Fronts1(cap), out, work);
        case 2: return levels_in_place_k<2>(X, n, Fronts2(cap), out, work);
        default: return levels_in_place_k<3>(X, n, Fronts3(cap), out, work);
    }
}

}  // namespace fronts
}  // namespace evo

#include "kernels/first_front.hpp"
