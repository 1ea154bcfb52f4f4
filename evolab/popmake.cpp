// popmake: a first population drawn uniformly: real and integer genes within FieldDR, digits
// below their bases, or permutations of 1 .. Lind.
#include "evolab/common/vector_args.hpp"
#include "kernels/setup.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace evo;

// Builds a starting population matrix, one row per individual, from a single matrix of uniform
// draws. popmake_body reads the encoding and the row count, then hands over to the builder for
// that encoding, which checks the remaining arguments, makes the draw, allocates the result and
// fills it. Argument checks come before the draw, so a call rejected for its arguments leaves the
// random stream where it was. The sequence of checks is documented behaviour: with several bad
// arguments, the first failing check decides the message.
const char* const doc =
    "popmake: 种群染色体矩阵生成\n"
    "\n"
    "描述:\n"
    "    按给定的编码方式均匀随机地生成初始种群的染色体矩阵，每行一个个体。\n"
    "\n"
    "语法:\n"
    "    Chrom = popmake('real', Nind, FieldDR)\n"
    "    Chrom = popmake('real', Nind, FieldDR, varTypes)\n"
    "    Chrom = popmake('discrete', Nind, BaseV)\n"
    "    Chrom = popmake('perm', Nind, Lind)\n"
    "\n"
    "输入参数:\n"
    "    Encoding - (str) 编码方式：'real'(实数/整数)、'discrete'(离散，按基因的基数)或'perm'(排列)。\n"
    "    Nind     - (int) 种群规模，非负整数(int或numpy整数，不能是bool)。\n"
    "    Field    - 'real'时为区域描述器FieldDR(2 x Nvar实数矩阵，第0行下界、第1行上界，都包含在内，\n"
    "               可由rangespec生成)；'discrete'时为基因座基数向量BaseV(1 x Lind或一维，\n"
    "               1到2^53之间的整数，可由locusvec生成)；'perm'时为染色体长度Lind(非负整数)。\n"
    "    varTypes - (array) 可选参数，只用于'real'：0表示实数变量，1表示整数变量，实数、一维数组\n"
    "               或1 x Nvar的行向量；缺省或为None时全部为实数变量。\n"
    "\n"
    "输出参数:\n"
    "    Chrom    - (array) 新的Nind行矩阵：\n"
    "               'real'：float64，实数基因在[lb, ub]内均匀分布，整数基因在ceil(lb)..floor(ub)的整数上\n"
    "               均匀分布(取整数值的float64)；'discrete'：int64，每个基因在0 .. 基数-1上均匀分布；\n"
    "               'perm'：int64，每行是1 .. Lind的一个排列(不含0，可直接用于permcross)。\n"
    "\n"
    "算法(u为对应位置的随机数):\n"
    "    实数基因 min(lb + (ub - lb) * u, ub)；整数基因 min(lo + floor(u * (hi - lo + 1)), hi)，\n"
    "    lo = ceil(lb)，hi = floor(ub)；离散基因 min(floor(u * b), b - 1)；\n"
    "    排列 np.argsort(R) + 1(通过模块的np调用，按行排序，numpy默认的排序方式)。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用恰好抽取一次np.random.rand(Nind, Nvar)('real')或\n"
    "    np.random.rand(Nind, Lind)('discrete'、'perm')，通过模块的np在调用时查找。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    Encoding不是三者之一；Nind不是非负整数；Field不符合编码方式；varTypes用于'real'以外的编码；\n"
    "    varTypes的形式、长度或取值不对；FieldDR的边界不是有限的数；某变量下界大于上界；\n"
    "    整数变量的范围内没有整数；变量的范围(ub - lb或整数个数)超出float64；随机数的形状、类型或取值不对。\n"
    "\n"
    "复杂度:\n"
    "    'real'、'discrete'为O(Nind * Lind)；'perm'为numpy排序的O(Nind * Lind * log Lind)。\n";

const char* const msg_encoding =
    "error in popmake: Encoding must be 'real', 'discrete' or 'perm'. (编码方式Encoding必须是'real'、'discrete'或'perm'。)";
