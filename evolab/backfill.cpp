// backfill: re-insertion of offspring into the parent population, per subpopulation, in place.
//
// Each block of parents gets the order of NumPy's default argsort (of one uniform column per
// block, or of the parents' fitness), the offspring theirs from the argsort of the negated
// offspring fitness when only the fittest are inserted (sorted here unless equal keys decide the
// rows, by NumPy then), and then the chosen offspring rows are
// written over the chosen parent rows. Row copies between arrays of one dtype are done here over
// the arrays' memory; any other copy goes through NumPy's item assignment, so casting,
// broadcasting and errors are NumPy's. O(SUBPOP x sort(NIND) + NIns x SUBPOP x columns).
#include "evolab/common/unpack.hpp"
#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/leading_order.hpp"
#include "kernels/rowcopy.hpp"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace evo;

const char* const doc =
    "backfill: 在种群种重插入育种个体\n"
    "\n"
    "描述:\n"
    "    该函数完成把育种个体重插入到种群中的操作。种群可以划分为SUBPOP个大小相等的子种群，\n"
    "    每个子种群只接受育种种群中对应那一段的育种个体。\n"
    "\n"
    "语法:\n"
    "    Chrom = backfill(Chrom, SelCh)\n"
    "    Chrom = backfill(Chrom, SelCh, SUBPOP)\n"
    "    Chrom = backfill(Chrom, SelCh, SUBPOP, Select)\n"
    "    Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR)\n"
    "    Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh)\n"
    "    Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel)\n"
    "    [Chrom, ObjV] = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel, ObjVCh, ObjVSel)\n"
    "    [Chrom, ObjV, LegV] = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel, ObjVCh, ObjVSel,\n"
    "                                   LegVCh, LegVSel)\n"
    "\n"
    "输入参数:\n"
    "    Chrom    - 父代种群的染色体矩阵，每一行对应一个个体。\n"
    "    SelCh    - 经过选择、交叉、变异等操作后得到的种群染色体矩阵，称为育种种群，每一行对应一个育种个体。\n"
    "    SUBPOP   - (可选参数) 子种群的数量，缺省或为None时为1。\n"
    "    Select   - (可选参数) 育种个体替换父代个体的方式：0表示均匀选择(随机替换)，\n"
    "               1表示基于父代个体适应度的选择(替换适应度最低的父代个体)。\n"
    "    INSR     - (可选参数) 被选择参与重插入的育种个体数占全部育种个体数的比率，缺省或为None时为1.0。\n"
    "    FitnVCh  - (可选参数) Chrom中个体的适应度列向量，在基于适应度的重插入(Select为1)中起作用。\n"
    "    FitnVSel - (可选参数) SelCh中个体的适应度列向量，当育种个体多于参与重插入的个体数时起作用，\n"
    "               此时按育种个体的适应度从高到低选择参与重插入的个体。\n"
    "    ObjVCh   - (可选参数) Chrom中个体的目标函数值矩阵，可以是多目标的矩阵。\n"
    "    ObjVSel  - (可选参数) SelCh中个体的目标函数值矩阵，可以是多目标的矩阵。\n"
    "    LegVCh   - (可选参数) 父代种群的可行性列向量，1表示可行解，0表示非可行解。\n"
    "    LegVSel  - (可选参数) 育种种群的可行性列向量，1表示可行解，0表示非可行解。\n"
    "\n"
    "输出参数:\n"
    "    Chrom    - 重插入后的种群染色体矩阵(就是传入的Chrom本身，原地修改)。\n"
    "    ObjV     - 当同时传入ObjVCh和ObjVSel时返回，重插入后种群的目标函数值矩阵(就是传入的ObjVCh本身)。\n"
    "    LegV     - 重插入后种群的可行性列向量(就是传入的LegVCh本身)。\n"
    "\n"
    "注意:\n"
    "    (1) 重插入以适应度FitnVCh和FitnVSel为依据，因此调用本函数前不需要把ObjVCh和ObjVSel乘上\n"
    "        maxormin(最大最小化标记)，调用后也不需要对返回的ObjV乘maxormin。\n"
    "    (2) 可以直接把目标函数值当作适应度使用：在FitnVCh和FitnVSel的位置传入-ObjVCh和-ObjVSel；\n"
    "        负号是必须的，因为本工具箱遵循目标函数值越小、适应度越大的约定。\n"
    "    (3) 无论Select为0还是1，被替换的父代个体的目标函数值和可行性都会被对应育种个体的值替换，\n"
    "        使ObjVCh和LegVCh与Chrom保持一致。\n"
    "    (4) 育种种群或父代种群为空(0行)时不插入任何个体，照常返回；Select为0时每个子种群的随机数照常抽取。\n";

