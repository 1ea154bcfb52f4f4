// x^y for arrays of bases x >= 0 and one finite exponent y, the powers of SBX and polynomial
// mutation. No Python here.
//
// The C library's pow is neither fast (about 9-16 ns a call) nor the same everywhere: glibc picks
// an FMA or an SSE2 form by processor, and NumPy's np.power takes an AVX-512 routine where the
// processor has one; each differs from the others in the last bit of a few results, so seeded
// runs would not repeat across machines. This power is a fixed sequence of IEEE additions,
// multiplications and divisions (no fused multiply-add: the modules build with
// -ffp-contract=off), written once for one base and for eight side by side (the compiler's
// vector types: two AVX2 registers a step, chosen at run time), so it gives the same bits on
// every processor; tests/transcriptions/power.py states it in NumPy operations.
//
// Integer exponents 2 <= |y| <= 128 (and y = -1), the first powers of both operators at integer
// eta: binary powering of x (of 1 / x for y < 0), from the lowest bit of |y| up. Its error,
// within 2|y| units in the last place, is divided by |y| again by the root that follows in both
// formulas (alpha = 2 - beta^-(eta + 1) then (u alpha)^(1 / (eta + 1)); and the same shape
// in the mutation), so the children keep about one unit.
//
// Roots 1 / 2^j, j = 1 .. 6 (the root at eta = 15, SBX's usual value, among them): j correctly
// rounded square roots, within one unit in the last place.
//
// Other exponents: x^y = exp(y log x), with log x and y log x carried as unevaluated sums of two
// doubles (Dekker 1971: the exact product by splitting, the exact sum) so that the rounding of
// log x is not multiplied by y. log and exp are the argument reductions and polynomials of Sun's fdlibm
// (e_log.c, e_exp.c; Tang 1989 for the exp reduction):
//   x = 2^k m, m in [sqrt(1/2), sqrt(2)), f = m - 1, s = f / (2 + f), z = s^2,
//   log x = k ln2 + f - f^2/2 + s (f^2/2 + R(z)),  R(z) = Lg1 z + ... + Lg7 z^7 (a minimax fit);
//   t = y log x = k' ln2 + r, |r| <= ln2 / 2, c = r - r^2 (P1 + ... + P5 r^8),
//   exp t = 2^k' (1 + r + r c / (2 - c)).
// Error, against the exact value: below one unit in the last place for |y| <= 1 (the roots
// 1 / (eta + 1); at most 0.81 in the tests' samples), a few units for larger exponents.
//
// Special values (exp-log path): x = 0 gives 0 for y > 0 and inf for y < 0; x = inf gives inf or
// 0; NaN stays the same NaN; x < 0 gives NaN; results beyond float64 are inf or 0 (subnormal
// results rounded once). y = 1 leaves x as it is.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/npmath.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace evo::power {

