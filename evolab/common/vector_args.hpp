// Reading the arguments of the set-up and selection operators: real vectors and rows, counts,
// and the uniform draws they take from NumPy's global generator.
#pragma once

#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/selection.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace evo::vecargs {

inline bool is_real(Elem e) { return e != Elem::Other && !is_complex(e); }

// Views `obj` as an array of real numbers: an ndarray in place, anything else (lists, tuples,
// Python numbers, buffers) as np.asarray makes it. False, with no error set, for objects that
// are not real numbers (complex, object, strings, bytes, dates, ragged lists).
inline bool open_real(const Module& m, PyObject* obj, ArrayView& v) {
    numpy_c::Layout layout;
    if (numpy_c::inspect(obj, layout) && layout.elem != Elem::Other) {  // an ndarray in native order
        v.adopt(Ref::borrow(obj), layout.elem, layout.ndim, layout.itemsize, layout.shape, layout.strides, layout.data);
        return is_real(v.elem);
    }
    const int is_array = PyObject_IsInstance(obj, attr(m.np(), "ndarray").get());
    if (is_array < 0) throw_error_set();
    if (is_array) {
        if (ArrayView::open(v, m, obj)) return is_real(v.elem);
        if (PyErr_Occurred()) throw_error_set();
        return false;
    }
    PyObject* converted = PyObject_CallOneArg(attr(m.np(), "asarray").get(), obj);
    if (!converted) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_set();
        PyErr_Clear();
        return false;
    }
    Ref arr = Ref::steal(converted);
    return ArrayView::open(v, m, arr.get()) && is_real(v.elem);
}

enum class Shape { Ok, NotNumbers, NotVector, Length };

// A scalar (0-d), a one-dimensional array or a 1 x n row, as float64 values. `n` is the
// wanted length, or -1 for any; a scalar gives one value (the caller repeats it).
struct Vector {
    std::vector<double> values;
    bool scalar = false;
};

inline Shape read_vector(const Module& m, PyObject* obj, Vector& out) {
    ArrayView v;
    if (!open_real(m, obj, v)) return Shape::NotNumbers;
    Py_ssize_t n;
    Py_ssize_t stride;
    if (v.ndim == 0) {
        n = 1;
        stride = 0;
        out.scalar = true;
    } else if (v.ndim == 1) {
        n = v.shape[0];
        stride = v.strides[0];
    } else if (v.ndim == 2 && v.shape[0] == 1) {
        n = v.shape[1];
        stride = v.strides[1];
    } else {
        return Shape::NotVector;
    }
    out.values.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.values[static_cast<size_t>(i)] = load_double(v.elem, v.data + i * stride);
    return Shape::Ok;
}

// Repeats a scalar to n entries; false when a vector has another length.
inline bool fit_length(Vector& x, size_t n) {
    if (x.scalar) {
        x.values.assign(n, x.values[0]);
        return true;
    }
    return x.values.size() == n;
}

// A fitness column: N x 1 or one-dimensional, as a view of its N entries.
struct Column {
    ArrayView view;
    Py_ssize_t n = 0;
    Py_ssize_t stride = 0;
    const char* at(Py_ssize_t i) const { return view.data + i * stride; }
};

inline Shape read_column(const Module& m, PyObject* obj, Column& c) {
    if (!open_real(m, obj, c.view)) return Shape::NotNumbers;
    if (c.view.ndim == 1 || (c.view.ndim == 2 && c.view.shape[1] == 1)) {
        c.n = c.view.shape[0];
        c.stride = c.view.strides[0];
        return Shape::Ok;
    }
    return Shape::NotVector;
}

// A count: a Python int (not a bool) or a NumPy integer scalar, at least `least`; false otherwise.
inline bool read_count(PyObject* obj, Py_ssize_t least, Py_ssize_t& n) {
    if (PyLong_CheckExact(obj)) {  // the usual case, without the index protocol's new reference
        int overflow = 0;
        const long long v = to_long_long(obj, overflow);
        if (overflow || v < least || v > PY_SSIZE_T_MAX / 16) return false;
        n = static_cast<Py_ssize_t>(v);
        return true;
    }
    if (PyBool_Check(obj) || !PyIndex_Check(obj) || PyFloat_Check(obj)) return false;
    PyObject* i = PyNumber_Index(obj);
    if (!i) {
        PyErr_Clear();
        return false;
    }
    Ref r = Ref::steal(i);
    int overflow = 0;
    const long long v = to_long_long(r.get(), overflow);
    if (overflow || v < least || v > PY_SSIZE_T_MAX / 16) return false;
    n = static_cast<Py_ssize_t>(v);
    return true;
}

