// The exact hypervolume of a set of points (minimisation) bounded by a reference point, and
// each point's exclusive contribution. Every point handed in lies strictly inside the box
// (p < ref in every objective); the caller drops the others.
//
// Cost by the number of objectives M, for n points:
//   M = 1: O(n); M = 2: a sort and a sweep, O(n log n);
//   M = 3: the dimension sweep of Fonseca, Paquete and Lopez-Ibanez (2006) with the 2-D
//          staircase in a 64-ary bit tree over ranks, O(n log n);
//   M = 4: a sweep over the fourth objective, each new point's 3-D contribution to the kept
//          points computed on its own (as HV4D+ of Guerreiro and Fonseca 2018 does), from one
//          z-sorted array (scanned two points at a time) and a bit tree over x ranks fixed
//          once (one or two levels of words up to 4096 points), O(n^2) at worst; sets of at
//          most 128 points in fixed arrays, the slice's staircase a short x-sorted array, with
//          no sorting set-up; sets of at most 64 (the five-objective slices' limit sets) the
//          same with the kept points' tests as bit masks from fixed vector passes (four points
//          at a time where the processor has AVX2, chosen at run time, else two);
//   M >= 5: the WFG algorithm of While, Bradstreet and Barone (2012): points by the last
//          objective, each point's exclusive volume over the earlier ones as its depth times an
//          (M-1)-dimensional box minus the hypervolume of the limit set (down to M = 4, whose
//          sweep keeps its arrays from slice to slice); earlier points dominated in the first
//          M-1 objectives leave for good. The limit points exceeding the slice's point in one
//          objective only cover all of its box at or above the lowest of them per objective, so
//          they shrink the box (its upper corner) instead of joining the limit set; the limit
//          points at or above that corner in some objective leave, and so do those that a step
//          of a pair's 2-D staircase (the limit points exceeding it in two objectives only)
//          dominates: a cheap part of WFG's own non-dominated filtering, which leaves most of a
//          front's limit set out. Five objectives take one function in fixed passes (the limit
//          points grouped by the objectives in which they exceed the slice's point; a row of
//          four objectives is one AVX2 vector where the processor has it, else two SSE2 or NEON
//          ones; both forms make the same comparisons, so they give the same bits).
//          O(n^(M-2)) at worst, far less when limit sets are small.
// Contributions: M = 2 from the staircase neighbours, O(n log n); M = 3 by a z sweep that keeps
// each staircase point's exclusive region as vertical strips (after Emmerich and Fonseca 2011),
// O(n log n); M >= 4 per point, its box minus the hypervolume of the limit set of the others.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/interrupt.hpp"
#include "kernels/radix.hpp"
#include "kernels/rankset.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace evo::hypervolume {

using rankset::RankSet;

// ---- M = 1, 2 ----

inline double hv1(const double* p, std::size_t n, double ref) {
    if (n == 0) return 0.0;
    double lo = p[0];
    for (std::size_t i = 1; i < n; ++i) lo = p[i] < lo ? p[i] : lo;
    return ref - lo;
}

struct P2 {
    double x, y;
};

inline bool lex2(const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// Points sorted by (x, y) ascending.
inline double hv2_sorted(const P2* p, std::size_t n, double rx, double ry) {
    double vol = 0.0, ylast = ry;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i].y < ylast) {
            vol += (rx - p[i].x) * (ylast - p[i].y);
            ylast = p[i].y;
        }
    }
    return vol;
}

// Equal x need no order among themselves: their steps add up to the same area.
inline double hv2(std::vector<P2>& p, double rx, double ry) {
    const std::size_t n = p.size();
    if (n < 600) {
        std::sort(p.begin(), p.end(), lex2);
        return hv2_sorted(p.data(), n, rx, ry);
    }
    std::vector<std::uint32_t> idx;
    radix::order_by(n, [&](std::size_t i) { return p[i].x; }, idx);
    double vol = 0.0, ylast = ry;
    for (std::uint32_t i : idx) {
        const P2 q = p[i];
        if (q.y < ylast) {
            vol += (rx - q.x) * (ylast - q.y);
            ylast = q.y;
        }
    }
    return vol;
}

// ---- M = 3 ----

struct P3 {
    double x, y, z;
};

// The points sorted by z, and each one's rank in the (x, y, z-order) order.
struct Ranked3 {
    std::vector<P3> p;           // by z ascending
    std::vector<std::uint32_t> rank;  // rank[i] of p[i]
    std::vector<std::uint32_t> at;    // at[r]: the point of rank r
};

// Ranks of points already in sweep order by (x, y, position).
inline void xy_ranks(Ranked3& s) {
    const std::size_t n = s.p.size();
    std::vector<std::uint32_t> k;
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const P3 &u = s.p[a], &v = s.p[b];
        return u.x < v.x || (u.x == v.x && (u.y < v.y || (u.y == v.y && a < b)));
    };
    if (n < 600) {
        k.resize(n);
        std::iota(k.begin(), k.end(), 0u);
        std::sort(k.begin(), k.end(), less);
    } else {
        radix::order_by(n, [&](std::size_t i) { return s.p[i].x; }, k);
        for (std::size_t a = 0; a < n;) {  // runs of equal x by y (the radix kept positions ascending)
            std::size_t b = a + 1;
            while (b < n && s.p[k[b]].x == s.p[k[a]].x) ++b;
            if (b - a > 1)
                std::sort(k.begin() + static_cast<std::ptrdiff_t>(a), k.begin() + static_cast<std::ptrdiff_t>(b), less);
            a = b;
        }
    }
    s.rank.resize(n);
    s.at.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        s.rank[k[r]] = static_cast<std::uint32_t>(r);
        s.at[r] = k[r];
    }
}

// Sorts the points by z and ranks them.
inline void rank3(Ranked3& s) {
    const std::size_t n = s.p.size();
    if (n < 600) {
        std::sort(s.p.begin(), s.p.end(), [](const P3& a, const P3& b) { return a.z < b.z; });
    } else {
        std::vector<std::uint32_t> idx;
        radix::order_by(n, [&](std::size_t i) { return s.p[i].z; }, idx);
        std::vector<P3> sorted(n);
        for (std::size_t i = 0; i < n; ++i) sorted[i] = s.p[idx[i]];
        s.p.swap(sorted);
    }
    xy_ranks(s);
}

// The dimension sweep over z: the area of the 2-D staircase only grows as points join it.
inline double hv3(std::vector<P3>& pts, const double* ref) {
    const std::size_t n = pts.size();
    if (n == 0) return 0.0;
    if (n == 1) return (ref[0] - pts[0].x) * (ref[1] - pts[0].y) * (ref[2] - pts[0].z);
    Ranked3 s;
    s.p.swap(pts);
    rank3(s);
    std::vector<double> X(n), Y(n);
    for (std::size_t i = 0; i < n; ++i) {
        X[s.rank[i]] = s.p[i].x;
        Y[s.rank[i]] = s.p[i].y;
    }
    RankSet T(static_cast<std::uint32_t>(n));
    const double rx = ref[0], ry = ref[1];
    double area = 0.0, vol = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = s.rank[i];
        const double x = X[r], y = Y[r];
        const std::uint32_t t = T.pred(r);
        if (!(t != RankSet::none && Y[t] <= y)) {
            double lastX = x, lastY = t != RankSet::none ? Y[t] : ry, added = 0.0;
            std::uint32_t u = T.succ(r);
            while (u != RankSet::none && Y[u] >= y) {
                added += (X[u] - lastX) * (lastY - y);
                lastX = X[u];
                lastY = Y[u];
                T.erase(u);
                u = T.succ(u);
            }
            added += ((u != RankSet::none ? X[u] : rx) - lastX) * (lastY - y);
            T.insert(r);
            area += added;
        }
        const double znext = i + 1 < n ? s.p[i + 1].z : ref[2];
        vol += area * (znext - s.p[i].z);
    }
    s.p.swap(pts);
    return vol;
}

// ---- M >= 4: WFG ----

// a weakly dominates b in the first d coordinates.
inline bool weakly_dominates(const double* a, const double* b, std::size_t d) {
    for (std::size_t j = 0; j < d; ++j)
        if (a[j] > b[j]) return false;
    return true;
}

inline double box(const double* p, const double* ref, std::size_t d) {
    double v = 1.0;
    for (std::size_t j = 0; j < d; ++j) v *= ref[j] - p[j];
    return v;
}

class Sweep4;
inline double small_union(const double* rows, std::size_t n, std::size_t d, const double* ref);
inline double hv_rows(std::vector<double>& rows, std::size_t n, std::size_t d, const double* ref,
                      Sweep4* sweep = nullptr);

// Keeps the rows that no other row weakly dominates (one of equal rows), in place; returns
// their count. Rows by their first coordinate first, so a dominator comes before.
inline std::size_t nondominated(std::vector<double>& rows, std::size_t n, std::size_t d) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    auto sum = [&](std::uint32_t i) {
        double s = 0.0;
        for (std::size_t j = 0; j < d; ++j) s += rows[i * d + j];
        return s;
    };
    std::vector<double> key(n);
    for (std::size_t i = 0; i < n; ++i) key[i] = sum(static_cast<std::uint32_t>(i));
    // A weak dominator has a sum no larger: sorting by the sum puts it first (ties by index).
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b] || (key[a] == key[b] && a < b); });
    std::vector<double> kept;
    kept.reserve(n * d);
    std::size_t k = 0;
    for (std::uint32_t i : order) {
        const double* p = &rows[i * d];
        bool dominated = false;
        for (std::size_t q = 0; q < k && !dominated; ++q) dominated = weakly_dominates(&kept[q * d], p, d);
        if (!dominated) {
            kept.insert(kept.end(), p, p + d);
            ++k;
        }
    }
    rows.swap(kept);
    return k;
}

