// The screening of ObjV and LegV shared by paretocount, paretosweep and paretolayers: the
// dtype test, the LegV tests in their order, the sizes, the NaN rows written to 0 in the
// caller's LegV, and the feasibility flags. Each step is one function below; `screen` keeps
// their order.
#pragma once

#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/nan_rows.hpp"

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

// shape[k] of a tuple too short: the interpreter's own error.
[[noreturn]] inline void raise_tuple_index() {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    throw_error_set();
}

// np.<fn>((sizes, 1)), NumPy's own answer to an odd `sizes`.
inline Ref column_of(const Module& m, const char* fn, PyObject* sizes) {
    return call(attr(m.np(), fn).get(), tuple_of(Ref::borrow(sizes), py_int(1)));
}

namespace screening {

// The arguments and what the steps learn about them on the way.
struct Arguments {
    Arguments(const Module& module, PyObject* objv, PyObject* legv)
        : m(module), ObjV(objv), LegV(legv), caller_legv(legv != Py_None), who(module.def.name) {}
    const Module& m;
    PyObject* ObjV;
    PyObject* LegV;
    bool caller_legv;
    std::string who;
    // An ndarray answers the dtype and shape questions from its own fields; anything else is
    // asked through its attributes, as NumPy code would.
    numpy_c::Layout objv_layout;
    bool objv_array = false;
    Py_ssize_t objv_rows = 0;  // of an ndarray ObjV, read before any Python code runs
    Ref n0;                    // ObjV.shape[0] as the caller's object gives it
    numpy_c::Layout legv_layout;
};

inline void test_dtype(Arguments& a) {
    a.objv_array = numpy_c::inspect(a.ObjV, a.objv_layout);
    const bool object_dtype = a.objv_array ? a.objv_layout.object_dtype : [&] {
        Ref dtype = attr(a.ObjV, "dtype");
        Ref object = py_str("object");
        return compare_true(dtype.get(), object.get(), Py_EQ);
    }();
    if (object_dtype)
        a.m.fail(("error in " + a.who + ": The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)")
                     .c_str());
}

// ObjV.shape[0]. Read now: Python code run below (a rebound np, LegV's attributes) may reshape ObjV.
inline void read_row_count(Arguments& a) {
    a.objv_rows = a.objv_array && a.objv_layout.ndim > 0 ? a.objv_layout.shape[0] : 0;
    if (a.objv_array) {
        if (a.objv_layout.ndim == 0) raise_tuple_index();
        a.n0 = py_size(a.objv_rows);
    } else {
        Ref shape = attr(a.ObjV, "shape");
        a.n0 = item(shape.get(), 0);
    }
}

// s.N from shape[0]; without a caller's LegV, the default LegV's own refusal of it.
inline void read_size(const Arguments& a, Screened& s) {
    s.N = PyNumber_AsSsize_t(a.n0.get(), PyExc_OverflowError);
    if (s.N == -1 && PyErr_Occurred()) {
        if (!a.caller_legv && PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            column_of(a.m, "ones", a.n0.get());  // LegV = np.ones((sizes, 1)) refuses it as NumPy does
            PyErr_SetString(PyExc_OverflowError, "ObjV.shape[0] does not fit an index");
        }
        throw_error_set();
    }
}

inline void read_default_size(const Arguments& a, Screened& s) {
    read_size(a, s);
    if (s.N < 0) {
        column_of(a.m, "ones", a.n0.get());  // LegV = np.ones((sizes, 1)) refuses it
        PyErr_Format(PyExc_ValueError, "negative dimensions are not allowed");
        throw_error_set();
    }
}

// A caller's LegV is compared with shape[0] before anything needs it as a size, so an odd
// shape[0] ('ab', 10**30) fails these tests first.
inline void test_legv(Arguments& a) {
    const std::string msg = "error in " + a.who +
                            ": LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)";
    Ref ndarray = attr(a.m.np(), "ndarray");
    if (!is_exact_ndarray_type(a.LegV, ndarray.get())) a.m.fail(msg.c_str());
    // A column has one entry per row: N x 1 x k with k != 1 would count a row k times (or not
    // at all) as feasible, so its size is tested too.
    if (a.objv_array && numpy_c::inspect(a.LegV, a.legv_layout)) {
        if (a.legv_layout.ndim < 2) raise_tuple_index();
        Py_ssize_t size = 1;
        for (int d = 0; d < a.legv_layout.ndim; ++d) size *= a.legv_layout.shape[d];
        if (a.legv_layout.shape[1] != 1 || a.legv_layout.shape[0] != a.objv_rows || size != a.objv_rows)
            a.m.fail(msg.c_str());
    } else {
        Ref lshape = attr(a.LegV, "shape");
        if (!compare_true(item(lshape.get(), 1).get(), py_int(1).get(), Py_EQ)) a.m.fail(msg.c_str());
        if (!compare_true(item(lshape.get(), 0).get(), a.n0.get(), Py_EQ)) a.m.fail(msg.c_str());
        if (!compare_true(attr(a.LegV, "size").get(), a.n0.get(), Py_EQ)) a.m.fail(msg.c_str());
    }
}

// The objectives' memory; anything that is not an array is made one as NumPy would.
inline void open_objectives(const Arguments& a, Screened& s) {
    const Module& m = a.m;
    s.objv = Ref::borrow(a.ObjV);
    if (!ArrayView::open(s.view, m, a.ObjV)) {
        s.objv = call(attr(m.np(), "asarray").get(), Ref::borrow(a.ObjV));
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
}

// The rows in memory holding a NaN (s.nan_row set), in order.
inline std::vector<Py_ssize_t> nan_rows_of(Screened& s) {
    const ArrayView& v = s.view;
    const Py_ssize_t rows = v.shape[0];  // the rows in memory; `sizes` is what ObjV.shape says
    s.nan_row.assign(static_cast<size_t>(rows), 0);
    std::vector<Py_ssize_t> rows_with_nan;
    const bool dense_f64 = v.elem == Elem::F64 && (s.ndim == 1 || v.stride(1) == 8) && v.stride(0) == 8 * s.M;
    // The common case: one branch-free pass tells whether any value is NaN.
    const bool may_hold_nan = !dense_f64 || nan_rows::any_nan(v.data, static_cast<std::size_t>(rows * s.M));
    if (!may_hold_nan) {
        // no NaN row
    } else if (v.elem == Elem::F64) {  // without the per-element dispatch
        nan_rows::find_nan_rows_f64(v.data, rows, s.M, v.stride(0), v.stride(1), s.nan_row.data(), rows_with_nan);
    } else if (can_be_nan(v.elem)) {
        with_canonical(v.elem, [&](auto tag) {
            using C = typename decltype(tag)::type;
            nan_rows::find_nan_rows(
                v.data, rows, s.M, v.stride(0), v.stride(1),
                [&](const char* p) { return is_nan(load_as<C>(v.elem, p)); }, s.nan_row.data(), rows_with_nan);
        });
    }
    return rows_with_nan;
}

// 0 written at the NaN rows of the caller's LegV. With no NaN row, a writeable numeric LegV is
// left as it is; any other LegV still takes the (empty) assignment, so that NumPy refuses a
// read-only one as it would. (Inspected again: converting ObjV may have run the caller's code.)
inline void write_nan_rows(Arguments& a, const std::vector<Py_ssize_t>& nan_rows) {
    if (!a.caller_legv) return;
    const bool nothing_to_write = nan_rows.empty() && numpy_c::inspect(a.LegV, a.legv_layout) &&
                                  a.legv_layout.writeable && a.legv_layout.elem != Elem::Other;
    if (!nothing_to_write) {
        Ref idx = index_array(a.m, nan_rows);
        check_status(PyObject_SetItem(a.LegV, idx.get(), py_int(0).get()));
    }
}

// An object whose shape attribute disagrees with its data: the steps would index rows that
// are not there.
inline void test_rows_held(const Arguments& a, const Screened& s) {
    const Py_ssize_t rows = s.view.shape[0];
    if (rows != s.N) {
        PyErr_Format(PyExc_IndexError, "%s: ObjV.shape[0] is %zd but ObjV holds %zd rows", a.m.def.name, s.N, rows);
        throw_error_set();
    }
}

// s.feasible from the caller's LegV (`LegV != 0`) or from the NaN rows alone, then the
// feasible and infeasible row numbers.
inline void flag_feasible(const Arguments& a, Screened& s, const std::vector<Py_ssize_t>& nan_rows) {
    const Module& m = a.m;
    s.nan_rows = nan_rows.size();
    const size_t N = static_cast<size_t>(s.N);
    s.feasible.assign(N, 1);
    if (a.caller_legv) {
        ArrayView lv;
        Ref flags;
        if (!ArrayView::open(lv, m, a.LegV)) {
            // Not numbers: the comparison `LegV != 0` itself, which NumPy answers for any dtype.
            flags = compare(a.LegV, py_int(0).get(), Py_NE);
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
    if (a.caller_legv) {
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

}  // namespace screening

// Screening in its documented order. `who` (m.def.name) names the operator in the messages.
// `at_sizes(sizes)` runs right after entry 0 of ObjV.shape is read, for what an operator makes
// at that point (paretocount's count column), so that an odd `sizes` fails there as it would.
template <class AtSizes>
void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s, AtSizes&& at_sizes) {
    using namespace screening;
    Arguments a(m, ObjV, LegV);
    test_dtype(a);
    read_row_count(a);
    at_sizes(a.n0.get());
    if (a.caller_legv) {
        test_legv(a);
        read_size(a, s);
    } else {
        read_default_size(a, s);
    }
    open_objectives(a, s);
    const std::vector<Py_ssize_t> nan_rows = nan_rows_of(s);
    write_nan_rows(a, nan_rows);
    test_rows_held(a, s);
    flag_feasible(a, s, nan_rows);
}

inline void screen(const Module& m, PyObject* ObjV, PyObject* LegV, Screened& s) {
    screen(m, ObjV, LegV, s, [](PyObject*) {});
}

}  // namespace evo