namespace detail {

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the vector forms are always inlined: no ABI crosses
#endif

#if defined(__GNUC__) || defined(__clang__)
#define EVOLAB_POWER_INLINE __attribute__((always_inline)) inline
#else
#define EVOLAB_POWER_INLINE inline
#endif

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kSplit = 134217729.0;         // 2^27 + 1
constexpr double kRound = 6755399441055744.0;  // 2^52 + 2^51: (v + kRound) - kRound rounds to even
constexpr double kOverflow = 7.09782712893383973096e+02;
constexpr double kUnderflow = -7.45133219101941108420e+02;
constexpr double kTiny = 2.2250738585072014e-308;  // below it, x is subnormal
constexpr double kTwo54 = 18014398509481984.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01, Lg3 = 2.857142874366239149e-01,
                 Lg4 = 2.222219843214978396e-01, Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                 Lg7 = 1.479819860511658591e-01;
constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03, P3 = 6.61375632143793436117e-05,
                 P4 = -1.65339022054652515390e-06, P5 = 4.13813679705723846039e-08;

// The steps below are written once over a lane type D (a double, or eight of them) and its
// unsigned integer twin: constants broadcast by splat, comparisons giving all-ones masks,
// pick(mask, a, b) choosing lane by lane, bits/real reinterpreting.
EVOLAB_POWER_INLINE std::uint64_t bits(double v) { return bits_of(v); }
EVOLAB_POWER_INLINE double real(std::uint64_t b) { return double_of(b); }
EVOLAB_POWER_INLINE std::uint64_t mask(bool b) { return b ? ~std::uint64_t{0} : 0; }
EVOLAB_POWER_INLINE std::uint64_t less(double a, double b) { return mask(a < b); }
EVOLAB_POWER_INLINE std::uint64_t greater(double a, double b) { return mask(a > b); }
EVOLAB_POWER_INLINE std::uint64_t equal(double a, double b) { return mask(a == b); }
EVOLAB_POWER_INLINE std::uint64_t unordered(double a) { return mask(a != a); }
EVOLAB_POWER_INLINE double pick(std::uint64_t m, double a, double b) { return m ? a : b; }
template <class D>
EVOLAB_POWER_INLINE D splat(double c) {
    return c;
}

#if EVOLAB_CPU_WIDE
// Eight lanes as two four-lane vectors, each step applied to both in turn: the steps form one
// long chain of dependent operations, and two chains side by side keep the processor's units
// busy where one would wait on each result.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
struct Lanes8 {
    Lanes4 a, b;
};
struct Bits8 {
    Bits4 a, b;
};
#define EVOLAB_POWER_LANEWISE(T, op, R) \
    EVOLAB_POWER_INLINE T operator op(const T& x, const R& y) { return {x.a op y.a, x.b op y.b}; }
#define EVOLAB_POWER_SCALAR(T, op, S) \
    EVOLAB_POWER_INLINE T operator op(const T& x, S y) { return {x.a op y, x.b op y}; }
EVOLAB_POWER_LANEWISE(Lanes8, +, Lanes8)
EVOLAB_POWER_LANEWISE(Lanes8, -, Lanes8)
EVOLAB_POWER_LANEWISE(Lanes8, *, Lanes8)
EVOLAB_POWER_LANEWISE(Lanes8, /, Lanes8)
EVOLAB_POWER_SCALAR(Lanes8, +, double)
EVOLAB_POWER_SCALAR(Lanes8, -, double)
EVOLAB_POWER_SCALAR(Lanes8, *, double)
EVOLAB_POWER_LANEWISE(Bits8, &, Bits8)
EVOLAB_POWER_LANEWISE(Bits8, |, Bits8)
EVOLAB_POWER_SCALAR(Bits8, &, std::uint64_t)
EVOLAB_POWER_SCALAR(Bits8, |, std::uint64_t)
EVOLAB_POWER_SCALAR(Bits8, +, std::uint64_t)
EVOLAB_POWER_SCALAR(Bits8, >>, int)
EVOLAB_POWER_SCALAR(Bits8, <<, int)
#undef EVOLAB_POWER_LANEWISE
#undef EVOLAB_POWER_SCALAR
EVOLAB_POWER_INLINE Bits8 operator~(const Bits8& x) { return {~x.a, ~x.b}; }
EVOLAB_POWER_INLINE Bits8 bits(const Lanes8& v) { return {reinterpret_cast<Bits4>(v.a), reinterpret_cast<Bits4>(v.b)}; }
EVOLAB_POWER_INLINE Lanes8 real(const Bits8& m) {
    return {reinterpret_cast<Lanes4>(m.a), reinterpret_cast<Lanes4>(m.b)};
}
EVOLAB_POWER_INLINE Bits8 less(const Lanes8& x, const Lanes8& y) {
    return {reinterpret_cast<Bits4>(x.a < y.a), reinterpret_cast<Bits4>(x.b < y.b)};
}
EVOLAB_POWER_INLINE Bits8 greater(const Lanes8& x, const Lanes8& y) { return less(y, x); }
EVOLAB_POWER_INLINE Bits8 equal(const Lanes8& x, const Lanes8& y) {
    return {reinterpret_cast<Bits4>(x.a == y.a), reinterpret_cast<Bits4>(x.b == y.b)};
}
EVOLAB_POWER_INLINE Bits8 unordered(const Lanes8& x) {
    return {reinterpret_cast<Bits4>(x.a != x.a), reinterpret_cast<Bits4>(x.b != x.b)};
}
EVOLAB_POWER_INLINE Lanes8 pick(const Bits8& m, const Lanes8& x, const Lanes8& y) {
    return real((m & bits(x)) | (~m & bits(y)));
}
template <>
EVOLAB_POWER_INLINE Lanes8 splat<Lanes8>(double c) {
    const Lanes4 v = Lanes4{} + c;
    return {v, v};
}
#endif

// The exponent y split into halves of 26 and 27 bits for Dekker's product (y itself and 0 when
// so large that splitting would overflow: every power but 1^y is then beyond float64).
// Bases in [ordinary_low, ordinary_high] are normal and keep |y log x| below 700 (e^±700/|y|,
// with room for the rounding of those bounds and of log x), so their powers neither overflow nor
// reach the subnormal range.
struct Exponent {
    double y, hi, lo;
    double ordinary_low, ordinary_high;
    explicit Exponent(double e) : y(e) {
        if (std::fabs(e) < 0x1p995) {
            const double c = kSplit * e;
            hi = c - (c - e);
            lo = e - hi;
        } else {
            hi = e;
            lo = 0.0;
        }
        const double reach = 700.0 / std::fabs(e);
        ordinary_low = std::fmax(std::exp(-reach), kTiny);
        ordinary_high = std::fmin(std::exp(reach), std::numeric_limits<double>::max());
    }
};

// x^y by exp(y log x), lane by lane. `Ordinary` drops the steps that only bases outside the
// exponent's ordinary range take (see Exponent::ordinary_low): the subnormal scaling, the
// clamping of t, the second power of two and the special values. For ordinary bases every one
// of those steps leaves its operand unchanged or is exact, so both forms give the same bits.
template <bool Ordinary, class D>
EVOLAB_POWER_INLINE D exp_log(const D& x, const Exponent& y) {
    // x = 2^k m with m in [sqrt(1/2), sqrt(2)); subnormal x scaled into the normal range first.
    const auto subnormal = less(x, splat<D>(kTiny));
    const auto b = bits(Ordinary ? x : pick(subnormal, x * kTwo54, x));
    const D m0 = real((b & 0x000fffffffffffffull) | 0x3fe0000000000000ull);            // in [0.5, 1)
    const D e0 = real((b >> 52) | 0x4330000000000000ull) - splat<D>(4503599627371518.0);  // exponent - 1022
    const auto low = less(m0, splat<D>(kSqrtHalf));
    const D m = pick(low, m0 * 2.0, m0);
    const D k =
        (Ordinary ? e0 : e0 - pick(subnormal, splat<D>(54.0), splat<D>(0.0))) - pick(low, splat<D>(1.0), splat<D>(0.0));

    // log x = Lh + Ll.
    const D f = m - 1.0;
    const D s = f / (f + 2.0), z = s * s, w = z * z;
    const D R = z * (w * (w * (w * Lg7 + Lg5) + Lg3) + Lg1) + w * (w * (w * Lg6 + Lg4) + Lg2);
    const D hh = f * 0.5 * f;
    const D v = s * (hh + R);
    const D a = k * kLn2Hi;
    const D Lh = a + f, b1 = Lh - a;  // a + f = Lh + (a - (Lh - b1)) + (f - b1) exactly
    const D Ll = ((a - (Lh - b1)) + (f - b1)) + ((v - hh) + k * kLn2Lo);

    // t = y log x = th + tl.
    const D p = Lh * y.y;
    const D lc = Lh * kSplit, lh = lc - (lc - Lh), ll = Lh - lh;
    const D pe = ((lh * y.hi - p) + lh * y.lo + ll * y.hi) + ll * y.lo;
    const D tl0 = pe + Ll * y.y;
    const D th = p + tl0, tl = tl0 - (th - p);

    // exp(th + tl) = 2^q (1 + r + r c / (2 - c)); 2^q applied as two normal powers of two, so a
    // subnormal result is rounded once (one suffices for ordinary bases: |q| < 1022).
    const D tc = Ordinary ? th
                          : pick(less(th, splat<D>(-746.0)), splat<D>(-746.0),
                                 pick(greater(th, splat<D>(710.0)), splat<D>(710.0), th));
    const D q = (tc * kInvLn2 + kRound) - kRound;
    const D hi = tc - q * kLn2Hi, lo = q * kLn2Lo - tl, r = hi - lo;
    const D rr = r * r;
    const D c = r - rr * (rr * (rr * (rr * (rr * P5 + P4) + P3) + P2) + P1);
    const D e = splat<D>(1.0) - ((lo - (r * c) / (splat<D>(2.0) - c)) - hi);
    if constexpr (Ordinary) {
        return e * real((bits(q + kRound) + 1023) << 52);
    } else {
        const D q1 = (q * 0.5 + kRound) - kRound, q2 = q - q1;
        const D scale1 = real((bits(q1 + kRound) + 1023) << 52);
        const D scale2 = real((bits(q2 + kRound) + 1023) << 52);
        D result = (e * scale1) * scale2;

        const D inf = splat<D>(kInf), zero = splat<D>(0.0);
        result = pick(greater(th, splat<D>(kOverflow)), inf, result);
        result = pick(less(th, splat<D>(kUnderflow)), zero, result);
        result = pick(equal(x, zero), y.y > 0 ? zero : inf, result);
        result = pick(equal(x, inf), y.y > 0 ? inf : zero, result);
        result = pick(less(x, zero), splat<D>(std::numeric_limits<double>::quiet_NaN()), result);
        return pick(unordered(x), x, result);
    }
}

// Integer exponents n with 2 <= |n| <= 128 (and n = -1): binary powering from the lowest bit of
// |n| up (the squares b, b^2, b^4, ... and the product of those whose bit is set, in that
// order), of 1 / x when n < 0.
constexpr double kLargestInteger = 128.0;

inline bool integer_exponent(double y) { return y == std::trunc(y) && std::fabs(y) <= kLargestInteger; }

// j when y = 1 / 2^j with 1 <= j <= 6, else 0.
inline int square_roots(double y) {
    int j = 0;
    for (double r = 0.5; j < 6; r *= 0.5) {
        ++j;
        if (y == r) return j;
    }
    return 0;
}

template <class D>
EVOLAB_POWER_INLINE D power_of(const D& x, unsigned n, bool inverse) {
    D b = inverse ? splat<D>(1.0) / x : x;
    D acc = b;
    bool have = false;
    for (;;) {
        if (n & 1u) {
            acc = have ? acc * b : b;
            have = true;
        }
        n >>= 1;
        if (!n) return acc;
        b = b * b;
    }
}

#if EVOLAB_CPU_WIDE
// The AVX2 forms take the first n bases, n a multiple of eight, eight at a time.
EVOLAB_POWER_INLINE Lanes8 load8(const double* x) {
    Lanes8 v;
    std::memcpy(&v.a, x, sizeof v.a);
    std::memcpy(&v.b, x + 4, sizeof v.b);
    return v;
}
EVOLAB_POWER_INLINE void store8(double* x, const Lanes8& v) {
    std::memcpy(x, &v.a, sizeof v.a);
    std::memcpy(x + 4, &v.b, sizeof v.b);
}

// The ordinary form where all eight are ordinary, the whole one otherwise.
EVOLAB_TARGET_AVX2 inline void exp_log_avx2(double* x, std::size_t n, const Exponent& y) {
    const __m256d low = _mm256_set1_pd(y.ordinary_low), high = _mm256_set1_pd(y.ordinary_high);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const __m256d u = _mm256_loadu_pd(x + i), w = _mm256_loadu_pd(x + i + 4);
        const __m256d inside =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(u, low, _CMP_GE_OQ), _mm256_cmp_pd(u, high, _CMP_LE_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(w, low, _CMP_GE_OQ), _mm256_cmp_pd(w, high, _CMP_LE_OQ)));
        const Lanes8 v = load8(x + i);
        store8(x + i, _mm256_movemask_pd(inside) == 0xf ? exp_log<true>(v, y) : exp_log<false>(v, y));
    }
}
EVOLAB_TARGET_AVX2 inline void power_of_avx2(double* x, std::size_t n, unsigned e, bool inverse) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) { store8(x + i, power_of(load8(x + i), e, inverse)); }
}
EVOLAB_TARGET_AVX2 inline void square_roots_avx2(double* x, std::size_t n, int j) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        __m256d a = _mm256_loadu_pd(x + i), b = _mm256_loadu_pd(x + i + 4);
        for (int k = 0; k < j; ++k) {
            a = _mm256_sqrt_pd(a);
            b = _mm256_sqrt_pd(b);
        }
        _mm256_storeu_pd(x + i, a);
        _mm256_storeu_pd(x + i + 4, b);
    }
}
#else
// (never called: without the vector forms no base is taken eight at a time)
inline void exp_log_avx2(double*, std::size_t, const Exponent&) {}
inline void power_of_avx2(double*, std::size_t, unsigned, bool) {}
inline void square_roots_avx2(double*, std::size_t, int) {}
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace detail

