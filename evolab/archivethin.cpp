// archivethin: cuts a Pareto archive down to NUM rows by crowding distance, with a random
// draw among the rows tied at the cut.
#include "frame/array.hpp"
#include "frame/ndarray.hpp"
#include "kernels/crowding.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace evo;

const char* const doc =
    "archivethin: 基于拥挤距离的帕累托最优子集筛选\n"
    "\n"
    "描述:\n"
    "    该函数根据拥挤距离从帕累托最优集中选出指定数目、分布良好的帕累托最优子集。\n"
    "\n"
    "语法:\n"
    "    [NDSetSub, NDSetObjVSub] = archivethin(NDSet, NDSetObjV)\n"
    "    [NDSetSub, NDSetObjVSub] = archivethin(NDSet, NDSetObjV, NUM)\n"
    "\n"
    "输入参数:\n"
    "    NDSet     - 帕累托最优解集。\n"
    "    NDSetObjV - 帕累托最优解集的目标函数值矩阵。\n"
    "    NUM       - (整数，可选) 子集需要包含的帕累托最优解的个数；缺省或为None时保留全部。\n"
    "\n"
    "输出参数:\n"
    "    NDSetSub     - 选出的帕累托最优子集。\n"
    "    NDSetObjVSub - 该子集的目标函数值矩阵。\n"
    "\n"
    "算法描述:\n"
    "    (1) 对每个目标把各行按目标值升序排列，内部的每一行加上其两侧相邻间隔之和，\n"
    "        间隔除以该目标的取值范围加1；在某个目标中排在首位或末位的行的拥挤距离为无穷大；\n"
    "    (2) 按拥挤距离从大到小取前NUM行；与第NUM行拥挤距离相等的行(并列组)先全部移出，\n"
    "        再从整个并列组中不放回地随机抽取相同数目的行补足，因此结果总是NUM个不同的行。\n"
    "\n"
    "注意:\n"
    "    拥挤距离按最小化的约定根据NDSetObjV计算，但升序或降序排列不影响拥挤距离，\n"
    "    因此调用前不需要把NDSetObjV乘上maxormin(最大最小化标记)，调用后也不需要还原NDSetObjVSub。\n"
    "    不需要筛选时(NUM为None，或NDSet的行数不超过NUM)直接返回传入的NDSet和NDSetObjV，不抽取随机数。\n";

const char* const msg_num = "error in archivethin: NUM must be int number bigger than 0. (NUM必须是一个大于0的整数。)";

Ref rows_key(Ref rows) {
    Ref all = check(PySlice_New(nullptr, nullptr, nullptr));
    return tuple_of(rows, all);
}

// Memory reused by the calls of one process: a call that finds it in use (a draw patched to
// thin again) takes its own.
struct Buffers {
    template <class C>
    struct Columns {
        std::vector<C> col, sorted;
    };
    Columns<std::int64_t> ints;
    Columns<std::uint64_t> uints;
    Columns<double> doubles;
    Columns<long double> longs;
    std::vector<std::uint32_t> order, previous;
    std::vector<double> gaps;
    std::vector<float> narrow, narrow_gaps;
    crowding::SortScratch sort_scratch;
    std::vector<Py_ssize_t> chosen, kept, sameKind;
    bool busy = false;
};

class BufferLease {
public:
    BufferLease() {
        static Buffers* shared = new Buffers;  // kept for the process
        if (shared->busy) {
            own_.reset(new Buffers);
            b_ = own_.get();
        } else {
            b_ = shared;
        }
        b_->busy = true;
    }
    ~BufferLease() {
        b_->busy = false;
        // No large memory held between calls.
        if (std::max(b_->order.capacity(), b_->previous.capacity()) > (1u << 20)) *b_ = Buffers{};
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;
    Buffers& operator*() const { return *b_; }

private:
    Buffers* b_;
    std::unique_ptr<Buffers> own_;
};

// The crowding distance state: `dis` (a NumPy float64 array) and the rows that are first or last
// in some objective's order.
struct Crowding {
    Crowding(const Module& module, PyObject* objectives, Buffers& buffers)
        : m(module), NDSetObjV(objectives), b(buffers), order(buffers.order), previous(buffers.previous),
          gaps(buffers.gaps), narrow(buffers.narrow), narrow_gaps(buffers.narrow_gaps),
          sort_scratch(buffers.sort_scratch) {}
    const Module& m;
    PyObject* NDSetObjV;
    Buffers& b;
    Ref dis;
    double* d = nullptr;
    Py_ssize_t N = 0;
    std::vector<Py_ssize_t> ends;
    Ref literal_ends;  // end rows found by NumPy's own operations (a list), if any
    bool has_previous = false;  // `previous` holds the ascending order of an earlier objective

