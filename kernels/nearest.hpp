// Nearest-neighbour distances from query points to a point set, without a pairwise matrix.
//
// A distance is a sum over the coordinates, in column order, of one term per coordinate
// (Euclid: (a - q)^2, Plus: max(a - q, 0)^2, Manhattan: |a - q|); the smallest sum over the set
// is found either by brute force in blocks of points (O(n m) per query, for small sets and many
// objectives) or through a k-d tree over the set (O(n m) to build from a Morton sort, then
// about O(log n + leaf visits) per query for few objectives). Both compute the term sums of the
// same pairs in the same order, and the tree prunes a box only when the bound of its
// coordinates (the same sum over the distance from the query to the box) is at least the best
// sum so far: rounding is monotone, so no point in the box can have a smaller computed sum, and
// the minimum is bit for bit the brute-force minimum. Memory: the set in column order, plus
// O(n m) for the tree's nodes and boxes.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EVO_NEAREST_X86 1
#define EVO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace evo::nearest {

constexpr double inf = std::numeric_limits<double>::infinity();

// Squared Euclidean distance.
struct Euclid {
    static double term(double a, double q) {
        const double d = a - q;
        return d * d;
    }
    static double bound(double lo, double hi, double q) {
        const double d = q < lo ? lo - q : (q > hi ? q - hi : 0.0);
        return d * d;
    }
#if defined(EVO_NEAREST_X86)
    static __m128d term(__m128d a, __m128d q) {
        const __m128d d = _mm_sub_pd(a, q);
        return _mm_mul_pd(d, d);
    }
    EVO_TARGET_AVX2 static __m256d term(__m256d a, __m256d q) {
        const __m256d d = _mm256_sub_pd(a, q);
        return _mm256_mul_pd(d, d);
    }
#endif
};

// Squared IGD+ distance from a reference point q to a point a: only a's excess counts.
struct Plus {
    static double term(double a, double q) {
        double d = a - q;
        d = d > 0.0 ? d : 0.0;
        return d * d;
    }
    static double bound(double lo, double, double q) {
        double d = lo - q;
        d = d > 0.0 ? d : 0.0;
        return d * d;
    }
    // Every point of the box is at most this far: the order in which boxes of equal bound
    // (those whose lower corner dominates q) are searched, nearest first.
    static constexpr bool ties_by_upper = true;
    static double upper(double, double hi, double q) { return bound(hi, hi, q); }
#if defined(EVO_NEAREST_X86)
    static __m128d term(__m128d a, __m128d q) {
        const __m128d d = _mm_max_pd(_mm_sub_pd(a, q), _mm_setzero_pd());
        return _mm_mul_pd(d, d);
    }
    EVO_TARGET_AVX2 static __m256d term(__m256d a, __m256d q) {
        const __m256d d = _mm256_max_pd(_mm256_sub_pd(a, q), _mm256_setzero_pd());
        return _mm256_mul_pd(d, d);
    }
#endif
};

// City-block distance.
struct Manhattan {
    static double term(double a, double q) {
        const double d = a - q;
        return d < 0.0 ? -d : d;
    }
    static double bound(double lo, double hi, double q) { return q < lo ? lo - q : (q > hi ? q - hi : 0.0); }
#if defined(EVO_NEAREST_X86)
    static __m128d term(__m128d a, __m128d q) { return _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(a, q)); }
    EVO_TARGET_AVX2 static __m256d term(__m256d a, __m256d q) {
        return _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(a, q));
    }
#endif
};

// Points in column order: coordinate j of point i at x[j * n + i].
struct Columns {
    const double* x;
    std::size_t n, m;
};

// The smallest term sum from q to points [begin, end) of p, at most `best`. Every pair's sum
// is formed in column order, in every form below; a scan stops at a distance of 0.
template <class D>
double brute_scalar(const Columns& p, std::size_t begin, std::size_t end, const double* q, double best) {
    for (std::size_t i = begin; i < end && best > 0.0; ++i) {
        double s = D::term(p.x[i], q[0]);
        for (std::size_t j = 1; j < p.m; ++j) s += D::term(p.x[j * p.n + i], q[j]);
        best = s < best ? s : best;
    }
    return best;
}

