// crowdspan: NSGA-II crowding distance of a population, within each non-dominated level.
#include "frame/array.hpp"  // Python.h before the standard headers
#include "frame/ndarray.hpp"

#include "kernels/crowdspan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace evo;

const char* const doc =
    "crowdspan: NSGA-II拥挤距离\n"
    "\n"
    "描述:\n"
    "    该函数计算NSGA-II(Deb等, 2002)的拥挤距离：在每个非支配层内，按每个目标把该层的行升序排列，\n"
    "    排在两端的行拥挤距离为无穷大，其余每一行加上(后一行的目标值 - 前一行的目标值) / (该层该目标的最大值 - 最小值)。\n"
    "\n"
    "语法:\n"
    "    CrowdV = crowdspan(ObjV)\n"
    "    CrowdV = crowdspan(ObjV, levels)\n"
    "\n"
    "输入参数:\n"
    "    ObjV   - (array) N x M的目标函数值矩阵，任意实数数值类型，每行对应一个个体；按float64读取。\n"
    "    levels - (array) 可选参数，长度为N的向量或N x 1的列向量，每个个体所在的非支配层(整数值，\n"
    "             任意数值类型，例如paretolayers的第二个输出)；同一层的行一起计算拥挤距离。\n"
    "             缺省或为None时，全部行视为同一层。\n"
    "\n"
    "输出参数:\n"
    "    CrowdV - (array) N x 1的float64拥挤距离列向量(新数组)，越大表示越稀疏。\n"
    "\n"
    "算法描述:\n"
    "    (1) 各层分别计算，层内的行按行号升序；只有1行或2行的层全部为无穷大；\n"
    "    (2) 对每个目标(按列的顺序)，层内各行按numpy默认的argsort顺序升序排列(相等值之间的顺序即argsort的顺序)，\n"
    "        首末两行置为无穷大，中间的行加上两侧相邻行的目标值之差除以该层该目标的取值范围；\n"
    "    (3) 取值范围为0的目标不给中间的行增加距离，首末两行仍为无穷大。\n"
    "    结果不除以目标个数。\n"
    "\n"
    "注意:\n"
    "    升序或降序排列不影响拥挤距离，因此调用前不需要把ObjV乘上maxormin(最大最小化标记)。\n"
    "    该函数不抽取随机数，不修改传入的参数。\n"
    "    代价：每层n行时为O(M n)(取值分散时)，最坏O(M n log n)；不构造N x N矩阵。\n";

const char* const msg_objv =
    "error in crowdspan: ObjV must be a two-dimensional numpy array of real numbers. "
    "(目标函数值矩阵ObjV必须是二维的实数numpy array类型矩阵。)";
const char* const msg_finite =
    "error in crowdspan: ObjV must be finite, with a finite range in every column. "
    "(ObjV的元素必须是有限值，且每一列的取值范围必须有限。)";
const char* const msg_levels =
    "error in crowdspan: levels must be a numpy array with one entry per row of ObjV (a vector or an N x 1 column). "
    "(levels必须是numpy array类型的向量或列向量，元素个数等于ObjV的行数。)";
// Levels are read as float64 whatever their type, so a float array passes as long as its values
// are whole: 2.0 is accepted, 1.5 is not.
const char* const msg_integer = "error in crowdspan: levels must hold integer values. (levels的元素必须是整数值。)";
const char* const msg_size = "error in crowdspan: ObjV has too many rows. (ObjV的行数过多。)";

// An instance test against numpy's own ndarray type, so subclasses pass, while a list is refused
// rather than converted. PyObject_IsInstance returns -1 with a Python exception already set, which
// must travel on as it is instead of being read as "no".
bool is_ndarray(const Module& m, PyObject* obj) {
    Ref ndarray = attr(m.np(), "ndarray");
    const int r = PyObject_IsInstance(obj, ndarray.get());
    if (r < 0) throw_error_set();
    return r == 1;
}

// Complex values have no order, so neither a sort nor a least and greatest value would make sense
// for them.
bool real_numeric(Elem e) { return e != Elem::Other && !is_complex(e); }