    std::vector<std::uint32_t>& order;
    std::vector<std::uint32_t>& previous;
    std::vector<double>& gaps;
    std::vector<float>& narrow;
    std::vector<float>& narrow_gaps;
    crowding::SortScratch& sort_scratch;
    template <class C>
    Buffers::Columns<C>& scratch() {
        if constexpr (std::is_same_v<C, std::int64_t>) return b.ints;
        else if constexpr (std::is_same_v<C, std::uint64_t>) return b.uints;
        else if constexpr (std::is_same_v<C, double>) return b.doubles;
        else return b.longs;
    }

    // Gaps / (range + 1) of an ascending column by NumPy's arithmetic in the column's type.
    Ref plain_gaps(PyObject* v) {
        Ref np = m.np();
        Ref diffs = call(attr(np.get(), "diff").get(), Ref::borrow(v));
        Ref vmax = call(attr(np.get(), "max").get(), Ref::borrow(v));
        Ref vmin = call(attr(np.get(), "min").get(), Ref::borrow(v));
        Ref range = check(PyNumber_Subtract(vmax.get(), vmin.get()));
        Ref rp1 = check(PyNumber_Add(range.get(), py_int(1).get()));
        return check(PyNumber_TrueDivide(diffs.get(), rp1.get()));
    }

    // The same for an integer column, with its entries as the interpreter's integers, so
    // that nothing wraps around: the gaps and range + 1 exact, then divided in float64.
    Ref exact_integer_gaps(PyObject* v) {
        Ref np = m.np();
        Ref it = check(PyObject_GetIter(v));
        std::vector<Ref> w;
        while (PyObject* x = PyIter_Next(it.get())) {
            Ref xr = Ref::steal(x);
            w.push_back(check(PyNumber_Long(xr.get())));
        }
        if (PyErr_Occurred()) throw_error_set();
        Ref diffs = check(PyList_New(0));
        for (size_t k = 1; k < w.size(); ++k) {
            Ref g = check(PyNumber_Subtract(w[k].get(), w[k - 1].get()));
            check_status(PyList_Append(diffs.get(), g.get()));
        }
        PyObject* lo = w[0].get();
        PyObject* hi = w[0].get();
        for (const Ref& x : w) {
            const int below = PyObject_RichCompareBool(x.get(), lo, Py_LT);
            const int above = PyObject_RichCompareBool(x.get(), hi, Py_GT);
            if (below < 0 || above < 0) throw_error_set();
            if (below) lo = x.get();
            if (above) hi = x.get();
        }
        Ref range = check(PyNumber_Subtract(hi, lo));
        Ref rp1 = check(PyNumber_Add(range.get(), py_int(1).get()));
        Ref f64 = attr(np.get(), "float64");
        Ref g = kw_array(diffs, f64.get());
        Ref denom = call(f64.get(), rp1);
        return check(PyNumber_TrueDivide(g.get(), denom.get()));
    }

    Ref kw_array(Ref values, PyObject* dtype) {
        return call_keywords(attr(m.np(), "array").get(), {values}, {{"dtype", Ref::borrow(dtype)}});
    }