#if defined(EVO_NEAREST_X86)
template <class D>
double brute_sse2(const Columns& p, std::size_t begin, std::size_t end, const double* q, double best) {
    const double* x = p.x;
    const std::size_t n = p.n, m = p.m;
    std::size_t i = begin;
    while (i + 2 <= end && best > 0.0) {
        const std::size_t stop = std::min(end, i + 64);
        __m128d low = _mm_set1_pd(best);
        for (; i + 2 <= stop; i += 2) {
            __m128d s = D::term(_mm_loadu_pd(x + i), _mm_set1_pd(q[0]));
            for (std::size_t j = 1; j < m; ++j)
                s = _mm_add_pd(s, D::term(_mm_loadu_pd(x + j * n + i), _mm_set1_pd(q[j])));
            low = _mm_min_pd(s, low);
        }
        low = _mm_min_pd(low, _mm_unpackhi_pd(low, low));
        best = _mm_cvtsd_f64(low);
    }
    return brute_scalar<D>(p, i, end, q, best);
}

// K > 0: exactly K coordinates, unrolled; K = 0: p.m coordinates.
template <class D, std::size_t K>
EVO_TARGET_AVX2 double brute_avx2(const Columns& p, std::size_t begin, std::size_t end, const double* q, double best) {
    const double* x = p.x;
    const std::size_t n = p.n, m = K ? K : p.m;
    std::size_t i = begin;
    while (i + 4 <= end && best > 0.0) {
        const std::size_t stop = std::min(end, i + 64);
        __m256d low = _mm256_set1_pd(best);
        if constexpr (K > 0) {
            __m256d qv[K];
            for (std::size_t j = 0; j < K; ++j) qv[j] = _mm256_broadcast_sd(q + j);
            for (; i + 4 <= stop; i += 4) {
                __m256d s = D::term(_mm256_loadu_pd(x + i), qv[0]);
                for (std::size_t j = 1; j < K; ++j)
                    s = _mm256_add_pd(s, D::term(_mm256_loadu_pd(x + j * n + i), qv[j]));
                low = _mm256_min_pd(s, low);
            }
        } else {
            for (; i + 4 <= stop; i += 4) {
                __m256d s = D::term(_mm256_loadu_pd(x + i), _mm256_broadcast_sd(q));
                for (std::size_t j = 1; j < m; ++j)
                    s = _mm256_add_pd(s, D::term(_mm256_loadu_pd(x + j * n + i), _mm256_broadcast_sd(q + j)));
                low = _mm256_min_pd(s, low);
            }
        }
        __m128d h = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
        h = _mm_min_pd(h, _mm_unpackhi_pd(h, h));
        best = _mm_cvtsd_f64(h);
    }
    return brute_scalar<D>(p, i, end, q, best);
}

#endif

using Scan = double (*)(const Columns&, std::size_t, std::size_t, const double*, double);

template <class D>
Scan scan(std::size_t m) {
#if defined(EVO_NEAREST_X86)
    if (!cpu::avx2()) return &brute_sse2<D>;
    switch (m) {
        case 1: return &brute_avx2<D, 1>;
        case 2: return &brute_avx2<D, 2>;
        case 3: return &brute_avx2<D, 3>;
        case 4: return &brute_avx2<D, 4>;
        case 5: return &brute_avx2<D, 5>;
        case 6: return &brute_avx2<D, 6>;
        default: return &brute_avx2<D, 0>;
    }
#else
    (void)m;
    return &brute_scalar<D>;
#endif
}

// The same, leaving out the point at `skip` (a query's own position).
inline double scan_without(Scan f, const Columns& p, std::size_t begin, std::size_t end, const double* q, double best,
                           std::size_t skip) {
    if (skip < begin || skip >= end) return f(p, begin, end, q, best);
    best = f(p, begin, skip, q, best);
    return f(p, skip + 1, end, q, best);
}