// Whether n rows of float64 side by side (rows s0 bytes apart) hold finite values only, with a
// finite range in every column: every column's least and greatest at once. K > 0 is the number
// of columns known at compile time (the bounds then stay in registers); wider rows go to the
// kernel's column blocks.
template <std::size_t K>
bool finite_rows(const char* data, Py_ssize_t s0, std::size_t n, std::size_t nobj, std::vector<double>& least,
                 std::vector<double>& greatest) {
    // K = 0 stands for "column count not known here": the real count is in nobj, and the two
    // vectors must be sized before the kernel writes through their pointers.
    if constexpr (K == 0) {
        least.resize(nobj);
        greatest.resize(nobj);
        return crowdspan::column_bounds(data, s0, n, nobj, least.data(), greatest.data());
    } else {
        // Both bounds start from row 0, so n must be at least 1; the caller tests n > 0 before it
        // calls.
        double lo[K], hi[K];
        const double* first = reinterpret_cast<const double*>(data);
        for (std::size_t j = 0; j < K; ++j) lo[j] = hi[j] = first[j];
        bool finite = true;
        for (std::size_t i = 0; i < n; ++i) {
            const double* __restrict row = reinterpret_cast<const double*>(data + static_cast<Py_ssize_t>(i) * s0);
            for (std::size_t j = 0; j < K; ++j) {
                const double x = row[j];
                // NaN fails this comparison just as an infinity does. The flag is gathered with &=
                // and no early exit, so the loop body stays free of branches; the bounds mean
                // nothing once the flag is false.
                finite &= std::fabs(x) <= std::numeric_limits<double>::max();
                lo[j] = x < lo[j] ? x : lo[j];
                hi[j] = hi[j] < x ? x : hi[j];
            }
        }
        // Finite values can still have an infinite range: with -1e308 and 1e308 in one column, hi
        // - lo is 2e308, which overflows. The distance divides by this range, so such a column is
        // refused.
        for (std::size_t j = 0; j < K; ++j) finite &= std::isfinite(hi[j] - lo[j]);
        least.assign(lo, lo + K);
        greatest.assign(hi, hi + K);
        return finite;
    }
}

