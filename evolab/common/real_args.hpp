// The arguments of the real-valued variation operators (sbxcross, polyjolt, gaussjolt,
// diffcross): the population, the bounds of FieldDR, varTypes, the scalar parameters, and the
// draws they read from NumPy's global generator.
#pragma once

#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/bounded.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace evo::realvar {

// The operator's own error texts, in the order the checks run.
struct Texts {
    const char* chrom;     // not a two-dimensional real numeric ndarray
    const char* field;     // FieldDR not a 2 x Nvar real numeric ndarray
    const char* vartypes;  // varTypes not Nvar values of 0 or 1
    const char* bounds;    // bounds not finite, lb > ub, or an infinite range
    const char* integers;  // an integer variable whose range holds no integer
    const char* genes;     // a gene outside its bounds, or NaN
    const char* draw;      // the generator returned something else than asked for
};

// The texts of the operator NAME, whose population is CHROM (its Chinese name CHROM_ZH goes before
// it); DRAW is the text of its draws. All string literals, so that each text is one constant.
#define EVOLAB_REALVAR_TEXTS(NAME, CHROM, CHROM_ZH, DRAW)                                               \
    evo::realvar::Texts {                                                                               \
        "error in " NAME ": " CHROM                                                                     \
        " must be a two-dimensional array of real numbers. "                                            \
        "(" CHROM_ZH CHROM "必须是二维实数numpy array矩阵。)",                                          \
            "error in " NAME                                                                            \
            ": FieldDR must be an array of 2 rows and one column per gene. "                            \
            "(区域描述器FieldDR必须是2行、列数等于基因数的实数numpy array矩阵。)",                      \
            "error in " NAME                                                                            \
            ": varTypes must hold one 0 or 1 per variable. (变量类型varTypes必须为每个变量给出0或1。)", \
            "error in " NAME                                                                            \
            ": FieldDR must hold finite bounds with lb <= ub. "                                         \
            "(区域描述器FieldDR的上下界必须是有限数且lb <= ub。)",                                      \
            "error in " NAME                                                                            \
            ": the range of an integer variable must hold an integer. "                                 \
            "(整数变量的取值范围内必须含有整数。)",                                                     \
            "error in " NAME ": " CHROM                                                                 \
            " must hold genes within FieldDR. "                                                         \
            "(" CHROM_ZH CHROM "的基因必须在区域描述器FieldDR的范围之内。)",                            \
            DRAW                                                                                        \
    }

// The draw text of an operator whose only draws are uniforms.
#define EVOLAB_UNIFORM_DRAW_TEXT(NAME)                                               \
    "error in " NAME                                                                 \
    ": np.random.rand must return float64 values in [0, 1) of the shape asked for. " \
    "(np.random.rand必须返回所要求形状的、取值在[0, 1)内的float64数组。)"

struct Population {
    ArrayView genes;
    std::size_t rows = 0, cols = 0;
    bounded::Vars vars;
};

inline bool real_elem(Elem e) { return e != Elem::Other && !is_complex(e); }

// Element p of type e as float64, as `astype(np.float64)` converts it.
inline double real_at(Elem e, const char* p) {
    return with_canonical(e, [&](auto tag) -> double {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_arithmetic_v<C>) return static_cast<double>(load_as<C>(e, p));
        else return 0.0;  // complex: refused before any load
    });
}

// The population (exactly an ndarray, two dimensions, real numeric) and FieldDR (exactly an
// ndarray of shape (2, Nvar) with Nvar the population's columns, real numeric).
inline void read_shapes(const Module& m, PyObject* Chrom, PyObject* FieldDR, const Texts& t, Population& p) {
    if (!is_exact_ndarray(m, Chrom) || !ArrayView::open(p.genes, m, Chrom) || p.genes.ndim != 2 ||
        !real_elem(p.genes.elem))
        m.fail(t.chrom);
    p.rows = static_cast<std::size_t>(p.genes.shape[0]);
    p.cols = static_cast<std::size_t>(p.genes.shape[1]);
    ArrayView f;
    if (!is_exact_ndarray(m, FieldDR) || !ArrayView::open(f, m, FieldDR) || f.ndim != 2 || !real_elem(f.elem) ||
        f.shape[0] != 2 || static_cast<std::size_t>(f.shape[1]) != p.cols)
        m.fail(t.field);
    bounded::Vars& v = p.vars;
    v.lb.resize(p.cols);
    v.ub.resize(p.cols);
    if (f.elem == Elem::F64) {  // the common case, without the per-element dispatch on the type
        for (std::size_t j = 0; j < p.cols; ++j) {
            const Py_ssize_t off = static_cast<Py_ssize_t>(j) * f.strides[1];
            v.lb[j] = load<double>(f.data + off);
            v.ub[j] = load<double>(f.data + f.strides[0] + off);
        }
        return;
    }
    for (std::size_t j = 0; j < p.cols; ++j) {
        const Py_ssize_t off = static_cast<Py_ssize_t>(j) * f.strides[1];
        v.lb[j] = real_at(f.elem, f.data + off);
        v.ub[j] = real_at(f.elem, f.data + f.strides[0] + off);
    }
}

