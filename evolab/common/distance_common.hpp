// Reading point sets for the distance indicators (igd, igdplus, gd, spacing): the checks in
// their order, and the values as float64 columns.
#pragma once

#include "frame/array.hpp"
#include "kernels/exactsum.hpp"
#include "kernels/nearest.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace evo::distance {

// "error in <operator>: <English> (<Chinese>)" through the module's RuntimeError.
[[noreturn]] inline void refuse(const Module& m, const std::string& english, const std::string& chinese) {
    const std::string text = std::string("error in ") + m.def.name + ": " + english + " (" + chinese + ")";
    m.fail(text.c_str());
}

// One argument: its memory, then its values as float64 columns.
struct Points {
    explicit Points(const char* argument) : name(argument) {}
    const char* name;
    ArrayView view;
    Ref converted;  // np.asarray(obj) for an object that exports no buffer
    std::size_t rows = 0, cols = 0;
    std::vector<double> x;  // column by column
    bool finite = true;
    nearest::Columns columns() const { return {x.data(), rows, cols}; }
};

// The kind and dimension tests of one argument: real numbers (bool, integer or floating) in
// two dimensions. An object without a buffer (a nested list) is taken as np.asarray makes it.
inline void open_points(const Module& m, PyObject* obj, Points& p) {
    bool ok = ArrayView::open(p.view, m, obj);
    if (!ok) {
        p.converted = call(attr(m.np(), "asarray").get(), Ref::borrow(obj));
        if (p.converted.get() != obj) ok = ArrayView::open(p.view, m, p.converted.get());
    }
    const std::string name = p.name;
    if (!ok || p.view.elem == Elem::Other || is_complex(p.view.elem))
        refuse(m, name + " must hold real numbers (a bool, integer or floating dtype).",
               name + "的元素必须是实数(布尔、整数或浮点类型)。");
    if (p.view.ndim != 2)
        refuse(m, name + " must be a two-dimensional array (one row per point).",
               name + "必须是二维数组(每行一个点)。");
    p.rows = static_cast<std::size_t>(p.view.shape[0]);
    p.cols = static_cast<std::size_t>(p.view.shape[1]);
}

// The values as float64 (NumPy's astype), column by column, and whether all are finite. They
// are copied before anything else runs Python code (another argument's __array__), which could
// change this array's memory.
inline void copy_points(Points& p) {
    const ArrayView& v = p.view;
    if (p.cols && p.rows > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double) / p.cols)
        throw std::length_error("points");
    p.x.resize(p.rows * p.cols);
    bool finite = true;
    for (std::size_t j = 0; j < p.cols; ++j) {
        const char* col = v.data + static_cast<Py_ssize_t>(j) * v.strides[1];
        double* out = p.x.data() + j * p.rows;
        const Py_ssize_t s0 = v.strides[0];
        if (v.elem == Elem::F64) {
            for (std::size_t i = 0; i < p.rows; ++i) out[i] = load<double>(col + static_cast<Py_ssize_t>(i) * s0);
        } else {
            for (std::size_t i = 0; i < p.rows; ++i)
                out[i] = load_double(v.elem, col + static_cast<Py_ssize_t>(i) * s0);
        }
        // |x| <= DBL_MAX is false for NaN and the infinities; no early exit and no chain of
        // sums, so that the loop vectorises
        bool column_finite = true;
        for (std::size_t i = 0; i < p.rows; ++i)
            column_finite &= std::fabs(out[i]) <= std::numeric_limits<double>::max();
        finite = finite && column_finite;
    }
    p.finite = finite;
}

inline void check_finite(const Module& m, const Points& p) {
    const std::string name = p.name;
    if (!p.finite) refuse(m, name + " must not contain NaN or infinity.", name + "中不能有NaN或无穷大。");
}

// A single point set (spacing): its tests in order, then its values.
inline void read_points(const Module& m, PyObject* ObjV, Points& a) {
    open_points(m, ObjV, a);
    copy_points(a);
    check_finite(m, a);
}

// ObjV and refSet of igd, igdplus and gd, checked in this order: ObjV's kind and dimensions,
// refSet's, equal column counts, a non-empty refSet, finite ObjV, finite refSet.
inline void read_pair(const Module& m, PyObject* ObjV, PyObject* refSet, Points& a, Points& r) {
    open_points(m, ObjV, a);
    copy_points(a);
    open_points(m, refSet, r);
    copy_points(r);
    if (a.cols != r.cols)
        refuse(m, "ObjV and refSet must have the same number of columns (objectives).",
               "ObjV和refSet的列数(目标个数)必须相同。");
    if (r.rows == 0) refuse(m, "refSet must have at least one row.", "refSet至少要有一行。");
    check_finite(m, a);
    check_finite(m, r);
}

// The mean of the square roots of `squared` (correctly rounded sum over n, then divided).
inline double mean_root(std::vector<double>& squared) {
    for (double& d : squared) d = std::sqrt(d);
    return exactsum::sum(squared.data(), squared.size()) / static_cast<double>(squared.size());
}

// The body of igd, igdplus and gd: the mean over the points of one set (ObjV's rows when
// `over_objv`, else refSet's) of their distance to the nearest point of the other, as
// `nearest_of(to, over, out)` measures it; inf when ObjV has no rows (an empty approximation is
// the worst).
template <class Nearest>
PyObject* mean_nearest_distance(const Module& m, PyObject* const* args, bool over_objv, Nearest nearest_of) {
    Points a{"ObjV"}, r{"refSet"};
    read_pair(m, args[0], args[1], a, r);
    if (a.rows == 0) return py_float(nearest::inf).release();
    const Points& over = over_objv ? a : r;
    const Points& to = over_objv ? r : a;
    std::vector<double> d(over.rows);
    nearest_of(to.columns(), over.columns(), d.data());
    return py_float(mean_root(d)).release();
}

}  // namespace evo::distance
