// Partially matched crossover (PMX) of row pairs: cut points, exchange of one block, and the
// repair that maps duplicates out, by position maps in O(Lind) per pair. No Python here.
//
// Rows 2k and 2k+1 form pair k. Each row must hold distinct non-zero codes, with at most one 0
// (a permutation: 0 is repaired like any code) or zeros repeated (then 0 takes no part in the
// repair), and every value must be finite. Under that condition a duplicate in a child's kept part follows a chain of
// block positions that visits no position twice (and chains never share one), so resolving it chain by chain gives what
// resolving all duplicates pass by pass gives, with at most (block length) steps per child.
#pragma once

#include "kernels/canonical.hpp"
#include "kernels/npmath.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace evo::pmx {

// ---- per storage type (kernels/canonical.hpp): how a code is read, compared, mixed and hashed ----

template <class S>
inline S load(const char* p) {
    S v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t mix64(std::uint64_t x) {  // splitmix64 finaliser
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

template <class T>
inline std::uint64_t real_hash(T v) {
    double d = static_cast<double>(v) + 0.0;  // -0.0 and 0.0 hash alike
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return mix64(b);
}

// Exact integer key of a real value, when it has one that fits (|v| <= 2^62).
template <class T>
inline bool integral_key(T v, std::int64_t& k) {
    if (!(std::fabs(v) <= T(4611686018427387904.0)) || std::trunc(v) != v) return false;
    k = static_cast<std::int64_t>(v);
    return true;
}

// Code<S>: V (the loaded value), finite, zero, ne (NumPy's !=), same (==, for non-zero finite
// values), hash, key (exact int64 key for dense tables) and mix: a*keep + b*(not keep) in the
// element's own arithmetic, which for finite codes selects a or b (signed zeros as NumPy gives).
template <class S, class = void>
struct Code;

// plain(v): mix(v, w, true) is v itself for every finite w (always for integers; for floats
// unless v has a zero part, whose sign the arithmetic decides).
template <class S>
struct Code<S, std::enable_if_t<std::is_integral_v<S>>> {
    using V = S;
    static bool plain(V) { return true; }
    static V read(const char* p) { return load<S>(p); }
    static bool finite(V) { return true; }
    static bool zero(V v) { return v == 0; }
    static bool ne(V a, V b) { return a != b; }
    static bool same(V a, V b) { return a == b; }
    static std::uint64_t hash(V v) { return mix64(static_cast<std::uint64_t>(v)); }
    static bool key(V v, std::int64_t& k) {
        if constexpr (std::is_unsigned_v<S> && sizeof(S) == 8) {
            if (v > static_cast<S>(std::numeric_limits<std::int64_t>::max())) return false;
        }
        k = static_cast<std::int64_t>(v);
        return true;
    }
    template <class O>
    static void mix(O* out, V a, V b, bool keep) {
        *out = static_cast<O>(keep ? a : b);
    }
};

template <>
struct Code<BoolByte> {
    using V = std::uint8_t;
    static bool plain(V) { return true; }
    static V read(const char* p) { return *reinterpret_cast<const unsigned char*>(p) != 0; }
    static bool finite(V) { return true; }
    static bool zero(V v) { return v == 0; }
    static bool ne(V a, V b) { return a != b; }
    static bool same(V a, V b) { return a == b; }
    static std::uint64_t hash(V v) { return mix64(v); }
    static bool key(V v, std::int64_t& k) {
        k = v;
        return true;
    }
    template <class O>
    static void mix(O* out, V a, V b, bool keep) {
        *out = static_cast<O>(keep ? a : b);
    }
};

template <class T>
struct Code<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using V = T;
    static bool plain(V v) { return v != 0; }
    static V read(const char* p) { return load<T>(p); }
    static bool finite(V v) { return std::isfinite(v); }
    static bool zero(V v) { return v == 0; }
    static bool ne(V a, V b) { return a != b; }
    static bool same(V a, V b) { return a == b; }
    static std::uint64_t hash(V v) { return real_hash(v); }
    static bool key(V v, std::int64_t& k) { return integral_key(v, k); }
    static void mix(T* out, V a, V b, bool keep) {
        const T ka = keep ? T(1) : T(0), kb = keep ? T(0) : T(1);
        *out = a * ka + b * kb;
    }
};

template <>
struct Code<HalfBits> {
    using V = HalfBits;
    static bool plain(V v) { return (v.bits & 0x7fffu) != 0; }
    static float f(V v) { return half_to_float(v.bits); }
    static V read(const char* p) { return load<HalfBits>(p); }
    static bool finite(V v) { return (v.bits & 0x7c00u) != 0x7c00u; }
    static bool zero(V v) { return (v.bits & 0x7fffu) == 0; }
    static bool ne(V a, V b) { return f(a) != f(b); }
    static bool same(V a, V b) { return f(a) == f(b); }
    static std::uint64_t hash(V v) { return real_hash(f(v)); }
    static bool key(V v, std::int64_t& k) { return integral_key(f(v), k); }
    // Finite halves: the sum is the selected value, or a zero whose sign the arithmetic decides.
    static void mix(HalfBits* out, V a, V b, bool keep) {
        const float ka = keep ? 1.0f : 0.0f, kb = keep ? 0.0f : 1.0f;
        const float r = f(a) * ka + f(b) * kb;
        if (r != 0) *out = keep ? a : b;
        else out->bits = std::signbit(r) ? 0x8000u : 0x0000u;
    }
};

template <class T>
struct Code<ComplexParts<T>> {
    using V = ComplexParts<T>;
    static bool plain(V v) { return v.re != 0 && v.im != 0; }
    static V read(const char* p) { return load<V>(p); }
    static bool finite(V v) { return std::isfinite(v.re) && std::isfinite(v.im); }
    static bool zero(V v) { return v.re == 0 && v.im == 0; }
    static bool ne(V a, V b) { return a.re != b.re || a.im != b.im; }
    static bool same(V a, V b) { return a.re == b.re && a.im == b.im; }
    static std::uint64_t hash(V v) { return mix64(real_hash(v.re) ^ (real_hash(v.im) * 0x9e3779b97f4a7c15ULL)); }
    static bool key(V, std::int64_t&) { return false; }
    // Complex products with (1+0j) and (0+0j), then the sum, component by component.
    static void mix(V* out, V a, V b, bool keep) {
        const T ka = keep ? T(1) : T(0), kb = keep ? T(0) : T(1);
        const T are = a.re * ka - a.im * T(0), aim = a.re * T(0) + a.im * ka;
        const T bre = b.re * kb - b.im * T(0), bim = b.re * T(0) + b.im * kb;
        out->re = are + bre;
        out->im = aim + bim;
    }
};

// ---- the interning of codes: dense ids 1..U, 0 for the code 0 ----

template <class S>
class CodeMap {
    using C = Code<S>;
    using V = typename C::V;

public:
    // The id of v (non-zero), new ones numbered from 1 on; 0 when there are too many codes.
    std::uint32_t intern(V v) {
        if (2 * (count_ + 1) > ids_.size()) grow();
        std::size_t h = static_cast<std::size_t>(C::hash(v)) & mask_;
        while (ids_[h] != 0) {
            if (C::same(keys_[h], v)) return ids_[h];
            h = (h + 1) & mask_;
        }
        if (count_ >= std::numeric_limits<std::uint32_t>::max() - 1) return 0;
        keys_[h] = v;
        ids_[h] = ++count_;
        return count_;
    }
    std::size_t size() const { return count_; }

private:
    void grow() {
        const std::size_t cap = ids_.empty() ? 64 : 2 * ids_.size();
        std::vector<V> keys(cap);
        std::vector<std::uint32_t> ids(cap, 0);
        const std::size_t mask = cap - 1;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (ids_[i] == 0) continue;
            std::size_t h = static_cast<std::size_t>(C::hash(keys_[i])) & mask;
            while (ids[h] != 0) h = (h + 1) & mask;
            keys[h] = keys_[i];
            ids[h] = ids_[i];
        }
        keys_.swap(keys);
        ids_.swap(ids);
        mask_ = mask;
    }
    std::vector<V> keys_;
    std::vector<std::uint32_t> ids_;
    std::size_t mask_ = 0;
    std::uint32_t count_ = 0;
};

