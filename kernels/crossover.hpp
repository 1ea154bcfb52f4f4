// Multi-point and shuffle crossover of paired rows, plain or reduced surrogate, over raw element bytes.
//
// Rows 2p and 2p+1 form pair p; an odd last row is copied. Children are written into a dense
// row-major output. Per pair the work is O(L) (the copy and, for the surrogate, the comparison)
// plus O(k log k) for k cut points or O(t) for t shuffle steps; nothing grows with the number of
// rows beyond the output, and the scratch memory is O(L).
//
// Integer genes in dense rows take one streaming pass per crossing pair: the parents are copied
// into the children and compared at the same time (SSE2, or AVX2 where the processor has it),
// then the exchanged genes are put in place while both rows are still in cache.
#pragma once

#include "kernels/cpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EVO_CROSSOVER_AVX2 1
#define EVO_TARGET_AVX2 __attribute__((target("avx2,popcnt")))
#endif

namespace evo::crossover {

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

// floor(u * n) for a count n >= 1 held as a double, clamped into 0 .. n-1 (a uniform from
// [0, 1) never needs the clamp; NaN gives 0). Without branches: below n - 1 the truncation of the
// product is its floor, and from n - 1 on the floor is n - 1 or beyond. Counts are far below
// 2^53, so they and the results convert exactly.
inline std::size_t pick_in(double u, double n) {
#if defined(__SSE2__) && defined(__x86_64__)
    // maxsd gives its second operand when the first is NaN.
    __m128d x = _mm_mul_sd(_mm_set_sd(u), _mm_set_sd(n));
    x = _mm_min_sd(_mm_max_sd(x, _mm_setzero_pd()), _mm_set_sd(n - 1.0));
    return static_cast<std::size_t>(_mm_cvttsd_si64(x));
#else
    double x = u * n;
    x = x >= 0.0 ? x : 0.0;
    x = x < n - 1.0 ? x : n - 1.0;
    return static_cast<std::size_t>(static_cast<std::int64_t>(x));
#endif
}

inline std::size_t pick(double u, std::size_t n) {
    return pick_in(u, static_cast<double>(static_cast<std::int64_t>(n)));
}

// Fisher-Yates steps 0 .. k-1 over a[0 .. n-1] (k <= n): step i swaps entries i and
// i + pick(u[i], n - i), so a[0 .. k-1] become the first k entries of the shuffle; `far[i]`
// (when given) records the entry that step i swapped with.
template <class I>
inline void fisher_yates_prefix(I* a, std::size_t n, std::size_t k, const double* u, std::size_t* far) {
    double left = static_cast<double>(static_cast<std::int64_t>(n));  // n - i
    for (std::size_t i = 0; i < k; ++i, left -= 1.0) {
        const std::size_t j = i + pick_in(u[i], left);
        const I v = a[j];
        a[j] = a[i];
        a[i] = v;
        if (far) far[i] = j;
    }
}

// An identity table 0 .. n-1 that Fisher-Yates prefixes run on and that is put back afterwards,
// so that each use costs O(k) instead of O(n).
class IdentityTable {
public:
    explicit IdentityTable(std::size_t n) : a_(n), far_(n) {
        for (std::size_t i = 0; i < n; ++i) a_[i] = i;
    }
    // Makes the first k entries those of a Fisher-Yates shuffle of 0 .. n-1 (n <= the table's
    // size) and returns the table; restore(k) puts it back.
    const std::size_t* shuffle(std::size_t n, std::size_t k, const double* u) {
        fisher_yates_prefix(a_.data(), n, k, u, far_.data());
        return a_.data();
    }
    void restore(std::size_t k) {
        std::size_t* a = a_.data();
        for (std::size_t i = 0; i < k; ++i) {
            a[i] = i;
            a[far_[i]] = far_[i];
        }
    }

private:
    std::vector<std::size_t> a_, far_;
};

// Writes v[0 .. n-1], which are distinct, into out ascending. The few cuts of a k-point
// crossover are placed by their ranks, counted without branches: the comparisons of random
// values would mispredict about every other branch of an insertion sort.
inline void sort_distinct(const std::size_t* v, std::size_t n, std::size_t* out) {
    if (n > 16) {
        for (std::size_t i = 0; i < n; ++i) out[i] = v[i];
        std::sort(out, out + n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t rank = 0;
        for (std::size_t j = 0; j < n; ++j) rank += v[j] < v[i] ? 1 : 0;
        out[rank] = v[i];
    }
}

// The k cut gaps of a k-point crossover over n gaps, sorted: the first k entries of a
// Fisher-Yates shuffle of 0 .. n-1. All n gaps need neither the shuffle nor the sort; one or two
// steps on the identity have closed forms (step 0 takes entry j0 and leaves 0 there; step 1 takes
// entry j1, which is that 0 when j1 == j0).
inline void cut_gaps(std::size_t n, std::size_t k, const double* u, IdentityTable& table, std::size_t* out) {
    if (k == n) {
        for (std::size_t i = 0; i < k; ++i) out[i] = i;
        return;
    }
    if (k <= 2) {
        const std::size_t j0 = pick(u[0], n);
        out[0] = j0;
        if (k == 2) {
            const std::size_t j1 = 1 + pick(u[1], n - 1);
            const std::size_t v1 = j1 == j0 ? 0 : j1;
            out[0] = j0 < v1 ? j0 : v1;
            out[1] = j0 < v1 ? v1 : j0;
        }
        return;
    }
    sort_distinct(table.shuffle(n, k, u), k, out);
    table.restore(k);
}

// Set bits of a word, without the library call that a baseline build makes of the builtin.
inline int popcount64(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ULL);
    w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((w * 0x0101010101010101ULL) >> 56);
}

// For each byte value: the positions of its set bits, in order, and their number.
struct ByteBits {
    std::uint8_t at[256][8];
    std::uint8_t count[256];
};
constexpr ByteBits make_byte_bits() {
    ByteBits t{};
    for (int x = 0; x < 256; ++x) {
        int c = 0;
        for (int b = 0; b < 8; ++b)
            if ((x >> b) & 1) t.at[x][c++] = static_cast<std::uint8_t>(b);
        t.count[x] = static_cast<std::uint8_t>(c);
    }
    return t;
}
inline constexpr ByteBits byte_bits = make_byte_bits();

// The position of the set bit of rank r (0-based) in w, which has more than r set bits, without
// branches: the byte from the prefix sums of the bytes' counts, then the table.
inline std::size_t select64(std::uint64_t w, std::size_t r) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t c = w - ((w >> 1) & 0x5555555555555555ULL);
    c = (c & 0x3333333333333333ULL) + ((c >> 2) & 0x3333333333333333ULL);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    const std::uint64_t prefix = c * ones;  // byte i: set bits in bytes 0 .. i (at most 64)
    // High bit of byte i set where prefix_i <= r (no borrow: 0x80 + r - prefix_i >= 0x40).
    const std::uint64_t done = (((static_cast<std::uint64_t>(r) * ones) | highs) - prefix) & highs;
    const std::size_t i = static_cast<std::size_t>(((done >> 7) * ones) >> 56);  // bytes before the one holding it
    const std::size_t before = static_cast<std::size_t>(((prefix << 8) >> (8 * i)) & 0xFF);
    return 8 * i + byte_bits.at[(w >> (8 * i)) & 0xFF][r - before];
}