// The points of src in Morton (Z-order) order of their cells in a grid of 2^b cells per
// coordinate over the bounding box (b = min(15, 30 / m)), by an LSD radix sort of the keys:
// order[k] is the k-th point, keys[k] its key. O(n m) time.
inline void morton_order(const Columns& src, std::vector<std::size_t>& order, std::vector<std::uint32_t>& keys) {
    const std::size_t n_ = src.n, m_ = src.m;
    const unsigned bits = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(15, 30 / m_)));
    const double cells = static_cast<double>(1u << bits);
    // spread[v] puts bit t of the byte v at bit t * m
    std::uint32_t spread[256];
    for (unsigned v = 0; v < 256; ++v) {
        std::uint32_t w = 0;
        for (unsigned t = 0; t < 8 && t < bits; ++t) w |= ((v >> t) & 1u) << (t * m_);
        spread[v] = w;
    }
    const unsigned high_shift = static_cast<unsigned>(8 * m_);
    std::vector<std::uint64_t> keyed(n_), other(n_);
    for (std::size_t i = 0; i < n_; ++i) keyed[i] = i;
    for (std::size_t j = 0; j < m_; ++j) {
        const double* c = src.x + j * src.n;
        double lo = c[0], hi = c[0];
        for (std::size_t i = 1; i < n_; ++i) {
            lo = c[i] < lo ? c[i] : lo;
            hi = c[i] > hi ? c[i] : hi;
        }
        const double scale = hi - lo > 0 ? cells / (hi - lo) : 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            double g = (c[i] - lo) * scale;
            g = g < cells - 1 ? g : cells - 1;
            const std::uint32_t cell = static_cast<std::uint32_t>(g > 0 ? g : 0.0);
            std::uint64_t w = spread[cell & 255u];
            if (bits > 8) w |= static_cast<std::uint64_t>(spread[cell >> 8]) << high_shift;
            keyed[i] |= (w << j) << 32;
        }
    }
    const unsigned key_bits = bits * static_cast<unsigned>(m_);
    // LSD radix sort of the keys by 10-bit digits; stable, so equal cells keep index order.
    std::vector<std::uint32_t> count(1024);
    for (unsigned shift = 32; shift < 32 + key_bits; shift += 10) {
        std::fill(count.begin(), count.end(), 0u);
        for (std::uint64_t k : keyed) ++count[(k >> shift) & 1023u];
        std::uint32_t sum = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::uint64_t k : keyed) other[count[(k >> shift) & 1023u]++] = k;
        keyed.swap(other);
    }
    order.resize(n_);
    keys.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        order[i] = static_cast<std::size_t>(keyed[i] & 0xffffffffu);
        keys[i] = static_cast<std::uint32_t>(keyed[i] >> 32);
    }
}

// A k-d tree over a point set, built from a Morton (Z-order) sort: the points are sorted by the
// interleaved bits of their cells in a grid of 2^b cells per coordinate over their bounding box
// (a radix sort of at most 30-bit keys), and a node splits where the highest key bit that
// differs in its range changes, which halves one coordinate's cell range, as a midpoint k-d
// tree does. Nodes of points in one finest cell split by count. Every node keeps the tight
// box of its points. Cost O(n m + n log n) without the data-dependent branches of median
// splits; leaves hold at most `leaf` points.
class Tree {
public:
    static constexpr std::size_t leaf = 16;

    explicit Tree(const Columns& src) : n_(src.n), m_(src.m) {
        sort_points(src);
        build();
        lo_.resize(nodes_.size() * m_);
        hi_.resize(nodes_.size() * m_);
        for (std::size_t k = nodes_.size(); k-- > 0;) {
            const Node& nd = nodes_[k];
            double* lo = &lo_[k * m_];
            double* hi = &hi_[k * m_];
            if (nd.left == 0) {
                for (std::size_t j = 0; j < m_; ++j) {
                    const double* c = &x_[j * n_];
                    double a = c[nd.begin], b = a;
                    for (std::size_t i = nd.begin + 1; i < nd.end; ++i) {
                        a = c[i] < a ? c[i] : a;
                        b = c[i] > b ? c[i] : b;
                    }
                    lo[j] = a;
                    hi[j] = b;
                }
            } else {
                const double* l0 = &lo_[nd.left * m_];
                const double* h0 = &hi_[nd.left * m_];
                for (std::size_t j = 0; j < m_; ++j) {
                    lo[j] = std::min(l0[j], l0[m_ + j]);
                    hi[j] = std::max(h0[j], h0[m_ + j]);
                }
            }
        }
    }

    // The original index of the point at position k of the tree's order.
    std::size_t original(std::size_t k) const { return order_[k]; }
    Columns points() const { return {x_.data(), n_, m_}; }

