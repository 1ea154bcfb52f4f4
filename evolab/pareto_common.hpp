// The screening of ObjV and LegV, the dominance ranks and the fitness from dominator counts,
// shared by paretocount, paretosweep and paretolayers.
#pragma once

#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/ranks.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace evo {

// ObjV and LegV after screening, with the objectives in canonical form.
struct Screened {
    Py_ssize_t N = 0;              // entry 0 of ObjV.shape
    Py_ssize_t M = 0;              // objectives (1 for a one-dimensional ObjV)
    int ndim = 2;
    Ref objv;                      // the array whose memory `view` reads
    ArrayView view;
    std::vector<std::uint8_t> nan_row;   // row holds a NaN
    std::size_t nan_rows = 0;            // rows holding a NaN
    std::vector<std::uint8_t> feasible;  // LegV != 0 after the NaN rows were set to 0
    std::vector<Py_ssize_t> feasible_idx, infeasible_idx;
    std::size_t feasible_count = 0;
    // Set to false before screening by a caller that reads every row in place when all are
    // feasible: feasible_idx then stays empty in that case (index_feasible() fills it).
    bool index_all_feasible = true;

    void index_feasible() {
        if (feasible_idx.size() == feasible_count) return;
        feasible_idx.resize(feasible_count);
        std::iota(feasible_idx.begin(), feasible_idx.end(), Py_ssize_t{0});
    }
};

// Screening: the dtype test, the LegV tests in their order, the NaN rows written to 0 in the
// caller's LegV, and the feasibility flags. `who` names the operator in the messages.
// `at_sizes(sizes)` runs right after entry 0 of ObjV.shape is read, for what an operator makes
// at that point (paretocount's count column), so that an odd `sizes` fails there as it would.
template <class AtSizes>
void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s, AtSizes&& at_sizes);
void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s);

// Dense ranks of the NaN-free rows (the rows that can take part in dominance), or, for
// `only_feasible`, of the feasible rows alone.
std::vector<std::int32_t> objective_ranks(const Screened& s, bool only_feasible);

// A one-dimensional ObjV fails where the counting reduces over axis 1: NumPy's own error.
[[noreturn]] void raise_axis_error(const Module& m, PyObject* ObjV);

// Fitness from dominator counts: Nf / (d + 1) for the feasible rows, then the minimum of the
// column times 0.1 for the infeasible ones. A new N x 1 float64 array.
Ref fitness_from_counts(const Module& m, const Screened& s, const std::vector<double>& snp);

// [FitnV, idx] as the operators return it.
Ref result_pair(Ref a, Ref b);

}  // namespace evo

// ---- implementation, compiled into each sorting module ----

namespace evo {

inline Ref result_pair(Ref a, Ref b) {
    Ref list = check(PyList_New(2));
    PyList_SET_ITEM(list.get(), 0, a.release());
    PyList_SET_ITEM(list.get(), 1, b.release());
    return list;
}

// Some of the n doubles at p (any alignment) is NaN.
inline bool any_nan(const char* p, std::size_t n) {
    std::size_t k = 0;
    bool any = false;
#if defined(__SSE2__)
    __m128d acc0 = _mm_setzero_pd(), acc1 = acc0;
    for (; k + 4 <= n; k += 4) {
        const __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(p + 8 * k));
        const __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(p + 8 * k + 16));
        acc0 = _mm_or_pd(acc0, _mm_cmpunord_pd(a, a));
        acc1 = _mm_or_pd(acc1, _mm_cmpunord_pd(b, b));
    }
    any = _mm_movemask_pd(_mm_or_pd(acc0, acc1)) != 0;
#endif
    for (; k < n; ++k) {
        const double x = load<double>(p + 8 * k);
        any |= x != x;
    }
    return any;
}

// shape[k] of a tuple too short: the interpreter's own error.
[[noreturn]] inline void raise_tuple_index() {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    throw_error_set();
}

inline void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s) {
    screen(m, ObjV, LegV, s, [](PyObject*) {});
}

// np.<fn>((sizes, 1)), NumPy's own answer to an odd `sizes`.
inline Ref column_of(const Module& m, const char* fn, PyObject* sizes) {
    return call(attr(m.np(), fn).get(), tuple_of(Ref::borrow(sizes), py_int(1)));
}

