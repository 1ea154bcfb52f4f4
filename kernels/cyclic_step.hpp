// Cyclic integer mutation: the float64 formula, step for step as NumPy computes it, fused
// into one pass over the genes and the draws. No Python here.
//
//   tmp      = (x - lb) + (R1 < Pm) * int64(ceil(R2 * (BaseM - 1)))
//   NewChrom = int64((tmp mod BaseM) * sign(tmp) + lb),   BaseM = (ub - lb) + 1
//
// in double, or in long double for long double genes (NumPy's promotion of x - lb). The passes
// run only on a tame domain: finite genes and bounds of magnitude <= 2^60, BaseM != 0, draws in
// [0, 1]. There no step overflows, underflows, divides by zero or leaves the int64 range, so
// NumPy raises no floating-point warning and every conversion here is defined. Everything
// else is left to NumPy by the caller.
#pragma once

#include "kernels/canonical.hpp"
#include "kernels/npmath.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) && !defined(EVOLAB_SCALAR)
#include <emmintrin.h>
#define EVOLAB_SSE2 1
#endif

namespace evo::cyclic_step {

constexpr double kTame = 1152921504606846976.0;  // 2^60
constexpr double kExact = 1125899906842624.0;    // 2^50

template <class T>
inline T load_at(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A stored gene in the arithmetic W of `OldChrom - lb`.
template <class S, class W>
inline W gene(const char* p) {
    if constexpr (std::is_same_v<S, BoolByte>) return *reinterpret_cast<const unsigned char*>(p) != 0 ? W(1) : W(0);
    else if constexpr (std::is_same_v<S, HalfBits>) return static_cast<W>(half_to_float(load_at<std::uint16_t>(p)));
    else return static_cast<W>(load_at<S>(p));
}

// A matrix by byte strides.
struct Plane {
    const char* data;
    std::ptrdiff_t s0, s1;
    const char* at(std::size_t i, std::size_t j) const {
        return data + static_cast<std::ptrdiff_t>(i) * s0 + static_cast<std::ptrdiff_t>(j) * s1;
    }
};

// ---- what the genes allow ----

enum class Genes { Integral, Tame, Wild };

// Integral: every gene an integer of magnitude <= 2^50; Tame: finite, magnitude <= 2^60.
// Integer genes are taken as integral here and tested row by row in the integer pass:
// `OldChrom - lb` cannot fail or warn for them, so finding out after the draws changes nothing.
template <class S, class W>
Genes classify(Plane x, std::size_t rows, std::size_t cols) {
    if constexpr (std::is_same_v<S, BoolByte> || std::is_integral_v<S>) {
        return Genes::Integral;
    } else {
        bool integral = true, tame = true;
        for (std::size_t i = 0; i < rows; ++i) {
            std::size_t j = 0;
#ifdef EVOLAB_SSE2
            if constexpr (std::is_same_v<S, double>) {
                const char* row = x.at(i, 0);
                if (x.s1 == sizeof(double)) {  // two at a time: |v| <= 2^50 and v rounds to itself
                    const __m128d sign = _mm_set1_pd(-0.0), exact = _mm_set1_pd(kExact), big = _mm_set1_pd(kTame);
                    const __m128d magic = _mm_set1_pd(6755399441055744.0);
                    __m128d in = _mm_castsi128_pd(_mm_set1_epi32(-1)), ok = in;
                    for (; j + 2 <= cols; j += 2) {
                        const __m128d v = _mm_loadu_pd(reinterpret_cast<const double*>(row) + j);
                        const __m128d a = _mm_andnot_pd(sign, v);
                        const __m128d rounded = _mm_sub_pd(_mm_add_pd(v, magic), magic);
                        in = _mm_and_pd(in, _mm_and_pd(_mm_cmple_pd(a, exact), _mm_cmpeq_pd(rounded, v)));
                        ok = _mm_and_pd(ok, _mm_cmple_pd(a, big));
                    }
                    integral &= _mm_movemask_pd(in) == 3;
                    tame &= _mm_movemask_pd(ok) == 3;
                }
            }
#endif
            for (; j < cols; ++j) {
                const W v = gene<S, W>(x.at(i, j));
                const W a = std::fabs(v);  // NaN fails both tests
                const bool small = a <= W(kExact);
                const auto k = static_cast<std::int64_t>(small ? v : W(0));  // an integer iff it comes back
                tame &= a <= W(kTame);
                integral &= small & (static_cast<W>(k) == v);
            }
        }
        return integral ? Genes::Integral : (tame ? Genes::Tame : Genes::Wild);
    }
}

// ---- the draws ----

// Row i of a float64 plane as a pointer, when its elements are adjacent and aligned.
inline const double* dense_row(Plane p, std::size_t i) {
    const char* r = p.at(i, 0);
    return p.s1 == sizeof(double) && reinterpret_cast<std::uintptr_t>(r) % alignof(double) == 0
               ? reinterpret_cast<const double*>(r)
               : nullptr;
}

// mask[i * cols + j] = R1[i, j] < Pm, the genes that mutate.
inline void mutation_mask(Plane R1, std::size_t rows, std::size_t cols, double Pm, std::uint8_t* mask) {
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint8_t* mr = mask + i * cols;
        const double* r = dense_row(R1, i);
        std::size_t j = 0;
#ifdef EVOLAB_SSE2
        if (r) {
            const __m128d pm = _mm_set1_pd(Pm);
            for (; j + 2 <= cols; j += 2) {
                const int bits = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(r + j), pm));
                mr[j] = static_cast<std::uint8_t>(bits & 1);
                mr[j + 1] = static_cast<std::uint8_t>(bits >> 1);
            }
        }
#endif
        for (; j < cols; ++j) mr[j] = (r ? r[j] : load_at<double>(R1.at(i, j))) < Pm;
    }
}