    // The smallest term sum from q to the set (leaving out the point at position `skip`).
    // `hint` is the leaf where the previous query found its best point (0 for none): scanned
    // first, a near query starts with a small bound. It is updated.
    template <class D>
    double query(Scan f, const double* q, std::uint32_t& hint, std::size_t skip = static_cast<std::size_t>(-1)) const {
        const Columns p = points();
        double best = inf;
        if (hint) best = scan_without(f, p, nodes_[hint].begin, nodes_[hint].end, q, best, skip);
        struct Item {
            std::uint32_t node;
            double bound;
        };
        Item stack[2 * 64 + 2];
        std::size_t top = 0;
        stack[top++] = {0, 0.0};
        while (top) {
            const Item it = stack[--top];
            if (it.bound >= best) continue;
            const Node& nd = nodes_[it.node];
            if (nd.left == 0) {
                const double found = scan_without(f, p, nd.begin, nd.end, q, best, skip);
                if (found < best) best = found, hint = it.node;
                continue;
            }
            const double bl = box_bound<D>(nd.left, q), br = box_bound<D>(nd.left + 1, q);
            // The nearer child is taken first (pushed last).
            bool left_first = bl < br || (bl == br && !ties_by_upper<D>);
            if constexpr (ties_by_upper<D>)
                if (bl == br) left_first = box_upper<D>(nd.left, q) <= box_upper<D>(nd.left + 1, q);
            if (left_first) {
                stack[top++] = {nd.left + 1, br};
                stack[top++] = {nd.left, bl};
            } else {
                stack[top++] = {nd.left, bl};
                stack[top++] = {nd.left + 1, br};
            }
        }
        return best;
    }

private:
    struct Node {
        std::uint32_t begin, end;
        std::uint32_t left;  // children at left and left + 1; 0 for a leaf
    };

    template <class D, class = void>
    struct has_upper : std::false_type {};
    template <class D>
    struct has_upper<D, std::void_t<decltype(D::ties_by_upper)>> : std::true_type {};
    template <class D>
    static constexpr bool ties_by_upper = has_upper<D>::value;

    template <class D>
    double box_upper(std::uint32_t node, const double* q) const {
        const double* lo = &lo_[node * m_];
        const double* hi = &hi_[node * m_];
        double s = D::upper(lo[0], hi[0], q[0]);
        for (std::size_t j = 1; j < m_; ++j) s += D::upper(lo[j], hi[j], q[j]);
        return s;
    }

    template <class D>
    double box_bound(std::uint32_t node, const double* q) const {
        const double* lo = &lo_[node * m_];
        const double* hi = &hi_[node * m_];
        double s = D::bound(lo[0], hi[0], q[0]);
        for (std::size_t j = 1; j < m_; ++j) s += D::bound(lo[j], hi[j], q[j]);
        return s;
    }

    // x_, order_ and keys_: the points in Morton order of their cells, column by column.
    void sort_points(const Columns& src) {
        morton_order(src, order_, keys_);
        x_.resize(n_ * m_);
        for (std::size_t j = 0; j < m_; ++j) {
            const double* c = src.x + j * src.n;
            double* o = &x_[j * n_];
            for (std::size_t i = 0; i < n_; ++i) o[i] = c[order_[i]];
        }
    }

    // Nodes breadth first (children after their parent), split at the highest differing key bit.
    void build() {
        nodes_.reserve(4 * (n_ / leaf + 1));
        nodes_.push_back({0, static_cast<std::uint32_t>(n_), 0});
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            const Node nd = nodes_[k];
            if (nd.end - nd.begin <= leaf) continue;
            const std::uint32_t a = keys_[nd.begin], b = keys_[nd.end - 1];
            std::uint32_t mid;
            if (a == b) {
                mid = nd.begin + (nd.end - nd.begin) / 2;
            } else {
                const std::uint32_t bit = 1u << (31 - __builtin_clz(a ^ b));
                // the first key with that bit set (keys in the range share the bits above it)
                mid = static_cast<std::uint32_t>(
                    std::partition_point(keys_.begin() + nd.begin, keys_.begin() + nd.end,
                                         [bit](std::uint32_t key) { return (key & bit) == 0; }) -
                    keys_.begin());
            }
            nodes_[k].left = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back({nd.begin, mid, 0});
            nodes_.push_back({mid, nd.end, 0});
        }
    }

    std::size_t n_, m_;
    std::vector<std::size_t> order_;  // original index of each position
    std::vector<std::uint32_t> keys_;  // Morton key of each position
    std::vector<double> x_;           // the points in the tree's order, column by column
    std::vector<Node> nodes_;
    std::vector<double> lo_, hi_;     // node boxes, m per node
};

