// The screened objectives read for sorting: their dense per-column ranks, and the feasible
// rows as doubles that compare exactly as the objectives do.
#pragma once

#include "evolab/common/screening.hpp"
#include "kernels/exact_rows.hpp"
#include "kernels/ranks.hpp"
#include "kernels/scratch.hpp"

#include <cstdint>
#include <vector>

namespace evo {

// Dense ranks of the rows flagged in `take`.
inline std::vector<std::int32_t> objective_ranks_of(const Screened& s, const std::vector<std::uint8_t>& take) {
    const size_t N = static_cast<size_t>(s.N), M = static_cast<size_t>(s.M);
    return with_canonical(s.view.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        std::vector<C> X;
        gather_rows(s.view, X);
        return ranks::dense_ranks(X, N, M, take);
    });
}

// Dense ranks of the NaN-free rows (the rows that can take part in dominance), or, for
// `only_feasible`, of the feasible rows alone.
inline std::vector<std::int32_t> objective_ranks(const Screened& s, bool only_feasible) {
    const size_t N = static_cast<size_t>(s.N);
    std::vector<std::uint8_t> take(N);
    for (size_t i = 0; i < N; ++i) take[i] = only_feasible ? s.feasible[i] : !s.nan_row[i];
    return objective_ranks_of(s, take);
}

// Row-major n x M doubles of the rows `idx` (feasible rows without NaN) that compare exactly as
// the objectives do: the values themselves where a double holds every one of them, else their
// dense per-column ranks among those rows.
inline Buffer<double> feasible_rows(const Screened& s, const std::vector<Py_ssize_t>& idx) {
    const std::size_t nf = idx.size(), M = static_cast<std::size_t>(s.M);
    Buffer<double> X(nf * M);
    if (X.empty()) return X;  // no objective: nothing to copy (and no memory to copy into)
    const ArrayView& v = s.view;
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    if (v.elem == Elem::F64 && s1 == static_cast<Py_ssize_t>(sizeof(double))) {
        exact_rows::gather_f64_rows(v.data, s0, idx.data(), nf, M, X.data());
        return X;
    }
    const bool exact = with_canonical(v.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        return exact_rows::gather_exact_doubles<C>(
            v.data, s0, s1, idx.data(), nf, M, [&](const char* p) { return load_as<C>(v.elem, p); }, X.data());
    });
    if (!exact) {
        std::vector<std::uint8_t> take(static_cast<std::size_t>(s.N), 0);
        for (Py_ssize_t i : idx) take[static_cast<std::size_t>(i)] = 1;
        const std::vector<std::int32_t> R = objective_ranks_of(s, take);
        for (std::size_t k = 0; k < nf; ++k)
            for (std::size_t j = 0; j < M; ++j)
                X[k * M + j] = static_cast<double>(R[static_cast<std::size_t>(idx[k]) * M + j]);
    }
    return X;
}

}  // namespace evo
