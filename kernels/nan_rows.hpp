// The rows of a strided matrix that hold a NaN: one branch-free pass (SSE2 where there is
// one) tells whether a dense block of doubles holds any, then a row-by-row scan finds them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace evo::nan_rows {

namespace impl {

inline double load_double(const char* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace impl

// Some of the n doubles at p (any alignment) is NaN.
inline bool any_nan(const char* p, std::size_t n) {
    std::size_t k = 0;
    bool any = false;
#if defined(__SSE2__)
    __m128d acc0 = _mm_setzero_pd(), acc1 = acc0;
    for (; k + 4 <= n; k += 4) {
        const __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(p + 8 * k));
        const __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(p + 8 * k + 16));
        acc0 = _mm_or_pd(acc0, _mm_cmpunord_pd(a, a));
        acc1 = _mm_or_pd(acc1, _mm_cmpunord_pd(b, b));
    }
    any = _mm_movemask_pd(_mm_or_pd(acc0, acc1)) != 0;
#endif
    for (; k < n; ++k) {
        const double x = impl::load_double(p + 8 * k);
        any |= x != x;
    }
    return any;
}

// Rows of a rows x M matrix of doubles (byte strides s0, s1) holding a NaN: flag[i] set to 1
// and i appended to `out`. No branch inside a row.
template <class Index>
void find_nan_rows_f64(const char* data, Index rows, Index M, Index s0, Index s1, std::uint8_t* flag,
                       std::vector<Index>& out) {
    for (Index i = 0; i < rows; ++i) {
        const char* row = data + i * s0;
        bool nan = false;
        for (Index j = 0; j < M; ++j) nan |= std::isnan(impl::load_double(row + j * s1));
        if (nan) {
            flag[static_cast<std::size_t>(i)] = 1;
            out.push_back(i);
        }
    }
}

// The same for any element type: is_nan_at(p) tells whether the element at p is NaN; a row
// is left at its first NaN.
template <class Index, class IsNanAt>
void find_nan_rows(const char* data, Index rows, Index M, Index s0, Index s1, IsNanAt&& is_nan_at, std::uint8_t* flag,
                   std::vector<Index>& out) {
    for (Index i = 0; i < rows; ++i) {
        const char* row = data + i * s0;
        for (Index j = 0; j < M; ++j)
            if (is_nan_at(row + j * s1)) {
                flag[static_cast<std::size_t>(i)] = 1;
                out.push_back(i);
                break;
            }
    }
}

}  // namespace evo::nan_rows
