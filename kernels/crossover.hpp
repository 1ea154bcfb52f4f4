// Multi-point and shuffle crossover of paired rows, plain or reduced surrogate, over raw element bytes.
//
// Rows 2p and 2p+1 form pair p; an odd last row is copied. Children are written into a dense
// row-major output. Per pair the work is O(L) (the copy and, for the surrogate, the comparison)
// plus O(k log k) for k cut points; nothing grows with the number of rows beyond the output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace evo {

// A strided two-dimensional block of elements of a fixed item size.
struct Block {
    const char* data;
    std::ptrdiff_t s0, s1;  // row and column strides in bytes
    const char* at(std::ptrdiff_t i, std::ptrdiff_t j) const { return data + i * s0 + j * s1; }
};

struct CrossPlan {
    std::ptrdiff_t rows = 0, cols = 0;
    std::size_t itemsize = 0;
    long long npt = 1;        // 0 shuffle, k >= 1 k-point
    bool surrogate = false;   // eligible positions: only those where the parents differ
    double xovr = 0.7;        // pair p crosses when u_cross[p] < xovr
    const double* u_cross = nullptr;  // one uniform per pair
    const double* u_more = nullptr;   // pairs x width uniforms, row-major
    std::size_t width = 0;
};

// The width of the second block of uniforms: 1 + floor(L / 2) for shuffle (the cut, then the
// shuffle steps, never more than half the positions), min(k, L - 1) for k-point.
inline std::size_t crossover_width(long long npt, std::ptrdiff_t cols) {
    const std::size_t L = static_cast<std::size_t>(cols);
    if (npt == 0) return 1 + L / 2;
    const std::size_t gaps = L >= 2 ? L - 1 : 0;
    return std::min(static_cast<std::size_t>(npt), gaps);
}

// floor(u * n) for n >= 1, clamped into 0 .. n-1 (a uniform from [0, 1) never needs the clamp).
inline std::size_t pick(double u, std::size_t n) {
    const double x = std::floor(u * static_cast<double>(n));
    if (!(x >= 0.0)) return 0;
    if (x >= static_cast<double>(n)) return n - 1;
    return std::min(static_cast<std::size_t>(x), n - 1);
}

// The first k entries of a Fisher-Yates shuffle of 0 .. n-1 (step i swaps entries i and
// i + pick(u[i], n - i)), sorted ascending. Small k keeps only the displaced entries.
inline void shuffled_prefix_sorted(std::size_t n, std::size_t k, const double* u, std::vector<std::size_t>& out,
                                   std::vector<std::size_t>& scratch) {
    out.clear();
    if (k > 32 || k * 8 > n) {
        scratch.resize(n);
        std::iota(scratch.begin(), scratch.end(), std::size_t{0});
        for (std::size_t i = 0; i < k; ++i) std::swap(scratch[i], scratch[i + pick(u[i], n - i)]);
        out.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
        std::pair<std::size_t, std::size_t> moved[64];  // (index, value) of displaced entries
        std::size_t nm = 0;
        auto get = [&](std::size_t idx) {
            for (std::size_t q = 0; q < nm; ++q)
                if (moved[q].first == idx) return moved[q].second;
            return idx;
        };
        auto set = [&](std::size_t idx, std::size_t v) {
            for (std::size_t q = 0; q < nm; ++q)
                if (moved[q].first == idx) {
                    moved[q].second = v;
                    return;
                }
            moved[nm++] = {idx, v};
        };
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t j = i + pick(u[i], n - i);
            const std::size_t vi = get(i), vj = get(j);
            set(i, vj);
            set(j, vi);
            out.push_back(vj);
        }
    }
    std::sort(out.begin(), out.end());
}

namespace detail {

template <std::size_t S>
inline void copy_strided(char* dst, const char* src, std::ptrdiff_t stride, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j, dst += S, src += stride) std::memcpy(dst, src, S);
}