PyObject* crowdspan_body(Module& m, PyObject* const* args) {
    PyObject* ObjV = args[0];
    PyObject* levels = args[1];

    // Every check before anything is written.
    ArrayView ov;
    // The tests run left to right and stop at the first failure, so ndim and elem are read only
    // after open has succeeded. Everything below relies on fail not returning.
    if (!is_ndarray(m, ObjV) || !ArrayView::open(ov, m, ObjV) || ov.ndim != 2 || !real_numeric(ov.elem))
        m.fail(msg_objv);
    const Py_ssize_t N = ov.dim(0), M = ov.dim(1);
    // Row numbers are kept as 32-bit unsigned integers in rows and in the sort orders, so a larger
    // N would wrap around.
    if (N > 0xffffffffLL) m.fail(msg_size);
    const std::size_t n = static_cast<std::size_t>(N), nobj = static_cast<std::size_t>(M);
    const Py_ssize_t s0 = ov.stride(0), s1 = ov.stride(1);
    const Elem elem = ov.elem;
    // The fast check reads whole rows through a double pointer. That needs neighbouring columns 8
    // bytes apart and both the base address and the row stride to be multiples of 8. Rows may
    // still have gaps between them or run backwards.
    const bool rows_of_doubles =
        elem == Elem::F64 && s1 == 8 && s0 % 8 == 0 && reinterpret_cast<std::uintptr_t>(ov.data) % 8 == 0;
    // These stay empty when the column-by-column check below is used, and the front loop takes
    // that emptiness to mean that no bounds are at hand.
    std::vector<double> least, greatest;  // each column's bounds over all rows, from the check
    if (rows_of_doubles && n > 0) {
        const bool finite = nobj == 2   ? finite_rows<2>(ov.data, s0, n, nobj, least, greatest)
                            : nobj == 3 ? finite_rows<3>(ov.data, s0, n, nobj, least, greatest)
                                        : finite_rows<0>(ov.data, s0, n, nobj, least, greatest);
        if (!finite) m.fail(msg_finite);
    }
    // Any other type or layout is checked one column at a time, with each element converted to
    // float64. The n > 0 test guards the read of the column's first element, which seeds lo and
    // hi.
    for (std::size_t j = 0; j < nobj && n > 0 && !rows_of_doubles; ++j) {
        const char* col = ov.data + static_cast<Py_ssize_t>(j) * s1;
        double lo = load_double(elem, col), hi = lo;
        bool finite = true;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = load_double(elem, col + static_cast<Py_ssize_t>(i) * s0);
            finite = finite && std::isfinite(x);
            lo = x < lo ? x : lo;
            hi = hi < x ? x : hi;
        }
        // The same two conditions as in the fast check, so the outcome does not depend on the
        // memory layout of ObjV.
        if (!finite || !std::isfinite(hi - lo)) m.fail(msg_finite);
    }

    // The fronts: rows grouped by level value, each group's rows ascending.
    std::vector<std::uint32_t> rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i] = static_cast<std::uint32_t>(i);
    // Front g occupies positions bounds[g] up to, but not including, bounds[g + 1] of rows. For
    // levels 2, 1, 2, 1 the sort gives rows 1, 3, 0, 2 and bounds 0, 2, 4.
    std::vector<std::size_t> bounds{0};
    if (levels != Py_None) {
        ArrayView lv;
        if (!is_ndarray(m, levels) || !ArrayView::open(lv, m, levels) || !real_numeric(lv.elem) ||
            !(lv.ndim == 1 || (lv.ndim == 2 && lv.dim(1) == 1)) || lv.dim(0) != N)
            m.fail(msg_levels);
        std::vector<double> key(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = load_double(lv.elem, lv.data + static_cast<Py_ssize_t>(i) * lv.stride(0));
            // Finiteness is tested first because floor(inf) equals inf and would pass as an
            // integer. Negative levels are accepted, since only equality and order matter.
            if (!std::isfinite(v) || v != std::floor(v)) m.fail(msg_integer);
            key[i] = v;
        }
        // The sort must be stable: rows start in ascending order, and stability keeps them so
        // within each level, which settles the order in which a front's values are handed on. The
        // key is looked up by row number, not by position.
        std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
        for (std::size_t k = 1; k < n; ++k)
            if (key[rows[k]] != key[rows[k - 1]]) bounds.push_back(k);
    }
    // Closes the last front. Without levels this gives the single front 0 to n; for an empty
    // population it gives 0, 0, one front of length zero.
    bounds.push_back(n);

    Ref CrowdV = empty_array(m, {N, 1}, "float64");
    double* dis = static_cast<double*>(array_data(CrowdV.get()));
    // The result adds one term per objective to each inner row, so the entries have to start from
    // zero.
    std::fill(dis, dis + n, 0.0);

    // Equal values within a front's column: NumPy's default argsort of that column decides. While
    // `np` is the NumPy of the import, its sort is called directly: a front with exact ties (NSGA-II
    // without duplicate elimination has them) costs one call per tied column, and the call through
    // `np` cost more than the front's own work.
    const bool direct = numpy_c::direct(m);
    // Writes into order the positions 0 to len - 1 in the sequence numpy's argsort gives them. For
    // values 3, 1, 1 that is 1, 2, 0 or 2, 1, 0, and numpy decides which. The values are copied
    // into a new one-dimensional array first, so the sort sees a plain float64 column whatever the
    // type of ObjV.
    auto numpy_order = [&](const double* values, std::size_t len, std::uint32_t* order) {
        const Py_ssize_t dims[1] = {static_cast<Py_ssize_t>(len)};
        Ref argsort = direct ? Ref() : attr(m.np(), "argsort");
        Ref col = direct ? numpy_c::empty(1, dims, numpy_c::Dtype::Float64) : empty_array(m, {dims[0]}, "float64");
        std::copy(values, values + len, static_cast<double*>(array_data(col.get())));
        Ref idx = direct ? numpy_c::argsort0(col.get()) : call(argsort.get(), col);
        ArrayView iv;
        // The np path calls whatever argsort the module currently holds, so the shape and integer
        // type of its answer are checked before it is read.
        if (!ArrayView::open(iv, m, idx.get()) || iv.ndim != 1 || iv.dim(0) != static_cast<Py_ssize_t>(len) ||
            iv.elem < Elem::I8 || iv.elem > Elem::U64) {
            PyErr_SetString(PyExc_SystemError, "crowdspan: unexpected argsort result");
            throw_error_set();
        }
        // Every index must lie in range and occur once. With len entries that makes a full
        // permutation, so no row of the front is dropped or counted twice.
        std::vector<bool> seen(len, false);
        for (std::size_t k = 0; k < len; ++k) {
            const std::int64_t r = load_as<std::int64_t>(iv.elem, iv.data + static_cast<Py_ssize_t>(k) * iv.stride(0));
            if (r < 0 || static_cast<std::size_t>(r) >= len || seen[static_cast<std::size_t>(r)]) {
                PyErr_SetString(PyExc_SystemError, "crowdspan: argsort did not return a permutation");
                throw_error_set();
            }
            seen[static_cast<std::size_t>(r)] = true;
            order[k] = static_cast<std::uint32_t>(r);
        }
    };

    crowdspan::Scratch scratch;
    const char* data = ov.data;
    // Generic over the element reader, so the loop is compiled separately for each of the two
    // lambdas below. The scratch space is shared by successive fronts, and dis is passed whole
    // because rows holds population-wide row numbers.
    auto fronts = [&](auto&& value) {
        // One front of every row: its columns' bounds are those the check found.
        const bool whole = bounds.size() == 2 && !least.empty();
        for (std::size_t g = 0; g + 1 < bounds.size(); ++g)
            crowdspan::front(value, nobj, rows.data() + bounds[g], bounds[g + 1] - bounds[g], dis, scratch, numpy_order,
                             whole ? least.data() : nullptr, whole ? greatest.data() : nullptr);
    };
    // Float64 gets its own reader, which spares a type decision on each element. Both readers take
    // the column first, then the row: with s0 = 16 and s1 = 8, column 1 of row 3 lies at byte 56.
    if (elem == Elem::F64)
        fronts([&](std::size_t j, std::size_t r) {
            return load<double>(data + static_cast<Py_ssize_t>(r) * s0 + static_cast<Py_ssize_t>(j) * s1);
        });
    else
        fronts([&](std::size_t j, std::size_t r) {
            return load_double(elem, data + static_cast<Py_ssize_t>(r) * s0 + static_cast<Py_ssize_t>(j) * s1);
        });
    return CrowdV.release();
}

// The parameter order fixes the indices used in the body: ObjV is args[0] and levels is args[1].
// An omitted levels arrives as None, which the body tests for.
const Definition definition{
    "crowdspan", doc, {{"ObjV", required()}, {"levels", none()}}, {"RuntimeError"}, Imports::NumPy, crowdspan_body,
};

}  // namespace

EVOLAB_MODULE(crowdspan, definition)