// Replaces ranks[0 .. k-1] (ascending) by the positions of the set bits of those ranks, given
// the nw words and before[w], the number of set bits in words[0 .. w-1].
inline void select_bits(const std::uint64_t* words, const std::size_t* before, std::size_t nw, std::size_t* ranks,
                        std::size_t k) {
    // The word holding each rank by a branch-free binary search for the last before[w] <= r
    // (the ranks are random: a scan would mispredict its end once per rank).
    std::size_t span = 1;
    while (span * 2 <= nw) span *= 2;
    for (std::size_t q = 0; q < k; ++q) {
        const std::size_t r = ranks[q];
        std::size_t w = 0;
        for (std::size_t step = span; step > 0; step /= 2) w = w + step < nw && before[w + step] <= r ? w + step : w;
        ranks[q] = w * 64 + select64(words[w], r - before[w]);
    }
}

// Positions of the set bits among the first n bits of `words`, ascending, into pos (which has
// room for n + 8 entries: each byte of the mask writes eight); returns their number.
inline std::size_t mask_positions(const std::uint64_t* words, std::size_t n, std::uint32_t* pos) {
    std::size_t m = 0;
    const std::size_t nbytes = (n + 7) / 8;
    for (std::size_t q = 0; q < nbytes; ++q) {
        const unsigned x = static_cast<unsigned>((words[q / 8] >> (8 * (q % 8))) & 0xFF);
        const std::uint32_t base = static_cast<std::uint32_t>(8 * q);
        const std::uint8_t* at = byte_bits.at[x];
#if defined(__SSE2__)
        const __m128i b = _mm_set1_epi32(static_cast<int>(base));
        const __m128i z = _mm_setzero_si128();
        const __m128i o16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), z);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + m), _mm_add_epi32(_mm_unpacklo_epi16(o16, z), b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + m + 4), _mm_add_epi32(_mm_unpackhi_epi16(o16, z), b));
