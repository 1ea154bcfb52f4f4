// Row copies between strided matrices of one item type: dst[dst_rows[k], :] = src[src_rows[k], :].
//
// Items are copied as bytes, which is exactly what an assignment between arrays of the same
// dtype does. O(n x cols) time; extra memory only when source and destination share bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace evo::rowcopy {

// A strided two-dimensional block of fixed-size items; strides in bytes, of either sign.
struct ItemMatrix {
    char* data = nullptr;
    std::ptrdiff_t rows = 0, cols = 0, s0 = 0, s1 = 0, itemsize = 0;
};

// The byte range [lo, hi) that the items span; lo == hi when there are none.
inline void byte_extent(const ItemMatrix& a, const char*& lo, const char*& hi) {
    lo = hi = a.data;
    if (a.rows <= 0 || a.cols <= 0 || a.itemsize <= 0) return;
    std::ptrdiff_t low = 0, high = 0;
    const std::ptrdiff_t d0 = a.s0 * (a.rows - 1), d1 = a.s1 * (a.cols - 1);
    (d0 < 0 ? low : high) += d0;
    (d1 < 0 ? low : high) += d1;
    lo = a.data + low;
    hi = a.data + high + a.itemsize;
}

inline bool may_share_memory(const ItemMatrix& a, const ItemMatrix& b) {
    const char *alo, *ahi, *blo, *bhi;
    byte_extent(a, alo, ahi);
    byte_extent(b, blo, bhi);
    if (alo == ahi || blo == bhi) return false;
    return alo < bhi && blo < ahi;
}

// True when no two items share a byte, so that writes to distinct items never interfere.
// Conservative: interleaved layouts that happen not to overlap are reported as overlapping.
inline bool items_disjoint(const ItemMatrix& a) {
    std::ptrdiff_t n[2] = {a.rows, a.cols}, s[2] = {a.s0 < 0 ? -a.s0 : a.s0, a.s1 < 0 ? -a.s1 : a.s1};
    if (n[0] <= 0 || n[1] <= 0) return true;
    if (n[0] == 1 && n[1] == 1) return true;
    if (n[0] == 1) return s[1] >= a.itemsize;
    if (n[1] == 1) return s[0] >= a.itemsize;
    const int in = s[0] <= s[1] ? 0 : 1, out = 1 - in;  // inner (smaller stride) and outer axis
    return s[in] >= a.itemsize && s[out] >= s[in] * (n[in] - 1) + a.itemsize;
}

namespace impl {

template <std::size_t Size>
inline void copy_items(char* d, std::ptrdiff_t ds, const char* s, std::ptrdiff_t ss, std::ptrdiff_t count) {
    for (std::ptrdiff_t j = 0; j < count; ++j, d += ds, s += ss) std::memcpy(d, s, Size);
}

inline void copy_items(char* d, std::ptrdiff_t ds, const char* s, std::ptrdiff_t ss, std::ptrdiff_t count,
                       std::ptrdiff_t size) {
    switch (size) {
        case 1: return copy_items<1>(d, ds, s, ss, count);
        case 2: return copy_items<2>(d, ds, s, ss, count);
        case 4: return copy_items<4>(d, ds, s, ss, count);
        case 8: return copy_items<8>(d, ds, s, ss, count);
        case 16: return copy_items<16>(d, ds, s, ss, count);
        default:
            for (std::ptrdiff_t j = 0; j < count; ++j, d += ds, s += ss)
                std::memcpy(d, s, static_cast<std::size_t>(size));
    }
}

// One destination row from one source row (or from its single item when src_cols is 1).
inline void copy_row(char* d, std::ptrdiff_t ds, const char* s, std::ptrdiff_t ss, std::ptrdiff_t cols,
                     std::ptrdiff_t src_cols, std::ptrdiff_t size) {
    if (cols <= 0) return;
    if (src_cols == 1 && cols != 1) return copy_items(d, ds, s, 0, cols, size);
    if (ds == size && ss == size) {
        std::memcpy(d, s, static_cast<std::size_t>(cols * size));
        return;
    }
    copy_items(d, ds, s, ss, cols, size);
}

}  // namespace impl

// dst row dst_rows[k] takes src row src_rows[k], for k < n. src has dst.cols columns, or one,
// whose item then fills the whole row. The rows listed for dst must be distinct and dst's items
// disjoint; all listed rows must exist. When src and dst share memory, the source rows are
// gathered into `scratch` first, so every value read is the one from before the copy.
inline void copy_rows(const ItemMatrix& dst, const ItemMatrix& src, const std::ptrdiff_t* dst_rows,
                      const std::ptrdiff_t* src_rows, std::size_t n, std::vector<char>& scratch) {
    const std::ptrdiff_t size = dst.itemsize;
    if (n == 0 || dst.cols <= 0) return;
    if (!may_share_memory(dst, src)) {
        // The rows come in random order, which no hardware prefetcher follows: ask for the
        // lines of a row a few rows ahead (contiguous rows only, where a row is one span).
        const bool spans = dst.s1 == size && (src.s1 == size || src.cols == 1);
        const std::ptrdiff_t dst_bytes = dst.cols * size, src_bytes = (src.cols == 1 ? 1 : dst.cols) * size;
        constexpr std::size_t ahead = 8;
        for (std::size_t k = 0; k < n; ++k) {
#if defined(__GNUC__) || defined(__clang__)
            if (spans && k + ahead < n) {
                const char* s = src.data + src_rows[k + ahead] * src.s0;
                char* d = dst.data + dst_rows[k + ahead] * dst.s0;
                for (std::ptrdiff_t b = 0; b < src_bytes; b += 64) __builtin_prefetch(s + b, 0);
                for (std::ptrdiff_t b = 0; b < dst_bytes; b += 64) __builtin_prefetch(d + b, 1);
            }
#endif
            impl::copy_row(dst.data + dst_rows[k] * dst.s0, dst.s1, src.data + src_rows[k] * src.s0, src.s1, dst.cols,
                           src.cols, size);
        }
        return;
    }
    const std::ptrdiff_t row_bytes = src.cols * size;
    scratch.resize(n * static_cast<std::size_t>(row_bytes));
    for (std::size_t k = 0; k < n; ++k)
        impl::copy_items(scratch.data() + static_cast<std::ptrdiff_t>(k) * row_bytes, size,
                         src.data + src_rows[k] * src.s0, src.s1, src.cols, size);
    for (std::size_t k = 0; k < n; ++k)
        impl::copy_row(dst.data + dst_rows[k] * dst.s0, dst.s1,
                       scratch.data() + static_cast<std::ptrdiff_t>(k) * row_bytes, size, dst.cols, src.cols, size);
}

}  // namespace evo::rowcopy