#define MSG(text) "error in backfill: " text
const char* const msg_subpop = MSG("The type of the SUBPOP must be int. (子种群SUBPOP的类型必须是int。)");
const char* const msg_chrom_subpop = MSG(
    "Chrom and SUBPOP disagree. (父代种群的染色体矩阵Chrom的行数(即种群的个体数)必须能够被子种群的数量SUBPOP整除。)");
const char* const msg_selch_subpop = MSG(
    "SelCh and SUBPOP disagree. (育种种群的染色体矩阵SelCh的行数(即种群的个体数)必须能够被子种群的数量SUBPOP整除。)");
const char* const msg_select = MSG("Select must be int 0, 1. (选择方式Select必须是0或1。)");
const char* const msg_fitnvch = MSG(
    "FitnVCh must be an n*1 array when Select is not 0. (当采用非均匀选择(即Select不等于0)时，必须传入父代种群的适应度列向量FitnV。)");
const char* const msg_chrom_fitnvch =
    MSG("Chrom and FitnVCh disagree. (父代种群染色体矩阵Chrom的行数必须等于父代种群适应度矩阵FitnV的行数。)");
const char* const msg_insr =
    MSG("INSR must be in [0, 1]. (重插入的育种个体数占全部育种个体数的比率INSR必须在[0, 1]之间。)");
const char* const msg_fitnvsel = MSG(
    "FitnVSel must be an n*1 array when the number of individuals of SelCh you choose to insert is smaller than all "
    "the number of individuals of SelCh or when Select is 2. (当选择参与重插入的育种个体少于育种个体总数时，"
    "此时本函数必须传入育种个体的适应度矩阵FitnVSel,或者当Select为2时，本函数认为种群的目标函数就是适应度，"
    "此时本函数必须传入育种个体的目标函数列向量。)");
const char* const msg_selch_fitnvsel =
    MSG("SelCh and FitnVSel disagree. (父代种群的个体数必须和父代种群的适应度列向量FitnVSel的行数相等。)");
const char* const msg_objvch =
    MSG("ObjVCh must has the same row to Chrom when it is not None. "
        "(父代目标函数值矩阵ObjVCh必须是numpy array类型且其行数必须等于父代种群的个体数。)");
const char* const msg_objvsel =
    MSG("ObjVSel must be not None and has the same row numbers to SelCh and has the same column numbers to ObjVSel "
        "when ObjVSel is not None. (当父代种群的目标函数值矩阵ObjVCh没有缺省或没有为None时，育种种群的目标函数值矩阵"
        "ObjVSel必须不能缺省和不能为None，而且其行数要与育种种群的个体数相等，列数要与父代种群的目标函数矩阵的相等。)");
const char* const msg_legvch =
    MSG("LegVCh must has the same row to Chrom when it is not None. "
        "(父代可行性列向量LegVCh必须是numpy array类型且其行数必须等于父代种群的个体数。)");
const char* const msg_legvsel =
    MSG("LegVSel must be not None and has the same row numbers to SelCh and has the same column numbers to LegVCh "
        "when LegVSel is not None. (当父代种群可行性列向量LegVCh没有缺省或没有为None时，育种种群的可行性列向量LegVSel"
        "必须不能缺省和不能为None，而且其行数要与育种种群的个体数相等。)");
const char* const msg_legv_objv =
    MSG("LegVSel must be not None and has the same row numbers to SelCh and has the same column numbers to LegVCh "
        "when LegVSel is not None. (当父代种群可行性列向量LegVCh以及育种种群可行性列向量LegVSel没有缺省或没有为None时，"
        "要求父代种群目标函数值矩阵ObjVCh以及育种种群目标函数值矩阵ObjVSel都不能为None)");
#undef MSG

// NumPy's own array type, whose memory layout the native copies rely on. Whatever the module's
// `np` is bound to, only exact instances of this type are read or written natively.
PyObject* numpy_ndarray() {
    static PyObject* type = [] {
        Ref numpy = check(PyImport_ImportModule("numpy"));
        return attr(numpy, "ndarray").release();
    }();
    return type;
}