// ---- the cut points of one pair ----

struct Cuts {
    double x1, x2;
};

// From the number D of positions where the parents differ, the uniforms u2 and u3 and the
// decision to cross: xsites1 = ceil(D u2); tmp = xsites1 + ceil((D-1) u3) cross - 1;
// xsites2 = (tmp mod tmpx) sign(tmp) + 1, with tmpx = D, or tmp as an integer where D is 0.
inline Cuts cut_points(std::int64_t D, double u2, double u3, bool cross) {
    const double x1 = std::ceil(static_cast<double>(D) * u2);
    const double tmp = (x1 + std::ceil(static_cast<double>(D - 1) * u3) * (cross ? 1.0 : 0.0)) - 1.0;
    const std::int64_t tmpx = D == 0 ? static_cast<std::int64_t>(tmp) : D;  // |tmp| <= 2 for u in [0, 1]
    return {x1, npy_remainder(tmp, static_cast<double>(tmpx)) * npy_sign(tmp) + 1.0};
}

// Why a population cannot be crossed.
struct Failure {
    enum Kind { None, NonFinite, Repeat, TooManyCodes } kind = None;
    std::size_t row = 0, col = 0, first = 0;  // Repeat: the code at `col` repeats the one at `first`
};

// ---- the crossover, pair by pair ----
//
// Each pair is read once into scratch rows (values and code ids), with each row's position map
// (code -> column) built by the permutation test. Ids are dense per pair (v - min + 1) for
// integer codes in a compact range and come from one hash map otherwise; 0 is the code 0. On
// finite rows two ids differ exactly where NumPy's != holds.

