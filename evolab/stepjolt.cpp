// stepjolt: cyclic mutation of integer genes inside the bounds of a region descriptor.
#include "evolab/common/unpack.hpp"
#include "frame/array.hpp"
#include "kernels/cyclic_step.hpp"

#include <vector>

namespace {

using namespace evo;

const char* const doc =
    "stepjolt: 整数值变异算子\n"
    "\n"
    "描述:\n"
    "    该函数以给定的概率对种群的染色体进行变异，返回变异后的结果。\n"
    "    每个基因独立地以概率Pm变异：变异的基因在其取值范围[lb, ub]内循环移动1到(取值个数-1)步，\n"
    "    因此总会取到范围内的另一个值。\n"
    "\n"
    "语法:\n"
    "    NewChrom = stepjolt(OldChrom, FieldDR)\n"
    "    NewChrom = stepjolt(OldChrom, FieldDR, Pm)\n"
    "    NewChrom = stepjolt(OldChrom, FieldDR, Pm, params3)\n"
    "    NewChrom = stepjolt(OldChrom, FieldDR, Pm, params3, params4)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 当前种群的染色体矩阵，每一行对应一个个体。\n"
    "    FieldDR  - (array) 种群的区域描述器，两行分别为各变量的下界lb和上界ub(浮点数)。\n"
    "               无需考虑边界的开闭：区域描述器生成函数rangespec已经处理过，\n"
    "               本函数把给定FieldDR的边界视为闭区间。\n"
    "    Pm       - (float) 可选参数，变异概率，取值范围为[0, 1]，缺省或为None时为0.7/染色体长度。\n"
    "    params3  - (None) 无用参数，用于与同类的其他函数保持兼容。\n"
    "    params4  - (None) 无用参数，用于与同类的其他函数保持兼容。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 变异后得到的新种群染色体矩阵(int64)。\n"
    "\n"
    "注意:\n"
    "    每次通过参数检查的调用都从numpy的全局随机数生成器抽取两个与种群同形状的均匀随机数矩阵，\n"
    "    无论Pm取何值。\n";

const char* const msg_array =
    "error in stepjolt: FieldDR must be an array in 'stepjolt'. (区域描述器FieldDR必须是numpy array类型矩阵。)";
const char* const msg_pm = "error in stepjolt: Pm must be in [0,1]. (变异概率Pm必须在[0, 1]之间。)";
const char* const msg_rows = "error in stepjolt: FieldDR must be a matrix with 2 rows. (区域描述器FieldDR必须有2行。)";
const char* const msg_agree =
    "error in stepjolt: FieldDR must be agree with OldChrom. (区域描述器FieldDR的列数必须等于旧种群的列数。)";

Ref np_attr(const Module& m, const char* name) { return attr(m.np(), name); }

Ref astype(PyObject* a, const char* dtype) { return call(attr(a, "astype").get(), py_str(dtype)); }

// np.random.rand(Nind, Nvar), looked up through the module's np at the call.
Ref draw(const Module& m, const Ref& Nind, const Ref& Nvar) { return draw_rand(m, {Nind, Nvar}); }

// The formula through NumPy from the bounds on, as written: used wherever the native passes
// cannot promise NumPy's exact values and warnings (genes or bounds that are not tame, other
// array types, complex genes, unusual draws). Draws already made are passed in; `mutates`
// (R1 < Pm, when R1 itself was let go) stands in for the comparison.
Ref numpy_formula(const Module& m, PyObject* OldChrom, const Ref& lb, const Ref& ub, const Ref& Nind, const Ref& Nvar,
                  const Ref& Pm, Ref R1 = Ref(), Ref R2 = Ref(), Ref mutates = Ref()) {
    Ref BaseV = check(PyNumber_Subtract(ub.get(), lb.get()));
    Ref ones = astype(call(np_attr(m, "ones").get(), tuple_of(Nind, py_int(1))).get(), "int64");
    Ref BaseM = check(PyNumber_Add(check(PyNumber_Multiply(BaseV.get(), ones.get())).get(), py_int(1).get()));
    Ref diff = check(PyNumber_Subtract(OldChrom, lb.get()));
    if (!R1 && !mutates) R1 = draw(m, Nind, Nvar);
    if (!R2) R2 = draw(m, Nind, Nvar);
    if (!mutates) mutates = compare(R1.get(), Pm.get(), Py_LT);
    Ref span = check(PyNumber_Subtract(BaseM.get(), py_int(1).get()));
    Ref step = astype(call(np_attr(m, "ceil").get(), check(PyNumber_Multiply(R2.get(), span.get()))).get(), "int64");
    Ref tmp = check(PyNumber_Add(diff.get(), check(PyNumber_Multiply(mutates.get(), step.get())).get()));
    Ref mod = call(np_attr(m, "remainder").get(), tmp, BaseM);
    Ref wrapped = check(PyNumber_Multiply(mod.get(), call(np_attr(m, "sign").get(), tmp).get()));
    return astype(check(PyNumber_Add(wrapped.get(), lb.get())).get(), "int64");
}

// A one-dimensional float64 array as doubles.
std::vector<double> doubles(const Module& m, PyObject* a) {
    ArrayView v;
    std::vector<double> out;
    if (ArrayView::open(v, m, a) && v.elem == Elem::F64 && v.ndim == 1) gather_rows(v, out);
    return out;
}

// A drawn matrix of float64 with the population's shape.
bool draw_plane(const Module& m, ArrayView& v, PyObject* R, Py_ssize_t rows, Py_ssize_t cols, cyclic_step::Plane& p) {
    if (!ArrayView::open(v, m, R) || v.elem != Elem::F64 || v.ndim != 2 || v.shape[0] != rows || v.shape[1] != cols)
        return false;
    p = {v.data, v.strides[0], v.strides[1]};
    return true;
}

// The second draw can take the result when this call holds the only reference to it and it is
// a plain C-contiguous float64 array owning its memory: np.random.rand's fresh array. Writing
// the int64 result over it saves a third matrix, and the allocator's return of memory to the
// system between calls that the third one causes.
bool can_take_result(const Module& m, PyObject* R2, PyObject* ndarray, Py_ssize_t rows, Py_ssize_t cols) {
    if (Py_REFCNT(R2) != 1 || !is_exact_ndarray_type(R2, ndarray)) return false;
    if (attr(R2, "base").get() != Py_None) return false;
    ArrayView v;
    return ArrayView::open(v, m, R2, true) && v.elem == Elem::F64 && v.ndim == 2 && v.shape[0] == rows &&
           v.shape[1] == cols && v.strides[1] == 8 && v.strides[0] == 8 * cols &&
           reinterpret_cast<std::uintptr_t>(v.data) % alignof(std::int64_t) == 0;
}

// Rows from..to of the mutation mask as a bool matrix, standing in for R1 < Pm.
Ref bool_matrix(const Module& m, const std::vector<std::uint8_t>& mask, size_t from, size_t to, size_t cols) {
    Ref b = empty_array(m, {static_cast<Py_ssize_t>(to - from), static_cast<Py_ssize_t>(cols)}, "bool");
    if ((to - from) * cols > 0) std::memcpy(array_data(b.get()), mask.data() + from * cols, (to - from) * cols);
    return b;
}

enum class Kernel { Integer, General, NumPy };

PyObject* stepjolt_body(Module& m, PyObject* const* args) {
    PyObject* OldChrom = args[0];
    PyObject* FieldDR = args[1];
    PyObject* Pm = args[2];

    Ref ndarray = np_attr(m, "ndarray");
    if (!is_exact_ndarray_type(FieldDR, ndarray.get())) m.fail(msg_array);
    Ref Nind, Lind, mF, Nvar;
    unpack2(attr(OldChrom, "shape").get(), Nind, Lind);
    unpack2(attr(FieldDR, "shape").get(), mF, Nvar);
    Ref pm = Ref::borrow(Pm);
    if (Pm == Py_None || Pm == np_attr(m, "nan").get()) {
        const double nvar = PyFloat_AsDouble(Nvar.get());
        if (nvar == -1.0 && PyErr_Occurred()) throw_error_set();
        pm = py_float(0.7 / nvar);  // floating point: infinity for no variables
    }
    pm = check(PyNumber_Float(pm.get()));
    const double pmv = PyFloat_AS_DOUBLE(pm.get());
    if (pmv > 1 || pmv < 0) m.fail(msg_pm);
    if (compare_true(mF.get(), py_int(2).get(), Py_NE)) m.fail(msg_rows);
    if (compare_true(Lind.get(), Nvar.get(), Py_NE)) m.fail(msg_agree);
    Ref lb = astype(item(FieldDR, 0).get(), "float64");
    Ref ub = astype(item(FieldDR, 1).get(), "float64");

    // Which pass: a plain ndarray of real numbers, and bounds and genes that allow it.
    ArrayView genes;
    Kernel kernel = is_exact_ndarray_type(OldChrom, ndarray.get()) && ArrayView::open(genes, m, OldChrom) &&
                            !is_complex(genes.elem) && genes.ndim == 2
                        ? Kernel::Integer
                        : Kernel::NumPy;
    const size_t rows = kernel == Kernel::NumPy ? 0 : static_cast<size_t>(genes.shape[0]);
    const size_t cols = kernel == Kernel::NumPy ? 0 : static_cast<size_t>(genes.shape[1]);
    std::vector<cyclic_step::Column> general(cols);
    cyclic_step::IntColumns integer(cols);
    if (kernel != Kernel::NumPy) {
        const std::vector<double> lo = doubles(m, lb.get()), hi = doubles(m, ub.get());
        if (lo.size() != cols || hi.size() != cols) kernel = Kernel::NumPy;
        for (size_t j = 0; j < cols && kernel != Kernel::NumPy; ++j) {
            if (!cyclic_step::column(lo[j], hi[j], general[j])) kernel = Kernel::NumPy;
            else if (kernel == Kernel::Integer && !integer.set(j, lo[j], hi[j])) kernel = Kernel::General;
        }
    }
    const cyclic_step::Plane x{genes.data, genes.ndim == 2 ? genes.strides[0] : 0,
                               genes.ndim == 2 ? genes.strides[1] : 0};
    if (kernel != Kernel::NumPy) {
        with_real_storage(genes.elem, [&](auto tag) {
            using S = typename decltype(tag)::type;
            using W = std::conditional_t<std::is_same_v<S, long double>, long double, double>;
            const cyclic_step::Genes g = cyclic_step::classify<S, W>(x, rows, cols);
            if (g == cyclic_step::Genes::Wild) kernel = Kernel::NumPy;
            else if (g == cyclic_step::Genes::Tame) kernel = Kernel::General;
        });
    }
    if (kernel == Kernel::NumPy) return numpy_formula(m, OldChrom, lb, ub, Nind, Nvar, pm).release();

    // On this domain `OldChrom - lb` cannot fail or warn, so the draws may come first. The
    // first draw is read into the mutation mask and let go before the second is made.
    std::vector<std::uint8_t> mask(rows * cols);
    Ref R1 = draw(m, Nind, Nvar);
    {
        ArrayView v1;
        cyclic_step::Plane p1{};
        if (!draw_plane(m, v1, R1.get(), static_cast<Py_ssize_t>(rows), static_cast<Py_ssize_t>(cols), p1))
            return numpy_formula(m, OldChrom, lb, ub, Nind, Nvar, pm, R1).release();
        cyclic_step::mutation_mask(p1, rows, cols, pmv, mask.data());
    }
    R1 = Ref();
    Ref R2 = draw(m, Nind, Nvar);
    const bool in_place =
        can_take_result(m, R2.get(), ndarray.get(), static_cast<Py_ssize_t>(rows), static_cast<Py_ssize_t>(cols));
    ArrayView v2;
    cyclic_step::Plane p2{};
    if (!draw_plane(m, v2, R2.get(), static_cast<Py_ssize_t>(rows), static_cast<Py_ssize_t>(cols), p2))
        return numpy_formula(m, OldChrom, lb, ub, Nind, Nvar, pm, Ref(), R2, bool_matrix(m, mask, 0, rows, cols))
            .release();
    Ref NewChrom =
        in_place ? Ref() : empty_array(m, {static_cast<Py_ssize_t>(rows), static_cast<Py_ssize_t>(cols)}, "int64");
    auto* out = in_place ? reinterpret_cast<std::int64_t*>(const_cast<char*>(p2.data))
                         : static_cast<std::int64_t*>(array_data(NewChrom.get()));
    std::vector<double> scratch(2 * cols);
    size_t done = 0;
    with_real_storage(genes.elem, [&](auto tag) {
        using S = typename decltype(tag)::type;
        using W = std::conditional_t<std::is_same_v<S, long double>, long double, double>;
        done = kernel == Kernel::Integer
                   ? cyclic_step::mutate_int<S>(x, mask.data(), p2, rows, cols, integer, out, scratch.data())
                   : cyclic_step::mutate<S, W>(x, mask.data(), p2, rows, cols, general.data(), out, scratch.data());
    });
    if (done < rows) {
        // The rows from `done` on (a draw outside [0, 1], or a gene too large for the integer
        // steps) through NumPy; every value that can make it warn lies in these rows.
        Ref from = check(PySlice_New(py_size(static_cast<Py_ssize_t>(done)).get(), Py_None, Py_None));
        Ref genes_tail = check(PyObject_GetItem(OldChrom, from.get()));
        Ref draws_tail = check(PyObject_GetItem(R2.get(), from.get()));
        Ref tail = numpy_formula(m, genes_tail.get(), lb, ub, py_size(static_cast<Py_ssize_t>(rows - done)), Nvar, pm,
                                 Ref(), draws_tail, bool_matrix(m, mask, done, rows, cols));
        ArrayView tv;
        if (!ArrayView::open(tv, m, tail.get()) || tv.elem != Elem::I64 || tv.ndim != 2) {
            PyErr_SetString(PyExc_SystemError, "stepjolt: unexpected result of the formula");
            throw_error_set();
        }
        for (size_t i = done; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j)
                out[i * cols + j] = load<std::int64_t>(tv.data + static_cast<Py_ssize_t>(i - done) * tv.strides[0] +
                                                       static_cast<Py_ssize_t>(j) * tv.strides[1]);
    }
    if (!in_place) return NewChrom.release();
    return call(attr(R2.get(), "view").get(), py_str("int64")).release();
}

const Definition definition{
    "stepjolt",
    doc,
    {{"OldChrom", required()}, {"FieldDR", required()}, {"Pm", none()}, {"params3", none()}, {"params4", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    stepjolt_body,
};

}  // namespace

EVOLAB_MODULE(stepjolt, definition)
