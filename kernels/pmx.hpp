// Partially matched crossover (PMX) of row pairs: cut points, exchange of one block, and the
// repair that maps duplicates out, by position maps in O(Lind) per pair. No Python here.
//
// Rows 2k and 2k+1 form pair k. Each row must hold distinct non-zero codes (zeros may repeat:
// the code 0 never takes part in the repair) and every value must be finite. Under that
// condition a duplicate in a child's kept part follows a chain of block positions that visits
// no position twice, so resolving it chain by chain gives what resolving all duplicates pass
// by pass gives, with at most (block length) steps per child in all.
#pragma once

#include "kernels/npmath.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace evo::pmx {

// ---- element types: how a code is read, compared, mixed and hashed ----

struct Bool8 {  // NumPy bool: any non-zero byte is true
    std::uint8_t v;
};
struct Half {  // float16 by its bits
    std::uint16_t bits;
};
template <class T>
struct Cplx {
    T re, im;
};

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

template <class S>
struct Code<S, std::enable_if_t<std::is_integral_v<S>>> {
    using V = S;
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
    static void mix(O* out, V a, V b, bool keep) { *out = static_cast<O>(keep ? a : b); }
};

template <>
struct Code<Bool8> {
    using V = std::uint8_t;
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
    static void mix(O* out, V a, V b, bool keep) { *out = static_cast<O>(keep ? a : b); }
};

template <class T>
struct Code<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using V = T;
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
struct Code<Half> {
    using V = Half;
    static float f(V v) { return half_to_float(v.bits); }
    static V read(const char* p) { return load<Half>(p); }
    static bool finite(V v) { return (v.bits & 0x7c00u) != 0x7c00u; }
    static bool zero(V v) { return (v.bits & 0x7fffu) == 0; }
    static bool ne(V a, V b) { return f(a) != f(b); }
    static bool same(V a, V b) { return f(a) == f(b); }
    static std::uint64_t hash(V v) { return real_hash(f(v)); }
    static bool key(V v, std::int64_t& k) { return integral_key(f(v), k); }
    // Finite halves: the sum is the selected value, or a zero whose sign the arithmetic decides.
    static void mix(Half* out, V a, V b, bool keep) {
        const float ka = keep ? 1.0f : 0.0f, kb = keep ? 0.0f : 1.0f;
        const float r = f(a) * ka + f(b) * kb;
        if (r != 0) *out = keep ? a : b;
        else out->bits = std::signbit(r) ? 0x8000u : 0x0000u;
    }
};

template <class T>
struct Code<Cplx<T>> {
    using V = Cplx<T>;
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

// ---- the population of paired rows ----

template <class S>
class Pairs {
    using C = Code<S>;
    using V = typename C::V;

public:
    // `rows` (even) rows of L elements at data + r*s0 + j*s1.
    Pairs(const char* data, std::ptrdiff_t s0, std::ptrdiff_t s1, std::size_t rows, std::size_t L)
        : data_(data), s0_(s0), s1_(s1), rows_(rows), L_(L) {}

    // Reads every paired row once for the code range, once more for the ids, the permutation
    // test and the difference counts D. O(rows x L), expected (hash mode) or exactly (dense).
    Failure prepare() {
        Failure f;
        bool dense = true;
        std::int64_t lo = 0, hi = 0;
        bool any = false;
        for (std::size_t r = 0; r < rows_; ++r) {
            for (std::size_t j = 0; j < L_; ++j) {
                const V v = at(r, j);
                if (!C::finite(v)) return {Failure::NonFinite, r, j, 0};
                if (!dense || C::zero(v)) continue;
                std::int64_t k = 0;
                if (!C::key(v, k)) {
                    dense = false;
                    continue;
                }
                if (!any || k < lo) lo = k;
                if (!any || k > hi) hi = k;
                any = true;
            }
        }
        const std::uint64_t span = any ? static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) : 0;
        dense = dense && span <= 8 * static_cast<std::uint64_t>(L_) + 1024;
        std::size_t codes = dense ? static_cast<std::size_t>(span) + 1 : 0;
        table(codes + 1);