const char* const msg_nind = "error in popmake: Nind must be a non-negative int. (种群规模Nind必须是非负整数。)";
const char* const msg_fielddr =
    "error in popmake: Field must be a FieldDR, a 2 x Nvar matrix of real numbers, for the real encoding. "
    "(实数编码时Field必须是区域描述器FieldDR，即2 x Nvar的实数矩阵。)";
const char* const msg_basev =
    "error in popmake: Field must be a base vector (1 x Lind or one-dimensional) of integers from 1 to 2^53 for the "
    "discrete encoding. (离散编码时Field必须是由1到2^53之间的整数组成的基数向量(1 x Lind或一维)。)";
const char* const msg_lind =
    "error in popmake: Field must be the chromosome length, a non-negative int, for the perm encoding. "
    "(排列编码时Field必须是染色体长度，即非负整数。)";
const char* const msg_types_only =
    "error in popmake: varTypes applies only to the real encoding. (varTypes只适用于实数编码。)";
const char* const msg_types_form =
    "error in popmake: varTypes must be a number, a one-dimensional array or a 1 x Nvar row of 0 (real) and 1 (integer) "
    "agreeing with FieldDR. (varTypes必须是由0(实数)和1(整数)组成、与FieldDR的列数一致的数、一维数组或1 x Nvar的行向量。)";
const char* const msg_finite =
    "error in popmake: The bounds in FieldDR must be finite. (FieldDR中的边界必须是有限的数。)";
const char* const msg_inverted =
    "error in popmake: The lower bound of variable %zu exceeds its upper bound. (变量%zu的下界大于上界。)";
const char* const msg_wide =
    "error in popmake: The range of variable %zu is too wide for float64. (变量%zu的范围超出了float64。)";
const char* const msg_no_integer =
    "error in popmake: The range of integer variable %zu holds no integer. (整数变量%zu的范围内没有整数。)";
const char* const msg_draw =
    "error in popmake: np.random.rand must return a float64 array of shape (Nind, Lind) with values in [0, 1). "
    "(np.random.rand必须返回形状为(Nind, Lind)、取值在[0, 1)内的float64数组。)";

// The formats passed here name the variable in English and again in Chinese, so j, counted from 0,
// is supplied twice. A format given to this function must hold two %zu places. It does not return,
// which is why the callers go on without an else.
[[noreturn]] void fail_at(const Module& m, const char* format, size_t j) {
    // snprintf cuts a text that does not fit. The limit counts bytes, not characters, which
    // matters for the Chinese half of a longer message.
    char buf[256];
    std::snprintf(buf, sizeof buf, format, j, j);
    m.fail(buf);
}

enum class Encoding { Real, Discrete, Perm };

// A false result means "not one of the known names" and leaves e unset, so the caller must stop
// before reading e. Matching is case-sensitive, and subclasses of str are refused by the exact
// type check.
bool read_encoding(PyObject* obj, Encoding& e) {
    if (!PyUnicode_CheckExact(obj)) return false;
    const char* s = PyUnicode_AsUTF8(obj);
    // A null here means Python has already set an exception, for instance for a string with a lone
    // surrogate. That exception is passed on instead of being replaced by the message about
    // encodings.
    if (!s) throw_error_set();
    if (std::strcmp(s, "real") == 0) e = Encoding::Real;
    else if (std::strcmp(s, "discrete") == 0) e = Encoding::Discrete;
    else if (std::strcmp(s, "perm") == 0) e = Encoding::Perm;
    else return false;
    return true;
}

// Row r of a 2 x Nvar FieldDR as float64.
bool read_fielddr(const Module& m, PyObject* obj, std::vector<double>& lb, std::vector<double>& ub) {
    ArrayView v;
    // The tests run left to right: the view must be open before ndim is read, and two-dimensional
    // before its shape entries are used.
    if (!vecargs::open_real(m, obj, v) || v.ndim != 2 || v.shape[0] != 2) return false;
    const size_t n = static_cast<size_t>(v.shape[1]);
    lb.resize(n);
    ub.resize(n);
    for (size_t j = 0; j < n; ++j) {
        // Strides are in bytes. Column j of row 0 lies j * strides[1] from the start, and adding
        // strides[0] reaches the same column in row 1, so sliced or transposed arrays are read
        // without a copy.
        const char* p = v.data + static_cast<Py_ssize_t>(j) * v.strides[1];
        lb[j] = load_double(v.elem, p);
        ub[j] = load_double(v.elem, p + v.strides[0]);
    }
    return true;
}

