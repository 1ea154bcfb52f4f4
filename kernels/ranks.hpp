// Dense per-column ranks: the comparisons of any canonical type, reduced to int32 comparisons.
//
// Rank r(i, j) is the number of distinct values below X(i, j) in column j among the rows
// taken; so X(a, j) <= X(b, j) exactly when r(a, j) <= r(b, j), equality included.
// Cost: one sort per column, O(M N log N).
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace evo::ranks {

// X is row-major N x M; rows with take[i] == 0 get rank -1 and do not shift the others.
template <class T>
std::vector<std::int32_t> dense_ranks(const std::vector<T>& X, std::size_t N, std::size_t M,
                                      const std::vector<std::uint8_t>& take) {
    std::vector<std::int32_t> R(N * M, -1);
    std::vector<std::pair<T, std::uint32_t>> col;
    col.reserve(N);
    for (std::size_t j = 0; j < M; ++j) {
        col.clear();
        for (std::size_t i = 0; i < N; ++i)
            if (take[i]) col.emplace_back(X[i * M + j], static_cast<std::uint32_t>(i));
        std::sort(col.begin(), col.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::int32_t r = -1;
        for (std::size_t k = 0; k < col.size(); ++k) {
            if (k == 0 || col[k - 1].first < col[k].first) ++r;
            R[col[k].second * M + j] = r;
        }
    }
    return R;
}

// Rows grouped by equal ranks in every column: group[i] is the same number for equal taken rows.
// Bucketed by the first rank, so distinct data costs O(N M).
inline std::vector<std::int32_t> equal_row_groups(const std::vector<std::int32_t>& R, std::size_t N, std::size_t M,
                                                  const std::vector<std::uint8_t>& take) {
    std::vector<std::int32_t> group(N, -1);
    if (M == 0) {
        for (std::size_t i = 0; i < N; ++i)
            if (take[i]) group[i] = 0;
        return group;
    }
    std::int32_t top = -1;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) top = std::max(top, R[i * M]);
    std::vector<std::uint32_t> start(static_cast<std::size_t>(top) + 2, 0), order;
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) ++start[static_cast<std::size_t>(R[i * M]) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    order.resize(start.back());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) order[fill[static_cast<std::size_t>(R[i * M])]++] = static_cast<std::uint32_t>(i);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(R.data() + a * M, R.data() + a * M + M, R.data() + b * M,
                                            R.data() + b * M + M);
    };
    std::int32_t next = 0;
    for (std::size_t b = 0; b + 1 < start.size(); ++b) {
        auto first = order.begin() + start[b], last = order.begin() + start[b + 1];
        if (last - first > 1) std::sort(first, last, less);
        for (auto it = first; it != last; ++it) {
            if (it != first && less(*(it - 1), *it)) ++next;
            group[*it] = next;
        }
        if (first != last) ++next;
    }
    return group;
}

}  // namespace evo::ranks