// Every step draw of a row in [0, 1] (np.random.rand gives [0, 1); a replaced generator may not).
inline bool draws_in_range(const double* u, std::size_t cols) {
    std::size_t j = 0;
    bool ok = true;
#ifdef EVOLAB_SSE2
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; j + 2 <= cols; j += 2) {
        const __m128d v = _mm_loadu_pd(u + j);
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmple_pd(v, one)));
    }
    ok = _mm_movemask_pd(good) == 3;
#endif
    for (; j < cols; ++j) ok &= (u[j] >= 0.0) & (u[j] <= 1.0);
    return ok;
}

// Row i of R2 into `u` (before the result may overwrite it); false when a draw is outside [0, 1].
inline bool row_draws(Plane R2, std::size_t i, std::size_t cols, double* u) {
    if (cols == 0) return true;  // (no variables: `u` may be null, which memcpy may not get)
    if (const double* r = dense_row(R2, i)) std::memcpy(u, r, cols * sizeof(double));
    else
        for (std::size_t j = 0; j < cols; ++j) u[j] = load_at<double>(R2.at(i, j));
    return draws_in_range(u, cols);
}

// ---- the general pass (tame genes and bounds) ----

// The per-variable constants, as NumPy forms them in float64: lb, BaseM = (ub - lb) * 1 + 1,
// BaseM - 1, and for the remainder |BaseM|, 2|BaseM| and the zero with BaseM's sign.
struct Column {
    double lb, bm, bm1, abm, abm2, zero;
};

// The bounds of one variable are tame: finite, |lb|, |ub| <= 2^60 and BaseM != 0.
inline bool column(double lb, double ub, Column& c) {
    if (!(std::fabs(lb) <= kTame && std::fabs(ub) <= kTame)) return false;
    const double basev = ub - lb;
    c.lb = lb;
    c.bm = basev * 1.0 + 1.0;
    c.bm1 = c.bm - 1.0;
    c.abm = std::fabs(c.bm);
    c.abm2 = 2 * c.abm;
    c.zero = std::copysign(0.0, c.bm);
    return c.bm != 0.0;
}

// np.remainder(tmp, BaseM) for finite tmp and BaseM != 0: the cases below 2|BaseM| without a
// division (exact, Sterbenz), then the move to the divisor's sign.
template <class W>
inline W remainder(W tmp, const Column& c) {
    const W a = std::fabs(tmp), b = static_cast<W>(c.bm);
    W mod = a < static_cast<W>(c.abm) ? tmp : std::copysign(a - static_cast<W>(c.abm), tmp);
    if (!(a < static_cast<W>(c.abm2))) mod = std::fmod(tmp, b);
    const W moved = std::signbit(b) != std::signbit(mod) ? mod + b : mod;
    return mod != 0 ? moved : static_cast<W>(c.zero);
}