// np.random.rand(*shape), looked up through the module's np at the call.
template <class... Sizes>
Ref draw_uniform(const Module& m, Sizes... sizes) {
    return draw_rand(m, {static_cast<Py_ssize_t>(sizes)...});
}

// The draw as a view of float64 values of the given shape; false for anything else (a patched
// np.random.rand may return any object).
inline bool uniform_view(const Module& m, PyObject* R, std::initializer_list<Py_ssize_t> shape, ArrayView& v) {
    if (!ArrayView::open(v, m, R) || v.elem != Elem::F64 || v.ndim != static_cast<int>(shape.size())) return false;
    int k = 0;
    for (Py_ssize_t d : shape)
        if (v.shape[k++] != d) return false;
    return true;
}

// Fitness as wheel weights: float64 values, each finite and non-negative, their sum finite and
// positive. One pass reads FitnV, checks it and forms the running sums (left to right, as
// np.cumsum adds); `last` is the last row of positive weight.
enum class Weights { Ok, NotFinite, Negative, AllZero };

inline Weights running_weights(const Column& c, std::vector<double>& sums, size_t& last) {
    const size_t n = static_cast<size_t>(c.n);
    sums.resize(n);
    bool finite = true, negative = false;
    size_t positive = 0;  // one past the last row of positive weight
    double s = 0.0;
    auto add = [&](size_t i, double x) {  // no early exit, so that the loop stays branch-free
        finite &= std::isfinite(x);
        negative |= x < 0;
        positive = x > 0 ? i + 1 : positive;
        s += x;
        sums[i] = s;
    };
    if (c.view.elem == Elem::F64) {  // the common case without a dispatch per entry
        for (size_t i = 0; i < n; ++i) add(i, load<double>(c.at(static_cast<Py_ssize_t>(i))));
    } else {
        for (size_t i = 0; i < n; ++i) add(i, load_double(c.view.elem, c.at(static_cast<Py_ssize_t>(i))));
    }
    if (!finite) return Weights::NotFinite;
    if (negative) return Weights::Negative;
    if (positive == 0) return Weights::AllZero;
    last = positive - 1;
    return Weights::Ok;
}

// The arguments of a fitness-proportional selection, FitnV and NSel, checked in the documented
// order (each failure raises its operator's text), FitnV turned into running sums.
struct WheelTexts {
    const char* fitness;
    const char* nsel;
    const char* finite;
    const char* negative;
    const char* zero;
    const char* sum;
};

// The texts of the fitness-proportional selection NAME (a string literal).
#define EVOLAB_WHEEL_TEXTS(NAME)                                                                                   \
    evo::vecargs::WheelTexts{"error in " NAME                                                                      \
                             ": FitnV must be a column (N x 1) or a one-dimensional array of real numbers. "       \
                             "(适应度FitnV必须是由实数组成的列向量(N x 1)或一维数组。)",                           \
                             "error in " NAME ": NSel must be a non-negative int. (选择个数NSel必须是非负整数。)", \
                             "error in " NAME ": FitnV must hold finite numbers. (适应度FitnV必须是有限的数。)",   \
                             "error in " NAME ": FitnV must not be negative. (适应度FitnV不能为负数。)",           \
                             "error in " NAME ": FitnV must not be all zero. (适应度FitnV不能全为0。)",            \
                             "error in " NAME ": The sum of FitnV must be finite. (适应度FitnV之和必须是有限的数。)"}

struct Wheel {
    std::vector<double> sums;
    size_t last = 0;  // the last row of positive weight
    Py_ssize_t nsel = 0;
};

inline Wheel read_wheel(Module& m, PyObject* fitness, PyObject* count, const WheelTexts& texts) {
    Column column;
    if (read_column(m, fitness, column) != Shape::Ok) m.fail(texts.fitness);
    Wheel wheel;
    if (!read_count(count, 0, wheel.nsel)) m.fail(texts.nsel);
    switch (running_weights(column, wheel.sums, wheel.last)) {
        case Weights::NotFinite: m.fail(texts.finite);
        case Weights::Negative: m.fail(texts.negative);
        case Weights::AllZero: m.fail(texts.zero);
        default: break;
    }
    if (!std::isfinite(wheel.sums.back())) m.fail(texts.sum);
    return wheel;
}

}  // namespace evo::vecargs