    // One objective by NumPy's own operations, for columns the native step does not read.
    void objective_by_numpy(Py_ssize_t i) {
        Ref np = m.np();
        Ref col = check(PyObject_GetItem(
            NDSetObjV, tuple_of(Ref::steal(PySlice_New(nullptr, nullptr, nullptr)), py_size(i)).get()));
        Ref idx = call(attr(np.get(), "argsort").get(), col, py_int(0));
        Ref v = check(PyObject_GetItem(NDSetObjV, tuple_of(idx, py_size(i)).get()));
        Ref kind = attr(attr(v.get(), "dtype").get(), "kind");
        const bool integer = PyUnicode_Check(kind.get()) && (PyUnicode_CompareWithASCIIString(kind.get(), "i") == 0 ||
                                                             PyUnicode_CompareWithASCIIString(kind.get(), "u") == 0);
        const Py_ssize_t len = integer ? PyObject_Size(v.get()) : 0;
        if (len < 0) throw_error_set();
        Ref diff = len > 0 ? exact_integer_gaps(v.get()) : plain_gaps(v.get());
        Ref inner = check(
            PyObject_GetItem(idx.get(), Ref::steal(PySlice_New(py_int(1).get(), py_int(-1).get(), nullptr)).get()));
        Ref cur = check(PyObject_GetItem(dis.get(), inner.get()));
        Ref upper =
            check(PyObject_GetItem(diff.get(), Ref::steal(PySlice_New(py_int(1).get(), nullptr, nullptr)).get()));
        Ref lower =
            check(PyObject_GetItem(diff.get(), Ref::steal(PySlice_New(nullptr, py_int(-1).get(), nullptr)).get()));
        Ref sum = check(PyNumber_Add(upper.get(), lower.get()));
        cur = check(PyNumber_InPlaceAdd(cur.get(), sum.get()));
        check_status(PyObject_SetItem(dis.get(), inner.get(), cur.get()));
        if (!literal_ends) literal_ends = check(PyList_New(0));
        check_status(PyList_Append(literal_ends.get(), item(idx.get(), 0).get()));
        check_status(PyList_Append(literal_ends.get(), item(idx.get(), -1).get()));
    }

    // NumPy's default argsort of column i, for a column with equal values.
    void numpy_order(Py_ssize_t i, std::vector<std::uint32_t>& out) {
        Ref col = check(PyObject_GetItem(
            NDSetObjV, tuple_of(Ref::steal(PySlice_New(nullptr, nullptr, nullptr)), py_size(i)).get()));
        Ref idx = call(attr(m.np(), "argsort").get(), col, py_int(0));
        const std::vector<Py_ssize_t> sorted = checked_indices(m, idx.get(), N, N, "np.argsort");
        out.assign(sorted.begin(), sorted.end());
    }