        CodeMap<S> map;
        ids_.assign(rows_ * L_, 0);
        D_.assign(rows_ / 2, 0);
        for (std::size_t r = 0; r < rows_; ++r) {
            std::uint32_t* id = &ids_[r * L_];
            const std::uint32_t st = stamp();
            for (std::size_t j = 0; j < L_; ++j) {
                const V v = at(r, j);
                if (C::zero(v)) continue;
                std::uint32_t c;
                if (dense) {
                    std::int64_t k = 0;
                    C::key(v, k);
                    c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) - static_cast<std::uint64_t>(lo)) + 1;
                } else {
                    c = map.intern(v);
                    if (c == 0) return {Failure::TooManyCodes, r, j, 0};
                    if (c >= seen_.size()) table(2 * static_cast<std::size_t>(c));
                }
                if (seen_[c] == st) return {Failure::Repeat, r, j, pos_[c]};
                seen_[c] = st;
                pos_[c] = static_cast<std::uint32_t>(j);
                id[j] = c;
            }
            if (r % 2 == 1) {
                std::int64_t d = 0;
                for (std::size_t j = 0; j < L_; ++j) d += C::ne(at(r - 1, j), at(r, j));
                D_[r / 2] = d;
            }
        }
        return f;
    }

    // Crosses pair k when cross[k], with the uniforms u2[k] and u3[k], into the C-contiguous
    // rows of `out` (rows x L of O). Each child: the exchange, then its repair.
    template <class O>
    void cross(const std::uint8_t* cross, const double* u2, const double* u3, O* out) {
        for (std::size_t k = 0; k < rows_ / 2; ++k) {
            const std::size_t a = 2 * k, b = a + 1;
            const Cuts cut = cut_points(D_[k], u2[k], u3[k], cross[k] != 0);
            // The block [s, e): the positions whose difference count c has exactly one of
            // x1 < c and x2 < c. Both tests switch once from false to true as c grows.
            std::size_t s = L_, e = L_;
            std::int64_t c = 0;
            std::size_t j = 0;
            for (; j < L_; ++j) {
                c += C::ne(at(a, j), at(b, j));
                const double cd = static_cast<double>(c);
                if ((cut.x1 < cd) != (cut.x2 < cd)) {
                    s = j;
                    break;
                }
            }
            for (++j; j < L_ && s < L_; ++j) {
                c += C::ne(at(a, j), at(b, j));
                const double cd = static_cast<double>(c);
                if ((cut.x1 < cd) == (cut.x2 < cd)) {
                    e = j;
                    break;
                }
            }
            O* oa = out + a * L_;
            O* ob = out + b * L_;
            for (std::size_t q = 0; q < L_; ++q) {
                const bool keep = q < s || q >= e;
                const V va = at(a, q), vb = at(b, q);
                C::mix(oa + q, va, vb, keep);
                C::mix(ob + q, va, vb, !keep);
            }
            if (s >= e) continue;
            // Child a keeps parent a outside the block and holds parent b's codes inside it;
            // child b the other way about. A kept code of child a that also lies in its block
            // at q is replaced by child b's gene at q (parent a's code there), and so on.
            repair(oa, ob, &ids_[a * L_], &ids_[b * L_], s, e);
            repair(ob, oa, &ids_[b * L_], &ids_[a * L_], s, e);
        }
    }

private:
    V at(std::size_t r, std::size_t j) const {
        return C::read(data_ + static_cast<std::ptrdiff_t>(r) * s0_ + static_cast<std::ptrdiff_t>(j) * s1_);
    }

    void table(std::size_t n) {
        if (seen_.size() < n) {
            seen_.resize(n, 0);
            pos_.resize(n, 0);
        }
    }

    std::uint32_t stamp() {
        if (++stamp_ == 0) {  // wrapped: forget every mark
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        return stamp_;
    }

    // Repairs child x (kept ids own[], block ids other[]) from child y, whose block holds the
    // codes own[] at the same positions. At most e - s steps in all, as the passes allow.
    template <class O>
    void repair(O* x, const O* y, const std::uint32_t* own, const std::uint32_t* other, std::size_t s, std::size_t e) {
        const std::uint32_t st = stamp();
        for (std::size_t q = s; q < e; ++q) {
            const std::uint32_t c = other[q];
            if (c == 0) continue;
            seen_[c] = st;
            pos_[c] = static_cast<std::uint32_t>(q);
        }
        const std::size_t cl = e - s;
        auto resolve = [&](std::size_t p) {
            std::uint32_t c = own[p];
            if (c == 0 || seen_[c] != st) return;
            std::size_t q = pos_[c], steps = 1;
            c = own[q];
            while (c != 0 && seen_[c] == st && steps < cl) {
                q = pos_[c];
                c = own[q];
                ++steps;
            }
            x[p] = y[q];
        };
        for (std::size_t p = 0; p < s; ++p) resolve(p);
        for (std::size_t p = e; p < L_; ++p) resolve(p);
    }

    const char* data_;
    std::ptrdiff_t s0_, s1_;
    std::size_t rows_, L_;
    std::vector<std::uint32_t> ids_;  // rows x L, 0 for the code 0
    std::vector<std::int64_t> D_;     // per pair, the positions where the parents differ
    std::vector<std::uint32_t> seen_, pos_;
    std::uint32_t stamp_ = 0;
};

}  // namespace evo::pmx