// M = 4: a sweep over the fourth objective (the dimension sweep of Guerreiro, Fonseca and
// Emmerich 2012) where each new point's 3-D contribution to the kept points (the earlier
// points that no earlier point dominates in the first three objectives) is computed on its
// own, as in HV4D+ (Guerreiro and Fonseca 2018): the kept points lie in one array sorted by z;
// those at or below the point's z give its slice's base staircase, those above are swept up in
// z until one covers the slice's corner. The staircase lives in a bit tree over the points'
// ranks in x among all n points, fixed once, so the kept points need no x order of their own
// (the limit points' equal x in any order only make steps of zero width). Each point then
// costs one pass over the kept points below it, the tree operations of those that bound its
// slice, and one pass to insert it: O(n^2) at worst with a small constant.
// Scans of the kept points two at a time (GCC and Clang vector extensions: SSE2 on x86-64,
// NEON on ARM; the same comparisons and minima as one at a time, so the same results).
namespace impl {
typedef double D2 __attribute__((vector_size(16)));
typedef long long L2 __attribute__((vector_size(16)));

inline D2 load(const double* p) {
    D2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline D2 pick(L2 m, D2 a, D2 b) {
    return reinterpret_cast<D2>((reinterpret_cast<L2>(a) & m) | (reinterpret_cast<L2>(b) & ~m));
}

// Whether some point among [0, n) has x <= px and y <= py, in blocks (an early way out).
inline bool any_covers(const double* kx, const double* ky, std::size_t n, double px, double py) {
    const D2 vx = {px, px}, vy = {py, py};
    std::size_t j = 0;
    for (std::size_t j0 = 0; j0 + 16 <= n; j0 += 16) {
        L2 any = {0, 0};
        for (j = j0; j < j0 + 16; j += 2) any |= (load(kx + j) <= vx) & (load(ky + j) <= vy);
        if (any[0] | any[1]) return true;
    }
    bool any = false;
    for (; j < n; ++j) any |= (kx[j] <= px) & (ky[j] <= py);
    return any;
}

// The lowest y among the points with x <= px (wall_y, from its start) and the leftmost x among
// those with y <= py (wall_x).
inline void walls(const double* kx, const double* ky, std::size_t n, double px, double py, double& wall_x,
                  double& wall_y) {
    const D2 vx = {px, px}, vy = {py, py};
    D2 wx = {wall_x, wall_x}, wy = {wall_y, wall_y}, wx2 = wx, wy2 = wy;  // two chains of minima
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const D2 x = load(kx + j), y = load(ky + j), x2 = load(kx + j + 2), y2 = load(ky + j + 2);
        wy = pick((x <= vx) & (y < wy), y, wy);
        wx = pick((y <= vy) & (x < wx), x, wx);
        wy2 = pick((x2 <= vx) & (y2 < wy2), y2, wy2);
        wx2 = pick((y2 <= vy) & (x2 < wx2), x2, wx2);
    }
    wx = pick(wx2 < wx, wx2, wx);
    wy = pick(wy2 < wy, wy2, wy);
    double lx = wx[0] < wx[1] ? wx[0] : wx[1], ly = wy[0] < wy[1] ? wy[0] : wy[1];
    for (; j < n; ++j) {
        ly = kx[j] <= px && ky[j] < ly ? ky[j] : ly;
        lx = ky[j] <= py && kx[j] < lx ? kx[j] : lx;
    }
    wall_x = lx;
    wall_y = ly;
}

// The positions j in [0, n) with px < x < wall_x and py < y < wall_y, into out; their count.
inline std::size_t inside(const double* kx, const double* ky, std::size_t n, double px, double py, double wall_x,
                          double wall_y, std::uint32_t* out) {
    const D2 lx = {px, px}, ly = {py, py}, hx = {wall_x, wall_x}, hy = {wall_y, wall_y};
    std::size_t j = 0, c = 0;
    for (; j + 4 <= n; j += 4) {
        const D2 x = load(kx + j), y = load(ky + j), x2 = load(kx + j + 2), y2 = load(ky + j + 2);
        const L2 a = (lx < x) & (x < hx) & (ly < y) & (y < hy), b = (lx < x2) & (x2 < hx) & (ly < y2) & (y2 < hy);
        if (!(a[0] | a[1] | b[0] | b[1])) continue;
        out[c] = static_cast<std::uint32_t>(j);
        c += a[0] != 0;
        out[c] = static_cast<std::uint32_t>(j + 1);
        c += a[1] != 0;
        out[c] = static_cast<std::uint32_t>(j + 2);
        c += b[0] != 0;
        out[c] = static_cast<std::uint32_t>(j + 3);
        c += b[1] != 0;
    }
    for (; j < n; ++j) {
        const double x = kx[j], y = ky[j];
        out[c] = static_cast<std::uint32_t>(j);
        c += (x > px) & (y > py) & (x < wall_x) & (y < wall_y);
    }
    return c;
}

// The first i in [from, n) with x < wall_x and y < wall_y, or n.
inline std::size_t next_inside(const double* kx, const double* ky, std::size_t from, std::size_t n, double wall_x,
                               double wall_y) {
    std::size_t i = from;
    const D2 vx = {wall_x, wall_x}, vy = {wall_y, wall_y};
    for (; i + 4 <= n; i += 4) {
        const L2 a = (load(kx + i) < vx) & (load(ky + i) < vy), b = (load(kx + i + 2) < vx) & (load(ky + i + 2) < vy);
        if (a[0] | a[1] | b[0] | b[1]) break;
    }
    for (; i < n; ++i)
        if (kx[i] < wall_x && ky[i] < wall_y) return i;
    return n;
}
// The first j in [from, n) with x >= px and y >= py, or n.
inline std::size_t next_beyond(const double* kx, const double* ky, std::size_t from, std::size_t n, double px,
                               double py) {
    std::size_t i = from;
    const D2 vx = {px, px}, vy = {py, py};
    for (; i + 4 <= n; i += 4) {
        const L2 a = (vx <= load(kx + i)) & (vy <= load(ky + i)),
                 b = (vx <= load(kx + i + 2)) & (vy <= load(ky + i + 2));
        if (a[0] | a[1] | b[0] | b[1]) break;
    }
    for (; i < n; ++i)
        if (px <= kx[i] && py <= ky[i]) return i;
    return n;
}
}  // namespace impl

// The staircase's set of x ranks when there are at most 64: one word.
class WordSet {
public:
    static constexpr std::uint32_t none = RankSet::none;
    void insert(std::uint32_t i) { w_ |= std::uint64_t{1} << i; }
    void erase(std::uint32_t i) { w_ &= ~(std::uint64_t{1} << i); }
    std::uint32_t succ(std::uint32_t i) const {
        const std::uint64_t m = i >= 63 ? 0 : w_ & (~std::uint64_t{0} << (i + 1));
        return m ? static_cast<std::uint32_t>(__builtin_ctzll(m)) : none;
    }
    std::uint32_t pred(std::uint32_t i) const {
        const std::uint64_t m = w_ & ((std::uint64_t{1} << i) - 1);
        return m ? static_cast<std::uint32_t>(63 - __builtin_clzll(m)) : none;
    }

private:
    std::uint64_t w_ = 0;
};

// Up to 4096 ranks: 64 words and a word telling which of them hold any.
class TwoWordSet {
public:
    static constexpr std::uint32_t none = RankSet::none;
    void insert(std::uint32_t i) {
        words_[i >> 6] |= std::uint64_t{1} << (i & 63);
        top_ |= std::uint64_t{1} << (i >> 6);
    }
    void erase(std::uint32_t i) {
        std::uint64_t& w = words_[i >> 6];
        w &= ~(std::uint64_t{1} << (i & 63));
        if (!w) top_ &= ~(std::uint64_t{1} << (i >> 6));
    }
    std::uint32_t succ(std::uint32_t i) const {
        const std::uint32_t b = i >> 6, bit = i & 63;
        const std::uint64_t m = bit == 63 ? 0 : words_[b] & (~std::uint64_t{0} << (bit + 1));
        if (m) return (b << 6) | static_cast<std::uint32_t>(__builtin_ctzll(m));
        const std::uint64_t t = b == 63 ? 0 : top_ & (~std::uint64_t{0} << (b + 1));
        if (!t) return none;
        const std::uint32_t c = static_cast<std::uint32_t>(__builtin_ctzll(t));
        return (c << 6) | static_cast<std::uint32_t>(__builtin_ctzll(words_[c]));
    }
    std::uint32_t pred(std::uint32_t i) const {
        const std::uint32_t b = i >> 6, bit = i & 63;
        const std::uint64_t m = words_[b] & ((std::uint64_t{1} << bit) - 1);
        if (m) return (b << 6) | static_cast<std::uint32_t>(63 - __builtin_clzll(m));
        const std::uint64_t t = top_ & ((std::uint64_t{1} << b) - 1);
        if (!t) return none;
        const std::uint32_t c = static_cast<std::uint32_t>(63 - __builtin_clzll(t));
        return (c << 6) | static_cast<std::uint32_t>(63 - __builtin_clzll(words_[c]));
    }

private:
    std::uint64_t top_ = 0;
    std::uint64_t words_[64] = {};
};