// The view u points into the array that the returned reference owns, so the caller has to keep
// that reference until it has finished reading u.
Ref drawn(const Module& m, Py_ssize_t rows, Py_ssize_t cols, ArrayView& u) {
    Ref R = vecargs::draw_uniform(m, rows, cols);
    if (!vecargs::uniform_view(m, R.get(), {rows, cols}, u)) m.fail(msg_draw);
    return R;
}

// Turns each column of FieldDR into a gene descriptor before drawing, so range errors surface
// before any random number is used. The kernel then needs only the descriptors and the draws.
PyObject* make_real(Module& m, Py_ssize_t nind, PyObject* Field, PyObject* varTypes) {
    std::vector<double> lb, ub;
    if (!read_fielddr(m, Field, lb, ub)) m.fail(msg_fielddr);
    const size_t nvar = lb.size();
    vecargs::Vector types;
    if (varTypes == Py_None) {
        // None is the same as a zero for each variable, so they are all real.
        types.values.assign(nvar, 0.0);
    } else {
        // The form and the length share one message. A single number is stretched to nvar entries,
        // while a vector must already have that length.
        if (vecargs::read_vector(m, varTypes, types) != vecargs::Shape::Ok || !vecargs::fit_length(types, nvar))
            m.fail(msg_types_form);
        for (double t : types.values)
            if (t != 0.0 && t != 1.0) m.fail(msg_types_form);
    }
    // This is a separate pass, so a non-finite bound in a late column is reported before an
    // inverted range in an early one. It also has to precede the comparison lb > ub, which is
    // false for NaN and would let it through.
    for (size_t j = 0; j < nvar; ++j)
        if (!std::isfinite(lb[j]) || !std::isfinite(ub[j])) m.fail(msg_finite);
    std::vector<setup::uniform::Gene> genes(nvar);
    for (size_t j = 0; j < nvar; ++j) {
        if (lb[j] > ub[j]) fail_at(m, msg_inverted, j);
        if (types.values[j] != 0.0) {
            genes[j] = setup::uniform::integer_gene(lb[j], ub[j]);
            // Integer bounds are rounded inward, so a range can lose all its values: 0.2 to 0.8
            // gives lo = 1 and hi = 0.
            if (genes[j].lo > genes[j].hi) fail_at(m, msg_no_integer, j);
            if (!std::isfinite(genes[j].width)) fail_at(m, msg_wide, j);
        } else {
            genes[j] = setup::uniform::real_gene(lb[j], ub[j]);
            // Finite bounds can still have an infinite difference: from -1e308 to 1e308 the width
            // is 2e308, above the largest float64. Such a width would spoil the scaling of the
            // draws.
            if (!std::isfinite(genes[j].width)) fail_at(m, msg_wide, j);
        }
    }
    const Py_ssize_t cols = static_cast<Py_ssize_t>(nvar);
    ArrayView u;
    // R stays in scope until fill has returned, because u reads its memory.
    Ref R = drawn(m, nind, cols, u);
    Ref Chrom = empty_array(m, {nind, cols}, "float64");
    // The shape and type of the draw were checked in drawn. A false result from fill is reported
    // as a bad draw too, and the partly filled matrix is not returned.
    if (!setup::uniform::fill(genes.data(), selection::Draws{u.data, u.stride(0), u.stride(1)},
                              static_cast<size_t>(nind), nvar, static_cast<double*>(array_data(Chrom.get()))))
        m.fail(msg_draw);
    return Chrom.release();
}