    // Column i in canonical form C; false when NumPy must do this objective.
    template <class C>
    bool objective(const ArrayView& view, Py_ssize_t i) {
        std::vector<C>& col = scratch<C>().col;
        std::vector<C>& v = scratch<C>().sorted;
        const size_t n = static_cast<size_t>(N);
        col.resize(n);
        const char* base = view.data + i * view.stride(1);
        const Py_ssize_t s0 = view.stride(0);
        bool finite = true;
        C lo = load_as<C>(view.elem, base), hi = lo;
        // One pass: the column copied, its range and whether it is finite.
        auto scan = [&](auto load_one) {
            for (size_t k = 0; k < n; ++k) {
                const C x = load_one(base + static_cast<Py_ssize_t>(k) * s0);
                col[k] = x;
                if constexpr (std::is_floating_point_v<C>) finite &= static_cast<bool>(std::isfinite(x));
                lo = x < lo ? x : lo;
                hi = hi < x ? x : hi;
            }
        };
        if constexpr (std::is_same_v<C, double>) {
            if (view.elem == Elem::F64) finite = crowding::copy_column(base, s0, n, col.data(), lo, hi);
            else scan([&](const char* p) { return load_as<C>(view.elem, p); });
        } else {
            scan([&](const char* p) { return load_as<C>(view.elem, p); });
        }
        if (!finite) return false;
        if constexpr (std::is_same_v<C, long double>) {
            numpy_order(i, order);  // no bucket keys for long double: NumPy orders it
            v.resize(n);
            for (size_t k = 0; k < n; ++k) v[k] = col[order[k]];
        } else if (!(has_previous && follows_previous(col, v))) {
            crowding::bucket_sort(col, lo, hi, v, order, sort_scratch);
        }
        // The sorted values do not depend on the order of equal ones; the rows do, and for equal
        // values they are NumPy's.
        crowding::Gaps status;
        if constexpr (std::is_integral_v<C>) {
            status = crowding::integer_gaps(v.data(), n, gaps);
            if (status == crowding::Gaps::Tie) numpy_order(i, order);
            crowding::add_gap_sums(gaps, order.data(), d, crowding::Exact{});
        } else if constexpr (std::is_same_v<C, long double>) {
            std::vector<long double> g;
            status = crowding::float_gaps(v.data(), n, crowding::Exact{},
                                          static_cast<long double>(4 * std::numeric_limits<double>::min()), g);
            if (status == crowding::Gaps::Flagged) return false;
            crowding::add_gap_sums(g, order.data(), d, crowding::Exact{});
        } else if (view.elem == Elem::F16 || view.elem == Elem::F32) {
            narrow.assign(v.begin(), v.end());
            if (view.elem == Elem::F16)
                status =
                    crowding::float_gaps(narrow.data(), n, crowding::HalfRounding{}, 2 * 6.103515625e-05f, narrow_gaps);
            else
                status = crowding::float_gaps(narrow.data(), n, crowding::Exact{},
                                              2 * std::numeric_limits<float>::min(), narrow_gaps);
            if (status == crowding::Gaps::Flagged) return false;
            if (status == crowding::Gaps::Tie) numpy_order(i, order);
            if (view.elem == Elem::F16) crowding::add_gap_sums(narrow_gaps, order.data(), d, crowding::HalfRounding{});
            else crowding::add_gap_sums(narrow_gaps, order.data(), d, crowding::Exact{});
        } else {
            status = crowding::float_gaps(v.data(), n, crowding::Exact{}, 2 * std::numeric_limits<double>::min(), gaps);
            if (status == crowding::Gaps::Flagged) return false;
            if (status == crowding::Gaps::Tie) numpy_order(i, order);
            crowding::add_gap_sums(gaps, order.data(), d, crowding::Exact{});
        }
        ends.push_back(order.front());
        ends.push_back(order.back());
        previous.swap(order);
        has_previous = true;
        return true;
    }