#else
        for (std::size_t i = 0; i < 8; ++i) pos[m + i] = base + at[i];
#endif
        m += byte_bits.count[x];
    }
    return m;
}

namespace impl {

template <std::size_t S>
inline void copy_strided(char* dst, const char* src, std::ptrdiff_t stride, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j, dst += S, src += stride) std::memcpy(dst, src, S);
}

// n elements of isz bytes (S when it is not 0) from a strided source into a dense destination.
template <std::size_t S>
inline void copy_elems(char* dst, const char* src, std::ptrdiff_t stride, std::size_t n, std::size_t isz) {
    if (n == 0) return;
    if (stride == static_cast<std::ptrdiff_t>(isz)) {
        std::memcpy(dst, src, n * isz);
        return;
    }
    if constexpr (S != 0) {
        copy_strided<S>(dst, src, stride, n);
    } else {
        for (std::size_t j = 0; j < n; ++j, dst += isz, src += stride) std::memcpy(dst, src, isz);
    }
}

// One element of isz bytes (S when it is not 0).
template <std::size_t S>
inline void copy_one(char* dst, const char* src, std::size_t isz) {
    if constexpr (S != 0) std::memcpy(dst, src, S);
    else std::memcpy(dst, src, isz);
}

// The scalar form of copy_compare below, for the genes j0 .. j0+cnt-1 of one mask word.
template <std::size_t S>
inline std::uint64_t copy_compare_tail(const char* a, const char* b, char* c1, char* c2, std::size_t j0, std::size_t i,
                                       std::size_t cnt, std::uint64_t bits) {
    for (; i < cnt; ++i) {
        const std::size_t off = (j0 + i) * S;
        std::memcpy(c1 + off, a + off, S);
        std::memcpy(c2 + off, b + off, S);
        bits |= static_cast<std::uint64_t>(std::memcmp(a + off, b + off, S) != 0 ? 1 : 0) << i;
    }
    return bits;
}

// Copies n genes of S bytes from a into c1 and from b into c2 (all dense) and sets bit j % 64
// of words[j / 64] where the genes' bytes differ; before[w] receives the number of such genes in
// the words before w. Returns the number of such genes.
template <std::size_t S>
std::size_t copy_compare_sse2(const char* a, const char* b, char* c1, char* c2, std::size_t n, std::uint64_t* words,
                              std::size_t* before) {
    const std::size_t nw = (n + 63) / 64;
    std::size_t m = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        const std::size_t j0 = w * 64, cnt = std::min<std::size_t>(64, n - j0);
        std::uint64_t bits = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        constexpr std::size_t per = 16 / S;  // genes per 16 bytes
#pragma GCC unroll 4
        for (; i + per <= cnt; i += per) {
            const std::size_t off = (j0 + i) * S;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + off));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + off));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + off), x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + off), y);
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
            bits |= static_cast<std::uint64_t>(~eq & ((1u << per) - 1u)) << i;
        }