// The sweep's arrays, kept from call to call (the WFG slices call it once per point).
class Sweep4 {
public:
    double operator()(const double* rows, std::size_t n, const double* ref) {
        if (n <= 64) {
            WordSet T;
            return run(rows, n, ref, T);
        }
        if (n <= 4096) {
            TwoWordSet T;
            return run(rows, n, ref, T);
        }
        // The tree is empty between calls (each point erases what it inserted).
        if (n > capacity_) {
            T_.reset(static_cast<std::uint32_t>(n));
            capacity_ = n;
        }
        return run(rows, n, ref, T_);
    }

private:
    template <class Set>
    double run(const double* rows, std::size_t n, const double* ref, Set& T);

    // The permutation sorting rows by coordinate c (ties by value order only).
    void order_by(const double* rows, std::size_t n, std::size_t c, std::vector<std::uint32_t>& idx) {
        if (n >= 600) {
            radix::order_by_narrow(n, [&](std::size_t i) { return rows[4 * i + c]; }, idx);
            return;
        }
        kv_.resize(n);
        for (std::size_t i = 0; i < n; ++i) kv_[i] = {rows[4 * i + c] + 0.0, static_cast<std::uint32_t>(i)};
        std::sort(kv_.begin(), kv_.end());
        idx.resize(n);
        for (std::size_t i = 0; i < n; ++i) idx[i] = kv_[i].second;
    }

    std::vector<std::pair<double, std::uint32_t>> kv_;
    std::vector<std::uint32_t> order_, byx_, xrank_, KR_, inserted_, candidates_;
    std::vector<double> X_, Y_, KX_, KY_, KZ_;
    RankSet T_{1};
    std::size_t capacity_ = 0;
};

template <class Set>
double Sweep4::run(const double* rows, std::size_t n, const double* ref, Set& T) {
    auto& order = order_;
    auto& byx = byx_;
    order_by(rows, n, 3, order);
    order_by(rows, n, 0, byx);
    auto& xrank = xrank_;
    auto& X = X_;
    auto& Y = Y_;  // by x rank
    xrank.resize(n);
    X.resize(n);
    Y.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        xrank[byx[r]] = static_cast<std::uint32_t>(r);
        X[r] = rows[4 * byx[r]];
        Y[r] = rows[4 * byx[r] + 1];
    }
    // The kept points by z, one array per coordinate (the scans read x and y only).
    auto& KX = KX_;
    auto& KY = KY_;
    auto& KZ = KZ_;
    auto& KR = KR_;
    KX.clear();
    KY.clear();
    KZ.clear();
    KR.clear();
    KX.reserve(n + 1);
    KY.reserve(n + 1);
    KZ.reserve(n + 1);
    KR.reserve(n + 1);
    auto& inserted = inserted_;
    auto& candidates = candidates_;
    candidates.resize(n + 1);
    const double rx = ref[0], ry = ref[1], rz = ref[2];
    double vol = 0.0;
    interrupt::Poll poll(1u << 20);
    for (std::uint32_t k : order) {
        const double px = rows[4 * k], py = rows[4 * k + 1], pz = rows[4 * k + 2];
        const std::size_t m = KZ.size();
        poll.tick(m + 1);
        const std::size_t below = static_cast<std::size_t>(std::upper_bound(KZ.begin(), KZ.end(), pz) - KZ.begin());
        // The kept points at or below p's z, projected on its slice: those left of p (x <= px)
        // cover it from the lowest of their y up (a wall), those below p (y <= py) from the
        // leftmost of their x on; only the points inside both walls add steps of their own.
        double wall_y = ry, wall_x = rx;
        std::size_t nc = 0;
        {
            const double* kx = KX.data();
            const double* ky = KY.data();
            // First whether one covers p (most points of a dominated set leave here); then the
            // walls and the points inside them, without branches on the points.
            if (impl::any_covers(kx, ky, below, px, py)) continue;
            impl::walls(kx, ky, below, px, py, wall_x, wall_y);
            nc = impl::inside(kx, ky, below, px, py, wall_x, wall_y, candidates.data());
        }
        // The walls stay the staircase's bounds: above wall_y and right of wall_x all is
        // covered already.
        const double top = wall_y, right = wall_x;
        double area = (rx - px) * (ry - top) + (rx - right) * (top - py);
        // Adds the limit point of rank r, (x, y) = max(q, p), inside the walls.
        auto add = [&](std::uint32_t r, double x, double y) {
            const std::uint32_t t = T.pred(r);
            const double ty = t != RankSet::none ? (Y[t] > py ? Y[t] : py) : top;
            if (ty <= y) return;
            double lastX = x, lastY = ty, added = 0.0;
            std::uint32_t u = T.succ(r);
            double ux = right;
            while (u != RankSet::none) {
                const double uy = Y[u] > py ? Y[u] : py;
                ux = X[u] > px ? X[u] : px;
                if (uy < y) break;
                added += (ux - lastX) * (lastY - y);
                lastX = ux;
                lastY = uy;
                T.erase(u);
                u = T.succ(u);
                ux = right;
            }
            added += (ux - lastX) * (lastY - y);
            T.insert(r);
            inserted.push_back(r);
            area += added;
        };
        inserted.clear();
        for (std::size_t c = 0; c < nc; ++c) {
            const std::uint32_t j = candidates[c];
            add(KR[j], KX[j], KY[j]);
        }
        // Then the points above p, by z, until one covers the slice's corner; past that one
        // p dominates none (it would dominate them).
        // Only a point inside both walls changes anything (left of p, x <= px < wall_x; below
        // it, y <= py < wall_y): the scan looks for those alone, and the area covered so far
        // holds from one such point to the next.
        double covered_vol = 0.0, zlast = pz;
        std::size_t stop = m;
        {
            const double* kx = KX.data();
            const double* ky = KY.data();
            std::size_t i = below;
            for (;;) {
                i = impl::next_inside(kx, ky, i, m, wall_x, wall_y);
                if (i == m) break;
                const double x = kx[i], y = ky[i], z = KZ[i];
                covered_vol += area * (z - zlast);
                zlast = z;
                if (x <= px && y <= py) {  // p's corner: the rest of the slice is covered from here up
                    covered_vol += (rx - px) * (ry - py) * (rz - z);
                    zlast = rz;
                    stop = i + 1;
                    break;
                }
                if (x <= px) {
                    wall_y = y;
                    add(KR[i], px, y);
                } else if (y <= py) {
                    wall_x = x;
                    add(KR[i], x, py);
                } else {
                    add(KR[i], x, y);
                }
                ++i;
            }
        }
        covered_vol += area * (rz - zlast);
        for (std::uint32_t r : inserted) T.erase(r);
        vol += (ref[3] - rows[4 * k + 3]) * ((rx - px) * (ry - py) * (rz - pz) - covered_vol);
        // p joins the kept points, in z order; those it dominates in three objectives leave
        // (all before `stop`). Up to the first of those the points only move up one place.
        std::size_t w = below;
        while (w > 0 && KZ[w - 1] == pz) --w;
        const std::uint32_t pr = xrank[k];
        const std::size_t first = impl::next_beyond(KX.data(), KY.data(), w, stop, px, py);
        const auto at = static_cast<std::ptrdiff_t>(w);
        if (first == stop && m - w > 24) {
            KX.insert(KX.begin() + at, px);
            KY.insert(KY.begin() + at, py);
            KZ.insert(KZ.begin() + at, pz);
            KR.insert(KR.begin() + at, pr);
            continue;
        }
        if (first == stop) {  // a short move: one loop for the four arrays
            KX.push_back(0.0);
            KY.push_back(0.0);
            KZ.push_back(0.0);
            KR.push_back(0);
            for (std::size_t j = m; j > w; --j) {
                KX[j] = KX[j - 1];
                KY[j] = KY[j - 1];
                KZ[j] = KZ[j - 1];
                KR[j] = KR[j - 1];
            }
            KX[w] = px;
            KY[w] = py;
            KZ[w] = pz;
            KR[w] = pr;
            continue;
        }
        const auto f = static_cast<std::ptrdiff_t>(first);
        std::copy_backward(KX.begin() + at, KX.begin() + f, KX.begin() + f + 1);
        std::copy_backward(KY.begin() + at, KY.begin() + f, KY.begin() + f + 1);
        std::copy_backward(KZ.begin() + at, KZ.begin() + f, KZ.begin() + f + 1);
        std::copy_backward(KR.begin() + at, KR.begin() + f, KR.begin() + f + 1);
        KX[w] = px;
        KY[w] = py;
        KZ[w] = pz;
        KR[w] = pr;
        std::size_t o = first + 1;
        for (std::size_t j = first + 1; j < stop; ++j) {
            if (px <= KX[j] && py <= KY[j]) continue;  // z >= pz here
            KX[o] = KX[j];
            KY[o] = KY[j];
            KZ[o] = KZ[j];
            KR[o] = KR[j];
            ++o;
        }
        if (o < stop) {
            const auto to = static_cast<std::ptrdiff_t>(o), from = static_cast<std::ptrdiff_t>(stop);
            std::copy(KX.begin() + from, KX.end(), KX.begin() + to);
            std::copy(KY.begin() + from, KY.end(), KY.begin() + to);
            std::copy(KZ.begin() + from, KZ.end(), KZ.begin() + to);
            std::copy(KR.begin() + from, KR.end(), KR.begin() + to);
            const std::size_t size = m + 1 - (stop - o + 1);
            KX.resize(size);
            KY.resize(size);
            KZ.resize(size);
            KR.resize(size);
        }
    }
    return vol;
}

