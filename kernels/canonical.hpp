// Canonical element types of the kernels and the comparisons NumPy defines for them.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace evo {

// A complex value ordered as NumPy orders NaN-free complex numbers: by real part, then imaginary.
template <class T>
struct Complex {
    T re, im;
    friend bool operator==(const Complex& a, const Complex& b) { return a.re == b.re && a.im == b.im; }
    friend bool operator!=(const Complex& a, const Complex& b) { return !(a == b); }
    friend bool operator<(const Complex& a, const Complex& b) { return a.re < b.re || (a.re == b.re && a.im < b.im); }
    friend bool operator<=(const Complex& a, const Complex& b) { return a.re < b.re || (a.re == b.re && a.im <= b.im); }
    friend bool operator>(const Complex& a, const Complex& b) { return b < a; }
    friend bool operator>=(const Complex& a, const Complex& b) { return b <= a; }
};

// Element types as NumPy stores them, for kernels that read or copy items by their bits.
struct BoolByte {  // NumPy bool: any non-zero byte is true
    std::uint8_t v;
};
struct HalfBits {  // float16 by its bits
    std::uint16_t bits;
};
template <class T>
struct ComplexParts {  // complex by its two parts, unordered
    T re, im;
};

template <class T>
inline bool is_nan(const T& v) {
    if constexpr (std::is_floating_point_v<T>) return std::isnan(v);
    else if constexpr (std::is_integral_v<T>) return false;
    else return std::isnan(v.re) || std::isnan(v.im);
}

}  // namespace evo