// x[i] = x[i]^y for i < n, in place: eight at a time where the processor has AVX2 (the last
// n % 8 bases padded with ones to a block of eight: the scalar form's special-value branches
// stay out of the common call), one at a time otherwise (the same bits).
inline void raise(double* x, std::size_t n, double y) {
    if (y == 1.0) return;
#if EVOLAB_CPU_WIDE
    if (cpu::vector_level() >= 1) {
        const std::size_t wide = n - n % 8, rest = n - wide;
        double tail[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        for (std::size_t i = 0; i < rest; ++i) tail[i] = x[wide + i];
        auto blocks = [&](auto&& raise_block) {  // the whole blocks in place, then the padded tail
            if (wide) raise_block(x, wide);
            if (rest) raise_block(tail, std::size_t{8});
        };
        if (detail::integer_exponent(y)) {
            const unsigned e = static_cast<unsigned>(std::fabs(y));
            blocks([&](double* b, std::size_t m) { detail::power_of_avx2(b, m, e, y < 0); });
        } else if (const int j = detail::square_roots(y)) {
            blocks([&](double* b, std::size_t m) { detail::square_roots_avx2(b, m, j); });
        } else {
            const detail::Exponent e(y);
            blocks([&](double* b, std::size_t m) { detail::exp_log_avx2(b, m, e); });
        }
        for (std::size_t i = 0; i < rest; ++i) x[wide + i] = tail[i];
        return;
    }
#endif
    if (detail::integer_exponent(y)) {
        const unsigned e = static_cast<unsigned>(std::fabs(y));
        const bool inverse = y < 0;
        for (std::size_t i = 0; i < n; ++i) x[i] = detail::power_of(x[i], e, inverse);
    } else if (const int j = detail::square_roots(y)) {
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < j; ++k) x[i] = std::sqrt(x[i]);
    } else {
        const detail::Exponent e(y);
        for (std::size_t i = 0; i < n; ++i) x[i] = detail::exp_log<false>(x[i], e);
    }
}

}  // namespace evo::power