// The small sweeps' order of n four-objective rows (n <= 255) by the fourth objective, ties in
// row order (an insertion sort).
inline void order_by_fourth(const double* rows, std::size_t n, std::uint8_t* order) {
    for (std::size_t i = 0; i < n; ++i) {
        const double w = rows[4 * i + 3];
        std::size_t j = i;
        for (; j > 0 && rows[4 * order[j - 1] + 3] > w; --j) order[j] = order[j - 1];
        order[j] = static_cast<std::uint8_t>(i);
    }
}

// In a slice's staircase (SX, SY, s steps by x), steps [at, end) leave and (x, y) takes their place.
inline void replace_steps(double* SX, double* SY, std::size_t& s, std::size_t at, std::size_t end, double x, double y) {
    if (end == at) {
        for (std::size_t j = s; j > at; --j) {
            SX[j] = SX[j - 1];
            SY[j] = SY[j - 1];
        }
        ++s;
    } else if (end > at + 1) {
        const std::size_t gap = end - at - 1;
        for (std::size_t j = end; j < s; ++j) {
            SX[j - gap] = SX[j];
            SY[j - gap] = SY[j];
        }
        s -= gap;
    }
    SX[at] = x;
    SY[at] = y;
}

// The small sweeps' climb up p's slice through the kept points above p, in ascending z, with the
// slice's staircase (covering `area` inside the walls wall_x, wall_y; `add` puts a step on it).
struct SliceClimb {
    double px, py, full;  // full: the slice's area (ref - p in x and y)
    double covered, zlast;  // the volume the staircase covered from p's z up to zlast

    // Kept point (x, y, z): inside both walls it adds what the staircase covered since the last
    // point, then moves a wall in (a point left of or below p) or adds its step; false when it
    // covers p's corner (the slice is full from there: the climb ends).
    template <class Add>
    __attribute__((always_inline)) bool take(double x, double y, double z, double& area, double& wall_x, double& wall_y,
                                             Add& add) {
        if (x >= wall_x || y >= wall_y) return true;  // covered in the slice already
        covered += area * (z - zlast);
        zlast = z;
        if (x <= px && y <= py) {
            area = full;
            return false;
        }
        if (x <= px) wall_y = y;
        if (y <= py) wall_x = x;
        add(x > px ? x : px, y > py ? y : py);
        return true;
    }
    // The volume the staircase covers from p's z up to rz, the climb done.
    double covered_up_to(double rz, double area) const { return covered + area * (rz - zlast); }
};

// The small sweeps' last step for a point p = (px, py, pz): p joins the kept points (KX, KY, KZ,
// sorted by z, m of them) after the `below` ones at or below its z, and those it dominates in
// three objectives (above it in z, before `stop`) leave. Returns the new count.
inline std::size_t join_kept(double* KX, double* KY, double* KZ, std::size_t below, std::size_t m, std::size_t stop,
                             double px, double py, double pz) {
    std::size_t w = below;
    double tx = px, ty = py, tz = pz;
    for (std::size_t i = below; i < m; ++i) {  // (without branches on the points)
        const double x = KX[i], y = KY[i], z = KZ[i];
        const bool keep = !(i < stop && px <= x && py <= y);
        KX[w] = tx;
        KY[w] = ty;
        KZ[w] = tz;
        w += keep;
        tx = keep ? x : tx;
        ty = keep ? y : ty;
        tz = keep ? z : tz;
    }
    KX[w] = tx;
    KY[w] = ty;
    KZ[w] = tz;
    return w + 1;
}

// M = 4 for small sets (up to 128 points: whole sets of 100, and the limit sets of the
// five-objective slices, mostly 10 to 30 points): the same sweep over the fourth objective
// (Guerreiro, Fonseca and Emmerich 2012), each point's 3-D contribution to the kept points
// computed on its own as in HV4D+, but in fixed arrays with no set-up: the kept points in one
// z-sorted array (an insertion sort by the fourth objective first), the slice's 2-D staircase
// as a short x-sorted array instead of the rank tree.
inline constexpr std::size_t small4_limit = 128;  // (beyond, the rank-tree sweep is faster on fronts)

// Screen: first one vector scan for a kept point covering the slice, which pays on mostly dominated
// sets (hvcontrib's limit sets) and costs a little on others.
template <bool Screen = false>
double hv4_small(const double* rows, std::size_t n, const double* ref) {
    std::uint8_t order[small4_limit];
    order_by_fourth(rows, n, order);
    double KX[small4_limit], KY[small4_limit], KZ[small4_limit];  // kept points by z
    double SX[small4_limit + 2], SY[small4_limit + 2];            // the slice's staircase by x
    std::size_t m = 0;
    const double rx = ref[0], ry = ref[1], rz = ref[2];
    double vol = 0.0;
    for (std::size_t o = 0; o < n; ++o) {
        const double* p = rows + 4 * order[o];
        const double px = p[0], py = p[1], pz = p[2];
        // The staircase of the kept points moved up to p, in p's slice; `area` is what it covers.
        std::size_t s = 0;
        double area = 0.0;
        auto add = [&](double x, double y) {
            std::size_t at = 0;  // the first step right of x
            while (at < s && SX[at] <= x) ++at;
            const double top = at > 0 ? SY[at - 1] : ry;
            if (top <= y) return;
            double lastX = x, lastY = top, added = 0.0;
            std::size_t end = at;
            while (end < s && SY[end] >= y) {
                added += (SX[end] - lastX) * (lastY - y);
                lastX = SX[end];
                lastY = SY[end];
                ++end;
            }
            added += ((end < s ? SX[end] : rx) - lastX) * (lastY - y);
            area += added;
            replace_steps(SX, SY, s, at, end, x, y);
        };
        // The kept points at or below p's z: those left of p (x <= px) give one wall (the
        // lowest of their y; at or below py, one of them dominates p), those below it (y <= py)
        // another (the leftmost of their x); only the points inside both walls add steps of
        // their own, of those right of and above p (gathered in the same pass).
        std::size_t below = 0, nc = 0;
        if constexpr (Screen) {
            below = static_cast<std::size_t>(std::upper_bound(KZ, KZ + m, pz) - KZ);
            if (impl::any_covers(KX, KY, below, px, py)) continue;
        } else {
            while (below < m && KZ[below] <= pz) ++below;
        }
        double wall_x = rx, wall_y = ry;
        std::uint8_t candidates[small4_limit];
        for (std::size_t i = 0; i < below; ++i) {
            const double x = KX[i], y = KY[i];
            wall_y = x <= px && y < wall_y ? y : wall_y;
            wall_x = y <= py && x < wall_x ? x : wall_x;
            candidates[nc] = static_cast<std::uint8_t>(i);
            nc += (px < x) & (py < y);
        }
        if (wall_y <= py) continue;
        SX[0] = px;
        SY[0] = wall_y;
        SX[1] = wall_x;
        SY[1] = py;
        s = 2;
        area = (rx - px) * (ry - wall_y) + (rx - wall_x) * (wall_y - py);
        for (std::size_t c = 0; c < nc; ++c) {
            const std::size_t i = candidates[c];
            if (KX[i] < wall_x && KY[i] < wall_y) add(KX[i], KY[i]);
        }
        // Up in z until a kept point covers the slice's corner.
        SliceClimb climb{px, py, (rx - px) * (ry - py), 0.0, pz};
        std::size_t stop = m;
        for (std::size_t j = below; j < m; ++j)
            if (!climb.take(KX[j], KY[j], KZ[j], area, wall_x, wall_y, add)) {
                stop = j;
                break;
            }
        vol += (ref[3] - p[3]) * (climb.full * (rz - pz) - climb.covered_up_to(rz, area));
        m = join_kept(KX, KY, KZ, below, m, stop, px, py, pz);
    }
    return vol;
}

// M = 4 for sets of at most 64 points (the five-objective slices' limit sets, mostly 10 to 30
// points): hv4_small's sweep, with the kept points' tests as bit masks from vector passes over the
// whole z-sorted array (two points at a time, those above p's z masked out) instead of loops whose
// length changes from point to point; then only the kept points that change p's slice are visited.
// The same comparisons, minima and sums in the same order as hv4_small, so the same results.
inline constexpr std::size_t tiny4_limit = 64;