// The general pass into the C-contiguous rows x cols `out`, which may be R2's own memory.
// Genes tame. Returns the number of rows done: it stops before a row with a draw outside
// [0, 1], leaving that row of R2 as it was. `scratch` holds cols doubles.
template <class S, class W>
std::size_t mutate(Plane x, const std::uint8_t* mask, Plane R2, std::size_t rows, std::size_t cols, const Column* col,
                   std::int64_t* out, double* scratch) {
    for (std::size_t i = 0; i < rows; ++i) {
        if (!row_draws(R2, i, cols, scratch)) return i;
        for (std::size_t j = 0; j < cols; ++j) {
            const Column& c = col[j];
            const W lb = static_cast<W>(c.lb);
            const W d = gene<S, W>(x.at(i, j)) - lb;
            const std::int64_t step = mask[i * cols + j] ? ceil_to_int64(scratch[j] * c.bm1) : 0;
            const W tmp = d + static_cast<W>(step);
            out[i * cols + j] = static_cast<std::int64_t>(remainder(tmp, c) * npy_sign(tmp) + lb);
        }
    }
    return rows;
}

// ---- the integer pass ----
//
// Integer-valued genes and bounds with lb <= ub, all of magnitude <= 2^50: every value of the
// float64 formula (x - lb, the step, tmp, the remainder, the result) is then an integer of
// magnitude <= 2^52, exactly representable, and the formula reduces to exact integer steps:
// step = ceil(R2 * (BaseM - 1)) from the float64 product, tmp = x - lb + step, and for the
// usual 0 <= tmp < 2 BaseM the result lb + (tmp >= BaseM ? tmp - BaseM : tmp). They are done
// in doubles (two at a time with SSE2, part of every x86-64); rows with another tmp are done
// again by the exact integer remainder.

// The per-variable constants of the integer pass, one array each: lb, BaseM = ub - lb + 1 >= 1,
// 2 BaseM and BaseM - 1, all exact.
struct IntColumns {
    std::vector<double> lb, bm, bm2, bm1;
    explicit IntColumns(std::size_t n) : lb(n), bm(n), bm2(n), bm1(n) {}

    // The bounds of variable j qualify for the integer pass.
    bool set(std::size_t j, double lo, double hi) {
        if (!(std::fabs(lo) <= kExact && std::fabs(hi) <= kExact) || std::trunc(lo) != lo || std::trunc(hi) != hi ||
            !(lo <= hi))
            return false;
        lb[j] = lo;
        bm[j] = (hi - lo) + 1.0;
        bm2[j] = 2.0 * bm[j];
        bm1[j] = bm[j] - 1.0;
        return true;
    }
};

constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52: v + kMagic has v's integer in its low bits

// An integer-valued double of magnitude < 2^51 as int64, and back.
inline std::int64_t exact_int(double r) { return static_cast<std::int64_t>(bits_of(r + kMagic) - bits_of(kMagic)); }
inline double exact_double(std::int64_t v) {
    return double_of(bits_of(kMagic) + static_cast<std::uint64_t>(v)) - kMagic;
}

// A row of genes as doubles; false when an integer gene exceeds 2^50 (floating genes were
// classified before).
template <class S>
inline bool row_genes(Plane x, std::size_t i, std::size_t cols, double* xd) {
    if constexpr (std::is_integral_v<S> && sizeof(S) == 8) {
        bool ok = true;
        for (std::size_t j = 0; j < cols; ++j) {
            const S v = load_at<S>(x.at(i, j));
            if constexpr (std::is_unsigned_v<S>) ok &= v <= static_cast<S>(kExact);
            else ok &= (v <= static_cast<S>(kExact)) & (v >= -static_cast<S>(kExact));
            xd[j] = exact_double(static_cast<std::int64_t>(v));  // exact below 2^51; the row is refused otherwise
        }
        return ok;
    } else {
        for (std::size_t j = 0; j < cols; ++j) xd[j] = gene<S, double>(x.at(i, j));
        return true;
    }
}