template <class S>
class Crossover {
    using C = Code<S>;
    using V = typename C::V;

public:
    // `pairs` pairs of rows of L elements at data + r*s0 + j*s1 (row 2k with row 2k+1).
    Crossover(const char* data, std::ptrdiff_t s0, std::ptrdiff_t s1, std::size_t pairs, std::size_t L)
        : data_(data), s0_(s0), s1_(s1), pairs_(pairs), L_(L), bufa_(L), bufb_(L), ia_(L), ib_(L), next_(L), dups_(L),
          diffpos_(L) {}

    // Crosses pair k when cross[k], with the uniforms u2[k] and u3[k], into the C-contiguous rows
    // of `out` (2 * pairs rows of L elements of O): the exchange, then each child's repair.
    // O(L) per pair, O(pairs x L) in all (the hash map in expectation).
    template <class O>
    Failure run(const std::uint8_t* cross, const double* u2, const double* u3, O* out) {
        for (std::size_t k = 0; k < pairs_; ++k) {
            std::int64_t D = 0;
            const Failure f = load(k, D);
            if (f.kind != Failure::None) return f;
            const Cuts cut = cut_points(D, u2[k], u3[k], cross[k] != 0);
            // The block [s, e): the positions whose difference count c has exactly one of
            // x1 < c and x2 < c, that is min < c <= max; found from the differing positions.
            const std::uint32_t *ia = ia_.data(), *ib = ib_.data();
            std::size_t s = L_, e = L_;
            if (!std::isnan(cut.x1) && !std::isnan(cut.x2)) {
                s = first_above(std::min(cut.x1, cut.x2), D);
                e = first_above(std::max(cut.x1, cut.x2), D);
            } else if (!std::isnan(cut.x1) || !std::isnan(cut.x2)) {
                s = first_above(std::isnan(cut.x1) ? cut.x2 : cut.x1, D);
            }
            O* oa = out + 2 * k * L_;
            O* ob = oa + L_;
            if (std::is_same_v<V, O> && plain_) {  // the sums select: the parent, then the block
                copy(oa, va_, 0, L_), copy(oa, vb_, s, e);
                copy(ob, vb_, 0, L_), copy(ob, va_, s, e);
            } else {
                for (std::size_t q = 0; q < L_; ++q) {
                    const bool keep = q < s || q >= e;
                    C::mix(oa + q, va_[q], vb_[q], keep);
                    C::mix(ob + q, va_[q], vb_[q], !keep);
                }
            }
            if (s >= e) continue;
            // Child a keeps parent a outside the block and holds parent b's codes inside it;
            // child b the other way about. A kept code of child a that also lies in its block
            // at q is replaced by child b's gene at q (parent a's code there), and so on.
            if (same_) {
                repair_both(oa, ob, s, e);
            } else {
                repair(oa, ob, ib, ia, posa_, seena_, sta_, posb_, seenb_, stb_, s, e);
                repair(ob, oa, ia, ib, posb_, seenb_, stb_, posa_, seena_, sta_, s, e);
            }
        }
        return {};
    }

private:
    // The first position whose difference count exceeds t (L when none): the (floor(t) + 1)-th
    // differing position, or position 0 for t < 0.
    std::size_t first_above(double t, std::int64_t D) const {
        if (t < 0) return 0;
        const double f = std::floor(t);
        return f < static_cast<double>(D) ? diffpos_[static_cast<std::size_t>(f)] : L_;
    }