// A scalar parameter as float(value); the interpreter's TypeError or ValueError otherwise.
inline double scalar(PyObject* value) {
    Ref f = check(PyNumber_Float(value));
    return PyFloat_AS_DOUBLE(f.get());
}

// varTypes: None (all real), or anything np.asarray makes into Nvar real numbers (any shape,
// read in C order), each 0 (real) or 1 (integer).
inline void read_vartypes(const Module& m, PyObject* varTypes, const Texts& t, Population& p) {
    bounded::Vars& v = p.vars;
    v.integer.assign(p.cols, 0);
    if (varTypes == Py_None) return;
    Ref a = call(attr(m.np(), "asarray").get(), Ref::borrow(varTypes));
    Ref flat = call(attr(a.get(), "reshape").get(), py_int(-1));
    ArrayView w;
    if (!ArrayView::open(w, m, flat.get()) || !real_elem(w.elem) || w.ndim != 1 ||
        static_cast<std::size_t>(w.shape[0]) != p.cols)
        m.fail(t.vartypes);
    for (std::size_t j = 0; j < p.cols; ++j) {
        const double d = real_at(w.elem, w.data + static_cast<Py_ssize_t>(j) * w.strides[0]);
        if (d != 0.0 && d != 1.0) m.fail(t.vartypes);
        v.integer[j] = d == 1.0;
        v.any_integer |= d == 1.0;
    }
}

// Finite bounds, lb <= ub, a finite range; for integer variables an integer inside.
inline void check_bounds(const Module& m, const Texts& t, Population& p) {
    bounded::Vars& v = p.vars;
    for (std::size_t j = 0; j < p.cols; ++j)
        if (!(v.lb[j] <= v.ub[j]) || !std::isfinite(v.ub[j] - v.lb[j])) m.fail(t.bounds);
    v.ilb.resize(p.cols);
    v.iub.resize(p.cols);
    for (std::size_t j = 0; j < p.cols; ++j) {
        v.ilb[j] = std::ceil(v.lb[j]);
        v.iub[j] = std::floor(v.ub[j]);
        if (v.integer[j] && v.ilb[j] > v.iub[j]) m.fail(t.integers);
    }
}

// Rows of the genes as float64: the array's own memory where a row is dense, aligned float64,
// else converted into a scratch row.
class GeneRows {
public:
    explicit GeneRows(const Population& p)
        : g_(p.genes), cols_(p.cols),
          dense_(g_.elem == Elem::F64 && (g_.strides[1] == static_cast<Py_ssize_t>(sizeof(double)) || p.cols <= 1) &&
                 reinterpret_cast<std::uintptr_t>(g_.data) % alignof(double) == 0 &&
                 g_.strides[0] % static_cast<Py_ssize_t>(alignof(double)) == 0) {}

    bool dense() const { return dense_; }

    // Row i; `scratch` (cols doubles) receives it when the array's memory cannot serve.
    const double* row(std::size_t i, double* scratch) const {
        const char* r = g_.data + static_cast<Py_ssize_t>(i) * g_.strides[0];
        if (dense_) return reinterpret_cast<const double*>(r);
        with_canonical(g_.elem, [&](auto tag) {
            using C = typename decltype(tag)::type;
            if constexpr (std::is_arithmetic_v<C>)
                for (std::size_t j = 0; j < cols_; ++j)
                    scratch[j] =
                        static_cast<double>(load_as<C>(g_.elem, r + static_cast<Py_ssize_t>(j) * g_.strides[1]));
        });
        return scratch;
    }

private:
    const ArrayView& g_;
    std::size_t cols_;
    bool dense_;
};

// Every gene within its bounds (NaN is not). Dense float64 rows that lie one after the other
// are checked eight rows at a time against the bounds repeated eight times: long runs, which
// the vector forms of `within` take whole.
inline void check_genes(const Module& m, const Texts& t, const Population& p) {
    const GeneRows rows(p);
    std::vector<double> scratch(p.cols);
    const double *lb = p.vars.lb.data(), *ub = p.vars.ub.data();
    std::size_t i = 0;
    constexpr std::size_t block = 8;
    if (rows.dense() && p.rows >= block && p.cols > 0 && p.cols < 4096 &&
        p.genes.strides[0] == static_cast<Py_ssize_t>(p.cols * sizeof(double))) {
        std::vector<double> lbs(block * p.cols), ubs(block * p.cols);
        for (std::size_t r = 0; r < block; ++r) {
            std::memcpy(lbs.data() + r * p.cols, lb, p.cols * sizeof(double));
            std::memcpy(ubs.data() + r * p.cols, ub, p.cols * sizeof(double));
        }
        const double* x = rows.row(0, scratch.data());
        for (; i + block <= p.rows; i += block)
            if (!bounded::within(x + i * p.cols, lbs.data(), ubs.data(), block * p.cols)) m.fail(t.genes);
    }
    for (; i < p.rows; ++i)
        if (!bounded::within(rows.row(i, scratch.data()), lb, ub, p.cols)) m.fail(t.genes);
}