// ---- argument tests, each as the interpreter evaluates it ----

// `type(obj) != cls`
bool type_differs(PyObject* obj, PyObject* cls) {
    return compare_true(reinterpret_cast<PyObject*>(Py_TYPE(obj)), cls, Py_NE);
}

// `np.isnan(obj)` taken as a truth value. While the module's np is the NumPy it imported and
// its isnan is NumPy's ufunc, an exact float or an exact int in the int64 range is answered
// here, as that call answers it (an int is never NaN); anything else is NumPy's call.
bool isnan_true(const Module& m, PyObject* obj) {
    Ref np = m.np();
    Ref isnan = attr(np, "isnan");
    if (np.get() == m.numpy_at_import() && isnan.get() == numpy_c::isnan_ufunc()) {
        if (PyFloat_CheckExact(obj)) return std::isnan(PyFloat_AS_DOUBLE(obj));
        if (PyLong_CheckExact(obj)) {
            int overflow = 0;
            to_long_long(obj, overflow);
            if (!overflow) return false;
        }
    }
    return truth(call(isnan.get(), Ref::borrow(obj)).get());
}

// `x != y` taken as a truth value.
bool differs(PyObject* x, PyObject* y) { return compare_true(x, y, Py_NE); }

// `n / SUBPOP != np.fix(n / SUBPOP)`: the quotient is not a whole number.
bool not_divisible(const Module& m, PyObject* n, PyObject* SUBPOP) {
    Ref q = check(PyNumber_TrueDivide(n, SUBPOP));
    Ref np_ref = m.np();
    PyObject* np = np_ref.get();
    if (PyFloat_CheckExact(q.get())) {
        const double v = PyFloat_AS_DOUBLE(q.get());
        return v != std::trunc(v);
    }
    Ref q2 = check(PyNumber_TrueDivide(n, SUBPOP));
    Ref fixed = call(attr(np, "fix").get(), q2);
    return differs(q.get(), fixed.get());
}

// `int(n / SUBPOP)`: its value as a double (exact: it is the integer part of a float quotient)
// and saturated to long long. A shape that claims more rows than any array can hold gives a
// count beyond long long; the steps then fail at a test or at NumPy's draw, never in a block.
struct Count {
    long long value;
    double exact;
};

long long saturate(double v) {
    if (v >= 9223372036854775807.0) return LLONG_MAX;
    if (v <= -9223372036854775807.0) return LLONG_MIN;
    return static_cast<long long>(v);
}

Count per_block(PyObject* n, PyObject* SUBPOP) {
    Ref q = check(PyNumber_TrueDivide(n, SUBPOP));
    if (PyFloat_CheckExact(q.get())) {
        const double v = std::trunc(PyFloat_AS_DOUBLE(q.get()));
        if (std::isfinite(v)) return {saturate(v), v};
    }
    Ref whole = check(PyNumber_Long(q.get()));
    int overflow = 0;
    long long v = to_long_long(whole.get(), overflow);
    if (overflow) v = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    const double d = PyLong_AsDouble(whole.get());
    if (d == -1.0 && PyErr_Occurred()) throw_error_set();
    return {v, d};
}

// The checks that a fitness column must pass: an ndarray, not one-dimensional, one column,
// `rows` rows. `shape_msg` fails the first three, `rows_msg` the last.
void check_fitness_column(const Module& m, PyObject* FitnV, PyObject* rows, const char* shape_msg,
                          const char* rows_msg) {
    if (type_differs(FitnV, attr(m.np(), "ndarray").get())) m.fail(shape_msg);
    Ref ndim = attr(FitnV, "ndim");
    if (compare_true(ndim.get(), py_int(1).get(), Py_EQ)) m.fail(shape_msg);
    if (differs(shape_entry(FitnV, 1).get(), py_int(1).get())) m.fail(shape_msg);
    if (differs(shape_entry(FitnV, 0).get(), rows)) m.fail(rows_msg);
}

// ---- the insertion loop ----

rowcopy::ItemMatrix matrix_of(const ArrayView& v) {
    rowcopy::ItemMatrix a;
    a.data = v.data;
    a.rows = v.shape[0];
    a.cols = v.shape[1];
    a.s0 = v.strides[0];
    a.s1 = v.strides[1];
    a.itemsize = v.itemsize;
    return a;
}

