// The checks and the reading of ObjV and refPoint shared by hypervolume and hvcontrib: the
// rows strictly inside the reference box, as float64.
#pragma once

#include "frame/array.hpp"
#include "frame/ndarray.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace evo {

[[noreturn]] inline void hv_fail(const Module& m, const char* english, const char* chinese) {
    const std::string text = std::string("error in ") + m.def.name + ": " + english + " (" + chinese + ")";
    m.fail(text.c_str());
}

// ObjV's memory and size after the structural checks; refPoint as float64.
struct HvArgs {
    ArrayView objv;
    Ref held;  // np.asarray(ObjV) when ObjV exported no numbers itself
    Py_ssize_t N = 0, M = 0;
    std::vector<double> ref;
};

inline bool real_elem(Elem e) { return e != Elem::Other && !is_complex(e); }

// Opens `obj` as numbers: an ndarray (a subclass too) as its memory, anything else through
// np.asarray (so bytes are text, not a buffer of uint8); false for a dtype that holds no
// real numbers.
inline bool open_real(const Module& m, PyObject* obj, ArrayView& v, Ref& held) {
    if (!numpy_c::data_of(obj) || !ArrayView::open(v, m, obj)) {
        held = call(attr(m.np(), "asarray").get(), Ref::borrow(obj));
        if (!ArrayView::open(v, m, held.get())) return false;
    }
    return real_elem(v.elem);
}

// refPoint from a list or tuple of floats and ints without NumPy; false for anything else.
inline bool plain_sequence(PyObject* obj, std::vector<double>& out) {
    if (!PyList_CheckExact(obj) && !PyTuple_CheckExact(obj)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    PyObject** items = PySequence_Fast_ITEMS(obj);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!PyFloat_CheckExact(items[i]) && !PyLong_CheckExact(items[i])) return false;
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double v = PyFloat_CheckExact(items[i]) ? PyFloat_AS_DOUBLE(items[i]) : PyLong_AsDouble(items[i]);
        if (v == -1.0 && PyErr_Occurred()) throw_error_set();
        out[static_cast<std::size_t>(i)] = v;
    }
    return true;
}

template <class F>
void for_each_value(const ArrayView& v, Py_ssize_t rows, Py_ssize_t cols, F&& f) {
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    if (v.elem == Elem::F64) {
        for (Py_ssize_t i = 0; i < rows; ++i)
            for (Py_ssize_t j = 0; j < cols; ++j) f(i, j, load<double>(v.data + i * s0 + j * s1));
        return;
    }
    with_canonical(v.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_arithmetic_v<C>) {
            for (Py_ssize_t i = 0; i < rows; ++i)
                for (Py_ssize_t j = 0; j < cols; ++j)
                    f(i, j, static_cast<double>(load_as<C>(v.elem, v.data + i * s0 + j * s1)));
        }
    });
}

// The checks, in order: ObjV's dtype, its dimensions and columns, refPoint's kind and length,
// NaN and infinities in refPoint. ObjV's values are checked while its rows are read.
inline void hv_open_objv(const Module& m, PyObject* ObjV, HvArgs& a) {
    if (!open_real(m, ObjV, a.objv, a.held))
        hv_fail(m, "The dtype of ObjV must be a real number type.", "ObjV的元素必须是实数类型。");
    if (a.objv.ndim != 2) hv_fail(m, "ObjV must be a two-dimensional array.", "ObjV必须是二维数组。");
    a.N = a.objv.shape[0];
    a.M = a.objv.shape[1];
    if (a.M < 1) hv_fail(m, "ObjV must have at least one column.", "ObjV至少要有一列。");
    // The sweeps number rows in 32 bits.
    if (a.N >= 0xffffffffLL) hv_fail(m, "ObjV must have fewer than 2^32 - 1 rows.", "ObjV的行数必须少于2^32 - 1。");
}