    template <class O>
    static void copy(O* out, const V* v, std::size_t from, std::size_t to) {
        if (to <= from) return;
        if (to - from <= 16) {  // short ranges: no call
            for (std::size_t q = from; q < to; ++q) std::memcpy(out + q, v + q, sizeof(O));
        } else {
            std::memcpy(out + from, v + from, (to - from) * sizeof(O));
        }
    }

    std::uint32_t stamp() {
        if (++stamp_ == 0) {  // wrapped: forget every mark
            std::fill(seena_.begin(), seena_.end(), 0);
            std::fill(seenb_.begin(), seenb_.end(), 0);
            stamp_ = 1;
        }
        return stamp_;
    }

    void tables(std::size_t n) {
        if (seena_.size() < n) {
            const std::size_t m = std::max(n, 2 * seena_.size());
            seena_.resize(m, 0);
            seenb_.resize(m, 0);
            posa_.resize(m, 0);
            posb_.resize(m, 0);
        }
    }

    // Row r's values: the row itself when its elements are adjacent and aligned, else a copy.
    const V* row_values(std::size_t r, std::vector<V>& buf) const {
        const char* row = data_ + static_cast<std::ptrdiff_t>(r) * s0_;
        if constexpr (std::is_same_v<V, S>) {
            if (s1_ == static_cast<std::ptrdiff_t>(sizeof(S)) &&
                reinterpret_cast<std::uintptr_t>(row) % alignof(S) == 0)
                return reinterpret_cast<const V*>(row);
        }
        for (std::size_t j = 0; j < L_; ++j) buf[j] = C::read(row + static_cast<std::ptrdiff_t>(j) * s1_);
        return buf.data();
    }

    // Widens [lo, hi] by the integer keys of a row's non-zero codes (keyed: every one has one),
    // and tells whether every value is finite and plain. One pass.
    struct RowFacts {
        bool finite = true, plain = true, keyed = true, zeros = false;
    };
    RowFacts facts(const V* v, std::int64_t& lo, std::int64_t& hi) const {
        RowFacts f;
        if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {  // branch-free
            bool zeros = false;
            for (std::size_t j = 0; j < L_; ++j) {
                const auto k = static_cast<std::int64_t>(v[j]);
                zeros |= v[j] == 0;
                lo = std::min(lo, v[j] == 0 ? lo : k);
                hi = std::max(hi, v[j] == 0 ? hi : k);
            }
            f.zeros = zeros;
        } else {
            for (std::size_t j = 0; j < L_; ++j) {
                f.finite &= C::finite(v[j]);
                f.plain &= C::plain(v[j]);
                f.zeros |= C::zero(v[j]);
                if (C::zero(v[j]) || !f.keyed) continue;
                std::int64_t k = 0;
                f.keyed = C::key(v[j], k);
                lo = std::min(lo, k);
                hi = std::max(hi, k);
            }
        }
        return f;
    }

    Failure first_non_finite(std::size_t r, const V* v) const {
        for (std::size_t j = 0; j < L_; ++j)
            if (!C::finite(v[j])) return {Failure::NonFinite, r, j, 0};
        return {};
    }