// Whether the tree pays over brute force for n points in m coordinates and `queries` queries:
// the smallest n, by m, at which it was faster on uniform and on-the-front sets (AVX2 scans;
// measured for m = 2..8, n = 128..10000, 100 and 1000 queries). From m = 7 on, brute force.
inline bool tree_pays(std::size_t n, std::size_t m, std::size_t queries) {
    static constexpr std::size_t smallest[] = {0, 512, 512, 768, 1024, 2048, 4096};
    return m >= 1 && m <= 6 && n >= smallest[m] && n < (std::size_t{1} << 31) && queries >= 16;
}

// out[k] = the smallest term sum from query k (coordinates q.x[j * q.n + k]) to the set p.
template <class D>
void nearest(const Columns& p, const Columns& q, double* out) {
    std::vector<double> qk(q.m ? q.m : 1);
    auto query_point = [&](std::size_t k) {
        for (std::size_t j = 0; j < q.m; ++j) qk[j] = q.x[j * q.n + k];
    };
    if (p.m == 0) {
        std::fill(out, out + q.n, p.n ? 0.0 : inf);
        return;
    }
    const Scan f = scan<D>(p.m);
    if (tree_pays(p.n, p.m, q.n)) {
        const Tree t(p);
        // Queries in Morton order, so that each starts from its predecessor's best leaf.
        std::vector<std::size_t> order;
        std::vector<std::uint32_t> keys;
        morton_order(q, order, keys);
        std::uint32_t hint = 0;
        interrupt::Poll poll(256);
        for (std::size_t k : order) {
            query_point(k);
            out[k] = t.query<D>(f, qk.data(), hint);
            poll.tick();
        }
        return;
    }
    interrupt::Poll poll(256);
    for (std::size_t k = 0; k < q.n; ++k) {
        query_point(k);
        out[k] = f(p, 0, p.n, qk.data(), inf);
        poll.tick(1 + p.n * p.m / 4096);
    }
}

// Cell of v in `cells` equal parts of [lo, hi] (monotone in v, so a lower cell means a smaller v).
inline std::uint32_t cell_of(double v, double lo, double scale, std::uint32_t cells) {
    double g = (v - lo) * scale;
    const double top = static_cast<double>(cells - 1);
    g = g < top ? g : top;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(g > 0.0 ? g : 0.0));
}

// Smallest and largest of c[0..n), n >= 1, in four independent lanes.
inline void min_max(const double* c, std::size_t n, double& lo, double& hi) {
    double l[4] = {c[0], c[0], c[0], c[0]}, h[4] = {c[0], c[0], c[0], c[0]};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            l[k] = c[i + k] < l[k] ? c[i + k] : l[k];
            h[k] = c[i + k] > h[k] ? c[i + k] : h[k];
        }
    for (; i < n; ++i) {
        l[0] = c[i] < l[0] ? c[i] : l[0];
        h[0] = c[i] > h[0] ? c[i] : h[0];
    }
    lo = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    hi = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
}