template <class AtSizes>
void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s, AtSizes&& at_sizes) {
    const std::string who = m.def.name;
    // An ndarray answers the dtype and shape questions from its own fields; anything else is
    // asked through its attributes, as NumPy code would.
    numpy_c::Layout objv_layout;
    const bool objv_array = numpy_c::inspect(ObjV, objv_layout);
    const bool object_dtype = objv_array ? objv_layout.object_dtype : [&] {
        Ref dtype = attr(ObjV, "dtype");
        Ref object = py_str("object");
        return compare_true(dtype.get(), object.get(), Py_EQ);
    }();
    if (object_dtype)
        m.fail(
            ("error in " + who + ": The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)").c_str());
    Ref n0;
    // Read now: Python code run below (a rebound np, LegV's attributes) may reshape ObjV.
    const Py_ssize_t objv_rows = objv_array && objv_layout.ndim > 0 ? objv_layout.shape[0] : 0;
    if (objv_array) {
        if (objv_layout.ndim == 0) raise_tuple_index();
        n0 = py_size(objv_rows);
    } else {
        Ref shape = attr(ObjV, "shape");
        n0 = item(shape.get(), 0);
    }
    at_sizes(n0.get());
    const bool caller_legv = LegV != Py_None;
    numpy_c::Layout legv_layout;
    // A caller's LegV is compared with shape[0] before anything needs it as a size, so an
    // odd shape[0] ('ab', 10**30) fails the LegV tests first.
    auto read_size = [&] {
        s.N = PyNumber_AsSsize_t(n0.get(), PyExc_OverflowError);
        if (s.N == -1 && PyErr_Occurred()) {
            if (!caller_legv && PyErr_ExceptionMatches(PyExc_OverflowError)) {
                PyErr_Clear();
                column_of(m, "ones", n0.get());  // LegV = np.ones((sizes, 1)) refuses it as NumPy does
                PyErr_SetString(PyExc_OverflowError, "ObjV.shape[0] does not fit an index");
            }
            throw_error_set();
        }
    };
    if (!caller_legv) read_size();
    if (!caller_legv && s.N < 0) {
        column_of(m, "ones", n0.get());  // LegV = np.ones((sizes, 1)) refuses it
        PyErr_Format(PyExc_ValueError, "negative dimensions are not allowed");
        throw_error_set();
    }
    if (caller_legv) {
        const std::string msg =
            "error in " + who +
            ": LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)";
        Ref ndarray = attr(m.np(), "ndarray");
        if (reinterpret_cast<PyObject*>(Py_TYPE(LegV)) != ndarray.get()) m.fail(msg.c_str());
        // A column has one entry per row: N x 1 x k with k != 1 would count a row k times
        // (or not at all) as feasible, so its size is tested too.
        if (objv_array && numpy_c::inspect(LegV, legv_layout)) {
            if (legv_layout.ndim < 2) raise_tuple_index();
            Py_ssize_t size = 1;
            for (int d = 0; d < legv_layout.ndim; ++d) size *= legv_layout.shape[d];
            if (legv_layout.shape[1] != 1 || legv_layout.shape[0] != objv_rows || size != objv_rows)
                m.fail(msg.c_str());
        } else {
            Ref lshape = attr(LegV, "shape");
            if (!compare_true(item(lshape.get(), 1).get(), py_int(1).get(), Py_EQ)) m.fail(msg.c_str());
            if (!compare_true(item(lshape.get(), 0).get(), n0.get(), Py_EQ)) m.fail(msg.c_str());
            if (!compare_true(attr(LegV, "size").get(), n0.get(), Py_EQ)) m.fail(msg.c_str());
        }
        read_size();
    }

    // The objectives' memory; anything that is not an array is made one as NumPy would.
    s.objv = Ref::borrow(ObjV);
    if (!ArrayView::open(s.view, m, ObjV)) {
        s.objv = call(attr(m.np(), "asarray").get(), Ref::borrow(ObjV));
        if (!ArrayView::open(s.view, m, s.objv.get())) {
            call(attr(m.np(), "isnan").get(), s.objv);  // NumPy's own error for this dtype
            PyErr_Format(PyExc_TypeError, "%s: ObjV must hold numbers", m.def.name);
            throw_error_set();
        }
    }
    s.ndim = s.view.ndim;
    if (s.ndim == 0) {  // shape[0] above has already failed for a true 0-d array
        PyErr_Format(PyExc_IndexError, "tuple index out of range");
        throw_error_set();
    }
    if (s.ndim > 2) {
        PyErr_Format(PyExc_ValueError, "%s: ObjV must be a two-dimensional array (got %d dimensions)", m.def.name,
                     s.ndim);
        throw_error_set();
    }
    s.M = s.ndim == 2 ? s.view.shape[1] : 1;
    const Py_ssize_t rows = s.view.shape[0];  // the rows in memory; `sizes` is what ObjV.shape says

    // Rows holding a NaN, then 0 written at those rows of the caller's LegV.
    s.nan_row.assign(static_cast<size_t>(rows), 0);
    std::vector<Py_ssize_t> nan_rows;
    const bool dense_f64 =
        s.view.elem == Elem::F64 && (s.ndim == 1 || s.view.stride(1) == 8) && s.view.stride(0) == 8 * s.M;
    // The common case: one branch-free pass tells whether any value is NaN.
    const bool may_hold_nan = !dense_f64 || any_nan(s.view.data, static_cast<std::size_t>(rows * s.M));
    if (!may_hold_nan) {
        // no NaN row
    } else if (s.view.elem == Elem::F64) {  // without the per-element dispatch
        for (Py_ssize_t i = 0; i < rows; ++i) {
            const char* row = s.view.data + i * s.view.stride(0);
            bool nan = false;
            for (Py_ssize_t j = 0; j < s.M; ++j) nan |= std::isnan(load<double>(row + j * s.view.stride(1)));
            if (nan) {
                s.nan_row[static_cast<size_t>(i)] = 1;
                nan_rows.push_back(i);
            }
        }
    } else if (can_be_nan(s.view.elem)) {
        with_canonical(s.view.elem, [&](auto tag) {
            using C = typename decltype(tag)::type;
            for (Py_ssize_t i = 0; i < rows; ++i) {
                const char* row = s.view.data + i * s.view.stride(0);
                for (Py_ssize_t j = 0; j < s.M; ++j)
                    if (is_nan(load_as<C>(s.view.elem, row + j * s.view.stride(1)))) {
                        s.nan_row[static_cast<size_t>(i)] = 1;
                        nan_rows.push_back(i);
                        break;
                    }
            }
        });
    }
    if (caller_legv) {
        // With no NaN row, a writeable numeric LegV is left as it is; any other LegV still
        // takes the (empty) assignment, so that NumPy refuses a read-only one as it would.
        // (Inspected again: converting ObjV above may have run the caller's code.)
        const bool nothing_to_write = nan_rows.empty() && numpy_c::inspect(LegV, legv_layout) &&
                                      legv_layout.writeable && legv_layout.elem != Elem::Other;
        if (!nothing_to_write) {
            Ref idx = index_array(m, nan_rows);
            check_status(PyObject_SetItem(LegV, idx.get(), py_int(0).get()));
        }
    }
    // An object whose shape attribute disagrees with its data: the steps would index rows
    // that are not there.
    if (rows != s.N) {
        PyErr_Format(PyExc_IndexError, "%s: ObjV.shape[0] is %zd but ObjV holds %zd rows", m.def.name, s.N, rows);
        throw_error_set();
    }
    s.nan_rows = nan_rows.size();
    const size_t N = static_cast<size_t>(s.N);
    s.feasible.assign(N, 1);
    if (caller_legv) {
        ArrayView lv;
        Ref flags;
        if (!ArrayView::open(lv, m, LegV)) {
            // Not numbers: the comparison `LegV != 0` itself, which NumPy answers for any dtype.
            flags = compare(LegV, py_int(0).get(), Py_NE);
            if (!ArrayView::open(lv, m, flags.get())) {
                PyErr_Format(PyExc_TypeError, "%s: LegV must hold numbers", m.def.name);
                throw_error_set();
            }
        }
        for (Py_ssize_t i = 0; i < s.N; ++i) s.feasible[static_cast<size_t>(i)] = nonzero_at(lv, i);
    } else {
        for (Py_ssize_t i : nan_rows) s.feasible[static_cast<size_t>(i)] = 0;
    }
    size_t infeasible = nan_rows.size();
    if (caller_legv) {
        infeasible = 0;
        for (std::uint8_t f : s.feasible) infeasible += !f;
    }
    s.feasible_count = N - infeasible;
    if (infeasible == 0 && !s.index_all_feasible) return;
    s.feasible_idx.resize(N - infeasible);
    if (infeasible == 0) {
        std::iota(s.feasible_idx.begin(), s.feasible_idx.end(), Py_ssize_t{0});
    } else {
        s.infeasible_idx.reserve(infeasible);
        Py_ssize_t* next = s.feasible_idx.data();
        for (Py_ssize_t i = 0; i < s.N; ++i) {
            if (s.feasible[static_cast<size_t>(i)]) *next++ = i;
            else s.infeasible_idx.push_back(i);
        }
    }
}

inline std::vector<std::int32_t> objective_ranks_of(const Screened& s, const std::vector<std::uint8_t>& take) {
    const size_t N = static_cast<size_t>(s.N), M = static_cast<size_t>(s.M);
    return with_canonical(s.view.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        std::vector<C> X;
        gather_rows(s.view, X);
        return ranks::dense_ranks(X, N, M, take);
    });
}

inline std::vector<std::int32_t> objective_ranks(const Screened& s, bool only_feasible) {
    const size_t N = static_cast<size_t>(s.N);
    std::vector<std::uint8_t> take(N);
    for (size_t i = 0; i < N; ++i) take[i] = only_feasible ? s.feasible[i] : !s.nan_row[i];
    return objective_ranks_of(s, take);
}

inline void raise_axis_error(const Module& m, PyObject* ObjV) {
    call_keywords(attr(m.np(), "all").get(), {Ref::borrow(ObjV)}, {{"axis", py_int(1)}});
    PyErr_Format(PyExc_SystemError, "%s: expected an axis error", m.def.name);
    throw_error_set();
}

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
