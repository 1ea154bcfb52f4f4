// Dominator counting over dense ranks (minimisation): row q dominates row p when q <= p in
// every objective and q < p in at least one; equal rows never dominate each other.
//
// count_dominators gives, for every taken row p, how many rows flagged in `dominator`
// dominate it. Counting "q <= p everywhere" and subtracting the rows equal to p gives
// exactly that. Cost: M = 1 a prefix count, M = 2 a sort and a Fenwick tree, O(N log N);
// M >= 3 a chunked scan (first objective by chunk, second by binary search inside a chunk,
// the rest compared in vectorised blocks): at most N x Nf x M int32 comparisons, and about a
// quarter of that on spread-out data.
#pragma once

#include "kernels/interrupt.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "kernels/ranks.hpp"

namespace evo::dominance {

namespace impl {

// Number of dominator rows equal to each taken row (itself included when it is one).
inline std::vector<std::int64_t> equal_dominators(const std::vector<std::int32_t>& R, std::size_t N, std::size_t M,
                                                  const std::vector<std::uint8_t>& take,
                                                  const std::vector<std::uint8_t>& dominator) {
    const std::vector<std::int32_t> group = ranks::equal_row_groups(R, N, M, take);
    std::vector<std::int64_t> per_group(N + 1, 0), eq(N, 0);
    for (std::size_t i = 0; i < N; ++i)
        if (take[i] && dominator[i]) ++per_group[static_cast<std::size_t>(group[i])];
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) eq[i] = per_group[static_cast<std::size_t>(group[i])];
    return eq;
}

// Rows k in [a, b) of the column-major F-row block `cols` with cols[j][k] <= p[j] for the K
// objectives from j0: one pass, a reduction the compiler vectorises.
template <int K>
std::int64_t count_le_fixed(const std::int32_t* cols, std::size_t F, std::size_t a, std::size_t b, std::size_t j0,
                            const std::int32_t* p) {
    const std::int32_t* c[std::size_t{K}];
    std::int32_t q[std::size_t{K}];
    for (int t = 0; t < K; ++t) {
        c[t] = cols + (j0 + static_cast<std::size_t>(t)) * F;
        q[t] = p[j0 + static_cast<std::size_t>(t)];
    }
    std::int32_t sum = 0;
    for (std::size_t k = a; k < b; ++k) {
        std::int32_t ok = c[0][k] <= q[0];
        for (int t = 1; t < K; ++t) ok &= c[t][k] <= q[t];
        sum += ok;
    }
    return sum;
}

inline std::int64_t count_le_any(const std::int32_t* cols, std::size_t F, std::size_t M, std::size_t a, std::size_t b,
                                 std::size_t j0, const std::int32_t* p) {
    constexpr std::size_t B = 256;
    std::int32_t flags[B];
    std::int64_t total = 0;
    for (std::size_t s = a; s < b; s += B) {
        const std::size_t n = std::min(B, b - s);
        for (std::size_t k = 0; k < n; ++k) flags[k] = cols[j0 * F + s + k] <= p[j0];
        for (std::size_t j = j0 + 1; j < M; ++j)
            for (std::size_t k = 0; k < n; ++k) flags[k] &= cols[j * F + s + k] <= p[j];
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < n; ++k) sum += flags[k];
        total += sum;
    }
    return total;
}

}  // namespace impl