inline void hv_open(const Module& m, PyObject* ObjV, PyObject* refPoint, HvArgs& a) {
    hv_open_objv(m, ObjV, a);
    if (!plain_sequence(refPoint, a.ref)) {
        ArrayView rv;
        Ref rheld;
        const bool vector_shape =
            open_real(m, refPoint, rv, rheld) && (rv.ndim == 1 || (rv.ndim == 2 && rv.shape[0] == 1));
        if (!vector_shape) hv_fail(m, "refPoint must be a vector of real numbers.", "refPoint必须是由实数组成的向量。");
        const Py_ssize_t len = rv.ndim == 1 ? rv.shape[0] : rv.shape[1];
        a.ref.resize(static_cast<std::size_t>(len));
        if (rv.ndim == 1) {
            for_each_value(rv, len, 1,
                           [&](Py_ssize_t i, Py_ssize_t, double x) { a.ref[static_cast<std::size_t>(i)] = x; });
        } else {
            // one row: read it as a column of its entries
            ArrayView& v = rv;
            const Py_ssize_t s1 = v.strides[1];
            with_canonical(v.elem, [&](auto tag) {
                using C = typename decltype(tag)::type;
                if constexpr (std::is_arithmetic_v<C>) {
                    for (Py_ssize_t j = 0; j < len; ++j)
                        a.ref[static_cast<std::size_t>(j)] = static_cast<double>(load_as<C>(v.elem, v.data + j * s1));
                }
            });
        }
        // np.asarray(refPoint) may have run the caller's code, which may have resized ObjV: view
        // it afresh.
        if (!numpy_c::data_of(refPoint)) {
            Ref held = a.held;
            hv_open_objv(m, held ? held.get() : ObjV, a);
            if (held && !a.held) a.held = held;
        }
    }
    if (static_cast<Py_ssize_t>(a.ref.size()) != a.M)
        hv_fail(m, "The length of refPoint must equal the number of columns of ObjV.",
                "refPoint的长度必须等于ObjV的列数。");
    for (double r : a.ref)
        if (std::isnan(r)) hv_fail(m, "refPoint must not contain NaN.", "refPoint不能含有NaN。");
    for (double r : a.ref)
        if (std::isinf(r)) hv_fail(m, "refPoint must be finite.", "refPoint必须是有限值。");
}

[[noreturn]] inline void hv_fail_nan(const Module& m) { hv_fail(m, "ObjV must not contain NaN.", "ObjV不能含有NaN。"); }
[[noreturn]] inline void hv_fail_neginf(const Module& m) {
    hv_fail(m, "ObjV must not contain -inf.", "ObjV不能含有负无穷。");
}

// Reads every row of ObjV (checking for NaN and -inf) and hands each row strictly inside the
// box to sink(row index, const double* row). MC is the column count when known at compile
// time (0: a.M). Rows of contiguous float64 are read in place.
template <std::size_t MC = 0, class Sink>
void hv_rows_inside(const Module& m, const HvArgs& a, Sink&& sink) {
    const std::size_t M = MC ? MC : static_cast<std::size_t>(a.M);
    const double* ref = a.ref.data();
    std::vector<double> row(M);
    bool bad = false;  // NaN or -inf seen
    const ArrayView& v = a.objv;
    const Py_ssize_t s0 = v.stride(0), s1 = v.stride(1);
    constexpr double neginf = -std::numeric_limits<double>::infinity();
    auto take = [&](Py_ssize_t i, const double* r) {
        bool inside = true;
        for (std::size_t j = 0; j < M; ++j) {
            const double x = r[j];
            bad |= !(x > neginf);
            inside &= x < ref[j];
        }
        if (inside) sink(i, r);
    };
    const bool aligned = reinterpret_cast<std::uintptr_t>(v.data) % alignof(double) == 0 && s0 % 8 == 0;
    if (v.elem == Elem::F64 && s1 == 8 && aligned) {
        for (Py_ssize_t i = 0; i < a.N; ++i) take(i, reinterpret_cast<const double*>(v.data + i * s0));
    } else if (v.elem == Elem::F64) {
        for (Py_ssize_t i = 0; i < a.N; ++i) {
            const char* p = v.data + i * s0;
            for (std::size_t j = 0; j < M; ++j) row[j] = load<double>(p + static_cast<Py_ssize_t>(j) * s1);
            take(i, row.data());
        }
    } else {
        with_canonical(v.elem, [&](auto tag) {
            using C = typename decltype(tag)::type;
            if constexpr (std::is_arithmetic_v<C>) {
                for (Py_ssize_t i = 0; i < a.N; ++i) {
                    const char* p = v.data + i * s0;
                    for (std::size_t j = 0; j < M; ++j)
                        row[j] = static_cast<double>(load_as<C>(v.elem, p + static_cast<Py_ssize_t>(j) * s1));
                    take(i, row.data());
                }
            }
        });
    }
    if (bad) {
        // NaN first, then -inf
        bool nan = false;
        for_each_value(v, a.N, static_cast<Py_ssize_t>(M), [&](Py_ssize_t, Py_ssize_t, double x) { nan |= x != x; });
        if (nan) hv_fail_nan(m);
        hv_fail_neginf(m);
    }
}

}  // namespace evo
