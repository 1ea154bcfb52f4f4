// Dense per-column ranks: the comparisons of any canonical type, reduced to int32 comparisons.
//
// Rank r(i, j) is the number of distinct values below X(i, j) in column j among the rows
// taken; so X(a, j) <= X(b, j) exactly when r(a, j) <= r(b, j), equality included.
// Cost: one sort per column, O(M N log N).
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace evo {

// X is row-major N x M; rows with take[i] == 0 get rank -1 and do not shift the others.
template <class T>
std::vector<std::int32_t> dense_ranks(const std::vector<T>& X, std::size_t N, std::size_t M,
                                      const std::vector<std::uint8_t>& take) {
    std::vector<std::int32_t> R(N * M, -1);
    std::vector<std::uint32_t> order;
    order.reserve(N);
    for (std::size_t i = 0; i < N; ++i)
        if (take[i]) order.push_back(static_cast<std::uint32_t>(i));
    for (std::size_t j = 0; j < M; ++j) {
        auto value = [&](std::uint32_t i) -> const T& { return X[i * M + j]; };
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return value(a) < value(b); });
        std::int32_t r = -1;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k == 0 || value(order[k - 1]) < value(order[k])) ++r;
            R[order[k] * M + j] = r;
        }
    }
    return R;
}

}  // namespace evo
