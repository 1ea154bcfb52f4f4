// The feasible rows of a screened ObjV as exact doubles, and their capped non-dominated
// front numbers, shared by paretosweep and paretolayers.
#pragma once

#include "evolab/pareto_common.hpp"
#include "kernels/fronts.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace evo {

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
        for (std::size_t k = 0; k < nf; ++k) std::memcpy(X.data() + k * M, v.data + idx[k] * s0, M * sizeof(double));
        return X;
    }
    const bool exact = with_canonical(v.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_same_v<C, double>) {
            for (std::size_t k = 0; k < nf; ++k) {
                const char* row = v.data + idx[k] * s0;
                for (std::size_t j = 0; j < M; ++j)
                    X[k * M + j] = load_as<C>(v.elem, row + static_cast<Py_ssize_t>(j) * s1);
            }
            return true;
        } else if constexpr (std::is_integral_v<C> || std::is_same_v<C, long double>) {
            for (std::size_t k = 0; k < nf; ++k) {
                const char* row = v.data + idx[k] * s0;
                for (std::size_t j = 0; j < M; ++j) {
                    const C x = load_as<C>(v.elem, row + static_cast<Py_ssize_t>(j) * s1);
                    if constexpr (std::is_integral_v<C>) {
                        constexpr C limit = C(1) << 53;  // every integer up to 2^53 is a double
                        if constexpr (std::is_signed_v<C>) {
                            if (x > limit || x < -limit) return false;
                        } else if (x > limit) {
                            return false;
                        }
                        X[k * M + j] = static_cast<double>(x);
                    } else {
                        const double d = static_cast<double>(x);
                        if (!(static_cast<long double>(d) == x)) return false;
                        X[k * M + j] = d;
                    }
                }
            }
            return true;
        } else {
            return false;  // complex: ordered by (real, imaginary), through ranks
        }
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

}  // namespace evo