// For the IGD+ distance, a point a with a <= b in every coordinate is at least as near as b to
// every query (each term is monotone in a_j, and so is its rounding), so b may be left out.
// This keeps the points that a grid over the first coordinates cannot show dominated, in
// O(n m): for m = 2, b is dropped when a point in a lower cell of coordinate 0 has no larger
// coordinate 1. For m >= 3 the cells are those of coordinates 0 and 1; every block of cells
// below and to the left of b's cell keeps one representative, the point of smallest sum of the
// other coordinates, and b is dropped when that point is at most b in each of them (for m = 3
// this finds every point dominated from such cells).
inline std::vector<std::size_t> undominated_candidates(const Columns& p) {
    std::vector<std::size_t> keep;
    const std::size_t n = p.n, m = p.m;
    auto range = [&](std::size_t j, double& lo, double& scale, std::uint32_t cells) {
        double hi;
        min_max(p.x + j * n, n, lo, hi);
        scale = hi - lo > 0 ? static_cast<double>(cells) / (hi - lo) : 0.0;
    };
    const double* x0 = p.x;
    const double* x1 = p.x + n;
    if (m < 2) {
        keep.resize(n);
        std::iota(keep.begin(), keep.end(), std::size_t{0});
        return keep;
    }
    if (m == 2) {
        const std::uint32_t cells =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, std::min<std::size_t>(4096, n / 8)));
        double lo, scale;
        range(0, lo, scale, cells);
        std::vector<double> low(cells + 1, inf);  // low[c + 1]: smallest x1 in cells below c + 1
        for (std::size_t i = 0; i < n; ++i) {
            double& v = low[cell_of(x0[i], lo, scale, cells) + 1];
            v = x1[i] < v ? x1[i] : v;
        }
        for (std::size_t c = 1; c <= cells; ++c) low[c] = std::min(low[c], low[c - 1]);
        for (std::size_t i = 0; i < n; ++i)
            if (x1[i] < low[cell_of(x0[i], lo, scale, cells)]) keep.push_back(i);
        return keep;
    }
    const std::uint32_t g = static_cast<std::uint32_t>(std::max<std::size_t>(
        1, std::min<std::size_t>(64, static_cast<std::size_t>(std::sqrt(static_cast<double>(n) / 8)))));
    double lo0, s0, lo1, s1;
    range(0, lo0, s0, g);
    range(1, lo1, s1, g);
    const std::size_t none = static_cast<std::size_t>(-1), w = g + 1;
    std::vector<double> rest(n, 0.0);  // sum of coordinates 2.. of each point
    for (std::size_t j = 2; j < m; ++j)
        for (std::size_t i = 0; i < n; ++i) rest[i] += p.x[j * n + i];
    // rep[(a + 1) * w + b + 1]: the representative of the cells (< a + 1, < b + 1)
    std::vector<std::size_t> rep(w * w, none);
    std::vector<std::uint32_t> cell(n);
    auto better = [&](std::size_t u, std::size_t v) { return v == none || (u != none && rest[u] < rest[v]) ? u : v; };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = cell_of(x0[i], lo0, s0, g), b = cell_of(x1[i], lo1, s1, g);
        cell[i] = static_cast<std::uint32_t>(a * w + b);
        std::size_t& r = rep[(a + 1) * w + b + 1];
        r = better(i, r);
    }
    for (std::size_t a = 1; a <= g; ++a)
        for (std::size_t b = 1; b <= g; ++b) {
            std::size_t& r = rep[a * w + b];
            r = better(better(r, rep[(a - 1) * w + b]), rep[a * w + b - 1]);
        }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = rep[cell[i]];
        bool dominated = r != none;
        for (std::size_t j = 2; j < m && dominated; ++j) dominated = p.x[j * n + r] <= p.x[j * n + i];
        if (!dominated) keep.push_back(i);
    }
    return keep;
}

// out[k] = the smallest IGD+ term sum from query k to the set p, over the candidates only.
inline void nearest_plus(const Columns& p, const Columns& q, double* out) {
    if (p.m == 0) return nearest<Plus>(p, q, out);
    const std::vector<std::size_t> keep = undominated_candidates(p);
    if (keep.size() == p.n) return nearest<Plus>(p, q, out);
    std::vector<double> x(keep.size() * p.m);
    for (std::size_t j = 0; j < p.m; ++j)
        for (std::size_t k = 0; k < keep.size(); ++k) x[j * keep.size() + k] = p.x[j * p.n + keep[k]];
    nearest<Plus>(Columns{x.data(), keep.size(), p.m}, q, out);
}

// out[i] = the smallest term sum from point i of p to any other point of p (n >= 2).
template <class D>
void nearest_other(const Columns& p, double* out) {
    if (p.m == 0) {
        std::fill(out, out + p.n, 0.0);
        return;
    }
    std::vector<double> qi(p.m);
    const Scan f = scan<D>(p.m);
    if (tree_pays(p.n, p.m, p.n)) {
        const Tree t(p);
        const Columns tp = t.points();
        std::uint32_t hint = 0;
        interrupt::Poll poll(256);
        for (std::size_t at = 0; at < p.n; ++at) {  // in the tree's order, near to near
            for (std::size_t j = 0; j < p.m; ++j) qi[j] = tp.x[j * tp.n + at];
            out[t.original(at)] = t.query<D>(f, qi.data(), hint, at);
            poll.tick();
        }
        return;
    }
    interrupt::Poll poll(256);
    for (std::size_t i = 0; i < p.n; ++i) {
        for (std::size_t j = 0; j < p.m; ++j) qi[j] = p.x[j * p.n + i];
        out[i] = scan_without(f, p, 0, p.n, qi.data(), inf, i);
        poll.tick(1 + p.n * p.m / 4096);
    }
}

}  // namespace evo::nearest