#endif
        bits = copy_compare_tail<S>(a, b, c1, c2, j0, i, cnt, bits);
        words[w] = bits;
        before[w] = m;
        m += static_cast<std::size_t>(popcount64(bits));
    }
    return m;
}

#if defined(EVO_CROSSOVER_AVX2)
// copy_compare_sse2 with 32-byte vectors.
template <std::size_t S>
EVO_TARGET_AVX2 std::size_t copy_compare_avx2(const char* a, const char* b, char* c1, char* c2, std::size_t n,
                                              std::uint64_t* words, std::size_t* before) {
    const std::size_t nw = (n + 63) / 64;
    std::size_t m = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        const std::size_t j0 = w * 64, cnt = std::min<std::size_t>(64, n - j0);
        std::uint64_t bits = 0;
        std::size_t i = 0;
        constexpr std::size_t per = 32 / S;  // genes per 32 bytes
#pragma GCC unroll 4
        for (; i + per <= cnt; i += per) {
            const std::size_t off = (j0 + i) * S;
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + off));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + off));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1 + off), x);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c2 + off), y);
            std::uint64_t eq;
            if constexpr (S == 1) {
                eq = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
            } else if constexpr (S == 2) {
                // Packing the 16-bit results to bytes repeats each lane's eight: keep one copy.
                const __m256i e = _mm256_cmpeq_epi16(x, y);
                const std::uint32_t mm = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(e, e)));
                eq = (mm & 0xFFu) | ((mm >> 8) & 0xFF00u);
            } else if constexpr (S == 4) {
                eq = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, y))));
            } else {
                eq = static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, y))));
            }
            bits |= (~eq & ((std::uint64_t{1} << per) - 1u)) << i;
        }
        bits = copy_compare_tail<S>(a, b, c1, c2, j0, i, cnt, bits);
        words[w] = bits;
        before[w] = m;
        m += static_cast<std::size_t>(__builtin_popcountll(bits));
    }
    return m;
}
#endif

}  // namespace impl

using CopyCompare = std::size_t (*)(const char*, const char*, char*, char*, std::size_t, std::uint64_t*, std::size_t*);

template <std::size_t S>
CopyCompare copy_compare_for() {
#if defined(EVO_CROSSOVER_AVX2)
    if (cpu::avx2()) return &impl::copy_compare_avx2<S>;
#endif
    return &impl::copy_compare_sse2<S>;
}

// Writes the positions where rows a and b (genes `stride` bytes apart) differ into out[0 ..]
// and returns their number. No branch per gene (the parents' genes differ at random), and the
// count stays in a register; the common dense stride is a constant.
template <class Differ>
inline std::size_t differing_positions(const char* a, const char* b, std::ptrdiff_t stride, std::size_t n,
                                       Differ differ, std::size_t* out) {
    std::size_t m = 0;
    constexpr std::ptrdiff_t S = static_cast<std::ptrdiff_t>(Differ::size);
    if (stride == S) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j) * S;
            out[m] = j;
            m += differ(a + off, b + off) ? 1u : 0u;
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j) * stride;
            out[m] = j;
            m += differ(a + off, b + off) ? 1u : 0u;
        }
    }
    return m;
}

// Bit j % 64 of words[j / 64] is set where rows a and b differ, before[w] counts such positions
// in the words before w; returns their number. Gene by gene, without branches.
template <class Differ>
inline std::size_t differing_mask(const char* a, const char* b, std::ptrdiff_t stride, std::size_t n, Differ differ,
                                  std::uint64_t* words, std::size_t* before) {
    const std::size_t nw = (n + 63) / 64;
    std::size_t m = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        const std::size_t j0 = w * 64, cnt = std::min<std::size_t>(64, n - j0);
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < cnt; ++i) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j0 + i) * stride;
            bits |= static_cast<std::uint64_t>(differ(a + off, b + off) ? 1 : 0) << i;
        }
        words[w] = bits;
        before[w] = m;
        m += static_cast<std::size_t>(popcount64(bits));
    }
    return m;
}