// n elements from a strided source into a dense destination.
inline void copy_elems(char* dst, const char* src, std::ptrdiff_t stride, std::size_t n, std::size_t isz) {
    if (n == 0) return;
    if (stride == static_cast<std::ptrdiff_t>(isz)) {
        std::memcpy(dst, src, n * isz);
        return;
    }
    switch (isz) {
        case 1: copy_strided<1>(dst, src, stride, n); break;
        case 2: copy_strided<2>(dst, src, stride, n); break;
        case 4: copy_strided<4>(dst, src, stride, n); break;
        case 8: copy_strided<8>(dst, src, stride, n); break;
        case 16: copy_strided<16>(dst, src, stride, n); break;
        default:
            for (std::size_t j = 0; j < n; ++j, dst += isz, src += stride) std::memcpy(dst, src, isz);
    }
}

}  // namespace detail

// Crosses the pairs of `src` into `out` (rows x cols elements, dense, row-major).
// `differ(pa, pb)` tells whether the genes at pa and pb (pointers into `cmp`, which has the
// layout of `src` or its own) differ; it is used only for the reduced surrogate.
template <class Differ>
void multicross_kernel(const Block& src, const Block& cmp, char* out, const CrossPlan& p, Differ differ) {
    const std::size_t L = static_cast<std::size_t>(p.cols), isz = p.itemsize;
    const std::size_t row_bytes = L * isz;
    const std::ptrdiff_t npairs = p.rows / 2;
    std::vector<std::size_t> pos(L), chosen, scratch;  // eligible positions; chosen gaps

    auto copy_row = [&](std::ptrdiff_t r) {  // every child starts as its parent
        detail::copy_elems(out + static_cast<std::size_t>(r) * row_bytes, src.at(r, 0), src.s1, L, isz);
    };
    if (p.rows % 2) copy_row(p.rows - 1);

    for (std::ptrdiff_t q = 0; q < npairs; ++q) {
        const std::ptrdiff_t ra = 2 * q, rb = ra + 1;
        copy_row(ra);
        copy_row(rb);
        if (!(p.u_cross[q] < p.xovr)) continue;
        char* c1 = out + static_cast<std::size_t>(ra) * row_bytes;
        char* c2 = c1 + row_bytes;

        std::size_t m = 0;  // eligible positions pos[0 .. m-1], ascending
        if (p.surrogate) {
            const char* a = cmp.at(ra, 0);
            const char* b = cmp.at(rb, 0);
            for (std::size_t j = 0; j < L; ++j) {
                pos[m] = j;
                m += differ(a + static_cast<std::ptrdiff_t>(j) * cmp.s1, b + static_cast<std::ptrdiff_t>(j) * cmp.s1) ? 1 : 0;
            }
        } else {
            m = L;
            std::iota(pos.begin(), pos.end(), std::size_t{0});
        }
        if (m < 2) continue;
        const double* u = p.u_more + static_cast<std::size_t>(q) * p.width;

        auto exchange = [&](std::size_t j0, std::size_t j1) {  // genes j0 .. j1-1
            const std::size_t n = j1 - j0;
            detail::copy_elems(c1 + j0 * isz, src.at(rb, static_cast<std::ptrdiff_t>(j0)), src.s1, n, isz);
            detail::copy_elems(c2 + j0 * isz, src.at(ra, static_cast<std::ptrdiff_t>(j0)), src.s1, n, isz);
        };

        if (p.npt == 0) {
            // Shuffle: a cut c in 1 .. m-1 of a random order of the eligible positions; the
            // shorter side, t = min(c, m - c) genes, brought to the front by t Fisher-Yates
            // steps, is exchanged.
            const std::size_t c = 1 + pick(u[0], m - 1);
            const std::size_t t = std::min(c, m - c);
            for (std::size_t i = 0; i < t; ++i) std::swap(pos[i], pos[i + pick(u[1 + i], m - i)]);
            for (std::size_t i = 0; i < t; ++i) exchange(pos[i], pos[i] + 1);
        } else {
            // k-point: k distinct cuts among the m - 1 gaps between eligible positions; a cut in
            // gap g falls just before eligible position g + 1; every second segment is exchanged.
            const std::size_t k = std::min(static_cast<std::size_t>(p.npt), m - 1);
            shuffled_prefix_sorted(m - 1, k, u, chosen, scratch);
            for (std::size_t i = 0; i < k; i += 2) {
                const std::size_t j0 = pos[chosen[i] + 1];
                const std::size_t j1 = i + 1 < k ? pos[chosen[i + 1] + 1] : L;
                exchange(j0, j1);
            }
        }
    }
}

}  // namespace evo
