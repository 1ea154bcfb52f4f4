// The capped non-dominated front numbers of a screened ObjV's feasible rows, and the one
// place that turns them into the operators' results: paretolayers' levels, paretosweep's
// survivors and fitness.
#pragma once

#include "evolab/common/objective_rows.hpp"
#include "evolab/common/pareto_results.hpp"
#include "kernels/fronts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace evo {

// min(front number, cap + 1) of each feasible row among the feasible rows, in the order of
// s.feasible_idx; cap >= 1.
inline Buffer<std::uint32_t> feasible_levels(const Screened& s, std::size_t cap) {
    const std::size_t nf = s.feasible_idx.size(), M = static_cast<std::size_t>(s.M);
    // A feasible row may hold a NaN where the caller's LegV does not read back the 0 written
    // into it as 0 (a string LegV): it compares false with every row, so it dominates no row and
    // no row dominates it: front 1. The other rows are sorted without it.
    std::vector<Py_ssize_t> clean;
    if (s.nan_rows) {
        clean.reserve(nf);
        for (Py_ssize_t i : s.feasible_idx)
            if (!s.nan_row[static_cast<std::size_t>(i)]) clean.push_back(i);
    }
    if (s.nan_rows == 0 || clean.size() == nf) {
        const ArrayView& v = s.view;
        const Py_ssize_t row = static_cast<Py_ssize_t>(M * sizeof(double));
        if (v.elem == Elem::F64 && nf == static_cast<std::size_t>(s.N) && v.stride(0) == row &&
            (v.ndim == 1 || v.stride(1) == static_cast<Py_ssize_t>(sizeof(double))) &&
            reinterpret_cast<std::uintptr_t>(v.data) % alignof(double) == 0)
            return fronts::front_levels(reinterpret_cast<const double*>(v.data), nf, M,
                                        cap);  // the caller's rows as they are
        const Buffer<double> X = feasible_rows(s, s.feasible_idx);
        return fronts::front_levels(X.data(), nf, M, cap);
    }
    if (is_complex(s.view.elem)) {  // NumPy's comparisons of a complex NaN warn (invalid value)
        Py_ssize_t r = 0;
        while (!s.nan_row[static_cast<std::size_t>(r)] || !s.feasible[static_cast<std::size_t>(r)]) ++r;
        Ref row = item(s.objv.get(), r);
        check(PyObject_RichCompare(row.get(), row.get(), Py_LE));
    }
    Buffer<std::uint32_t> clean_levels;
    if (!clean.empty()) {
        const Buffer<double> X = feasible_rows(s, clean);
        clean_levels = fronts::front_levels(X.data(), clean.size(), M, cap);
    }
    Buffer<std::uint32_t> levels(nf);
    std::size_t next = 0;
    for (std::size_t k = 0; k < nf; ++k)
        levels[k] = s.nan_row[static_cast<std::size_t>(s.feasible_idx[k])] ? 1 : clean_levels[next++];
    return levels;
}

// Each row's level into `level` (N doubles), in one walk of the feasible rows' front numbers
// (capped at cap + 1): the infeasible rows come one past the largest level.
inline void levels_by_row(const Screened& s, std::size_t cap, double* level) {
    const Buffer<std::uint32_t> front = feasible_levels(s, cap);
    std::uint32_t top = 0;
    for (std::size_t k = 0; k < front.size(); ++k) {
        level[s.feasible_idx[k]] = static_cast<double>(front[k]);
        top = std::max(top, front[k]);
    }
    for (Py_ssize_t i : s.infeasible_idx) level[i] = static_cast<double>(top) + 1.0;
}

// [FitnV, frontIdx] of the first front: the survivors counted for frontIdx's size, then the two
// results written from the same front numbers. Survivors (feasible
// rows on the first front of the feasible rows) count 0 dominators and everyone else N, so the
// fitness takes two values, each one division as NumPy makes it; the infeasible rows then take
// 0.1 x the smallest entry, counting 1 themselves.
inline Ref first_front_results(const Module& m, const Screened& s) {
    const Buffer<std::uint32_t> level = feasible_levels(s, 1);
    const std::size_t N = static_cast<std::size_t>(s.N);
    std::size_t survivors = 0;
    for (std::uint32_t l : level) survivors += l == 1;
    Ref frontIdx = empty_array(m, {static_cast<Py_ssize_t>(survivors)}, "intp");
    Ref FitnV = empty_array(m, {s.N, 1}, "float64");
    Py_ssize_t* idx = static_cast<Py_ssize_t*>(array_data(frontIdx.get()));
    double* f = static_cast<double*>(array_data(FitnV.get()));
    const double Nf = static_cast<double>(s.feasible_idx.size());
    const double survivor = Nf / (0.0 + 1.0), dominated = Nf / (static_cast<double>(s.N) + 1.0);
    if (s.infeasible_idx.empty()) {  // level[k] is row k's
        for (std::size_t k = 0; k < N; ++k) f[k] = level[k] == 1 ? survivor : dominated;
        for (std::size_t k = 0; k < N; ++k)
            if (level[k] == 1) *idx++ = static_cast<Py_ssize_t>(k);
    } else {
        std::fill(f, f + N, 1.0);
        for (std::size_t k = 0; k < level.size(); ++k) {
            const Py_ssize_t row = s.feasible_idx[k];
            f[row] = level[k] == 1 ? survivor : dominated;
            if (level[k] == 1) *idx++ = row;
        }
        const double scaled = *std::min_element(f, f + N) * 0.1;  // the infeasible rows counting 1
        for (Py_ssize_t i : s.infeasible_idx) f[i] = scaled;
    }
    return result_pair(std::move(FitnV), std::move(frontIdx));
}

}  // namespace evo