// lb + (tmp mod bm) * sign(tmp) for bm >= 1, with Python's remainder.
inline std::int64_t int_wrap(std::int64_t tmp, std::int64_t bm, std::int64_t lb) {
    if (static_cast<std::uint64_t>(tmp) < static_cast<std::uint64_t>(2 * bm))  // 0 <= tmp < 2 bm
        return lb + (tmp >= bm ? tmp - bm : tmp);
    std::int64_t mod = tmp % bm;
    if (mod < 0) mod += bm;
    return lb + (tmp > 0 ? mod : (tmp < 0 ? -mod : 0));
}

// One row of the integer pass: SSE2 in doubles, two at a time, true when some tmp left
// [0, 2 BaseM) (the row is then done again element by element); elsewhere, and for the last odd
// element, exact integer steps.
struct IntRow {
    const double *xd, *u;
    const std::uint8_t* m;
    const double *lb, *bm, *bm2, *bm1;
    std::int64_t* o;

    // One element by exact integer steps, for any tmp.
    void element(std::size_t j) const {
        const double t = u[j] * bm1[j];
        const auto k = static_cast<std::int64_t>(t);
        const std::int64_t step = (k + (t > static_cast<double>(k))) & -static_cast<std::int64_t>(m[j]);
        const auto b = static_cast<std::int64_t>(bm[j]), l = static_cast<std::int64_t>(lb[j]);
        o[j] = int_wrap(static_cast<std::int64_t>(xd[j]) - l + step, b, l);
    }

    bool run(std::size_t cols) const {
        std::size_t j = 0;
        bool unusual = false;
#ifdef EVOLAB_SSE2
        alignas(16) static const double lanes[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        const __m128d two52 = _mm_set1_pd(4503599627370496.0), one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
        const __m128d magic = _mm_set1_pd(kMagic);
        const __m128i magic_bits = _mm_castpd_si128(magic);
        __m128d bad = _mm_setzero_pd();
        for (; j + 2 <= cols; j += 2) {
            const __m128d t = _mm_mul_pd(_mm_loadu_pd(u + j), _mm_loadu_pd(bm1 + j));
            const __m128d n = _mm_sub_pd(_mm_add_pd(t, two52), two52);
            const __m128d c = _mm_add_pd(n, _mm_and_pd(_mm_cmplt_pd(n, t), one));
            const __m128d step = _mm_mul_pd(c, _mm_load_pd(lanes[m[j] | (m[j + 1] << 1)]));
            const __m128d l = _mm_loadu_pd(lb + j), b = _mm_loadu_pd(bm + j);
            const __m128d tmp = _mm_add_pd(_mm_sub_pd(_mm_loadu_pd(xd + j), l), step);
            bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmplt_pd(tmp, zero), _mm_cmpge_pd(tmp, _mm_loadu_pd(bm2 + j))));
            const __m128d w = _mm_sub_pd(tmp, _mm_and_pd(_mm_cmpge_pd(tmp, b), b));
            const __m128i r = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(_mm_add_pd(w, l), magic)), magic_bits);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), r);
        }
        unusual = _mm_movemask_pd(bad) != 0;
#endif
        for (; j < cols; ++j) element(j);
        return unusual;
    }
};

// The integer pass; `out` and the result as in `mutate`, stopping also before a row with an
// integer gene beyond 2^50. `scratch` holds 2 * cols doubles.
template <class S>
std::size_t mutate_int(Plane x, const std::uint8_t* mask, Plane R2, std::size_t rows, std::size_t cols,
                       const IntColumns& col, std::int64_t* out, double* scratch) {
    const double *lb = col.lb.data(), *bm = col.bm.data(), *bm2 = col.bm2.data(), *bm1 = col.bm1.data();
    double* xd = scratch;
    double* ur = scratch + cols;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!row_draws(R2, i, cols, ur) || !row_genes<S>(x, i, cols, xd)) return i;
        const IntRow row{xd, ur, mask + i * cols, lb, bm, bm2, bm1, out + i * cols};
        if (row.run(cols))
            for (std::size_t j = 0; j < cols; ++j) row.element(j);
    }
    return rows;
}

}  // namespace evo::cyclic_step