// Reads rows 0 .. take-1 of an index column that NumPy's argsort made (an n x 1 intp array)
// into `out`. False when the object is anything else or holds an index outside [0, n), or,
// with `distinct`, repeats one; the caller then indexes through NumPy instead.
bool read_index_column(PyObject* ndarray, PyObject* ix, Py_ssize_t n, Py_ssize_t take, bool distinct,
                       std::vector<std::ptrdiff_t>& out, std::vector<std::uint8_t>& seen) {
    if (!is_exact_ndarray_type(ix, ndarray)) return false;
    ArrayView b;
    if (!ArrayView::open_raw(b, ix)) return false;
    if (b.ndim != 2 || b.shape[0] != n || b.shape[1] != 1 || b.elem != Elem::I64 || b.swapped) return false;
    out.resize(static_cast<size_t>(take));
    if (distinct) seen.assign(static_cast<size_t>(n), 0);
    const char* p = b.data;
    for (Py_ssize_t k = 0; k < take; ++k) {
        const std::int64_t v = load<std::int64_t>(p + k * b.strides[0]);
        if (v < 0 || v >= n) return false;
        if (distinct) {
            if (seen[static_cast<size_t>(v)]) return false;
            seen[static_cast<size_t>(v)] = 1;
        }
        out[static_cast<size_t>(k)] = static_cast<std::ptrdiff_t>(v);
    }
    return true;
}

// A new NIns x 1 intp array holding `rows`.
Ref index_column(const Module& m, const std::vector<std::ptrdiff_t>& rows) {
    Ref arr = empty_array(m, {static_cast<Py_ssize_t>(rows.size()), 1}, "intp");
    if (!rows.empty()) std::memcpy(array_data(arr.get()), rows.data(), rows.size() * sizeof(std::ptrdiff_t));
    return arr;
}

// One array written in the loop: dst at PopIx takes src at SelIx.
struct Copy {
    PyObject* dst;
    PyObject* src;
    bool whole_rows;  // indexed as [Ix, :] (Chrom, ObjV); otherwise as [Ix] (LegV)
    bool numpy_only = false;  // once a native copy was refused; NumPy's assignment is always right
};

// dst[dst_rows] = src[src_rows] over the arrays' memory, when that is exactly what NumPy's item
// assignment would do: both exact ndarrays of one plain numeric dtype, two-dimensional, equal
// column counts (or a one-column source, which broadcasts), a writable destination whose items
// do not overlap. False, with nothing written, otherwise.
bool native_copy(PyObject* ndarray, const Copy& c, const std::vector<std::ptrdiff_t>& dst_rows,
                 const std::vector<std::ptrdiff_t>& src_rows, std::vector<char>& scratch) {
    if (!is_exact_ndarray_type(c.dst, ndarray) || !is_exact_ndarray_type(c.src, ndarray)) return false;
    ArrayView d, s;
    if (!ArrayView::open_raw(d, c.dst, true) || !ArrayView::open_raw(s, c.src)) return false;
    if (d.ndim != 2 || s.ndim != 2 || d.itemsize != s.itemsize || d.elem == Elem::Other || d.elem != s.elem ||
        d.swapped != s.swapped)
        return false;
    const rowcopy::ItemMatrix dm = matrix_of(d), sm = matrix_of(s);
    if (!(sm.cols == dm.cols || sm.cols == 1) || !rowcopy::items_disjoint(dm)) return false;
    for (size_t k = 0; k < dst_rows.size(); ++k)
        if (dst_rows[k] >= dm.rows || src_rows[k] >= sm.rows) return false;
    rowcopy::copy_rows(dm, sm, dst_rows.data(), src_rows.data(), dst_rows.size(), scratch);
    return true;
}

// dst[PopIx, :] = src[SelIx, :] (or dst[PopIx] = src[SelIx]) through NumPy.
void numpy_copy(const Copy& c, PyObject* PopIx, PyObject* SelIx, PyObject* all) {
    if (c.whole_rows) {
        Ref skey = tuple_of(Ref::borrow(SelIx), Ref::borrow(all));
        Ref value = check(PyObject_GetItem(c.src, skey.get()));
        Ref dkey = tuple_of(Ref::borrow(PopIx), Ref::borrow(all));
        check_status(PyObject_SetItem(c.dst, dkey.get(), value.get()));
    } else {
        Ref value = check(PyObject_GetItem(c.src, SelIx));
        check_status(PyObject_SetItem(c.dst, PopIx, value.get()));
    }
}

