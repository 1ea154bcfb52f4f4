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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// floor(u * n) for n >= 1, clamped into 0 .. n-1 (a uniform from [0, 1) never needs the clamp);
// for x >= 0 the truncating conversion is the floor.
inline std::size_t pick(double u, std::size_t n) {
    const double x = u * static_cast<double>(n);
    if (!(x >= 0.0)) return 0;
    if (x >= static_cast<double>(n)) return n - 1;
    return std::min(static_cast<std::size_t>(x), n - 1);
}

// The first k entries of a Fisher-Yates shuffle of 0 .. n-1 (step i swaps entries i and
// i + pick(u[i], n - i)), sorted ascending. One or two steps in a long range keep only the
// displaced entries.
inline void shuffled_prefix_sorted(std::size_t n, std::size_t k, const double* u, std::vector<std::size_t>& out,
                                   std::vector<std::size_t>& scratch) {
    out.clear();
    if (k > 2 || k * 4 > n) {  // the sparse form pays off for one or two cuts in a long range
        scratch.resize(n);
        std::iota(scratch.begin(), scratch.end(), std::size_t{0});
        for (std::size_t i = 0; i < k; ++i) std::swap(scratch[i], scratch[i + pick(u[i], n - i)]);
        out.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
        std::size_t at[64], val[64];  // displaced entries: index and value; two per step at most
        std::size_t nm = 0;
        auto get = [&](std::size_t idx) {
            for (std::size_t q = 0; q < nm; ++q)
                if (at[q] == idx) return val[q];
            return idx;
        };
        auto set = [&](std::size_t idx, std::size_t v) {
            for (std::size_t q = 0; q < nm; ++q)
                if (at[q] == idx) {
                    val[q] = v;
                    return;
                }
            at[nm] = idx;
            val[nm++] = v;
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

// Writes the positions where rows a and b (genes `stride` bytes apart) differ into out[0 ..]
// and returns their number. No branch per gene (the parents' genes differ at random), and the
// count stays in a register; the common dense stride is a constant.
template <class Differ>
inline std::size_t differing_positions(const char* a, const char* b, std::ptrdiff_t stride, std::size_t n, Differ differ,
                                       std::size_t* out) {
    std::size_t m = 0;
    constexpr std::ptrdiff_t S = static_cast<std::ptrdiff_t>(Differ::size);
    if (stride == S) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j) * S;
            out[m] = j;
            m += differ(a + off, b + off) ? 1 : 0;
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j) * stride;
            out[m] = j;
            m += differ(a + off, b + off) ? 1 : 0;
        }
    }
    return m;
}

// Set bits of a word, without the library call that a baseline build makes of the builtin.
inline int popcount64(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ULL);
    w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((w * 0x0101010101010101ULL) >> 56);
}

// Bit j % 64 of words[j / 64] is set where rows a and b differ; returns the number of such
// positions. Differ::bytewise types (integers: unequal exactly when the bytes are) in dense rows
// are compared 16 bytes at a time with SSE2; every other case gene by gene without branches.
template <class Differ>
inline std::size_t differing_mask(const char* a, const char* b, std::ptrdiff_t stride, std::size_t n, Differ differ,
                                  std::uint64_t* words) {
    constexpr std::size_t S = Differ::size;
    const std::size_t nw = (n + 63) / 64;
    std::size_t m = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        const std::size_t j0 = w * 64, cnt = std::min<std::size_t>(64, n - j0);
        std::uint64_t bits = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        if constexpr (Differ::bytewise && (S == 1 || S == 2 || S == 4 || S == 8)) {
            if (stride == static_cast<std::ptrdiff_t>(S)) {
                constexpr std::size_t per = 16 / S;  // genes per 16 bytes
#pragma GCC unroll 8
                for (; i + per <= cnt; i += per) {
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + (j0 + i) * S));
                    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + (j0 + i) * S));
                    unsigned eq;
                    if constexpr (S == 1) {
                        eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
                    } else if constexpr (S == 2) {
                        const __m128i e = _mm_cmpeq_epi16(x, y);
                        eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e, _mm_setzero_si128()))) & 0xFFu;
                    } else if constexpr (S == 4) {
                        eq = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y))));
                    } else {
                        const __m128i e = _mm_cmpeq_epi32(x, y);
                        const __m128i both = _mm_and_si128(e, _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 3, 0, 1)));
                        eq = static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(both)));
                    }
                    const unsigned diff = ~eq & ((1u << per) - 1u);
                    bits |= static_cast<std::uint64_t>(diff) << i;
                }
            }
        }
#endif
        for (; i < cnt; ++i) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j0 + i) * stride;
            bits |= static_cast<std::uint64_t>(differ(a + off, b + off) ? 1 : 0) << i;
        }
        words[w] = bits;
        m += static_cast<std::size_t>(popcount64(bits));
    }
    return m;
}

// The position of the set bit of rank r (0-based) in w, which has more than r set bits: the
// byte by prefix sums of byte counts, then at most seven steps inside it.
inline std::size_t select64(std::uint64_t w, std::size_t r) {
    std::uint64_t c = w - ((w >> 1) & 0x5555555555555555ULL);
    c = (c & 0x3333333333333333ULL) + ((c >> 2) & 0x3333333333333333ULL);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    const std::uint64_t prefix = c * 0x0101010101010101ULL;  // byte i: set bits in bytes 0 .. i
    std::size_t i = 0;
    while (((prefix >> (8 * i)) & 0xFF) <= r) ++i;
    const std::size_t before = i ? static_cast<std::size_t>((prefix >> (8 * (i - 1))) & 0xFF) : 0;
    unsigned byte = static_cast<unsigned>((w >> (8 * i)) & 0xFF);
    for (std::size_t q = r - before; q > 0; --q) byte &= byte - 1;
    return 8 * i + static_cast<std::size_t>(__builtin_ctz(byte));
}