// The four-lane forms pass 32-byte vectors between inline functions that all end up inside
// AVX2 functions, so GCC's note on the AVX calling convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
namespace impl {
// The vector width of hv4_tiny's passes: two lanes (SSE2, NEON), or four where the processor has
// AVX2 (chosen at run time; the same comparisons and minima, so the same results).
struct Lanes2 {
    static constexpr std::size_t width = 2;
    typedef D2 D;
    typedef L2 L;
    static D splat(double x) { return D{x, x}; }
    static D load(const double* p) { return impl::load(p); }
    static D pick(L m, D a, D b) { return impl::pick(m, a, b); }
    static std::uint64_t bits(L t) {
#if EVOLAB_CPU_SSE2
        return static_cast<std::uint64_t>(_mm_movemask_pd(reinterpret_cast<__m128d>(t)));
#else
        return static_cast<std::uint64_t>((t[0] & 1) | (t[1] & 2));
#endif
    }
    static double lowest(D v) { return v[1] < v[0] ? v[1] : v[0]; }
};
#if EVOLAB_CPU_WIDE
struct Lanes4 {
    static constexpr std::size_t width = 4;
    typedef double D __attribute__((vector_size(32)));
    typedef long long L __attribute__((vector_size(32)));
    EVOLAB_TARGET_AVX2 static D splat(double x) { return D{x, x, x, x}; }
    EVOLAB_TARGET_AVX2 static D load(const double* p) {
        D v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    EVOLAB_TARGET_AVX2 static std::uint64_t bits(L t) {
        return static_cast<std::uint64_t>(_mm256_movemask_pd(reinterpret_cast<__m256d>(t)));
    }
    EVOLAB_TARGET_AVX2 static double lowest(D v) {
        const double a = v[1] < v[0] ? v[1] : v[0], b = v[3] < v[2] ? v[3] : v[2];
        return b < a ? b : a;
    }
    EVOLAB_TARGET_AVX2 static D pick(L m, D a, D b) {
        return reinterpret_cast<D>((reinterpret_cast<L>(a) & m) | (reinterpret_cast<L>(b) & ~m));
    }
};
#endif
}  // namespace impl

template <class V>
__attribute__((always_inline)) inline double hv4_tiny_lanes(const double* rows, std::size_t n, const double* ref) {
    typedef typename V::D D;
    typedef typename V::L L;
    constexpr std::size_t W = V::width;
    std::uint8_t order[tiny4_limit];
    order_by_fourth(rows, n, order);
    // Kept points by z, and a vector's worth of places past the last (z = inf: below no point,
    // outside every mask).
    double KX[tiny4_limit + 4], KY[tiny4_limit + 4], KZ[tiny4_limit + 4];
    double SX[tiny4_limit + 2], SY[tiny4_limit + 2];  // the slice's staircase by x
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < W; ++j) {
        KX[j] = KY[j] = 0.0;
        KZ[j] = inf;
    }
    std::size_t m = 0;
    const double rx = ref[0], ry = ref[1], rz = ref[2];
    double vol = 0.0;
    for (std::size_t o = 0; o < n; ++o) {
        const double* p = rows + 4 * order[o];
        const double px = p[0], py = p[1], pz = p[2];
        // The kept points at or below p's z (a prefix): the walls, and those right of and above
        // p, which add steps of their own if inside both walls.
        const D vx = V::splat(px), vy = V::splat(py), vz = V::splat(pz);
        D wx = V::splat(rx), wy = V::splat(ry);
        std::uint64_t low = 0, inner = 0;
        for (std::size_t j = 0; j < m; j += W) {
            const D x = V::load(KX + j), y = V::load(KY + j), z = V::load(KZ + j);
            const L at_or_below = z <= vz;
            wy = V::pick(at_or_below & (x <= vx) & (y < wy), y, wy);
            wx = V::pick(at_or_below & (y <= vy) & (x < wx), x, wx);
            low |= V::bits(at_or_below) << j;
            inner |= V::bits(at_or_below & (vx < x) & (vy < y)) << j;
        }
        double wall_y = V::lowest(wy), wall_x = V::lowest(wx);
        if (wall_y <= py) continue;
        const std::size_t below = static_cast<std::size_t>(__builtin_ctzll(~low));  // (a prefix; m < 64)
        std::size_t s = 2;
        SX[0] = px;
        SY[0] = wall_y;
        SX[1] = wall_x;
        SY[1] = py;
        double area = (rx - px) * (ry - wall_y) + (rx - wall_x) * (wall_y - py);
        auto add = [&](double x, double y) {
            // The first step right of x, and the first step below y (the steps left of x lie
            // above it unless (x, y) is covered), counted without branches.
            std::size_t at = 0, end = 0;
            for (std::size_t j = 0; j < s; ++j) {
                at += SX[j] <= x;
                end += SY[j] >= y;
            }
            const double top = at > 0 ? SY[at - 1] : ry;
            if (top <= y) return;
            double lastX = x, lastY = top, added = 0.0;
            for (std::size_t j = at; j < end; ++j) {
                added += (SX[j] - lastX) * (lastY - y);
                lastX = SX[j];
                lastY = SY[j];
            }
            added += ((end < s ? SX[end] : rx) - lastX) * (lastY - y);
            area += added;
            replace_steps(SX, SY, s, at, end, x, y);
        };
        for (; inner; inner &= inner - 1) {
            const std::size_t i = static_cast<std::size_t>(__builtin_ctzll(inner));
            if (KX[i] < wall_x && KY[i] < wall_y) add(KX[i], KY[i]);
        }
        // The kept points above p inside both walls (the walls only move in), by z, until one
        // covers the slice's corner.
        std::uint64_t up = 0;
        {
            const D hx = V::splat(wall_x), hy = V::splat(wall_y);
            for (std::size_t j = below & ~(W - 1); j < m; j += W) {
                const D x = V::load(KX + j), y = V::load(KY + j), z = V::load(KZ + j);
                up |= V::bits((vz < z) & (x < hx) & (y < hy)) << j;
            }
            up &= (std::uint64_t{1} << m) - 1;  // (m < 64 here)
        }
        SliceClimb climb{px, py, (rx - px) * (ry - py), 0.0, pz};
        std::size_t stop = m;
        for (; up; up &= up - 1) {
            const std::size_t j = static_cast<std::size_t>(__builtin_ctzll(up));
            if (!climb.take(KX[j], KY[j], KZ[j], area, wall_x, wall_y, add)) {
                stop = j;
                break;
            }
        }
        vol += (ref[3] - p[3]) * (climb.full * (rz - pz) - climb.covered_up_to(rz, area));
        m = join_kept(KX, KY, KZ, below, m, stop, px, py, pz);
        for (std::size_t j = m; j < m + W; ++j) {
            KX[j] = KY[j] = 0.0;
            KZ[j] = inf;
        }
    }
    return vol;
}

inline double hv4_tiny_sse2(const double* rows, std::size_t n, const double* ref) {
    return hv4_tiny_lanes<impl::Lanes2>(rows, n, ref);
}
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline double hv4_tiny_avx2(const double* rows, std::size_t n, const double* ref) {
    return hv4_tiny_lanes<impl::Lanes4>(rows, n, ref);
}
#endif

inline double hv4_tiny(const double* rows, std::size_t n, const double* ref) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level() >= 1) return hv4_tiny_avx2(rows, n, ref);
#endif
    return hv4_tiny_sse2(rows, n, ref);
}

inline double hv4(const std::vector<double>& rows, std::size_t n, const double* ref) {
    Sweep4 sweep;
    return sweep(rows.data(), n, ref);
}