    // On a front of two objectives one column ascends where the other descends: when column
    // `col` is strictly monotone along an earlier objective's order, that order (or its reverse)
    // is its only ascending order, and no sort is needed.
    template <class C>
    bool follows_previous(const std::vector<C>& col, std::vector<C>& v) {
        const size_t n = col.size();
        if (n < 2 || previous.size() != n) return false;
        const std::uint32_t* p = previous.data();
        const bool up = col[p[0]] < col[p[1]];
        if (!up && !(col[p[1]] < col[p[0]])) return false;
        for (size_t k = 2; k < n; ++k) {
            const C a = col[p[k - 1]], z = col[p[k]];
            if (up ? !(a < z) : !(z < a)) return false;
        }
        order.resize(n);
        v.resize(n);
        for (size_t k = 0; k < n; ++k) order[k] = up ? p[k] : p[n - 1 - k];
        for (size_t k = 0; k < n; ++k) v[k] = col[order[k]];
        return true;
    }
};

PyObject* archivethin_body(Module& m, PyObject* const* args) {
    PyObject* NDSet = args[0];
    PyObject* NDSetObjV = args[1];
    PyObject* NUM = args[2];

    Ref zero = py_int(0);
    if (NUM != Py_None && compare_true(NUM, zero.get(), Py_LE)) m.fail(msg_num);
    if (NUM == Py_None || compare_true(shape_entry(NDSet, 0).get(), NUM, Py_LE))
        return list_of(Ref::borrow(NDSet), Ref::borrow(NDSetObjV)).release();

    Ref np = m.np();
    const bool direct = numpy_c::direct(m);
    BufferLease lease;
    Buffers& buf = *lease;
    Crowding c(m, NDSetObjV, buf);
    Ref rows_dis = shape_entry(NDSetObjV, 0);
    if (direct && is_exact_ndarray(m, NDSetObjV)) {
        // np.zeros(N) of an ndarray's own row count: a new float64 array of zeros. (Any other
        // object's shape entry may be anything, and np.zeros gives its own errors for it.)
        const Py_ssize_t n = to_ssize(rows_dis.get());
        c.dis = numpy_c::empty(1, &n, numpy_c::Dtype::Float64);
        if (n > 0) std::memset(array_data(c.dis.get()), 0, static_cast<size_t>(n) * sizeof(double));
    } else {
        c.dis = call(attr(np.get(), "zeros").get(), rows_dis);
    }
    c.N = PyObject_Size(c.dis.get());
    if (c.N < 0) throw_error_set();
    c.d = checked_doubles(m, c.dis.get(), c.N, "np.zeros");
    Ref Mobj = shape_entry(NDSetObjV, 1);
    Ref Midx = check(PyNumber_Index(Mobj.get()));
    const Py_ssize_t M = PyNumber_AsSsize_t(Midx.get(), PyExc_OverflowError);
    if (M == -1 && PyErr_Occurred()) throw_error_set();

    ArrayView view;
    Ref ndarray = attr(np.get(), "ndarray");
    const bool native = is_exact_ndarray_type(NDSetObjV, ndarray.get()) && ArrayView::open(view, m, NDSetObjV) &&
                        view.ndim == 2 && view.dim(0) == c.N && c.N > 0 && c.N <= 0xffffffffLL &&
                        view.elem != Elem::Bool && !is_complex(view.elem);
    for (Py_ssize_t i = 0; i < M; ++i) {
        bool done = false;
        if (native && i < view.dim(1)) {
            done = with_canonical(view.elem, [&](auto tag) {
                using C = typename decltype(tag)::type;
                if constexpr (std::is_arithmetic_v<C>) return c.objective<C>(view, i);
                else return false;
            });
        }
        if (!done) c.objective_by_numpy(i);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (Py_ssize_t r : c.ends) c.d[r] = inf;
    if (c.literal_ends) {
        Ref rows = call(attr(np.get(), "array").get(), c.literal_ends, attr(np.get(), "intp"));
        check_status(PyObject_SetItem(c.dis.get(), rows.get(), py_float(inf).get()));
    }

    // The first cut: rows by decreasing distance, NumPy's order among equal distances.
    Ref negdis = empty_array(m, {c.N}, "float64");
    double* nd = static_cast<double*>(array_data(negdis.get()));
    for (Py_ssize_t k = 0; k < c.N; ++k) nd[k] = -c.d[k];
    // np.argsort(negdis, 0) is negdis.argsort(axis=0): NumPy's own sort, called directly.
    Ref order = direct ? numpy_c::argsort0(negdis.get()) : call(attr(np.get(), "argsort").get(), negdis, zero);
    // The first cut, read in place from NumPy's own argsort when NUM is an int.
    const Py_ssize_t* chosen = nullptr;
    Py_ssize_t n_chosen = 0;
    int overflow = 0;
    const long long num = PyLong_CheckExact(NUM) ? to_long_long(NUM, overflow) : 0;
    if (direct && c.N > 0 && num > 0) {
        // order[:NUM]: its first min(NUM, N) entries, all rows of dis
        chosen = static_cast<const Py_ssize_t*>(array_data(order.get()));
        n_chosen = overflow || num > c.N ? c.N : static_cast<Py_ssize_t>(num);
    } else {
        Ref cut = check(PySlice_New(nullptr, NUM, nullptr));
        Ref chooseIdx = check(PyObject_GetItem(order.get(), cut.get()));
        buf.chosen = checked_indices(m, chooseIdx.get(), -1, c.N, "np.argsort");
        if (buf.chosen.empty()) item(chooseIdx.get(), -1);  // NumPy's IndexError for the empty cut
        chosen = buf.chosen.data();
        n_chosen = static_cast<Py_ssize_t>(buf.chosen.size());
    }

    // The tie at the cut leaves the cut and is refilled from the whole tie group.
    const double lastChoice = c.d[chosen[n_chosen - 1]];
    std::vector<Py_ssize_t>& kept = buf.kept;
    std::vector<Py_ssize_t>& sameKind = buf.sameKind;
    kept.clear();
    sameKind.clear();
    Py_ssize_t controversial = 0;
    for (Py_ssize_t k = 0; k < n_chosen; ++k) {
        const Py_ssize_t r = chosen[k];
        if (c.d[r] == lastChoice) ++controversial;
        else kept.push_back(r);
    }
    for (Py_ssize_t r = 0; r < c.N; ++r)
        if (c.d[r] == lastChoice) sameKind.push_back(r);
    // np.random.choice(sameKindIdx, k, replace=False), looked up now
    Ref choice = random_function(np, "choice");
    // NumPy's own choice: the tie group's drawn rows without a call of choice itself (nothing
    // drawn for a group of one row, or of none: a NaN at the cut equals no distance).
    // own_rows: the drawn rows are joined to `kept`, and the rows taken are an intp array made here.
    bool own_rows = own_choice_without_replacement(m, choice.get(), sameKind, controversial, kept);
    Ref drawn;
    if (!own_rows) {
        Ref sameKindIdx = index_array(m, sameKind);
        Ref count = py_size(controversial);
        static PyObject* const replace_keyword = Py_BuildValue("(s)", "replace");  // kept for the process
        if (!replace_keyword) throw_error_set();
        PyObject* choice_args[] = {nullptr, sameKindIdx.get(), count.get(), Py_False};
        drawn = check(
            PyObject_Vectorcall(choice.get(), choice_args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, replace_keyword));
        // np.hstack([kept, drawn]); for an integer array from the draw the rows are simply joined.
        ArrayView dv;
        own_rows = is_exact_ndarray_type(drawn.get(), ndarray.get()) && ArrayView::open(dv, m, drawn.get()) &&
                   dv.ndim == 1 && dv.elem >= Elem::I8 && dv.elem <= Elem::U32;
        if (own_rows)
            for (Py_ssize_t k = 0; k < dv.dim(0); ++k)
                kept.push_back(load_as<std::int64_t>(dv.elem, dv.data + k * dv.stride(0)));
    }
    Ref final_rows =
        own_rows ? index_array(m, kept) : call(attr(np.get(), "hstack").get(), list_of(index_array(m, kept), drawn));

    // Rows `final_rows` of each matrix: `X[rows, :]`, which for a two-dimensional ndarray and an
    // intp index array is `X.take(rows, axis=0)` (same values, dtype, layout and IndexError).
    auto rows_of = [&](PyObject* X) {
        if (own_rows && is_exact_ndarray_type(X, ndarray.get())) {
            numpy_c::Layout lay;
            if (direct && numpy_c::inspect(X, lay)) {
                if (lay.ndim == 2) return numpy_c::take0(X, final_rows.get());
                return check(PyObject_GetItem(X, rows_key(final_rows).get()));
            }
            Ref ndim = attr(X, "ndim");
            int big = 0;
            if (PyLong_Check(ndim.get()) && to_long_long(ndim.get(), big) == 2 && !big)
                return call_keywords(attr(X, "take").get(), {final_rows}, {{"axis", zero}});
        }
        return check(PyObject_GetItem(X, rows_key(final_rows).get()));
    };
    Ref NDSetSub = rows_of(NDSet);
    Ref NDSetObjVSub = rows_of(NDSetObjV);
    return list_of(std::move(NDSetSub), std::move(NDSetObjVSub)).release();
}

const Definition definition{
    "archivethin",
    doc,
    {{"NDSet", required()}, {"NDSetObjV", required()}, {"NUM", none()}},
    {"RuntimeError", "range"},
    Imports::NumPy,
    archivethin_body,
};

}  // namespace

EVOLAB_MODULE(archivethin, definition)
