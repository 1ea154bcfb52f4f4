// Scalar floating-point steps with exactly NumPy's results: remainder, sign, ceil to int64,
// and the half-precision conversions. No Python here.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace evo {

// A double's bit pattern, and the double of a bit pattern.
inline std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
inline double double_of(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// fmod(a, b), exact like fmod itself; the two cases that need no division are done by hand:
// |a| < |b| gives a, and |b| <= |a| < 2|b| gives |a| - |b| (exact by Sterbenz) with a's sign.
template <class T>
inline T exact_fmod(T a, T b) {
    const T aa = std::fabs(a), ab = std::fabs(b);
    if (aa < ab) return a;
    if (aa < 2 * ab) return std::copysign(aa - ab, a);
    return std::fmod(a, b);
}

// np.remainder for floats: the fmod result moved to the sign of the divisor; a zero result
// takes the divisor's sign; a zero divisor gives fmod's NaN.
template <class T>
inline T npy_remainder(T a, T b) {
    if (b == T(0)) return std::fmod(a, b);
    T mod = exact_fmod(a, b);
    if (mod != T(0)) {
        if (std::isless(b, T(0)) != std::isless(mod, T(0))) mod += b;
    } else {
        mod = std::copysign(T(0), b);
    }
    return mod;
}

// np.sign for floats: -1, 0 (also for -0.0) or 1; NaN stays NaN.
template <class T>
inline T npy_sign(T x) {
    return x > 0 ? T(1) : (x < 0 ? T(-1) : (x == 0 ? T(0) : x));
}

// ceil(t) as int64, for |t| < 2^62: truncation, plus one when t lay above it.
inline std::int64_t ceil_to_int64(double t) {
    const std::int64_t k = static_cast<std::int64_t>(t);
    return t > static_cast<double>(k) ? k + 1 : k;
}

// IEEE half precision, as NumPy stores float16, widened bit for bit as NumPy widens it (a NaN
// keeps its sign and payload; subnormals become normal numbers).
inline double half_to_double(std::uint16_t h) {
    const std::uint64_t sign = static_cast<std::uint64_t>(h & 0x8000u) << 48;
    const std::uint32_t exp = (h >> 10) & 0x1fu, man = h & 0x3ffu;
    std::uint64_t bits;
    if (exp == 0x1f) {
        bits = sign | 0x7ff0000000000000ull | (static_cast<std::uint64_t>(man) << 42);
    } else if (exp != 0) {
        bits = sign | (static_cast<std::uint64_t>(exp + 1008) << 52) | (static_cast<std::uint64_t>(man) << 42);
    } else if (man == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        int e = -1;
        std::uint32_t m = man;
        do {
            ++e;
            m <<= 1;
        } while ((m & 0x400u) == 0);
        bits = sign | (static_cast<std::uint64_t>(1008 - e) << 52) | (static_cast<std::uint64_t>(m & 0x3ffu) << 42);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The same value as float32 (every half is a normal float32 or a zero, infinity or NaN), its
// bits made from the widened double's.
inline float half_to_float(std::uint16_t h) {
    const double d = half_to_double(h);
    std::uint64_t wide;
    std::memcpy(&wide, &d, sizeof wide);
    const auto sign = static_cast<std::uint32_t>(wide >> 32) & 0x80000000u;
    const auto exp = static_cast<std::uint32_t>(wide >> 52) & 0x7ffu;
    const auto man = static_cast<std::uint32_t>((wide >> 29) & 0x7fffffu);
    std::uint32_t bits;
    if (exp == 0x7ff) bits = sign | 0x7f800000u | man;
    else if (exp == 0) bits = sign;
    else bits = sign | ((exp - 1023u + 127u) << 23) | man;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace evo
