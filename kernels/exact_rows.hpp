// Chosen rows of a strided matrix gathered row-major as doubles that compare exactly as the
// stored values do.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace evo::exact_rows {

// Rows idx[0..n) of a matrix of M doubles per row, each row contiguous (byte stride s0 between
// rows), copied to X (n x M).
template <class Index>
void gather_f64_rows(const char* data, Index s0, const Index* idx, std::size_t n, std::size_t M, double* X) {
    for (std::size_t k = 0; k < n; ++k) std::memcpy(X + k * M, data + idx[k] * s0, M * sizeof(double));
}

// Rows idx[0..n) (byte strides s0, s1), each value read as C by load(p), written to X (n x M)
// as doubles. False, with X partly written, when some value has no exact double (an integer
// beyond 2^53, a long double with more precision) or C has no order a double keeps (complex).
template <class C, class Index, class Load>
bool gather_exact_doubles(const char* data, Index s0, Index s1, const Index* idx, std::size_t n, std::size_t M,
                          Load&& load, double* X) {
    if constexpr (std::is_same_v<C, double>) {
        for (std::size_t k = 0; k < n; ++k) {
            const char* row = data + idx[k] * s0;
            for (std::size_t j = 0; j < M; ++j) X[k * M + j] = load(row + static_cast<Index>(j) * s1);
        }
        return true;
    } else if constexpr (std::is_integral_v<C> || std::is_same_v<C, long double>) {
        for (std::size_t k = 0; k < n; ++k) {
            const char* row = data + idx[k] * s0;
            for (std::size_t j = 0; j < M; ++j) {
                const C x = load(row + static_cast<Index>(j) * s1);
                if constexpr (std::is_integral_v<C>) {
                    constexpr C limit = C(1) << 53;  // every integer up to 2^53 is a double
                    if constexpr (std::is_signed_v<C>) {
                        if (x > limit || x < -limit) return false;
                    } else if (x > limit) {
                        return false;
                    }
                    X[k * M + j] = static_cast<double>(x);
                } else {
                    const double d = static_cast<double>(x);
                    if (!(static_cast<long double>(d) == x)) return false;
                    X[k * M + j] = d;
                }
            }
        }
        return true;
    } else {
        return false;  // complex: ordered by (real, imaginary), through ranks
    }
}

}  // namespace evo::exact_rows