// FitnV[lo:hi, :]
Ref row_block(PyObject* FitnV, long long lo, long long hi, PyObject* all) {
    Ref sl = check(PySlice_New(py_int(lo).get(), py_int(hi).get(), nullptr));
    Ref key = tuple_of(sl, Ref::borrow(all));
    return check(PyObject_GetItem(FitnV, key.get()));
}

// np.array(range(n)): the positions 0 .. n-1 as a one-dimensional integer array.
Ref first_rows(const Module& m, long long n) {
    std::vector<Py_ssize_t> v(static_cast<size_t>(n));
    for (long long k = 0; k < n; ++k) v[static_cast<size_t>(k)] = static_cast<Py_ssize_t>(k);
    return index_array(m, v);
}

// ChIx[idx] + offset, or OffIx[idx] + offset, through NumPy.
Ref offset_rows(PyObject* ix, PyObject* idx, long long offset) {
    Ref first = check(PyObject_GetItem(ix, idx));
    return check(PyNumber_Add(first.get(), py_int(offset).get()));
}

// Rows lo .. hi-1 of a float64 column (an exact n x 1 ndarray; n == rows unless rows < 0, and
// hi <= n), negated when
// asked; false when the object is anything else. Negating a double only flips its sign, as
// NumPy's negative does.
bool float_column(PyObject* obj, long long rows, long long lo, long long hi, bool negate, std::vector<double>& keys) {
    numpy_c::Layout a;
    if (!numpy_c::inspect(obj, a) || a.elem != Elem::F64 || a.ndim != 2 || a.shape[1] != 1 ||
        (rows >= 0 && a.shape[0] != rows) || hi > a.shape[0])
        return false;
    keys.resize(static_cast<size_t>(hi - lo));
    const char* p = a.data + lo * a.strides[0];
    for (size_t k = 0; k < keys.size(); ++k) {
        const double v = load<double>(p + static_cast<Py_ssize_t>(k) * a.strides[0]);
        keys[k] = negate ? -v : v;
    }
    return true;
}

// The first `take` rows of np.argsort(keys, 0), plus `offset`, when no tie decides them (see
// leading_order); false otherwise, and NumPy sorts.
bool native_first_rows(const std::vector<double>& keys, long long take, long long offset,
                       std::vector<std::ptrdiff_t>& out, std::vector<std::uint32_t>& order,
                       leading_order::Scratch& scratch) {
    if (keys.size() > 0xffffffffu) return false;
    if (!leading_order::first_rows(keys.data(), keys.size(), static_cast<size_t>(take), order, scratch)) return false;
    out.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) out[k] = static_cast<std::ptrdiff_t>(order[k]) + offset;
    return true;
}