namespace impl {
// slice4's rows of four objectives as vectors: two of two lanes (SSE2, NEON), or one of four where
// the processor has AVX2 (chosen at run time; the same comparisons and minima, so the same
// results). The 4-bit masks tell the objectives (lanes) in which a comparison holds.
// The lanes of a 4-bit mask as all-ones lanes, for two-lane vectors (from a table: built from the
// bits, they would pass through memory).
alignas(16) inline constexpr long long lane_masks[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},  {0, 0, -1, 0},  {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},  {0, -1, 0, -1}, {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
struct Rows2 {
    struct R {
        D2 lo, hi;
    };
    static R load(const double* p) { return {impl::load(p), impl::load(p + 2)}; }
    static void store(double* q, R r) {
        std::memcpy(q, &r.lo, sizeof r.lo);
        std::memcpy(q + 2, &r.hi, sizeof r.hi);
    }
    static unsigned bits(L2 t) { return static_cast<unsigned>(Lanes2::bits(t)); }
    static unsigned greater(R a, R b) { return bits(a.lo > b.lo) | bits(a.hi > b.hi) << 2; }
    static unsigned less(R a, R b) { return bits(a.lo < b.lo) | bits(a.hi < b.hi) << 2; }
    static unsigned at_most(R a, R b) { return bits(a.lo <= b.lo) | bits(a.hi <= b.hi) << 2; }
    static unsigned at_least(R a, R b) { return bits(a.lo >= b.lo) | bits(a.hi >= b.hi) << 2; }
    static R pick_greater(R a, R b) { return {pick(a.lo > b.lo, a.lo, b.lo), pick(a.hi > b.hi, a.hi, b.hi)}; }
    // low lowered to a in the lanes of `lanes` where a is lower.
    static R lower(R low, R a, unsigned lanes) {
        L2 lo, hi;
        std::memcpy(&lo, lane_masks[lanes], sizeof lo);
        std::memcpy(&hi, lane_masks[lanes] + 2, sizeof hi);
        return {pick(lo & (a.lo < low.lo), a.lo, low.lo), pick(hi & (a.hi < low.hi), a.hi, low.hi)};
    }
    static void store_each(double* q, R r) { store(q, r); }
};
#if EVOLAB_CPU_WIDE
struct Rows4 {
    typedef Lanes4::D R;
    typedef Lanes4::L L;
    EVOLAB_TARGET_AVX2 static R load(const double* p) { return Lanes4::load(p); }
    EVOLAB_TARGET_AVX2 static void store(double* q, R r) { std::memcpy(q, &r, sizeof r); }
    EVOLAB_TARGET_AVX2 static unsigned bits(L t) { return static_cast<unsigned>(Lanes4::bits(t)); }
    EVOLAB_TARGET_AVX2 static unsigned greater(R a, R b) { return bits(a > b); }
    EVOLAB_TARGET_AVX2 static unsigned less(R a, R b) { return bits(a < b); }
    EVOLAB_TARGET_AVX2 static unsigned at_most(R a, R b) { return bits(a <= b); }
    EVOLAB_TARGET_AVX2 static unsigned at_least(R a, R b) { return bits(a >= b); }
    EVOLAB_TARGET_AVX2 static R pick_greater(R a, R b) { return Lanes4::pick(a > b, a, b); }
    EVOLAB_TARGET_AVX2 static R lower(R low, R a, unsigned lanes) {
        const L bit = {1, 2, 4, 8}, l = {lanes, lanes, lanes, lanes};
        return Lanes4::pick(((l & bit) != 0) & (a < low), a, low);
    }
};
#endif
}  // namespace impl

// One slice of five objectives (e = 4): p's depth times its four-objective box less the volume
// that the kept points, moved up to p, cover in it; the kept points that p dominates leave, and p
// joins them unless one of them covers its whole slice. The same thinning as wfg_slices's, in fixed
// passes: one over the kept points (each one's limit point and the objectives in which it exceeds
// p, its group; the lowest of the single-objective ones per objective, which bound the box; the
// kept points moved down over those that leave), one keeping the limit points below that bound, by
// group; each pair's staircase, sorted by its two objectives (ties in order; of equal ones the
// first); and the limit points exceeding p in three or four objectives unless a step dominates
// them. The groups equal to p in the fourth objective go first (all at the four-objective sweep's
// start). Rows are vectors of the four objectives (Rows: two or four lanes).
template <class Rows>
__attribute__((always_inline)) inline double slice4_rows(const double* p, std::size_t m, const double* ref,
                                                         std::vector<double>& kept, std::vector<double>& A,
                                                         std::vector<double>& B, std::vector<std::uint8_t>& group_of,
                                                         Sweep4& sweep,
                                                         double (*tiny)(const double*, std::size_t, const double*)) {
    typedef typename Rows::R R;
    if (A.size() < (m + 1) * 4) {
        A.resize((m + 1) * 4);
        B.resize((m + 1) * 4);
        group_of.resize(m + 1);
    }
    const R pv = Rows::load(p);
    R low = Rows::load(ref);
    std::size_t np = 0, w = 0, i = 0;
    bool covered = false;
    double* K = kept.data();
    double* LA = A.data();
    std::uint8_t* G = group_of.data();
    for (; i < m; ++i) {  // (without branches on the points but the one that leaves)
        const R a = Rows::load(K + i * 4);
        const unsigned mask = Rows::greater(a, pv);
        if (mask == 0) {  // a kept point covers p's whole slice
            covered = true;
            break;
        }
        const bool single = (mask & (mask - 1)) == 0;
        low = Rows::lower(low, a, single ? mask : 0u);
        Rows::store(LA + np * 4, Rows::pick_greater(a, pv));
        G[np] = static_cast<std::uint8_t>(mask);
        np += !single;
        Rows::store(K + w * 4, a);  // (those p dominates leave)
        w += Rows::less(a, pv) != 0;
    }
    if (covered) {  // (the kept points that p dominates are dominated by the one covering p too)
        if (w < i) std::memmove(&kept[w * 4], &kept[i * 4], (m - i) * 4 * sizeof(double));
        kept.resize((w + m - i) * 4);
        return 0.0;
    }
    kept.resize((w + 1) * 4);
    Rows::store(kept.data() + w * 4, pv);
    // The limit points below the bound (a limit point at or above it in one objective exceeds p
    // there, so lies in the part the single-objective ones cover), by group.
    double top[4];
    Rows::store(top, low);
    double* LB = B.data();
    std::size_t nl = 0;
    std::uint32_t size[16] = {}, start[16] = {}, at[16] = {};
    for (std::size_t c = 0; c < np; ++c) {
        const R l = Rows::load(LA + c * 4);
        Rows::store(LB + nl * 4, l);
        G[nl] = G[c];
        nl += Rows::at_least(l, low) == 0;
    }
    for (std::size_t c = 0; c < nl; ++c) ++size[G[c]];
    static constexpr std::uint8_t layout[11] = {3, 5, 6, 7, 9, 10, 12, 11, 13, 14, 15};
    std::uint32_t total = 0;
    for (std::uint8_t g : layout) {
        start[g] = at[g] = total;
        total += size[g];
    }
    for (std::size_t c = 0; c < nl; ++c) Rows::store(LA + at[G[c]]++ * 4, Rows::load(LB + c * 4));
    // Each pair's staircase, in place at its group's start.
    std::uint32_t steps[16] = {};
    static constexpr std::uint8_t pairs[6] = {3, 5, 6, 9, 10, 12};
    for (std::uint8_t g : pairs) {
        const std::uint32_t k = size[g];
        if (k == 0) continue;
        const unsigned u = static_cast<unsigned>(__builtin_ctz(g)), v = static_cast<unsigned>(31 - __builtin_clz(g));
        double* q = LA + start[g] * 4;
        for (std::uint32_t r = 1; r < k; ++r) {  // insertion sort by (u, v), ties in order
            double row[4];
            std::memcpy(row, q + r * 4, sizeof row);
            std::uint32_t j = r;
            for (; j > 0 &&
                   (q[(j - 1) * 4 + u] > row[u] || (q[(j - 1) * 4 + u] == row[u] && q[(j - 1) * 4 + v] > row[v]));
                 --j)
                std::memcpy(q + j * 4, q + (j - 1) * 4, sizeof row);
            std::memcpy(q + j * 4, row, sizeof row);
        }
        std::uint32_t s = 1;
        for (std::uint32_t r = 1; r < k; ++r) {
            std::memcpy(q + s * 4, q + r * 4, 4 * sizeof(double));
            s += q[r * 4 + v] < q[(s - 1) * 4 + v];
        }
        steps[g] = s;
    }
    // Out: the steps, and the others unless a step dominates them (compared in all four
    // objectives; a step equals p outside its pair).
    std::size_t count = 0, steps_from[2] = {0, 0}, steps_to[2] = {0, 0};
    for (std::uint8_t g : layout) {
        const double* q = LA + start[g] * 4;
        if (g == 3 || g == 5 || g == 6 || g == 9 || g == 10 || g == 12) {
            const std::size_t half = g > 8;
            if (steps_to[half] == 0) steps_from[half] = count;
            for (std::uint32_t r = 0; r < steps[g]; ++r) Rows::store(LB + (count + r) * 4, Rows::load(q + r * 4));
            count += steps[g];
            steps_to[half] = count;
            continue;
        }
        for (std::uint32_t r = 0; r < size[g]; ++r) {
            const R a = Rows::load(q + r * 4);
            bool beaten = false;
            for (std::size_t h = 0; h < 2; ++h)
                for (std::size_t j = steps_from[h]; j < steps_to[h]; ++j)
                    beaten |= Rows::at_most(Rows::load(LB + j * 4), a) == 15;
            Rows::store(LB + count * 4, a);
            count += !beaten;
        }
    }
    const double covered_volume = count == 0             ? 0.0
                                  : count == 1           ? box(LB, top, 4)
                                  : count <= 4           ? small_union(LB, count, 4, top)
                                  : count <= tiny4_limit ? tiny(LB, count, top)
                                                         : hv_rows(B, count, 4, top, &sweep);
    return (ref[4] - p[4]) * (box(p, top, 4) - covered_volume);
}

inline double slice4_sse2(const double* p, std::size_t m, const double* ref, std::vector<double>& kept,
                          std::vector<double>& A, std::vector<double>& B, std::vector<std::uint8_t>& group_of,
                          Sweep4& sweep) {
    return slice4_rows<impl::Rows2>(p, m, ref, kept, A, B, group_of, sweep, hv4_tiny_sse2);
}
#if EVOLAB_CPU_WIDE
EVOLAB_TARGET_AVX2 inline double slice4_avx2(const double* p, std::size_t m, const double* ref,
                                             std::vector<double>& kept, std::vector<double>& A, std::vector<double>& B,
                                             std::vector<std::uint8_t>& group_of, Sweep4& sweep) {
    return slice4_rows<impl::Rows4>(p, m, ref, kept, A, B, group_of, sweep, hv4_tiny_avx2);
}
#endif

inline double slice4(const double* p, std::size_t m, const double* ref, std::vector<double>& kept,
                     std::vector<double>& A, std::vector<double>& B, std::vector<std::uint8_t>& group_of,
                     Sweep4& sweep) {
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level() >= 1) return slice4_avx2(p, m, ref, kept, A, B, group_of, sweep);
#endif
    return slice4_sse2(p, m, ref, kept, A, B, group_of, sweep);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The points by the last objective; each one adds its depth times its slice: its box in the
// first e = d - 1 objectives less the hypervolume of its limit set (the earlier points moved up
// to it). The earlier points that no earlier point dominates in e objectives are kept, compact;
// E fixes e at compile time (0: at run time); E = 4 (five objectives) takes slice4.
template <std::size_t E>
double wfg_slices(std::vector<double>& rows, std::size_t n, std::size_t d, const double* ref, Sweep4& sweep) {
    const std::size_t e = E ? E : d - 1;
    std::vector<std::pair<double, std::uint32_t>> by_last(n);
    for (std::size_t i = 0; i < n; ++i) by_last[i] = {rows[i * d + e] + 0.0, static_cast<std::uint32_t>(i)};
    std::sort(by_last.begin(), by_last.end());
    std::vector<double> kept, limit, lowest(e);
    struct Pending {
        std::uint32_t at;     // in kept
        std::uint64_t mask;  // the objectives in which it exceeds p
        bool pair;           // in two of them
    };
    std::vector<unsigned char> gone(n), on_steps(n);
    std::vector<Pending> pending;
    struct Step {
        double x, y;  // in the pair's two objectives
        std::uint32_t at;
    };
    std::vector<std::vector<Step>> steps(e <= 8 ? e * e : 0);
    std::vector<std::size_t> used;
    std::vector<double> grouped;  // (e = 4: slice4's buffers)
    std::vector<std::uint8_t> group_of;
    double vol = 0.0;
    for (const auto& entry : by_last) {
        interrupt::check();
        const double* p = &rows[entry.second * d];
        const std::size_t m = kept.size() / e;
        if constexpr (E == 4) {
            vol += slice4(p, m, ref, kept, grouped, limit, group_of, sweep);
            continue;
        }
        // The limit points that exceed p in one objective c only are p moved up to q's c: the
        // lowest of them per c dominates every limit point that exceeds p in c at or above it,
        // so those leave before the recursion (most of a front's limit set).
        std::copy(ref, ref + e, lowest.begin());
        bool covered = false;
        if (pending.size() < m) pending.resize(m);
        std::size_t np = 0;
        // Without branches on the points but the one that leaves.
        for (std::size_t i = 0; i < m; ++i) {
            const double* a = &kept[i * e];
            std::uint64_t mask = 0;
            bool dominated = true;
            for (std::size_t j = 0; j < e; ++j) {
                mask |= static_cast<std::uint64_t>(a[j] > p[j]) << (j & 63);
                dominated &= a[j] >= p[j];
            }
            if (mask == 0) {  // a kept point covers p's whole slice
                covered = true;
                break;
            }
            gone[i] = dominated;
            const std::uint64_t rest = mask & (mask - 1);
            const bool single = rest == 0 && e <= 64;
            const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(mask));
            lowest[at] = single && a[at] < lowest[at] ? a[at] : lowest[at];
            pending[np] = {static_cast<std::uint32_t>(i), e <= 64 ? mask : ~std::uint64_t{0}, (rest & (rest - 1)) == 0};
            np += !single;
        }
        if (covered) continue;
        pending.resize(np);
        if (e <= 64) {
            std::size_t w = 0;
            for (const Pending& c : pending) {
                const double* a = &kept[c.at * e];
                bool beaten = false;  // (lowest > p: only the objectives in which a exceeds p count)
                for (std::size_t j = 0; j < e; ++j) beaten |= a[j] >= lowest[j];
                pending[w] = c;
                w += !beaten;
            }
            pending.resize(w);
        }
        // Likewise the limit points that exceed p in two objectives u < v only: those of each
        // pair on their 2-D staircase (of equal ones the first) dominate the rest of the pair
        // and every limit point that exceeds p in u, v and more, at or above a step.
        if (e <= 8) {  // (then every mask is exact)
            for (std::size_t g : used) steps[g].clear();
            used.clear();
            for (const Pending& c : pending) {
                if (!c.pair) continue;
                const std::size_t u = static_cast<std::size_t>(__builtin_ctzll(c.mask));
                const std::size_t v = static_cast<std::size_t>(63 - __builtin_clzll(c.mask));
                const std::size_t g = u * e + v;
                if (steps[g].empty()) used.push_back(g);
                const double* q = &kept[c.at * e];
                steps[g].push_back({q[u], q[v], c.at});
            }
            for (std::size_t g : used) {
                auto& st = steps[g];
                std::sort(st.begin(), st.end(), [](const Step& x, const Step& y) {
                    return x.x < y.x || (x.x == y.x && (x.y < y.y || (x.y == y.y && x.at < y.at)));
                });
                std::size_t w = 0;
                for (std::size_t r = 0; r < st.size(); ++r) {
                    const bool step = w == 0 || st[r].y < st[w - 1].y;
                    on_steps[st[r].at] = step;
                    if (step) st[w++] = st[r];
                }
                st.resize(w);
            }
        }
        if (limit.size() < (pending.size() + e) * e) limit.resize((pending.size() + e) * e);
        std::size_t count = 0;
        for (const Pending& c : pending) {
            const double* a = &kept[c.at * e];
            if (e <= 8 && !used.empty()) {
                bool beaten = false;
                const bool pair = c.pair;
                for (std::uint64_t mu = c.mask; mu && !beaten; mu &= mu - 1) {
                    const std::size_t u = static_cast<std::size_t>(__builtin_ctzll(mu));
                    for (std::uint64_t mv = mu & (mu - 1); mv && !beaten; mv &= mv - 1) {
                        const std::size_t v = static_cast<std::size_t>(__builtin_ctzll(mv));
                        const auto& st = steps[u * e + v];
                        if (st.empty()) continue;
                        if (pair) {  // on the staircase or not
                            beaten = !on_steps[c.at];
                            continue;
                        }
                        // Some step at or left of a[u] and at or below a[v] (the staircases are
                        // short: a pass without branches).
                        const double au = a[u], av = a[v];
                        bool below = false;
                        for (const Step& t : st) below |= (t.x <= au) & (t.y <= av);
                        beaten = below;
                    }
                }
                if (beaten) continue;
            }
            double* l = &limit[count * e];
            for (std::size_t j = 0; j < e; ++j) l[j] = a[j] > p[j] ? a[j] : p[j];
            ++count;
        }
        if (e <= 64) {
            // The single-objective limit points cover every part of p's box at or above `lowest`
            // in some objective, so what is left is the box [p, lowest), and the other limit
            // points (all strictly below `lowest`, the rest left above) are bounded by it.
            vol += (ref[e] - p[e]) * (box(p, lowest.data(), e) - hv_rows(limit, count, e, lowest.data(), &sweep));
        } else {
            for (std::size_t c = 0; c < e; ++c) {
                if (!(lowest[c] < ref[c])) continue;
                double* l = &limit[count * e];
                for (std::size_t j = 0; j < e; ++j) l[j] = j == c ? lowest[c] : p[j];
                ++count;
            }
            vol += (ref[e] - p[e]) * (box(p, ref, e) - hv_rows(limit, count, e, ref, &sweep));
        }
        // p joins the kept points; those it dominates leave.
        std::size_t w = 0;
        for (std::size_t i = 0; i < m; ++i) {
            if (gone[i]) continue;
            if (w != i) std::copy(&kept[i * e], &kept[i * e] + e, &kept[w * e]);
            ++w;
        }
        kept.resize(w * e);
        kept.insert(kept.end(), p, p + e);
    }
    return vol;
}

