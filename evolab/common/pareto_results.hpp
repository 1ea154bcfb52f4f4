// The results the sorting operators share: the [FitnV, idx] pair, NumPy's axis error for a
// one-dimensional ObjV, and the fitness from dominator counts.
#pragma once

#include "evolab/common/screening.hpp"

#include <vector>

namespace evo {

// [FitnV, idx] as the operators return it.
inline Ref result_pair(Ref a, Ref b) {
    Ref list = check(PyList_New(2));
    PyList_SET_ITEM(list.get(), 0, a.release());
    PyList_SET_ITEM(list.get(), 1, b.release());
    return list;
}

// A one-dimensional ObjV fails where the counting reduces over axis 1: NumPy's own error.
[[noreturn]] inline void raise_axis_error(const Module& m, PyObject* ObjV) {
    call_keywords(attr(m.np(), "all").get(), {Ref::borrow(ObjV)}, {{"axis", py_int(1)}});
    PyErr_Format(PyExc_SystemError, "%s: expected an axis error", m.def.name);
    throw_error_set();
}

// Fitness from dominator counts: Nf / (d + 1) for the feasible rows, then the minimum of the
// column times 0.1 for the infeasible ones. A new N x 1 float64 array.
inline Ref fitness_from_counts(const Module& m, const Screened& s, const std::vector<double>& snp) {
    const size_t N = static_cast<size_t>(s.N);
    Ref FitnV = empty_array(m, {s.N, 1}, "float64");
    double* f = static_cast<double*>(array_data(FitnV.get()));
    const double Nf = static_cast<double>(s.feasible_idx.size());
    double lowest = 1.0;
    for (size_t i = 0; i < N; ++i) {
        f[i] = s.feasible[i] ? Nf / (snp[i] + 1.0) : 1.0;
        if (i == 0 || f[i] < lowest) lowest = f[i];
    }
    const double scaled = lowest * 0.1;
    for (Py_ssize_t i : s.infeasible_idx) f[i] = scaled;
    return FitnV;
}

}  // namespace evo