PyObject* backfill_body(Module& m, PyObject* const* args) {
    PyObject* const Chrom = args[0];
    PyObject* const SelCh = args[1];
    Ref SUBPOP = Ref::borrow(args[2]), Select = Ref::borrow(args[3]), INSR = Ref::borrow(args[4]);
    PyObject* const FitnVCh = args[5];
    PyObject* const FitnVSel = args[6];
    PyObject* const ObjVCh = args[7];
    PyObject* const ObjVSel = args[8];
    PyObject* const LegVCh = args[9];
    PyObject* const LegVSel = args[10];
    PyObject* const int_type = reinterpret_cast<PyObject*>(&PyLong_Type);

    Ref NindP, NvarP, NindO, NvarO;
    unpack2(attr(Chrom, "shape").get(), NindP, NvarP);
    unpack2(attr(SelCh, "shape").get(), NindO, NvarO);

    if (SUBPOP.get() == Py_None || isnan_true(m, SUBPOP.get())) SUBPOP = py_int(1);
    if (type_differs(SUBPOP.get(), int_type)) m.fail(msg_subpop);
    if (not_divisible(m, NindP.get(), SUBPOP.get())) m.fail(msg_chrom_subpop);
    if (not_divisible(m, NindO.get(), SUBPOP.get())) m.fail(msg_selch_subpop);
    const Count nind_count = per_block(NindP.get(), SUBPOP.get());
    const Count nsel_count = per_block(NindO.get(), SUBPOP.get());
    const long long NIND = nind_count.value, NSEL = nsel_count.value;

    if (Select.get() == Py_None || isnan_true(m, Select.get())) Select = py_int(0);
    if (type_differs(Select.get(), int_type)) m.fail(msg_select);
    int overflow = 0;
    const long long select = to_long_long(Select.get(), overflow);
    if (overflow || (select != 0 && select != 1)) m.fail(msg_select);
    if (select != 0) check_fitness_column(m, FitnVCh, NindP.get(), msg_fitnvch, msg_chrom_fitnvch);

    if (INSR.get() == Py_None || isnan_true(m, INSR.get())) INSR = py_float(1.0);
    INSR = check(PyNumber_Float(INSR.get()));
    const double insr = PyFloat_AS_DOUBLE(INSR.get());
    if (insr < 0 || insr > 1) m.fail(msg_insr);
    if (insr == 0) return Py_NewRef(Chrom);

    // int(np.min((np.max((np.round(INSR * NSEL), 1)), NIND))): halves round to even.
    const double rounded = std::nearbyint(insr * nsel_count.exact);
    const double at_least_one = (std::isnan(rounded) || rounded >= 1.0) ? rounded : 1.0;
    const double nind = nind_count.exact;
    const double bounded = (std::isnan(at_least_one) || at_least_one <= nind) ? at_least_one : nind;
    if (std::isnan(bounded)) {
        PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
        throw_error_set();
    }
    const long long NIns = saturate(bounded);

    bool IsFitnVSel = false;
    if (bounded < nsel_count.exact) {
        check_fitness_column(m, FitnVSel, NindO.get(), msg_fitnvsel, msg_selch_fitnvsel);
        IsFitnVSel = true;
    }

    if (ObjVCh != Py_None || ObjVSel != Py_None) {
        if (type_differs(ObjVCh, attr(m.np(), "ndarray").get()) || differs(shape_entry(ObjVCh, 0).get(), NindP.get()))
            m.fail(msg_objvch);
        if (type_differs(ObjVSel, attr(m.np(), "ndarray").get()) ||
            differs(shape_entry(ObjVSel, 0).get(), NindO.get()) ||
            differs(shape_entry(ObjVSel, 1).get(), shape_entry(ObjVCh, 1).get()))
            m.fail(msg_objvsel);
    }
    if (LegVCh != Py_None || LegVSel != Py_None) {
        if (type_differs(LegVCh, attr(m.np(), "ndarray").get()) || differs(shape_entry(LegVCh, 0).get(), NindP.get()))
            m.fail(msg_legvch);
        if (type_differs(LegVSel, attr(m.np(), "ndarray").get()) || differs(shape_entry(LegVSel, 0).get(), NindO.get()))
            m.fail(msg_legvsel);
        if (ObjVCh == Py_None || ObjVSel == Py_None) m.fail(msg_legv_objv);
    }

    // The objective and feasibility rows follow their individuals in both selection modes.
    std::vector<Copy> copies{{Chrom, SelCh, true}};
    if (ObjVCh != Py_None) copies.push_back({ObjVCh, ObjVSel, true});
    if (LegVCh != Py_None) copies.push_back({LegVCh, LegVSel, false});

    long long blocks = to_long_long(SUBPOP.get(), overflow);
    if (overflow > 0) blocks = LLONG_MAX;  // only an empty population divides by this; the loop never ends
    if (overflow < 0) blocks = 0;

    Ref all = check(PySlice_New(nullptr, nullptr, nullptr));
    Ref zero = py_int(0), one = py_int(1), nind_obj = check(PyLong_FromDouble(nind_count.exact));
    Ref idx;  // np.array(range(NIns)), made when NumPy has to index
    PyObject* const ndarray = numpy_ndarray();
    std::vector<std::ptrdiff_t> pop, sel;
    std::vector<std::uint8_t> seen;
    std::vector<char> scratch;

    std::vector<double> keys;
    std::vector<std::uint32_t> order;
    leading_order::Scratch sort_scratch;

    for (long long irun = 1; irun <= blocks; ++irun) {
        check_status(PyErr_CheckSignals());
        Ref np_ref = m.np();
        PyObject* np = np_ref.get();
        // While `np` is the NumPy of the import, a sort here stands in for np.argsort wherever the
        // rows it gives do not depend on how ties are broken.
        const bool own_numpy = np == m.numpy_at_import();
        const long long take = NIND == 0 || NSEL == 0 ? 0 : NIns;
        Ref ChIx;
        bool pop_native = false;
        if (select == 1) {
            if (own_numpy && float_column(FitnVCh, -1, (irun - 1) * NIND, irun * NIND, false, keys))
                pop_native = native_first_rows(keys, take, (irun - 1) * NIND, pop, order, sort_scratch);
            if (!pop_native) {
                Ref argsort = attr(np, "argsort");
                ChIx = call(argsort.get(), row_block(FitnVCh, (irun - 1) * NIND, irun * NIND, all.get()), zero);
            }
        } else {
            Ref draw = draw_rand_with(random_function(np_ref, "rand"), {nind_obj, one});
            if (own_numpy && float_column(draw.get(), NIND, 0, NIND, false, keys))
                pop_native = native_first_rows(keys, take, (irun - 1) * NIND, pop, order, sort_scratch);
            if (!pop_native) {
                Ref argsort = attr(np, "argsort");
                ChIx = call(argsort.get(), draw, zero);
            }
        }
        if (NIND == 0 || NSEL == 0) {  // no parents or no offspring here: nothing to insert,
            if (irun == 1) {           // but NumPy's assignment of no rows refuses columns that disagree
                Ref none = index_column(m, {});
                for (Copy& c : copies) numpy_copy(c, none.get(), none.get(), all.get());
            }
            continue;
        }

        Ref PopIx, SelIx;
        if (!pop_native) {
            pop_native = read_index_column(ndarray, ChIx.get(), NIND, NIns, true, pop, seen);
            if (pop_native) {
                for (auto& r : pop) r += (irun - 1) * NIND;
            } else {
                if (!idx) idx = first_rows(m, NIns);
                PopIx = offset_rows(ChIx.get(), idx.get(), (irun - 1) * NIND);
            }
        }
        bool sel_native = true;
        Ref OffIx;
        if (IsFitnVSel) {
            bool sorted_here = false;
            if (own_numpy && float_column(FitnVSel, -1, (irun - 1) * NSEL, irun * NSEL, true, keys))
                sorted_here = native_first_rows(keys, NIns, (irun - 1) * NSEL, sel, order, sort_scratch);
            if (!sorted_here) {
                Ref argsort = attr(m.np(), "argsort");
                Ref negated =
                    check(PyNumber_Negative(row_block(FitnVSel, (irun - 1) * NSEL, irun * NSEL, all.get()).get()));
                OffIx = call(argsort.get(), negated, zero);
                sel_native = read_index_column(ndarray, OffIx.get(), NSEL, NIns, false, sel, seen);
                if (sel_native) {
                    for (auto& r : sel) r += (irun - 1) * NSEL;
                } else {
                    if (!idx) idx = first_rows(m, NIns);
                    SelIx = offset_rows(OffIx.get(), idx.get(), (irun - 1) * NSEL);
                }
            }
        } else {
            sel.resize(static_cast<size_t>(NIns));
            for (long long k = 0; k < NIns; ++k)
                sel[static_cast<size_t>(k)] = static_cast<std::ptrdiff_t>(k + (irun - 1) * NSEL);
        }

        for (Copy& c : copies) {
            if (pop_native && sel_native && !c.numpy_only) {
                if (native_copy(ndarray, c, pop, sel, scratch)) continue;
                c.numpy_only = true;
            }
            if (!PopIx) PopIx = index_column(m, pop);
            if (!SelIx) SelIx = index_column(m, sel);
            numpy_copy(c, PopIx.get(), SelIx.get(), all.get());
        }
    }

    if (ObjVCh == Py_None) return Py_NewRef(Chrom);
    if (LegVCh == Py_None) return list_of(Ref::borrow(Chrom), Ref::borrow(ObjVCh)).release();
    return list_of(Ref::borrow(Chrom), Ref::borrow(ObjVCh), Ref::borrow(LegVCh)).release();
}

const Definition definition{
    "backfill",
    doc,
    {{"Chrom", required()},
     {"SelCh", required()},
     {"SUBPOP", integer(1)},
     {"Select", integer(0)},
     {"INSR", integer(1)},
     {"FitnVCh", none()},
     {"FitnVSel", none()},
     {"ObjVCh", none()},
     {"ObjVSel", none()},
     {"LegVCh", none()},
     {"LegVSel", none()}},
    {"RuntimeError", "range"},
    Imports::NumPy,
    backfill_body,
};

}  // namespace

EVOLAB_MODULE(backfill, definition)
