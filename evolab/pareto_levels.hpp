// The feasible rows of a screened ObjV as exact doubles, and their capped non-dominated
// front numbers, shared by paretosweep and paretolayers.
#pragma once

#include "evolab/pareto_common.hpp"
#include "kernels/fronts.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace evo {

// Row-major Nf x M doubles of the feasible rows (in the order of s.feasible_idx) that compare
// exactly as the objectives do: the values themselves where a double holds every one of them,
// else their dense per-column ranks. Feasible rows hold no NaN.
inline std::vector<double> feasible_rows(const Screened& s) {
    const std::size_t nf = s.feasible_idx.size(), M = static_cast<std::size_t>(s.M);
    std::vector<double> X(nf * M);
    const ArrayView& v = s.view;
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    if (v.elem == Elem::F64 && s1 == static_cast<Py_ssize_t>(sizeof(double))) {
        for (std::size_t k = 0; k < nf; ++k)
            std::memcpy(&X[k * M], v.data + s.feasible_idx[k] * s0, M * sizeof(double));
        return X;
    }
    const bool exact = with_canonical(v.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_same_v<C, double>) {
            for (std::size_t k = 0; k < nf; ++k) {
                const char* row = v.data + s.feasible_idx[k] * s0;
                for (std::size_t j = 0; j < M; ++j) X[k * M + j] = load_as<C>(v.elem, row + static_cast<Py_ssize_t>(j) * s1);
            }
            return true;
        } else if constexpr (std::is_integral_v<C> || std::is_same_v<C, long double>) {
            for (std::size_t k = 0; k < nf; ++k) {
                const char* row = v.data + s.feasible_idx[k] * s0;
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
        const std::vector<std::int32_t> R = objective_ranks(s, true);
        for (std::size_t k = 0; k < nf; ++k)
            for (std::size_t j = 0; j < M; ++j)
                X[k * M + j] = static_cast<double>(R[static_cast<std::size_t>(s.feasible_idx[k]) * M + j]);
    }
    return X;
}

// min(front number, cap + 1) of each feasible row among the feasible rows, in the order of
// s.feasible_idx; cap >= 1.
inline std::vector<std::uint32_t> feasible_levels(const Screened& s, std::size_t cap) {
    const std::size_t nf = s.feasible_idx.size(), M = static_cast<std::size_t>(s.M);
    const ArrayView& v = s.view;
    const Py_ssize_t row = static_cast<Py_ssize_t>(M * sizeof(double));
    if (v.elem == Elem::F64 && nf == static_cast<std::size_t>(s.N) && v.stride(0) == row &&
        (v.ndim == 1 || v.stride(1) == static_cast<Py_ssize_t>(sizeof(double))) &&
        reinterpret_cast<std::uintptr_t>(v.data) % alignof(double) == 0)
        return front_levels(reinterpret_cast<const double*>(v.data), nf, M, cap);  // the caller's rows as they are
    const std::vector<double> X = feasible_rows(s);
    return front_levels(X.data(), nf, M, cap);
}

}  // namespace evo