inline std::vector<std::int64_t> count_dominators(const std::vector<std::int32_t>& R, std::size_t N, std::size_t M,
                                                  const std::vector<std::uint8_t>& take,
                                                  const std::vector<std::uint8_t>& dominator) {
    std::vector<std::int64_t> count(N, 0);
    if (N == 0 || M == 0) return count;  // no objective: nothing is ever strictly better
    std::vector<std::int64_t> eq = impl::equal_dominators(R, N, M, take, dominator);
    std::int32_t max_rank = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) max_rank = std::max(max_rank, R[i * M]);

    if (M == 1) {
        std::vector<std::int64_t> le(static_cast<std::size_t>(max_rank) + 2, 0);
        for (std::size_t i = 0; i < N; ++i)
            if (take[i] && dominator[i]) ++le[static_cast<std::size_t>(R[i]) + 1];
        std::partial_sum(le.begin(), le.end(), le.begin());
        for (std::size_t i = 0; i < N; ++i)
            if (take[i]) count[i] = le[static_cast<std::size_t>(R[i]) + 1] - eq[i];
        return count;
    }

    if (M == 2) {
        // Sweep by the first objective, a Fenwick tree over the second.
        std::vector<std::uint32_t> order;
        std::int32_t max1 = 0;
        for (std::size_t i = 0; i < N; ++i)
            if (take[i]) {
                order.push_back(static_cast<std::uint32_t>(i));
                max1 = std::max(max1, R[i * 2 + 1]);
            }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return R[a * 2] < R[b * 2]; });
        std::vector<std::int64_t> tree(static_cast<std::size_t>(max1) + 2, 0);
        for (std::size_t s = 0; s < order.size();) {
            std::size_t e = s;
            while (e < order.size() && R[order[e] * 2] == R[order[s] * 2]) ++e;
            for (std::size_t k = s; k < e; ++k)
                if (dominator[order[k]])
                    for (std::size_t t = static_cast<std::size_t>(R[order[k] * 2 + 1]) + 1; t < tree.size();
                         t += t & (~t + 1))
                        ++tree[t];
            for (std::size_t k = s; k < e; ++k) {
                std::int64_t c = 0;
                for (std::size_t t = static_cast<std::size_t>(R[order[k] * 2 + 1]) + 1; t > 0; t -= t & (~t + 1))
                    c += tree[t];
                count[order[k]] = c - eq[order[k]];
            }
            s = e;
        }
        return count;
    }

    // M >= 3: dominators sorted by their first rank and cut into chunks; inside a chunk they are
    // sorted by the second rank. A chunk wholly at or below p in the first objective contributes
    // only its prefix at or below p in the second, found by binary search; the remaining
    // objectives are compared in vectorised blocks.
    std::vector<std::uint32_t> dom;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i] && dominator[i]) dom.push_back(static_cast<std::uint32_t>(i));
    std::sort(dom.begin(), dom.end(), [&](std::uint32_t a, std::uint32_t b) { return R[a * M] < R[b * M]; });
    const std::size_t F = dom.size();
    std::size_t C = 256;
    while (C * C < 4 * F && C < 2048) C *= 2;
    const std::size_t chunks = (F + C - 1) / C;
    std::vector<std::int32_t> chunk_min0(chunks), chunk_max0(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        auto first = dom.begin() + static_cast<std::ptrdiff_t>(c * C);
        auto last = dom.begin() + static_cast<std::ptrdiff_t>(std::min(F, (c + 1) * C));
        chunk_min0[c] = R[*first * M];
        chunk_max0[c] = R[*(last - 1) * M];
        std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) { return R[a * M + 1] < R[b * M + 1]; });
    }
    std::vector<std::int32_t> cols(F * M);  // column-major in the chunked order
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t j = 0; j < M; ++j) cols[j * F + k] = R[dom[k] * M + j];

    // Rows in [a, b) at or below p in objectives j0 .. M-1.
    auto count_le = [&](std::size_t a, std::size_t b, std::size_t j0, const std::int32_t* p) -> std::int64_t {
        switch (M - j0) {
            case 1: return impl::count_le_fixed<1>(cols.data(), F, a, b, j0, p);
            case 2: return impl::count_le_fixed<2>(cols.data(), F, a, b, j0, p);
            case 3: return impl::count_le_fixed<3>(cols.data(), F, a, b, j0, p);
            case 4: return impl::count_le_fixed<4>(cols.data(), F, a, b, j0, p);
            case 5: return impl::count_le_fixed<5>(cols.data(), F, a, b, j0, p);
            case 6: return impl::count_le_fixed<6>(cols.data(), F, a, b, j0, p);
            default: return impl::count_le_any(cols.data(), F, M, a, b, j0, p);
        }
    };
    const std::int32_t* col1 = cols.data() + F;  // no element when no row can dominate
    interrupt::Poll poll;
    for (std::size_t i = 0; i < N; ++i) {
        if (!take[i]) continue;
        poll.tick();
        const std::int32_t* p = R.data() + i * M;
        std::int64_t c = 0;
        for (std::size_t ch = 0; ch < chunks && chunk_min0[ch] <= p[0]; ++ch) {
            const std::size_t a = ch * C, b = std::min(F, a + C);
            if (chunk_max0[ch] <= p[0]) {
                const std::size_t end = static_cast<std::size_t>(std::upper_bound(col1 + a, col1 + b, p[1]) - col1);
                c += count_le(a, end, 2, p);
            } else {
                c += count_le(a, b, 0, p);
            }
        }
        count[i] = c - eq[i];
    }
    return count;
}

}  // namespace evo::dominance
