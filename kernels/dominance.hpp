// Dominator counting over dense ranks (minimisation): row q dominates row p when q <= p in
// every objective and q < p in at least one; equal rows never dominate each other.
//
// count_dominators gives, for every taken row p, how many rows flagged in `dominator`
// dominate it. Counting "q <= p everywhere" and subtracting the rows equal to p gives
// exactly that. Cost: M = 1 a prefix count, M = 2 a sort and a Fenwick tree, O(N log N);
// M >= 3 a scan of the rows whose first rank is not above p's, at most N x Nf x (M - 1)
// int32 comparisons in blocks the compiler vectorises.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace evo {

namespace detail {

// Number of dominator rows equal to each row (same rank in every objective), itself included.
inline std::vector<std::int64_t> equal_dominators(const std::vector<std::int32_t>& R, std::size_t N, std::size_t M,
                                                  const std::vector<std::uint8_t>& take,
                                                  const std::vector<std::uint8_t>& dominator) {
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) order.push_back(static_cast<std::uint32_t>(i));
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(&R[a * M], &R[a * M] + M, &R[b * M], &R[b * M] + M);
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<std::int64_t> eq(N, 0);
    for (std::size_t s = 0; s < order.size();) {
        std::size_t e = s + 1;
        while (e < order.size() && !less(order[s], order[e])) ++e;
        std::int64_t n = 0;
        for (std::size_t k = s; k < e; ++k) n += dominator[order[k]];
        for (std::size_t k = s; k < e; ++k) eq[order[k]] = n;
        s = e;
    }
    return eq;
}

}  // namespace detail

inline std::vector<std::int64_t> count_dominators(const std::vector<std::int32_t>& R, std::size_t N, std::size_t M,
                                                  const std::vector<std::uint8_t>& take,
                                                  const std::vector<std::uint8_t>& dominator) {
    std::vector<std::int64_t> count(N, 0);
    if (N == 0 || M == 0) return count;  // no objective: nothing is ever strictly better
    std::vector<std::int64_t> eq = detail::equal_dominators(R, N, M, take, dominator);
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
                    for (std::size_t t = static_cast<std::size_t>(R[order[k] * 2 + 1]) + 1; t < tree.size(); t += t & (~t + 1))
                        ++tree[t];
            for (std::size_t k = s; k < e; ++k) {
                std::int64_t c = 0;
                for (std::size_t t = static_cast<std::size_t>(R[order[k] * 2 + 1]) + 1; t > 0; t -= t & (~t + 1)) c += tree[t];
                count[order[k]] = c - eq[order[k]];
            }
            s = e;
        }
        return count;
    }

    // M >= 3: dominators sorted by their first rank, stored column by column.
    std::vector<std::uint32_t> dom;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i] && dominator[i]) dom.push_back(static_cast<std::uint32_t>(i));
    std::sort(dom.begin(), dom.end(), [&](std::uint32_t a, std::uint32_t b) { return R[a * M] < R[b * M]; });
    const std::size_t F = dom.size();
    std::vector<std::int32_t> first(F), cols(F * (M - 1));
    for (std::size_t k = 0; k < F; ++k) {
        first[k] = R[dom[k] * M];
        for (std::size_t j = 1; j < M; ++j) cols[(j - 1) * F + k] = R[dom[k] * M + j];
    }
    constexpr std::size_t B = 256;
    std::uint8_t flags[B];
    for (std::size_t i = 0; i < N; ++i) {
        if (!take[i]) continue;
        const std::int32_t* p = &R[i * M];
        const std::size_t end = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), p[0]) - first.begin());
        std::int64_t c = 0;
        for (std::size_t s = 0; s < end; s += B) {
            const std::size_t n = std::min(B, end - s);
            std::fill(flags, flags + n, std::uint8_t{1});
            for (std::size_t j = 1; j < M; ++j) {
                const std::int32_t* col = &cols[(j - 1) * F + s];
                const std::int32_t pj = p[j];
                for (std::size_t k = 0; k < n; ++k) flags[k] &= static_cast<std::uint8_t>(col[k] <= pj);
            }
            unsigned sum = 0;
            for (std::size_t k = 0; k < n; ++k) sum += flags[k];
            c += sum;
        }
        count[i] = c - eq[i];
    }
    return count;
}

}  // namespace evo