    // A row that is a permutation of the keys lo_ .. lo_ + L - 1 (0 among them only for
    // integers): its ids and position map by one scatter, checked by one gather (every code's
    // position holds it). False, with the ids and the map unusable, for any other row.
    // With `first` (row a's ids), also the differing positions and their number.
    bool permutation_row(const V* v, std::vector<std::uint32_t>& id, std::vector<std::uint32_t>& pos,
                         const std::uint32_t* first = nullptr, std::int64_t* D = nullptr) {
        std::uint32_t* const ps = pos.data();
        std::uint32_t* const dp = diffpos_.data();
        bool ok = true;
        std::size_t d = 0;
        for (std::size_t j = 0; j < L_; ++j) {
            std::int64_t key = 0;
            const bool keyed = C::key(v[j], key);
            const std::uint64_t off = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lo_);
            // Integer keys: 0 inside the range is a code (the row is then a permutation holding
            // it once). Floats keep 0 out: their sums with signed zeros are not plain copies.
            const bool in = keyed & (off < L_) & (std::is_integral_v<V> || !C::zero(v[j]));
            ok &= in;
            const std::uint32_t c = in ? static_cast<std::uint32_t>(off) + 1 : 0;  // 0: a slot for misfits
            id[j] = c;
            ps[c] = static_cast<std::uint32_t>(j);
            if (first) {
                dp[d] = static_cast<std::uint32_t>(j);
                d += first[j] != c;
            }
        }
        if (D) *D = static_cast<std::int64_t>(d);
        for (std::uint32_t c = 1; c <= L_; ++c) ok &= id[ps[c]] == c;
        return ok;
    }

    // Reads pair k: values, ids, the permutation test with each row's position map, and D.
    Failure load(std::size_t k, std::int64_t& D) {
        const std::size_t a = 2 * k, b = a + 1;
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
        va_ = row_values(a, bufa_);
        vb_ = row_values(b, bufb_);
        if (range_ && permutation_row(va_, ia_, posa_) && permutation_row(vb_, ib_, posb_, ia_.data(), &D)) {
            plain_ = same_ = true;  // finite codes (0 only as an integer), the same in both rows
            return {};
        }
        const RowFacts fa = facts(va_, lo, hi);
        const RowFacts fb = facts(vb_, lo, hi);
        if (!fa.finite) return first_non_finite(a, va_);
        if (!fb.finite) return first_non_finite(b, vb_);
        plain_ = fa.plain && fb.plain;
        // Dense ids when every non-zero code has an integer key and the keys lie close together.
        const std::uint64_t span = lo <= hi ? static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) : 0;
        const bool dense = fa.keyed && fb.keyed && span <= 4 * static_cast<std::uint64_t>(L_) + 64;
        if (dense) tables(static_cast<std::size_t>(span) + 2);
        sta_ = stamp();
        stb_ = stamp();
        // Two rows of L distinct codes, none 0, within L consecutive keys hold the same codes;
        // otherwise row b's codes are looked up in row a's map as its ids are made.
        const bool full = dense && !fa.zeros && !fb.zeros && span + 1 == L_;
        range_ = full;  // the next pair tries these keys first
        lo_ = lo;
        if constexpr (std::is_integral_v<V>) {
            // Permutations of 0..n-1 (or of any L consecutive keys around 0): the next pair tries
            // these keys, 0 among them, since in a permutation 0 is a code like any other.
            if (!full && dense && fa.zeros && fb.zeros) {
                const std::int64_t lo0 = lo <= hi ? std::min<std::int64_t>(lo, 0) : 0;
                const std::int64_t hi0 = lo <= hi ? std::max<std::int64_t>(hi, 0) : 0;
                if (static_cast<std::uint64_t>(hi0) - static_cast<std::uint64_t>(lo0) + 1 == L_) {
                    range_ = true, lo_ = lo0;
                    tables(L_ + 1);  // the fast path's ids run to L
                }
            }
        }
        bool unused = true;
        same_ = true;
        Failure f = dense ? dense_ids(a, va_, ia_, lo, posa_, seena_, sta_, nullptr, 0, unused)
                          : hashed_ids(a, va_, ia_, posa_, seena_, sta_, nullptr, 0, unused);
        if (f.kind == Failure::None)
            f = dense ? dense_ids(b, vb_, ib_, lo, posb_, seenb_, stb_, full ? nullptr : &seena_, sta_, same_)
                      : hashed_ids(b, vb_, ib_, posb_, seenb_, stb_, &seena_, sta_, same_);
        if (f.kind == Failure::None && (fa.zeros || fb.zeros))
            zero_as_code(dense ? static_cast<std::uint32_t>(span) + 2 : static_cast<std::uint32_t>(map_.size()) + 1);
        differences(D);
        return f;
    }

    // When both rows are permutations (the code 0 at most once in each), 0 is repaired like any
    // other code: it gets the unused id z. Rows with a repeated 0 keep id 0, which the repair
    // skips. Children without a 0 in the block or on a repair chain come out as with id 0.
    void zero_as_code(std::uint32_t z) {
        std::size_t za = L_, zb = L_, na = 0, nb = 0;
        for (std::size_t j = 0; j < L_; ++j) {
            if (ia_[j] == 0) za = j, ++na;
            if (ib_[j] == 0) zb = j, ++nb;
        }
        if (na > 1 || nb > 1) return;
        tables(static_cast<std::size_t>(z) + 1);
        if (na) ia_[za] = z, posa_[z] = static_cast<std::uint32_t>(za), seena_[z] = sta_;
        if (nb) ib_[zb] = z, posb_[z] = static_cast<std::uint32_t>(zb), seenb_[z] = stb_;
        bool same = true;  // row b's codes all in row a: both rows hold the same L codes
        for (std::size_t j = 0; j < L_; ++j) same &= seena_[ib_[j]] == sta_;
        same_ = same;
    }

    // The positions where the ids differ (where NumPy's != holds), and their number.
    void differences(std::int64_t& D) {
        std::size_t d = 0;
        for (std::size_t j = 0; j < L_; ++j) {
            diffpos_[d] = static_cast<std::uint32_t>(j);
            d += ia_[j] != ib_[j];
        }
        D = static_cast<std::int64_t>(d);
    }

    // Ids v - lo + 1 (0 for the code 0), with the row's position map and the repeat test; with
    // `in`, `same` stays true while every code is non-zero and marked in that other table.
    Failure dense_ids(std::size_t r, const V* v, std::vector<std::uint32_t>& id, std::int64_t lo,
                      std::vector<std::uint32_t>& pos, std::vector<std::uint32_t>& seen, std::uint32_t st,
                      const std::vector<std::uint32_t>* in, std::uint32_t in_st, bool& same) {
        return in ? dense_ids<true>(r, v, id, lo, pos, seen, st, in->data(), in_st, same)
                  : dense_ids<false>(r, v, id, lo, pos, seen, st, nullptr, in_st, same);
    }

    template <bool Check>
    Failure dense_ids(std::size_t r, const V* v, std::vector<std::uint32_t>& id, std::int64_t lo,
                      std::vector<std::uint32_t>& pos, std::vector<std::uint32_t>& seen, std::uint32_t st,
                      const std::uint32_t* other, std::uint32_t in_st, bool& same) {
        std::uint32_t* const sn = seen.data();
        std::uint32_t* const ps = pos.data();
        bool all = true;
        for (std::size_t j = 0; j < L_; ++j) {
            std::int64_t key = 0;
            C::key(v[j], key);
            const std::uint32_t c =
                C::zero(v[j])
                    ? 0
                    : static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lo)) + 1;
            id[j] = c;
            if constexpr (Check) all &= (c != 0) & (other[c] == in_st);
            if (c == 0) continue;
            if (sn[c] == st) return {Failure::Repeat, r, j, ps[c]};
            sn[c] = st;
            ps[c] = static_cast<std::uint32_t>(j);
        }
        if constexpr (Check) same = all;
        return {};
    }

    // Ids from the hash map, likewise.
    Failure hashed_ids(std::size_t r, const V* v, std::vector<std::uint32_t>& id, std::vector<std::uint32_t>& pos,
                       std::vector<std::uint32_t>& seen, std::uint32_t st, const std::vector<std::uint32_t>* in,
                       std::uint32_t in_st, bool& same) {
        bool all = true;
        for (std::size_t j = 0; j < L_; ++j) {
            if (C::zero(v[j])) {
                id[j] = 0;
                all = false;
                continue;
            }
            const std::uint32_t c = map_.intern(v[j]);
            if (c == 0) return {Failure::TooManyCodes, r, j, 0};
            tables(static_cast<std::size_t>(c) + 1);  // may move every table: index them afresh
            if (in) all &= (*in)[c] == in_st;
            if (seen[c] == st) return {Failure::Repeat, r, j, pos[c]};
            seen[c] = st;
            pos[c] = static_cast<std::uint32_t>(j);
            id[j] = c;
        }
        if (in) same = all;
        return {};
    }

    // Repairs child x, whose block [s, e) holds the codes `block` (the other parent's) and whose
    // kept part holds `kept` (its own parent's), from child y, whose block holds `kept` at the
    // same positions. `own` maps the codes of x's parent to columns, `other` those of the other
    // parent. A kept duplicate is the own position of a block code; its chain goes on while the
    // replacement's code lies in x's block. At most e - s steps per chain, as the passes allow.
    template <class O>
    void repair(O* x, const O* y, const std::uint32_t* block, const std::uint32_t* kept,
                const std::vector<std::uint32_t>& own_pos, const std::vector<std::uint32_t>& own_seen,
                std::uint32_t own_st, const std::vector<std::uint32_t>& other_pos,
                const std::vector<std::uint32_t>& other_seen, std::uint32_t other_st, std::size_t s, std::size_t e) {
        // next_[q]: the block position where y's gene at q sits in x's block, or none; dups_:
        // the block positions whose code x also keeps. Both without branches.
        constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
        std::size_t nd = 0;
        const std::uint32_t* const os = other_seen.data();
        const std::uint32_t* const op = other_pos.data();
        const std::uint32_t* const ws = own_seen.data();
        const std::uint32_t* const wp = own_pos.data();
        for (std::size_t q = s; q < e; ++q) {  // every id indexes the tables: load, then select
            const std::uint32_t v = kept[q], c = block[q];
            const std::size_t n = op[v], p = wp[c];
            const bool linked = (v != 0) & (os[v] == other_st) & (n >= s) & (n < e);
            next_[q] = linked ? static_cast<std::uint32_t>(n) : none;
            const bool kept_dup = (c != 0) & (ws[c] == own_st) & ((p < s) | (p >= e));
            dups_[nd] = static_cast<std::uint32_t>(q);
            nd += kept_dup;
        }
        const std::size_t cl = e - s;
        for (std::size_t d = 0; d < nd; ++d) {
            const std::size_t q = dups_[d];
            std::size_t at = q;
            for (std::size_t steps = 1; next_[at] != none && steps < cl; ++steps) at = next_[at];
            x[own_pos[block[q]]] = y[at];
        }
    }

    // The repair of both children of a pair whose rows hold the same codes and no 0. Child a's
    // chain from a kept duplicate at p runs q1 -> q2 -> ... -> qm through the block (parent a's
    // code at q_i is parent b's at q_i+1); child b's chains are these read backwards: its kept
    // duplicate holding parent a's code at qm ends at q1. One walk gives both replacements.
    template <class O>
    void repair_both(O* oa, O* ob, std::size_t s, std::size_t e) {
        constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
        const std::uint32_t *ia = ia_.data(), *ib = ib_.data(), *pa = posa_.data(), *pb = posb_.data();
        std::size_t nd = 0;
        for (std::size_t q = s; q < e; ++q) {
            const std::size_t n = pb[ia[q]], p = pa[ib[q]];
            next_[q] = ((n >= s) & (n < e)) ? static_cast<std::uint32_t>(n) : none;
            dups_[nd] = static_cast<std::uint32_t>(q);
            nd += (p < s) | (p >= e);
        }
        const std::size_t cl = e - s;
        for (std::size_t d = 0; d < nd; ++d) {
            const std::size_t q1 = dups_[d];
            std::size_t qm = q1;
            for (std::size_t steps = 1; next_[qm] != none && steps < cl; ++steps) qm = next_[qm];
            oa[pa[ib[q1]]] = ob[qm];
            ob[pb[ia[qm]]] = oa[q1];
        }
    }

    const char* data_;
    std::ptrdiff_t s0_, s1_;
    std::size_t pairs_, L_;
    std::vector<V> bufa_, bufb_;  // copies of rows that cannot be read in place
    const V* va_ = nullptr;  // the pair's values
    const V* vb_ = nullptr;
    std::vector<std::uint32_t> ia_, ib_;  // and their ids
    std::vector<std::uint32_t> next_, dups_;  // the repair's chain links and duplicates
    std::vector<std::uint32_t> diffpos_;  // the positions where the pair differs, in order
    std::vector<std::uint32_t> posa_, posb_, seena_, seenb_;
    std::uint32_t sta_ = 0, stb_ = 0, stamp_ = 0;
    bool plain_ = true;  // the pair's values are all plain
    bool same_ = false;  // both rows hold the same codes, none of them with id 0
    bool range_ = false;  // the last pair was a permutation of the keys lo_ .. lo_ + L - 1
    std::int64_t lo_ = 0;
    CodeMap<S> map_;
};

}  // namespace evo::pmx