// The WFG algorithm of While, Bradstreet and Barone (2012).
inline double wfg(std::vector<double>& rows, std::size_t n, std::size_t d, const double* ref, Sweep4& sweep) {
    return d == 5 ? wfg_slices<4>(rows, n, d, ref, sweep) : wfg_slices<0>(rows, n, d, ref, sweep);
}

// At most four rows (the small limit sets of the slices): inclusion-exclusion over the
// subsets, with no allocation; 15 boxes at most.
inline double small_union(const double* rows, std::size_t n, std::size_t d, const double* ref) {
    double total = 0.0;
    double corner[64];
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        bool first = true;
        int count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(mask >> i & 1)) continue;
            ++count;
            const double* p = rows + i * d;
            if (first) {
                std::copy(p, p + d, corner);
            } else {
                for (std::size_t j = 0; j < d; ++j) corner[j] = p[j] > corner[j] ? p[j] : corner[j];
            }
            first = false;
        }
        const double b = box(corner, ref, d);
        total += count % 2 ? b : -b;
    }
    return total;
}

// The hypervolume of n rows of d coordinates (each strictly inside the box). May reorder or
// overwrite `rows`.
inline double hv_rows(std::vector<double>& rows, std::size_t n, std::size_t d, const double* ref, Sweep4* sweep) {
    if (n == 0) return 0.0;
    if (n == 1) return box(rows.data(), ref, d);
    if (d == 1) return hv1(rows.data(), n, ref[0]);
    if (d == 2) {
        std::vector<P2> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = {rows[2 * i], rows[2 * i + 1]};
        return hv2(p, ref[0], ref[1]);
    }
    if (d == 3) {
        std::vector<P3> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = {rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]};
        return hv3(p, ref);
    }
    // (The four-objective sweep drops dominated rows as cheaply as this would.)
    if (n > 2 && n <= 24 && (d != 4 || n <= 4)) n = nondominated(rows, n, d);
    if (n <= 4 && d <= 64) return small_union(rows.data(), n, d, ref);
    if (d == 4 && n <= tiny4_limit) return hv4_tiny(rows.data(), n, ref);
    if (d == 4 && n <= small4_limit) return hv4_small(rows.data(), n, ref);
    if (d == 4) return sweep ? (*sweep)(rows.data(), n, ref) : hv4(rows, n, ref);
    // The caller's rows go to WFG as they are (a dominated one leaves there at the cost of one
    // scan); the limit sets of its slices, mostly dominated, are thinned first.
    if (sweep) {
        if (n > 24) n = nondominated(rows, n, d);
        return wfg(rows, n, d, ref, *sweep);
    }
    Sweep4 own;
    return wfg(rows, n, d, ref, own);
}