// The arguments of a mutation, checked in this order: OldChrom and FieldDR, Pm in [0, 1] (None:
// 1 / Nvar), the operator's shape parameter (eta, Sigma: a finite number >= 0), varTypes, the
// bounds, the genes.
struct Mutation {
    double Pm;
    double shape;
};

inline Mutation read_mutation(const Module& m, PyObject* const* args, const Texts& t, const char* msg_pm,
                              const char* msg_shape, Population& p) {
    read_shapes(m, args[0], args[1], t, p);
    const double Pm = args[2] == Py_None ? (p.cols ? 1.0 / static_cast<double>(p.cols) : 0.0) : scalar(args[2]);
    if (!(Pm >= 0.0 && Pm <= 1.0)) m.fail(msg_pm);
    const double shape = scalar(args[3]);
    if (!(shape >= 0.0) || !std::isfinite(shape)) m.fail(msg_shape);
    read_vartypes(m, args[4], t, p);
    check_bounds(m, t, p);
    check_genes(m, t, p);
    return {Pm, shape};
}

// The genes as float64 into the row-major rows x cols `x`, every one within its bounds.
inline void load_genes(const Module& m, const Texts& t, const Population& p, double* x) {
    const GeneRows rows(p);
    for (std::size_t i = 0; i < p.rows; ++i) {
        double* o = x + i * p.cols;
        const double* r = rows.row(i, o);
        if (r != o && p.cols) std::memcpy(o, r, p.cols * sizeof(double));
    }
    check_genes(m, t, p);
}

// A new C-contiguous float64 rows x cols array and its data.
inline Ref new_matrix(const Module& m, const Population& p, double*& data) {
    Ref a = empty_array(m, {static_cast<Py_ssize_t>(p.rows), static_cast<Py_ssize_t>(p.cols)}, "float64");
    data = static_cast<double*>(array_data(a.get()));
    return a;
}

// One draw from NumPy's global generator, read as dense float64 values after its checks.
class Draw {
public:
    // np.random.rand(*shape): float64 of exactly that shape, values in [0, 1) (checked by the
    // caller's own pass instead when `values_checked_later`).
    static Draw uniform(const Module& m, std::initializer_list<Py_ssize_t> shape, const char* text,
                        bool values_checked_later = false) {
        Draw d;
        d.obj_ = draw_rand(m, shape);
        d.read(m, shape, text);
        if (!values_checked_later && !bounded::uniform(d.data_, d.size_)) m.fail(text);
        return d;
    }

    // np.random.standard_normal(shape): float64 of exactly that shape, finite values.
    static Draw normal(const Module& m, std::initializer_list<Py_ssize_t> shape, const char* text) {
        Draw d;
        d.obj_ = draw_standard_normal(m, shape);
        d.read(m, shape, text);
        if (!bounded::finite(d.data_, d.size_)) m.fail(text);
        return d;
    }

    const double* data() const { return data_; }

    // The draw's memory for the result, when the draw is a fresh ndarray held only here that
    // owns its C-contiguous, aligned, writable float64 data (np.random's own arrays): writing
    // the result over it saves a matrix, and the allocator's handing memory back to the system
    // between calls that a further matrix of this size causes. Null otherwise.
    double* take() {
        if (!sole_) return nullptr;
        numpy_c::Layout l;
        if (!numpy_c::inspect(obj_.get(), l) || l.elem != Elem::F64 || !l.writeable || l.data != view_.data ||
            l.data != reinterpret_cast<const char*>(data_))
            return nullptr;
        return reinterpret_cast<double*>(l.data);
    }
    Ref object() const { return obj_; }

private:
    void read(const Module& m, std::initializer_list<Py_ssize_t> shape, const char* text) {
        sole_ =
            Py_REFCNT(obj_.get()) == 1 && is_exact_ndarray(m, obj_.get()) && attr(obj_.get(), "base").get() == Py_None;
        if (!ArrayView::open(view_, m, obj_.get()) || view_.elem != Elem::F64 ||
            view_.ndim != static_cast<int>(shape.size()))
            m.fail(text);
        size_ = 1;
        int k = 0;
        for (Py_ssize_t s : shape) {
            if (view_.shape[k++] != s) m.fail(text);
            size_ *= static_cast<std::size_t>(s);
        }
        const Py_ssize_t cols = view_.ndim == 2 ? view_.shape[1] : 1;
        const bool dense = reinterpret_cast<std::uintptr_t>(view_.data) % alignof(double) == 0 &&
                           (view_.ndim < 1 || view_.shape[0] <= 1 || view_.strides[0] == cols * 8) &&
                           (view_.ndim < 2 || view_.shape[1] <= 1 || view_.strides[1] == 8);
        if (dense) {
            data_ = reinterpret_cast<const double*>(view_.data);
        } else {
            gather_rows(view_, copy_);
            data_ = copy_.data();
        }
    }

    Ref obj_;
    ArrayView view_;
    std::vector<double> copy_;
    const double* data_ = nullptr;
    std::size_t size_ = 0;
    bool sole_ = false;
};

}  // namespace evo::realvar
