// permcross: partially matched crossover (PMX) of a permutation population, rows paired in order.
#include "evolab/common/unpack.hpp"
#include "frame/array.hpp"
#include "kernels/pmx.hpp"

#include <cmath>
#include <vector>

namespace {

using namespace evo;

// Crosses neighbouring rows of a permutation matrix in pairs and returns a new matrix. The body
// settles XOVR, opens the input memory and allocates the result, and then makes three random
// draws, one number per pair in each. The first draw becomes a yes/no flag per pair through
// `crossing`; the other two go to the kernel unchanged. The kernel runs inside a double dispatch
// on input and output element type, and its failure record is turned into a ValueError.
const char* const doc =
    "permcross: 部分匹配交叉\n"
    "\n"
    "描述:\n"
    "    该函数实现部分匹配交叉算法(PMX)，对排列编码的种群矩阵进行交叉，返回交叉后的种群。\n"
    "    相邻两行(第0行与第1行、第2行与第3行……)配对，每对以概率XOVR交叉：在两个父代取值不同的\n"
    "    位置中随机选取交换片段的两端，交换片段后按部分匹配映射修复子代，使其仍为排列。\n"
    "    行数为奇数时，最后一行原样复制。\n"
    "\n"
    "语法:\n"
    "    NewChrom = permcross(OldChrom)\n"
    "    NewChrom = permcross(OldChrom, XOVR)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 待交叉的旧种群，每一行对应一个个体。\n"
    "    XOVR     - (float) 可选参数，两个个体的染色体之间发生重组的概率，缺省或为None时为0.7。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 经过部分匹配交叉后得到的育种种群，与OldChrom的形状和数据类型相同。\n"
    "\n"
    "注意:\n"
    "    每行必须是互不相同的编码的排列(例如1..n或0..n-1)：一对父代都是排列时，编码0与其他编码\n"
    "    一样参与修复；某行重复出现0时，0不参与修复，不会被当作重复编码。\n"
    "    含重复非零编码或非有限值的行会引发ValueError。\n"
    "    行数少于2时直接返回OldChrom本身；每次通过参数检查的调用都从numpy的全局随机数生成器\n"
    "    抽取三行(每行配对数个)均匀随机数。\n";

const char* const xovr_message = "error in permcross: XOVR must be in [0,1]. (交叉概率XOVR必须在[0, 1]之间。)";

[[noreturn]] void bad_draw(Py_ssize_t n) {
    PyErr_Format(PyExc_ValueError, "permcross: np.random.rand(1, %zd) must give a row of %zd numbers in [0, 1]", n, n);
    throw_error_set();
}

// The n numbers of row 0 of a draw, each in [0, 1]. An ndarray of shape (1, n) is read in
// place; anything else is indexed by 0 first, as the steps do.
std::vector<double> uniforms(const Module& m, PyObject* u, Py_ssize_t n, PyObject* ndarray) {
    ArrayView v;
    const char* row = nullptr;
    Py_ssize_t stride = 0;
    // Declared out here because `row` points into the memory behind this reference; it has to
    // outlive the reading loop below.
    Ref first;
    if (is_exact_ndarray_type(u, ndarray) && ArrayView::open(v, m, u) && v.ndim == 2 && v.shape[0] == 1) {
        row = v.data, stride = v.strides[1];
        if (v.shape[1] != n) bad_draw(n);
    } else {
        // An array with several rows also lands here, and its row 0 is used: a 3 x n draw passes,
        // while a 1 x (n + 1) draw fails in the branch above.
        first = item(u, 0);
        if (!ArrayView::open(v, m, first.get()) || v.ndim != 1 || v.shape[0] != n) bad_draw(n);
        row = v.data, stride = v.strides[0];
    }
    if (is_complex(v.elem)) bad_draw(n);
    std::vector<double> out(static_cast<size_t>(n));
    with_canonical(v.elem, [&](auto tag) {
        using C = typename decltype(tag)::type;
        // Complex draws were refused above, so this test is there to let the lambda compile for
        // the complex tags, which have no cast to double.
        if constexpr (std::is_arithmetic_v<C>)
            for (Py_ssize_t i = 0; i < n; ++i)
                out[static_cast<size_t>(i)] = static_cast<double>(load_as<C>(v.elem, row + i * stride));
    });
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. Both ends, 0 and 1, are accepted.
    for (double x : out)
        if (!(x >= 0.0 && x <= 1.0)) bad_draw(n);
    return out;
}

// DoCross = u1 < XOVR. A plain Python number compares as a double; anything else (NumPy
// scalars, arrays) through NumPy, whose promotion then decides.
std::vector<std::uint8_t> crossing(const Module& m, PyObject* u, const std::vector<double>& u1, PyObject* XOVR) {
    const size_t n = u1.size();
    std::vector<std::uint8_t> dc(n);
    if (PyFloat_CheckExact(XOVR) || PyLong_CheckExact(XOVR) || PyBool_Check(XOVR)) {
        const double x = PyFloat_AsDouble(XOVR);
        // -1.0 is also an ordinary return value, so the error indicator decides whether the
        // conversion failed.
        if (x == -1.0 && PyErr_Occurred()) throw_error_set();
        // The comparison is strict: with XOVR = 0.7 a draw of 0.69 crosses and 0.7 does not. XOVR
        // = 0 crosses no pair, even for a draw of exactly 0.
        for (size_t k = 0; k < n; ++k) dc[k] = u1[k] < x;
        return dc;
    }
    // Indexes the original draw again instead of using u1, so that its own dtype takes part in the
    // comparison.
    Ref lt = compare(item(u, 0).get(), XOVR, Py_LT);
    ArrayView v;
    if (!ArrayView::open(v, m, lt.get()) || v.ndim != 1 || static_cast<size_t>(v.shape[0]) != n) {
        PyErr_SetString(PyExc_ValueError, "permcross: XOVR must be a single number");
        throw_error_set();
    }
    for (size_t k = 0; k < n; ++k) dc[k] = nonzero_at(v, static_cast<Py_ssize_t>(k));
    return dc;
}

[[noreturn]] void not_permutations(const pmx::Failure& f) {
    switch (f.kind) {
        case pmx::Failure::NonFinite:
            PyErr_Format(PyExc_ValueError,
                         "permcross: the rows of OldChrom must be permutations of finite codes; row %zd holds a "
                         "non-finite value at column %zd",
                         static_cast<Py_ssize_t>(f.row), static_cast<Py_ssize_t>(f.col));
            break;
        case pmx::Failure::Repeat:
            PyErr_Format(PyExc_ValueError,
                         "permcross: the rows of OldChrom must be permutations of distinct codes; row %zd holds the "
                         "same code at columns %zd and %zd",
                         static_cast<Py_ssize_t>(f.row), static_cast<Py_ssize_t>(f.first),
                         static_cast<Py_ssize_t>(f.col));
            break;
        default: PyErr_SetString(PyExc_ValueError, "permcross: OldChrom holds too many distinct codes");
    }
    throw_error_set();
}

// The element type that the children are written in: the input's own, or for bool the
// integer that NumPy makes of bool * 0.
template <class S, class F>
void with_output(Elem in, Elem out, F&& f) {
    if constexpr (std::is_same_v<S, BoolByte>) {
        switch (out) {
            case Elem::I64: return f(Tag<std::int64_t>{});
            case Elem::I32: return f(Tag<std::int32_t>{});
            default: break;
        }
    } else {
        // `f` is instantiated just for matching types, or for bool with the two integers above,
        // which keeps the number of kernel instances down. Each match returns at once, so the
        // error below means that no pairing fitted.
        if (in == out) return f(Tag<S>{});
    }
    PyErr_SetString(PyExc_SystemError, "permcross: unexpected result dtype");
    throw_error_set();
}

// np.isnan(XOVR), with its two plain answers made here: an exact float is NaN as its double is,
// and an int that NumPy holds as int64 (or a bool) never is. Anything else goes to NumPy.
bool is_nan(const Module& m, PyObject* XOVR) {
    if (PyFloat_CheckExact(XOVR)) return std::isnan(PyFloat_AS_DOUBLE(XOVR));
    if (PyLong_CheckExact(XOVR) || PyBool_Check(XOVR)) {
        int overflow = 0;
        to_long_long(XOVR, overflow);
        if (overflow == 0) return false;
    }
    return truth(call(attr(m.np(), "isnan").get(), Ref::borrow(XOVR)).get());
}

PyObject* permcross_body(Module& m, PyObject* const* args) {
    PyObject* OldChrom = args[0];
    Ref XOVR = Ref::borrow(args[1]);

    Ref shape = attr(OldChrom, "shape");
    // Comes before the XOVR checks and the draws: with fewer than two rows the same object is
    // handed back, XOVR is not looked at and no random number is used.
    if (compare_true(item(shape.get(), 0).get(), py_int(2).get(), Py_LT)) return Ref::borrow(OldChrom).release();
    Ref NindObj, LindObj;
    unpack2(shape.get(), NindObj, LindObj);
    // None has to be tested first, since np.isnan raises a TypeError for it. A NaN counts as an
    // omitted value and becomes 0.7 below.
    const bool nan = XOVR.get() != Py_None && is_nan(m, XOVR.get());
    if (XOVR.get() == Py_None || nan) XOVR = py_float(0.7);
    if (compare_true(XOVR.get(), py_int(0).get(), Py_LT) || compare_true(XOVR.get(), py_int(1).get(), Py_GT))
        m.fail(xovr_message);
    const Py_ssize_t Nind = as_size(NindObj.get()), Lind = as_size(LindObj.get());
    // Rounds down: 5 rows give 2 pairs, and row 4 is copied after the kernel has run.
    const Py_ssize_t Xops = Nind / 2;

    // The genes' memory, and the result made by NumPy in the dtype of OldChrom * 0.
    Ref arr = Ref::borrow(OldChrom);
    Ref ndarray = attr(m.np(), "ndarray");
    const int is_array = PyObject_IsInstance(OldChrom, ndarray.get());
    if (is_array < 0) throw_error_set();
    if (!is_array) arr = call(attr(m.np(), "asarray").get(), arr);
    ArrayView view;
    if (!ArrayView::open(view, m, arr.get())) {
        PyErr_SetString(PyExc_TypeError, "permcross: OldChrom must be an array of numbers");
        throw_error_set();
    }
    // Nind and Lind came from the `shape` attribute, whereas the kernel walks the memory of
    // `view`. They must agree, or the loops would run past the data.
    if (view.ndim != 2 || view.shape[0] != Nind || view.shape[1] != Lind) {
        PyErr_SetString(PyExc_ValueError, "permcross: OldChrom must be a two-dimensional array");
        throw_error_set();
    }
    Ref dtype = call(attr(m.np(), "result_type").get(), arr, py_int(0));
    Ref NewChrom = empty_of_dtype(m, tuple_of(py_size(Nind), py_size(Lind)), dtype);
    ArrayView out;
    if (!ArrayView::open(out, m, NewChrom.get(), true)) {
        PyErr_SetString(PyExc_SystemError, "permcross: unexpected result dtype");
        throw_error_set();
    }
    char* const dst = out.data;  // C-contiguous: made by np.empty

    // Three draws of np.random.rand(1, Xops), each looked up through `np` when it is made.
    Ref u = draw_rand(m, {1, Xops});
    const std::vector<double> u1 = uniforms(m, u.get(), Xops, ndarray.get());
    const std::vector<std::uint8_t> dc = crossing(m, u.get(), u1, XOVR.get());
    const std::vector<double> u2 = uniforms(m, draw_rand(m, {1, Xops}).get(), Xops, ndarray.get());
    const std::vector<double> u3 = uniforms(m, draw_rand(m, {1, Xops}).get(), Xops, ndarray.get());

    const bool known = with_storage(view.elem, [&](auto tag) {
        using S = typename decltype(tag)::type;
        with_output<S>(view.elem, out.elem, [&](auto otag) {
            using O = typename decltype(otag)::type;
            O* o = reinterpret_cast<O*>(dst);
            pmx::Crossover<S> pairs(view.data, view.strides[0], view.strides[1], static_cast<size_t>(Xops),
                                    static_cast<size_t>(Lind));
            const pmx::Failure f = pairs.run(dc.data(), u2.data(), u3.data(), o);
            // The exception leaves through both lambdas and releases NewChrom, so a partly written
            // result does not reach the caller.
            if (f.kind != pmx::Failure::None) not_permutations(f);
            // The kernel is given Xops pairs, which do not include this row, and np.empty leaves
            // its memory unset. For 5 rows it starts at o + 4 * Lind.
            if (Nind % 2 == 1) {  // the unpaired last row, copied
                const char* src = view.data + (Nind - 1) * view.strides[0];
                O* last = o + (Nind - 1) * Lind;
                for (Py_ssize_t j = 0; j < Lind; ++j) {
                    const char* p = src + j * view.strides[1];
                    // Equal types are copied as bytes, which works for any alignment of the
                    // source. A bool gene has to be read and converted, because its output element
                    // is wider.
                    if constexpr (std::is_same_v<S, O>) std::memcpy(last + j, p, sizeof(O));
                    else last[j] = static_cast<O>(pmx::Code<S>::read(p));
                }
            }
        });
    });
    if (!known) {
        PyErr_SetString(PyExc_TypeError, "permcross: OldChrom must be an array of numbers");
        throw_error_set();
    }
    return NewChrom.release();
}

// The default 0.7 is also written in the body for None and NaN; the two must be changed together.
const Definition definition{
    "permcross",    doc, {{"OldChrom", required()}, {"XOVR", real(0.7)}}, {"RuntimeError", "range"}, Imports::NumPy,
    permcross_body,
};

}  // namespace

EVOLAB_MODULE(permcross, definition)