// ---- contributions ----

// M = 1: the best row gains the gap to the second best (or to the reference); ties gain 0.
inline void contrib1(const double* p, std::size_t n, double ref, double* out) {
    std::fill(out, out + n, 0.0);
    if (n == 0) return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] < p[best]) best = i;
    double second = ref;
    for (std::size_t i = 0; i < n; ++i)
        if (i != best && p[i] < second) second = p[i];
    out[best] = second - p[best];
}

// M = 2: each step of the staircase owns the rectangle up to its neighbours, less what the
// rows inside that rectangle (dominated by this step alone) cover, a staircase of their own.
inline void contrib2(const double* rows, std::size_t n, double rx, double ry, double* out) {
    std::fill(out, out + n, 0.0);
    struct K {
        double x, y;
        std::uint32_t i;
    };
    std::vector<K> k(n);
    for (std::size_t i = 0; i < n; ++i) k[i] = {rows[2 * i], rows[2 * i + 1], static_cast<std::uint32_t>(i)};
    std::sort(k.begin(), k.end(), [](const K& a, const K& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<std::uint32_t> step;  // positions in k of the staircase, y strictly falling
    double ylast = ry;
    for (std::size_t j = 0; j < n; ++j)
        if (k[j].y < ylast) {
            step.push_back(static_cast<std::uint32_t>(j));
            ylast = k[j].y;
        }
    // The inner rows of step s, in (x, y) order, swept against the corner (right, top) of its
    // rectangle as they come.
    const std::size_t F = step.size();
    std::vector<double> covered(F, 0.0), low(F);
    for (std::size_t s = 0; s < F; ++s) low[s] = s > 0 ? k[step[s - 1]].y : ry;
    std::size_t s = 0;
    for (std::size_t j = 0; j < n; ++j) {
        while (s + 1 < F && step[s + 1] <= j) ++s;
        if (F == 0 || step[s] == j) continue;
        const K& q = k[j];
        const double right = s + 1 < F ? k[step[s + 1]].x : rx;
        if (q.x >= right || q.y >= (s > 0 ? k[step[s - 1]].y : ry)) continue;  // a second step covers q
        if (q.y < low[s]) {
            covered[s] += (right - q.x) * (low[s] - q.y);
            low[s] = q.y;
        }
    }
    for (std::size_t t = 0; t < F; ++t) {
        const K& a = k[step[t]];
        const double right = t + 1 < F ? k[step[t + 1]].x : rx;
        const double top = t > 0 ? k[step[t - 1]].y : ry;
        out[a.i] = std::max(0.0, (right - a.x) * (top - a.y) - covered[t]);
    }
}

// M = 3: a sweep over z. Every point on the 2-D staircase T of the points swept so far owns an
// exclusive region in the current slice: its box up to the next step on the right and the
// step above, less what the points it alone dominates (its inner points, a staircase of their
// own) cover. The region is kept as vertical strips, one per owner and per inner point; a
// strip whose width or height changes is closed (its box times the z it lasted is added to
// its owner) and opened again. Points dominated by two staircase points can never matter again
// and are dropped. Each point joins and leaves at most once: O(n log n) with the sorts.
inline void contrib3(const double* rows, std::size_t n, const double* ref, double* out) {
    std::fill(out, out + n, 0.0);
    if (n == 0) return;
    Ranked3 s;
    s.p.resize(n);
    std::vector<std::uint32_t> original;
    radix::order_by(n, [&](std::size_t i) { return rows[3 * i + 2]; }, original);
    for (std::size_t i = 0; i < n; ++i) {
        const double* r = rows + 3 * original[i];
        s.p[i] = {r[0], r[1], r[2]};
    }
    xy_ranks(s);
    const std::uint32_t none = RankSet::none;
    std::vector<double> X(n), Y(n), W(n), H(n), Z0(n), C(n, 0.0);
    std::vector<std::uint32_t> owner(n);
    for (std::size_t i = 0; i < n; ++i) {
        X[s.rank[i]] = s.p[i].x;
        Y[s.rank[i]] = s.p[i].y;
    }
    RankSet T(static_cast<std::uint32_t>(n)), All(static_cast<std::uint32_t>(n));
    const double rx = ref[0], ry = ref[1];
    auto close = [&](std::uint32_t p, double z) { C[owner[p]] += W[p] * H[p] * (z - Z0[p]); };
    auto open = [&](std::uint32_t p, double z) {
        const std::uint32_t nx = All.succ(p);
        W[p] = (nx != none ? X[nx] : rx) - X[p];
        if (owner[p] == p) {
            const std::uint32_t tp = T.pred(p);
            H[p] = (tp != none ? Y[tp] : ry) - Y[p];
        } else {
            H[p] = Y[p] - Y[owner[p]];
        }
        Z0[p] = z;
    };
    std::vector<std::uint32_t> rs;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t q = s.rank[i];
        const double x = X[q], y = Y[q], z = s.p[i].z;
        const std::uint32_t t = T.pred(q);
        if (t != none && Y[t] <= y) {
            // q is dominated by t; it matters only inside t's box.
            const std::uint32_t sn = T.succ(q);
            if (sn != none && X[sn] <= x) continue;
            const std::uint32_t tp = T.pred(t);
            if ((tp != none ? Y[tp] : ry) <= y) continue;
            const std::uint32_t g = All.pred(q);  // t or an inner point of t
            if (g != t && Y[g] <= y) continue;
            for (std::uint32_t u = All.succ(q); u != none && owner[u] != u && Y[u] >= y; u = All.succ(u)) {
                close(u, z);
                All.erase(u);
            }
            close(g, z);
            owner[q] = t;
            All.insert(q);
            open(g, z);
            open(q, z);
            continue;
        }
        // q joins the staircase: the steps it dominates become its inner points.
        const std::uint32_t g = All.pred(q);
        if (g != none) close(g, z);
        rs.clear();
        std::uint32_t sn = none;
        for (std::uint32_t u = All.succ(q); u != none; u = All.succ(u)) {
            if (owner[u] == u) {
                if (Y[u] < y) {
                    sn = u;
                    break;
                }
                close(u, z);
                rs.push_back(u);
            } else {
                close(u, z);
                All.erase(u);
            }
        }
        if (sn != none) {
            close(sn, z);
            for (std::uint32_t u = All.succ(sn); u != none && owner[u] == sn && Y[u] >= y; u = All.succ(u)) {
                close(u, z);
                All.erase(u);
            }
        }
        for (std::uint32_t r : rs) {
            T.erase(r);
            owner[r] = q;
        }
        owner[q] = q;
        T.insert(q);
        All.insert(q);
        if (g != none) open(g, z);
        open(q, z);
        for (std::uint32_t r : rs) open(r, z);
        if (sn != none) open(sn, z);
    }
    // Close what is still open at the reference.
    for (std::uint32_t u = All.contains(0) ? 0 : All.succ(0); u != none; u = All.succ(u)) close(u, ref[2]);
    for (std::size_t r = 0; r < n; ++r) out[original[s.at[r]]] = C[r];
}

// M >= 4 (and any M): each point's box less the hypervolume of the limit set of the others.
inline void contrib_rows(const double* rows, std::size_t n, std::size_t d, const double* ref, double* out) {
    std::vector<double> limit;
    Sweep4 sweep;  // its arrays serve every row's limit set
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::check();
        const double* p = rows + i * d;
        limit.clear();
        bool covered = false;
        for (std::size_t q = 0; q < n && !covered; ++q) {
            if (q == i) continue;
            const double* a = rows + q * d;
            if (weakly_dominates(a, p, d)) covered = true;
            for (std::size_t j = 0; j < d; ++j) limit.push_back(a[j] > p[j] ? a[j] : p[j]);
        }
        if (covered) {
            out[i] = 0.0;
        } else if (d == 4 && n - 1 > 4 && n - 1 <= small4_limit) {  // (most of the limit set dominated)
            out[i] = box(p, ref, d) - hv4_small<true>(limit.data(), n - 1, ref);
        } else {
            out[i] = box(p, ref, d) - hv_rows(limit, n - 1, d, ref, &sweep);
        }
    }
}

}  // namespace evo::hypervolume