// Here the length of the base vector sets the number of columns. A varTypes argument is refused
// only after the bases have passed, which keeps the documented order of errors.
PyObject* make_discrete(Module& m, Py_ssize_t nind, PyObject* Field, PyObject* varTypes) {
    vecargs::Vector bases;
    // read_vector also accepts a lone number, which the other callers stretch to a length. A base
    // vector has no other source for its length, so a scalar is an error here.
    if (PyBool_Check(Field) || vecargs::read_vector(m, Field, bases) != vecargs::Shape::Ok || bases.scalar)
        m.fail(msg_basev);
    // The condition is written as a negated conjunction so that NaN, which fails each comparison,
    // is rejected. Up to 2^53 each integer has an exact float64 value; 2.5 fails because its floor
    // is 2.
    for (double b : bases.values)
        if (!(b >= 1.0 && b <= 9007199254740992.0 && b == std::floor(b))) m.fail(msg_basev);
    if (varTypes != Py_None) m.fail(msg_types_only);
    const size_t lind = bases.values.size();
    ArrayView u;
    Ref R = drawn(m, nind, static_cast<Py_ssize_t>(lind), u);
    Ref Chrom = empty_array(m, {nind, static_cast<Py_ssize_t>(lind)}, "int64");
    // With base 3, a draw of 0.9 gives floor(2.7) = 2, the largest digit allowed.
    if (!setup::uniform::fill_digits(bases.values.data(), selection::Draws{u.data, u.stride(0), u.stride(1)},
                                     static_cast<size_t>(nind), lind,
                                     static_cast<std::int64_t*>(array_data(Chrom.get()))))
        m.fail(msg_draw);
    return Chrom.release();
}

PyObject* make_perm(Module& m, Py_ssize_t nind, Py_ssize_t lind) {
    ArrayView u;
    Ref R = vecargs::draw_uniform(m, nind, lind);
    if (!vecargs::uniform_view(m, R.get(), {nind, lind}, u)) m.fail(msg_draw);
    // NumPy's own sort decides the order of equal draws.
    Ref order = call(attr(m.np(), "argsort").get(), R);
    ArrayView o;
    // argsort is looked up on the module's np at the call, so its result is checked before the
    // loop below indexes it by nind and lind.
    if (!ArrayView::open(o, m, order.get()) || o.ndim != 2 || o.shape[0] != nind || o.shape[1] != lind ||
        is_floating(o.elem) || is_complex(o.elem)) {
        PyErr_Format(PyExc_TypeError, "popmake: np.argsort returned %R, not an integer array of shape (%zd, %zd)",
                     reinterpret_cast<PyObject*>(Py_TYPE(order.get())), nind, lind);
        // The exception was set by the lines above, so this path raises TypeError and not the
        // RuntimeError used for bad arguments.
        throw_error_set();
    }
    Ref Chrom = empty_array(m, {nind, lind}, "int64");
    // The new matrix is filled row after row through one advancing pointer, while the source is
    // addressed by its strides and may have another layout.
    auto* out = static_cast<std::int64_t*>(array_data(Chrom.get()));
    for (Py_ssize_t i = 0; i < nind; ++i)
        for (Py_ssize_t j = 0; j < lind; ++j)
            *out++ = load_as<std::int64_t>(o.elem, o.data + i * o.strides[0] + j * o.strides[1]) + 1;
    return Chrom.release();
}

// The positions in args follow the parameter list in the definition below, so a change to one
// needs the same change to the other.
PyObject* popmake_body(Module& m, PyObject* const* args) {
    Encoding e;
    if (!read_encoding(args[0], e)) m.fail(msg_encoding);
    Py_ssize_t nind = 0;
    // Zero is the lowest count accepted, so an empty population is a valid request and still goes
    // through the draw.
    if (!vecargs::read_count(args[1], 0, nind)) m.fail(msg_nind);
    PyObject* Field = args[2];
    PyObject* varTypes = args[3];
    switch (e) {
        case Encoding::Real: return make_real(m, nind, Field, varTypes);
        case Encoding::Discrete: return make_discrete(m, nind, Field, varTypes);
        // Perm is handled as the default so that each path through the switch returns or fails.
        // The length is checked before varTypes, as in the discrete case.
        default: {
            Py_ssize_t lind = 0;
            if (!vecargs::read_count(Field, 0, lind)) m.fail(msg_lind);
            if (varTypes != Py_None) m.fail(msg_types_only);
            return make_perm(m, nind, lind);
        }
    }
}

// varTypes defaults to None, so leaving it out and passing None take the same path in the
// builders.
const Definition definition{
    "popmake",
    doc,
    {{"Encoding", required()}, {"Nind", required()}, {"Field", required()}, {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    popmake_body,
};

}  // namespace

EVOLAB_MODULE(popmake, definition)