// Genes differ exactly when their bytes do (integers, in either byte order): compared on the
// source itself.
template <std::size_t S>
struct DifferBytes {
    static constexpr bool bytewise = true;
    static constexpr std::size_t size = S;
    bool operator()(const char* a, const char* b) const { return std::memcmp(a, b, S) != 0; }
};

// Crosses the pairs of `src` into `out` (rows x cols elements of p.itemsize bytes, dense,
// row-major). S is the item size when it is a constant (0: p.itemsize at run time).
// `differ(pa, pb)` tells whether the genes at pa and pb (pointers into `cmp`, which has the
// layout of `src` or its own) differ; it is used only for the reduced surrogate, and
// `Differ::size` is the item size of `cmp`. A bytewise Differ reads `src` itself (cmp == src).
template <std::size_t S, class Differ>
void multicross_kernel(const Block& src, const Block& cmp, char* out, const CrossPlan& p, Differ differ) {
    const std::size_t L = static_cast<std::size_t>(p.cols), isz = S ? S : p.itemsize;
    const std::size_t row_bytes = L * isz;
    const std::ptrdiff_t npairs = p.rows / 2;
    const bool dense = src.s1 == static_cast<std::ptrdiff_t>(isz);

    // The one-pass form: integer genes in dense rows, compared as bytes, positions in 32 bits.
    CopyCompare copy_compare = nullptr;
    if constexpr (Differ::bytewise && (S == 1 || S == 2 || S == 4 || S == 8)) {
        if (p.surrogate && dense && L <= 0xFFFFFFFFu) copy_compare = copy_compare_for<S>();
    }

    const bool shuffle = p.npt == 0;
    std::vector<std::uint64_t> words((L + 63) / 64);  // where the parents differ
    std::vector<std::size_t> before(words.size());    // set bits in the words before each
    std::vector<std::size_t> cuts(shuffle ? 0 : L);  // cut positions (k-point)
    std::vector<std::size_t> pos;                     // eligible positions (shuffle, surrogate)
    std::vector<std::uint32_t> pos32;                 // the same, for the one-pass form
    if (shuffle && p.surrogate) {
        if (copy_compare) pos32.resize(L + 8);
        else pos.resize(L);
    }
    IdentityTable table(shuffle && p.surrogate ? 0 : L);

    auto copy_row = [&](std::ptrdiff_t r) {  // a child that is its parent
        impl::copy_elems<S>(out + static_cast<std::size_t>(r) * row_bytes, src.at(r, 0), src.s1, L, isz);
    };
    auto copy_pair = [&](std::ptrdiff_t ra) {
        if (dense && src.s0 == static_cast<std::ptrdiff_t>(row_bytes)) {
            std::memcpy(out + static_cast<std::size_t>(ra) * row_bytes, src.at(ra, 0), 2 * row_bytes);
        } else {
            copy_row(ra);
            copy_row(ra + 1);
        }
    };
    if (p.rows % 2) copy_row(p.rows - 1);
    if (L == 0) return;

    for (std::ptrdiff_t q = 0; q < npairs; ++q) {
        const std::ptrdiff_t ra = 2 * q, rb = ra + 1;
        if (!(p.u_cross[q] < p.xovr)) {
            copy_pair(ra);
            continue;
        }
        char* c1 = out + static_cast<std::size_t>(ra) * row_bytes;
        char* c2 = c1 + row_bytes;
        const char* a = src.at(ra, 0);
        const char* b = src.at(rb, 0);
        const double* u = p.u_more + static_cast<std::size_t>(q) * p.width;
        // Exchanges the genes at position j between the children.
        auto exchange = [&](std::size_t j) {
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j) * src.s1;
            impl::copy_one<S>(c1 + j * isz, b + off, isz);
            impl::copy_one<S>(c2 + j * isz, a + off, isz);
        };

        if (shuffle) {
            // A cut c in 1 .. m-1 of a random order of the eligible positions; the shorter side,
            // t = min(c, m - c) genes, brought to the front by t Fisher-Yates steps, is exchanged.
            std::size_t m;
            if (copy_compare) {
                m = copy_compare(a, b, c1, c2, L, words.data(), before.data());
            } else {
                copy_pair(ra);
                m = p.surrogate ? differing_positions(cmp.at(ra, 0), cmp.at(rb, 0), cmp.s1, L, differ, pos.data()) : L;
            }
            if (m < 2) continue;
            const std::size_t c = 1 + pick(u[0], m - 1);
            const std::size_t t = std::min(c, m - c);
            if (copy_compare) {
                std::uint32_t* e = pos32.data();
                mask_positions(words.data(), L, e);
                fisher_yates_prefix(e, m, t, u + 1, nullptr);
                for (std::size_t i = 0; i < t; ++i) {  // dense rows
                    const std::size_t off = static_cast<std::size_t>(e[i]) * isz;
                    impl::copy_one<S>(c1 + off, b + off, isz);
                    impl::copy_one<S>(c2 + off, a + off, isz);
                }
            } else if (p.surrogate) {
                std::size_t* e = pos.data();
                fisher_yates_prefix(e, m, t, u + 1, nullptr);
                for (std::size_t i = 0; i < t; ++i) exchange(e[i]);
            } else {
                const std::size_t* e = table.shuffle(m, t, u + 1);
                for (std::size_t i = 0; i < t; ++i) exchange(e[i]);
                table.restore(t);
            }
            continue;
        }

        // k-point: k distinct cuts among the m - 1 gaps between eligible positions; a cut in gap
        // g falls just before eligible position g + 1; every second segment is exchanged.
        std::size_t m = L;
        if (copy_compare) m = copy_compare(a, b, c1, c2, L, words.data(), before.data());
        else if (p.surrogate)
            m = differing_mask(cmp.at(ra, 0), cmp.at(rb, 0), cmp.s1, L, differ, words.data(), before.data());
        if (m < 2) {
            if (!copy_compare) copy_pair(ra);
            continue;
        }
        const std::size_t k = std::min(static_cast<std::size_t>(p.npt), m - 1);
        std::size_t* cut = cuts.data();
        cut_gaps(m - 1, k, u, table, cut);
        for (std::size_t i = 0; i < k; ++i) ++cut[i];  // ranks of the eligible positions the cuts precede
        if (p.surrogate) select_bits(words.data(), before.data(), words.size(), cut, k);
        if (copy_compare) {
            // The children are copies of their parents: put the other parent's genes into every
            // second segment, from the rows still in cache.
            for (std::size_t i = 0; i < k; i += 2) {
                const std::size_t j0 = cut[i], j1 = i + 1 < k ? cut[i + 1] : L;
                std::memcpy(c1 + j0 * isz, b + j0 * isz, (j1 - j0) * isz);
                std::memcpy(c2 + j0 * isz, a + j0 * isz, (j1 - j0) * isz);
            }
            continue;
        }
        // Each child written once: its own parent's genes up to the first cut, the other's up to
        // the second, and so on.
        std::size_t j0 = 0;
        for (std::size_t i = 0; i <= k; ++i) {
            const std::size_t j1 = i < k ? cut[i] : L;
            const bool swapped = i % 2 == 1;
            const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(j0) * src.s1;
            impl::copy_elems<S>(c1 + j0 * isz, (swapped ? b : a) + off, src.s1, j1 - j0, isz);
            impl::copy_elems<S>(c2 + j0 * isz, (swapped ? a : b) + off, src.s1, j1 - j0, isz);
            j0 = j1;
        }
    }
}

}  // namespace evo::crossover