// Replaces each rank in `ranks` (ascending) by the position of the set bit of that rank.
inline void select_bits(const std::uint64_t* words, std::vector<std::size_t>& ranks) {
    std::size_t w = 0, before = 0;  // set bits in words[0 .. w-1]
    for (std::size_t& r : ranks) {
        for (;;) {
            const std::size_t c = static_cast<std::size_t>(popcount64(words[w]));
            if (r < before + c) break;
            before += c;
            ++w;
        }
        r = w * 64 + select64(words[w], r - before);
    }
}

// Crosses the pairs of `src` into `out` (rows x cols elements, dense, row-major).
// `differ(pa, pb)` tells whether the genes at pa and pb (pointers into `cmp`, which has the
// layout of `src` or its own) differ; it is used only for the reduced surrogate. `Differ::size`
// is the item size of `cmp`.
template <class Differ>
void multicross_kernel(const Block& src, const Block& cmp, char* out, const CrossPlan& p, Differ differ) {
    const std::size_t L = static_cast<std::size_t>(p.cols), isz = p.itemsize;
    const std::size_t row_bytes = L * isz;
    const std::ptrdiff_t npairs = p.rows / 2;
    std::vector<std::size_t> pos(L), chosen, scratch;  // eligible positions; chosen gaps
    std::vector<std::uint64_t> words((L + 63) / 64);   // where the parents differ

    auto copy_row = [&](std::ptrdiff_t r) {  // every child starts as its parent
        detail::copy_elems(out + static_cast<std::size_t>(r) * row_bytes, src.at(r, 0), src.s1, L, isz);
    };
    if (p.rows % 2) copy_row(p.rows - 1);

    for (std::ptrdiff_t q = 0; q < npairs; ++q) {
        const std::ptrdiff_t ra = 2 * q, rb = ra + 1;
        const bool crosses = p.u_cross[q] < p.xovr;
        if (!crosses || p.npt == 0) {  // k-point children are written segment by segment below
            copy_row(ra);
            copy_row(rb);
        }
        if (!crosses) continue;
        char* c1 = out + static_cast<std::size_t>(ra) * row_bytes;
        char* c2 = c1 + row_bytes;
        const char* a = p.surrogate ? cmp.at(ra, 0) : nullptr;
        const char* b = p.surrogate ? cmp.at(rb, 0) : nullptr;
        const double* u = p.u_more + static_cast<std::size_t>(q) * p.width;

        if (p.npt == 0) {
            // Shuffle: a cut c in 1 .. m-1 of a random order of the eligible positions; the
            // shorter side, t = min(c, m - c) genes, brought to the front by t Fisher-Yates
            // steps, is exchanged.
            std::size_t m = L;  // eligible positions pos[0 .. m-1], ascending
            if (p.surrogate) m = differing_positions(a, b, cmp.s1, L, differ, pos.data());
            else std::iota(pos.begin(), pos.end(), std::size_t{0});
            if (m < 2) continue;
            const std::size_t c = 1 + pick(u[0], m - 1);
            const std::size_t t = std::min(c, m - c);
            for (std::size_t i = 0; i < t; ++i) std::swap(pos[i], pos[i + pick(u[1 + i], m - i)]);
            for (std::size_t i = 0; i < t; ++i) {
                const std::size_t j = pos[i];
                std::memcpy(c1 + j * isz, src.at(rb, static_cast<std::ptrdiff_t>(j)), isz);
                std::memcpy(c2 + j * isz, src.at(ra, static_cast<std::ptrdiff_t>(j)), isz);
            }
        } else {
            // k-point: k distinct cuts among the m - 1 gaps between eligible positions; a cut in
            // gap g falls just before eligible position g + 1; every second segment is exchanged.
            const std::size_t m = p.surrogate ? differing_mask(a, b, cmp.s1, L, differ, words.data()) : L;
            if (m < 2) {
                copy_row(ra);
                copy_row(rb);
                continue;
            }
            const std::size_t k = std::min(static_cast<std::size_t>(p.npt), m - 1);
            shuffled_prefix_sorted(m - 1, k, u, chosen, scratch);
            for (std::size_t& g : chosen) ++g;  // ranks of the eligible positions the cuts precede
            if (p.surrogate) select_bits(words.data(), chosen);
            // Each child written once: its own parent's genes up to the first cut, the other's up
            // to the second, and so on.
            std::size_t j0 = 0;
            for (std::size_t i = 0; i <= k; ++i) {
                const std::size_t j1 = i < k ? chosen[i] : L;
                const bool swapped = i % 2 == 1;
                detail::copy_elems(c1 + j0 * isz, src.at(swapped ? rb : ra, static_cast<std::ptrdiff_t>(j0)), src.s1, j1 - j0, isz);
                detail::copy_elems(c2 + j0 * isz, src.at(swapped ? ra : rb, static_cast<std::ptrdiff_t>(j0)), src.s1, j1 - j0, isz);
                j0 = j1;
            }
        }
    }
}

}  // namespace evo
