// archivemerge: merges a population into a Pareto archive and scales the fitness of individuals
// that the archive dominates or duplicates.
#include "frame/array.hpp"
#include "kernels/archive.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace evo;

// Compares the selected individuals, one after another, with the rows of an existing minimisation
// archive and rebuilds the archive from the outcome. The arguments are checked into CheckedInputs
// first, with infeasible individuals taken out, and merge_checked then picks one of two routes:
// merge_native, which works on copies of the objective values with a tree, or merge_by_numpy,
// which goes through NumPy calls. Both routes scale FitnV in place as they go and leave index
// arrays plus a duplicate count in MergeResult. Only after the whole merge does stacked build the
// two new matrices from those index arrays, so the validation, merge and rebuild steps have to
// stay in that order.
const char* const doc =
    "archivemerge: 更新帕累托最优集\n"
    "\n"
    "描述:\n"
    "    该函数根据传入的种群更新帕累托最优集(约定目标函数值越小越好，即最小化)。\n"
    "\n"
    "语法:\n"
    "    [newFitnV, newNDSet, newNDSetObjV, repnum] = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV)\n"
    "    [newFitnV, newNDSet, newNDSetObjV, repnum] = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx)\n"
    "    [newFitnV, newNDSet, newNDSetObjV, repnum] = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV)\n"
    "\n"
    "输入参数:\n"
    "    Phen      - 种群表现型矩阵，每一列对应一个控制变量，每一行对应一个个体的各控制变量的值。\n"
    "    ObjV      - 种群个体的目标函数值矩阵。\n"
    "    FitnV     - 种群个体的适应度列向量。\n"
    "    NDSet     - 旧的帕累托最优解集。\n"
    "    NDSetObjV - 旧的帕累托最优解集的目标函数值矩阵。\n"
    "    frontIdx  - (可选) 种群中非支配个体的索引行向量；缺省或为None时取种群的所有个体。\n"
    "    LegV      - (可选) 可行性列向量，1表示对应个体是可行解，0表示非可行解。\n"
    "\n"
    "输出参数:\n"
    "    newFitnV     - 修改后的适应度列向量(即传入的FitnV本身，被支配或重复的个体的适应度被原地缩小)。\n"
    "    newNDSet     - 新的帕累托最优解集。\n"
    "    newNDSetObjV - 新的帕累托最优解集的目标函数值矩阵。\n"
    "    repnum       - (整数) 种群中的非支配个体在更新前的帕累托最优集中重复出现的次数。\n"
    "\n"
    "算法描述:\n"
    "    (1) 遍历个体，把每个个体与帕累托最优集比较，删除传入的最优集中被该个体支配的解；\n"
    "    (2) 若最优集中不包含该个体，且该个体不被最优集中的解支配，则把它加入最优集；\n"
    "        被nums个解支配的个体的适应度乘以 1 / (1 + nums / Nind)，\n"
    "        与最优集中某个解重复的个体的适应度乘以 1 / (1 + 1 / Nind)。\n"
    "\n"
    "注意:\n"
    "    (1) 传入的种群可以是整个种群，也可以是其他算子挑选出的非支配个体；\n"
    "    (2) 本函数按最小化的约定，根据ObjV和NDSetObjV判断支配关系，因此调用前需把两者都乘上\n"
    "        maxormin(最大最小化标记)；newFitnV和repnum无需还原，但newNDSetObjV直接来自NDSetObjV，\n"
    "        调用后需再乘上maxormin，否则对最大化问题其符号是相反的。\n"
    "    (3) 种群为空(Nind为0)时不合并任何个体，返回与旧最优集相同的新数组，repnum为0。\n";

const char* const msg_rows =
    "error in archivemerge: ObjV and FitnV must agree with Nind. "
    "(种群目标函数值矩阵ObjV和适应度列向量的行数必须和种群表现型矩阵Phen的行数(即种群个体数)相等。)";
const char* const msg_phen =
    "error in archivemerge: Phen and NDSet disagree. (种群表现型矩阵Phen的列数必须和帕累托最优集NDSet的列数相等。)";
const char* const msg_objv =
    "error in archivemerge: ObjV and NDSetObjV disagree. "
    "(种群目标函数值矩阵ObjV的列数必须和帕累托最优集目标函数矩阵NDSetObjV的列数相等。)";
const char* const msg_front =
    "error in archivemerge: The frontIdx must be an array. (种群中非支配个体的索引frontIdx必须是numpy的array类型。)";
const char* const msg_legv =
    "error in archivemerge: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)";

// len(np.array(range(n)).astype(int)): a length beyond Py_ssize_t fails as NumPy fails on that range.
Py_ssize_t range_length(const Module& m, PyObject* n) {
    // Converts through the index protocol, so a float row count raises here instead of being
    // truncated.
    Ref idx = check(PyNumber_Index(n));
    Py_ssize_t v = PyNumber_AsSsize_t(idx.get(), PyExc_OverflowError);
    // -1 is both a legal result and the error mark, so the pending exception decides which one it
    // is. An error other than overflow is passed on unchanged.
    if (v == -1 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw_error_set();
        PyErr_Clear();
        Ref r = call(m.kept("range"), Ref::borrow(n));
        Ref a = call(attr(m.np(), "array").get(), r);  // (a 0-d object array of the range)
        call(attr(a.get(), "astype").get(), Ref::borrow(reinterpret_cast<PyObject*>(&PyLong_Type)));
        // Reached only if NumPy accepted the huge range after all; an exception must be set before
        // throw_error_set.
        PyErr_SetString(PyExc_OverflowError, "archivemerge: too many rows");
        throw_error_set();
    }
    // A negative length gives an empty range, as in Python: range(-3) has no entries.
    return v < 0 ? 0 : v;
}

// Tells which element types can serve as row numbers. Bool is not among them, because NumPy reads
// a boolean index array as a mask, so such a frontIdx takes the NumPy route.
bool is_integer(Elem e) {
    switch (e) {
        case Elem::I8:
        case Elem::I16:
        case Elem::I32:
        case Elem::I64:
        case Elem::U8:
        case Elem::U16:
        case Elem::U32:
        case Elem::U64: return true;
        default: return false;
    }
}

// Byte range [lo, hi) that a buffer's elements occupy; empty when it has no elements.
struct Extent {
    const char* lo = nullptr;
    const char* hi = nullptr;
    // Half-open ranges: [0, 8) and [8, 16) only touch and do not overlap. The first two tests make
    // an empty extent, including the default null one, overlap nothing.
    bool overlaps(const Extent& o) const { return lo < hi && o.lo < o.hi && lo < o.hi && o.lo < hi; }
};

// Finds the lowest and highest byte reachable through the strides. Gaps between elements count as
// occupied, so two interleaved columns of one table are reported as overlapping although they
// share no element.
Extent extent_of(PyObject* obj) {
    Extent ex;
    ArrayView v;
    bool viewed = false;
    try {
        viewed = ArrayView::open_raw(v, obj);
    } catch (const PyErrorSet&) {
        PyErr_Clear();  // memory that cannot be viewed overlaps nothing here
    }
    if (!viewed) return ex;
    const char* lo = v.data;
    const char* hi = lo + v.itemsize;
    for (int d = 0; d < v.ndim; ++d) {
        // A dimension of length zero means no elements at all; without this exit, (0 - 1) * stride
        // would give a false span.
        if (v.shape[d] == 0) return ex;
        const Py_ssize_t span = (v.shape[d] - 1) * v.strides[d];
        // A negative stride walks below the data pointer. With 4 entries of 8 bytes and stride -8,
        // the span is -24, so lo moves down 24 bytes while hi stays one item past the start.
        if (span < 0) lo += span;
        else hi += span;
    }
    return {lo, hi};
}

// Entries of frontIdx as the merge reads them: the default range, or a one-dimensional
// integer array read in place, or the entries kept after the infeasible ones were taken out.
struct Front {
    // Range needs only count, View reads through view, and List reads list; the other members are
    // left unused in each case.
    enum Kind { Range, View, List } kind = Range;
    Py_ssize_t count = 0;
    Ref array;   // the array behind a View (for NumPy's own error on a bad entry)
    ArrayView view;
    std::vector<Py_ssize_t> list;

    // Yields entry p twice: raw is the value as given, used wherever NumPy does the indexing, and
    // row is the same entry counted from the start, used for addresses. With 5 rows, an entry of
    // -2 gives raw -2 and row 3. False means the entry is out of range and neither output is set.
    bool read(Py_ssize_t p, Py_ssize_t rows, Py_ssize_t& raw, Py_ssize_t& row) const {
        if (kind == Range) {
            raw = row = p;
            return true;
        }
        if (kind == List) {
            // No range test is needed here: drop_infeasible checked these entries against LegV,
            // whose row count equals that of ObjV.
            raw = list[static_cast<size_t>(p)];
            row = raw < 0 ? raw + rows : raw;
            return true;
        }
        const char* ptr = view.data + p * view.stride(0);
        // Unsigned 64-bit entries are tested before any signed conversion. Otherwise 2^64 - 1
        // would turn into -1 and select the last row instead of being rejected.
        if (view.elem == Elem::U64) {
            const std::uint64_t u = load<std::uint64_t>(ptr);
            if (u >= static_cast<std::uint64_t>(rows)) return false;
            raw = row = static_cast<Py_ssize_t>(u);
            return true;
        }
        const std::int64_t v = load_as<std::int64_t>(view.elem, ptr);
        // The accepted range is -rows to rows - 1; with 5 rows, -5 is the first row and 5 is
        // rejected.
        if (v < -static_cast<std::int64_t>(rows) || v >= static_cast<std::int64_t>(rows)) return false;
        raw = static_cast<Py_ssize_t>(v);
        row = v < 0 ? raw + rows : raw;
        return true;
    }
};

// In-place scaling of FitnV entries: `FitnV[i] *= factor`, done over the array's memory when
// that gives the same bits NumPy would write, and by NumPy itself otherwise.
class FitnessScaler {
public:
    // Each early return leaves fast_ false, which sends all scaling through NumPy. The row count
    // must match because scale_row computes addresses from row without a bounds test.
    FitnessScaler(const Module& m, PyObject* FitnV, Py_ssize_t rows) : FitnV_(FitnV) {
        if (!is_exact_ndarray(m, FitnV)) return;
        if (!ArrayView::open(view_, m, FitnV, true)) return;
        if (view_.ndim < 1 || view_.ndim > 2 || view_.dim(0) != rows) return;
        // A one-dimensional entry is scaled as a NumPy scalar, whose float32 and long double
        // arithmetic has differed between NumPy versions; float64 is the same everywhere.
        if (view_.elem == Elem::F64) fast_ = true;
        else if ((view_.elem == Elem::F32 || view_.elem == Elem::FLD) && view_.ndim == 2) fast_ = true;
    }

    Extent extent() const { return extent_of(FitnV_); }

    // Tries the direct write first and falls back to the get, multiply and set sequence that
    // Python runs for an indexed `*=`. The final set is needed because a one-dimensional FitnV
    // yields a scalar, whose multiplication does not touch the array.
    void scale(Py_ssize_t raw, Py_ssize_t row, PyObject* factor) {
        if (fast_ && PyFloat_CheckExact(factor)) {
            const double f = PyFloat_AS_DOUBLE(factor);
            bool done = false;
            switch (view_.elem) {
                case Elem::F64: done = scale_row<double>(row, f); break;
                case Elem::F32: done = scale_row<float>(row, f); break;
                case Elem::FLD: done = scale_row<long double>(row, f); break;
                default: break;
            }
            // scale_row reports true only after writing the whole row, so falling through here
            // cannot scale the entry twice.
            if (done) return;
        }
        Ref key = py_size(raw);
        Ref entry = check(PyObject_GetItem(FitnV_, key.get()));
        Ref scaled = check(PyNumber_InPlaceMultiply(entry.get(), factor));
        check_status(PyObject_SetItem(FitnV_, key.get(), scaled.get()));
    }

private:
    // Writes the scaled row unless an element could raise a floating-point flag (a NaN, or a
    // result near the underflow threshold): those rows go through NumPy and its error state.
    template <class F>
    bool scale_row(Py_ssize_t row, double factor) {
        const F f = static_cast<F>(factor);
        // Twice the smallest normal number, which leaves a margin so that results near the
        // subnormal range are left to NumPy.
        const F tiny = std::numeric_limits<F>::min() * F(2);
        // A one-dimensional FitnV is treated as a single column with stride 0, so one loop serves
        // both shapes.
        const Py_ssize_t cols = view_.ndim == 2 ? view_.dim(1) : 1;
        const Py_ssize_t s1 = view_.ndim == 2 ? view_.stride(1) : 0;
        char* base = view_.data + row * view_.stride(0);
        // The first pass only tests. A row must be judged completely before anything is stored,
        // because the NumPy fallback rescales the whole row and would multiply already written
        // elements again.
        for (Py_ssize_t j = 0; j < cols; ++j) {
            const F x = load<F>(base + j * s1);
            if (x != x) return false;
            const F y = x * f;
            // An exact zero stays zero and is allowed. The negated comparison also turns away a
            // NaN product, which `fabs(y) < tiny` would let through.
            if (x != F(0) && !(std::fabs(y) >= tiny)) return false;
        }
        for (Py_ssize_t j = 0; j < cols; ++j) {
            const F y = load<F>(base + j * s1) * f;
            // Copying bytes stores the value without requiring the array's memory to be aligned
            // for F.
            std::memcpy(base + j * s1, &y, sizeof(F));
        }
        return true;
    }

    PyObject* FitnV_;
    ArrayView view_;
    bool fast_ = false;
};

// The two objective matrices on one comparison scale, as NumPy's comparison loops would see them.
struct Objectives {
    Ref objv, ndobjv;    // arrays whose memory the views read
    ArrayView ov, nv;
    bool wide = false;   // int64 against uint64: exact mixed comparisons
};

// Brings ObjV and NDSetObjV to the dtypes of NumPy's `<=` loop; false when the merge must be
// left to NumPy's own operations (non-numeric data, other shapes).
bool open_objectives(const Module& m, PyObject* ObjV, PyObject* NDSetObjV, Objectives& o) {
    if (!ArrayView::open(o.ov, m, ObjV) || !ArrayView::open(o.nv, m, NDSetObjV)) return false;
    // The column counts must agree because merge_native takes one width M from ObjV and uses it to
    // step through both matrices.
    if (o.ov.ndim != 2 || o.nv.ndim != 2 || o.ov.dim(1) != o.nv.dim(1)) return false;
    // These references matter most after a conversion: the views then read arrays that nothing
    // else holds, and would dangle without them.
    o.objv = Ref::borrow(ObjV);
    o.ndobjv = Ref::borrow(NDSetObjV);
    if (o.ov.elem == o.nv.elem) return true;
    Ref np = m.np();
    Ref dt0 = attr(ObjV, "dtype"), dt1 = attr(NDSetObjV, "dtype");
    Ref resolved;
    {
        Ref le = attr(np.get(), "less_equal");
        PyObject* resolve = PyObject_GetAttrString(le.get(), "resolve_dtypes");
        if (resolve) {
            Ref r = Ref::steal(resolve);
            PyObject* got = PyObject_CallOneArg(r.get(), tuple_of(dt0, dt1, Ref::borrow(Py_None)).get());
            // The None stands for the output dtype, which is left for NumPy to resolve. The reply
            // lists the dtypes in operand order, so items 0 and 1 below belong to ObjV and
            // NDSetObjV.
            if (!got) {
                if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_set();
                PyErr_Clear();  // no comparison loop: NumPy's own operations raise it
                return false;
            }
            resolved = Ref::steal(got);
        } else {
            // A less_equal without resolve_dtypes is handled by promoting both operands to their
            // common type; any error other than the missing attribute is passed on.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_set();
            PyErr_Clear();
            Ref common = call(attr(np.get(), "result_type").get(), dt0, dt1);
            resolved = tuple_of(common, common);
        }
    }
    Ref d0 = item(resolved.get(), 0), d1 = item(resolved.get(), 1);
    Ref asarray = attr(np.get(), "asarray");
    o.objv = call(asarray.get(), Ref::borrow(ObjV), d0);
    o.ndobjv = call(asarray.get(), Ref::borrow(NDSetObjV), d1);
    if (!ArrayView::open(o.ov, m, o.objv.get()) || !ArrayView::open(o.nv, m, o.ndobjv.get())) return false;
    if (o.ov.elem == o.nv.elem) return true;
    // After the conversion the element types may still differ in just one accepted way, int64
    // against uint64. Any other remaining difference is left to NumPy.
    const bool mixed =
        (o.ov.elem == Elem::I64 && o.nv.elem == Elem::U64) || (o.ov.elem == Elem::U64 && o.nv.elem == Elem::I64);
    o.wide = mixed;
    return mixed;
}

// Packs the first rows of a strided matrix row by row, turning both signednesses into one
// comparison type. Entry (i, j) lands at i * cols + j, the layout that merge_native and
// row_has_nan index by.
template <class C>
void gather_wide(const ArrayView& v, Py_ssize_t rows, std::vector<C>& out) {
    const Py_ssize_t cols = v.dim(1);
    out.resize(static_cast<size_t>(rows * cols));
    size_t k = 0;
    for (Py_ssize_t i = 0; i < rows; ++i)
        for (Py_ssize_t j = 0; j < cols; ++j) {
            const char* p = v.data + i * v.stride(0) + j * v.stride(1);
            out[k++] = v.elem == Elem::U64 ? archive::Wide::from_unsigned(load<std::uint64_t>(p))
                                           : archive::Wide::from_signed(load<std::int64_t>(p));
        }
}

// Makes the same packed copy with elements converted to C. The caller passes the row count because
// the archive's size comes from NDSet, and NDSetObjV may hold more rows than that.
template <class C>
void gather_first_rows(const ArrayView& v, Py_ssize_t rows, std::vector<C>& out) {
    const Py_ssize_t cols = v.dim(1);
    out.resize(static_cast<size_t>(rows * cols));
    size_t k = 0;
    for (Py_ssize_t i = 0; i < rows; ++i)
        for (Py_ssize_t j = 0; j < cols; ++j) out[k++] = load_as<C>(v.elem, v.data + i * v.stride(0) + j * v.stride(1));
}

template <class C>
bool row_has_nan(const std::vector<C>& X, size_t r, size_t M) {
    // Wide values come from integers, so there is no NaN to look for.
    if constexpr (std::is_same_v<C, archive::Wide>) {
        return false;
    } else {
        for (size_t j = 0; j < M; ++j)
            if (is_nan(X[r * M + j])) return true;
        return false;
    }
}

// What the merge hands to the rebuilding of the archive.
struct MergeResult {
    // alive holds row numbers of the old archive, added holds entries of frontIdx as given,
    // possibly negative; stacked uses them to index different matrices.
    Ref alive, added;  // index arrays
    long long repnum = 0;
};

// The factors `1 / (1 + nums / Nind)` and `1 / (1 + 1 / Nind)`, computed by the interpreter.
class Factors {
public:
    explicit Factors(PyObject* Nind) : Nind_(Nind) {}
    // Keeps one factor per dominator count, so equal counts are computed once. With Nind 4 and
    // nums 2 it is 1 / (1 + 2 / 4), about 0.667. The pointer returned is borrowed from the cache
    // and must not be released by the caller.
    PyObject* dominated(std::int64_t nums) {
        if (static_cast<size_t>(nums) >= cache_.size()) cache_.resize(static_cast<size_t>(nums) + 1);
        Ref& f = cache_[static_cast<size_t>(nums)];
        if (!f) f = factor(py_int(nums));
        return f.get();
    }
    // For Nind 4 this is 1 / (1 + 1 / 4) = 0.8, the same value as for an individual with exactly
    // one dominator.
    PyObject* duplicate() {
        if (!punish_) punish_ = factor(py_int(1));
        return punish_.get();
    }

private:
    Ref factor(Ref nums) {
        Ref one = py_int(1);
        Ref q = check(PyNumber_TrueDivide(nums.get(), Nind_));
        Ref d = check(PyNumber_Add(one.get(), q.get()));
        return check(PyNumber_TrueDivide(one.get(), d.get()));
    }
    // Borrowed: the CheckedInputs that owns Nind has to outlive this object, as it does in
    // merge_checked.
    PyObject* Nind_;
    std::vector<Ref> cache_;
    Ref punish_;
};

// The merge over the arrays' memory.
template <class C>
void merge_native(const Module& m, const Objectives& o, Py_ssize_t A, const Front& front, PyObject* ObjV,
                  FitnessScaler& scaler, Factors& factors, MergeResult& res) {
    const size_t M = static_cast<size_t>(o.ov.dim(1));
    const Py_ssize_t rows = o.ov.dim(0);
    std::vector<C> P, X;
    if constexpr (std::is_same_v<C, archive::Wide>) {
        // Both matrices are copied before the loop starts, so later writes to FitnV cannot change
        // a comparison. That is why merge_checked sends overlapping arrays to the NumPy route.
        gather_wide(o.ov, rows, P);
        gather_wide(o.nv, A, X);
    } else {
        gather_first_rows(o.ov, rows, P);
        gather_first_rows(o.nv, A, X);
    }
    std::vector<std::uint8_t> inert(static_cast<size_t>(A));
    // A row with a NaN fails any test that must hold in all columns, so it can neither dominate,
    // be dominated nor count as a duplicate. The flag tells the tree about such rows.
    for (Py_ssize_t r = 0; r < A; ++r) inert[static_cast<size_t>(r)] = row_has_nan(X, static_cast<size_t>(r), M);
    archive::ArchiveTree<C> tree(X, static_cast<size_t>(A), M, inert);
#ifndef NDEBUG
    // Debug builds repeat each merge by a plain scan over this separate list of surviving rows and
    // stop at the first difference from the tree.
    std::vector<std::uint32_t> scan_alive;
    for (Py_ssize_t r = 0; r < A; ++r) scan_alive.push_back(static_cast<std::uint32_t>(r));
#endif
    std::vector<Py_ssize_t> added;
    for (Py_ssize_t p = 0; p < front.count; ++p) {
        Py_ssize_t raw = 0, row = 0;
        if (!front.read(p, rows, raw, row)) {
            Ref key = item(front.array.get(), p);
            // Indexing ObjV with the bad entry should raise NumPy's message; the error set below
            // covers the case where it raises nothing.
            Ref got = check(PyObject_GetItem(ObjV, key.get()));  // NumPy's own IndexError
            PyErr_SetString(PyExc_IndexError, "archivemerge: frontIdx entry out of range");
            throw_error_set();
        }
        const C* indi = P.data() + static_cast<size_t>(row) * M;
        archive::MergeOutcome out;
        // An individual containing a NaN has no relation to any archive row, so it skips the tree
        // and keeps the default outcome.
        if (!row_has_nan(P, static_cast<size_t>(row), M)) out = tree.merge(indi);
#ifndef NDEBUG
        archive::MergeOutcome ref = archive::merge_by_scan(X, M, scan_alive, indi);
        // The dominator count is compared only for individuals that are not duplicates, because
        // the code below ignores it for a duplicate.
        if (ref.duplicate != out.duplicate || ref.removed != out.removed ||
            (!ref.duplicate && ref.dominators != out.dominators)) {
            PyErr_SetString(PyExc_SystemError, "archivemerge: archive tree disagrees with the plain scan");
            throw_error_set();
        }
#endif
        // The duplicate test comes first: such an individual is scaled by the duplicate factor and
        // is not added, whatever its dominator count says.
        if (out.duplicate) {
            ++res.repnum;
            scaler.scale(raw, row, factors.duplicate());
        } else if (out.dominators == 0) {
            added.push_back(raw);
        } else {
            scaler.scale(raw, row, factors.dominated(out.dominators));
        }
    }
    // Collected after the last individual, since any of them may still remove a member. Going up
    // through r keeps the survivors in their old order.
    std::vector<Py_ssize_t> alive;
    for (Py_ssize_t r = 0; r < A; ++r)
        if (tree.alive(static_cast<size_t>(r))) alive.push_back(r);
    res.alive = index_array(m, alive);
    res.added = index_array(m, added);
}

// The merge as NumPy's own operations, one individual at a time, for inputs outside the arrays
// the native merge reads (other dtypes or dimensions, complex NaN, a FitnV that shares memory
// with the objectives, a frontIdx that is not a one-dimensional integer array).
void merge_by_numpy(const Module& m, PyObject* ObjV, PyObject* FitnV, PyObject* NDSetObjV, Py_ssize_t A,
                    PyObject* frontIdx, Factors& factors, MergeResult& res) {
    Ref np = m.np();
    Ref where = attr(np.get(), "where"), all = attr(np.get(), "all"), any = attr(np.get(), "any");
    Ref del = attr(np.get(), "delete"), hstack = attr(np.get(), "hstack"), asarray = attr(np.get(), "asarray");
    Ref intp = attr(np.get(), "intp");
    Ref axis1 = py_int(1), axis0 = py_int(0), zero = py_int(0);
    std::vector<Py_ssize_t> start;
    for (Py_ssize_t r = 0; r < A; ++r) start.push_back(r);
    Ref aliveIdx = index_array(m, start);
    Ref addIdx = index_array(m, {});
    // Returns the positions of the rows of y for which the weak comparison holds in all columns
    // and the strict one in at least one. For x = (1, 2) with <= and <, against (1, 3), (1, 2) and
    // (0, 5), only position 0 qualifies: the second row is equal, and the third fails in its first
    // column.
    auto dominated = [&](PyObject* x, PyObject* y, int weak, int strict) {
        Ref w = call(all.get(), compare(x, y, weak), axis1);
        Ref s = call(any.get(), compare(x, y, strict), axis1);
        Ref both = check(PyNumber_And(w.get(), s.get()));
        return item(call(where.get(), both).get(), 0);
    };
    Ref it = check(PyObject_GetIter(frontIdx));
    while (PyObject* next = PyIter_Next(it.get())) {
        Ref i = Ref::steal(next);
        Ref indi = check(PyObject_GetItem(ObjV, i.get()));
        Ref aliveObjV = check(PyObject_GetItem(NDSetObjV, aliveIdx.get()));
        Ref idx = dominated(indi.get(), aliveObjV.get(), Py_LE, Py_LT);
        // The positions in idx refer to aliveObjV, whose rows run parallel to aliveIdx, so
        // deleting those positions drops the right archive rows. Members removed here are gone for
        // later individuals too.
        aliveIdx = call(del.get(), aliveIdx, idx, axis0);
        // Fetched again because the deletion shifted the positions; the duplicate and dominator
        // tests must see only survivors.
        aliveObjV = check(PyObject_GetItem(NDSetObjV, aliveIdx.get()));
        Ref same = call(any.get(), call(all.get(), compare(indi.get(), aliveObjV.get(), Py_EQ), axis1));
        if (compare_true(same.get(), Py_False, Py_EQ)) {
            // The reversed comparisons swap the roles, so these are the archive rows that dominate
            // the individual.
            Ref dom = dominated(indi.get(), aliveObjV.get(), Py_GE, Py_GT);
            const Py_ssize_t nums = PyObject_Size(dom.get());
            if (nums < 0) throw_error_set();
            if (nums == 0) {
                // Converting to intp keeps addIdx an integer index array after hstack, whatever
                // integer type frontIdx had.
                Ref as_intp = call(attr(call(asarray.get(), i).get(), "astype").get(), intp);
                // Accepted individuals go into addIdx and not into aliveIdx, so later ones are
                // compared with old members only. Two equal individuals can therefore both be
                // accepted, and neither counts towards repnum.
                addIdx = call(hstack.get(), list_of(addIdx, as_intp));
            } else {
                Ref entry = check(PyObject_GetItem(FitnV, i.get()));
                Ref scaled = check(PyNumber_InPlaceMultiply(entry.get(), factors.dominated(nums)));
                check_status(PyObject_SetItem(FitnV, i.get(), scaled.get()));
            }
        } else {
            ++res.repnum;
            Ref entry = check(PyObject_GetItem(FitnV, i.get()));
            Ref scaled = check(PyNumber_InPlaceMultiply(entry.get(), factors.duplicate()));
            check_status(PyObject_SetItem(FitnV, i.get(), scaled.get()));
        }
    }
    // PyIter_Next returns null both at the end and on failure, so the pending exception has to be
    // checked after the loop.
    if (PyErr_Occurred()) throw_error_set();
    res.alive = aliveIdx;
    res.added = addIdx;
}

// Indexing with an integer array copies the rows, so the result shares no memory with the inputs.
// If either index array is empty, its part has zero rows but keeps its columns, and vstack still
// works.
Ref stacked(const Module& m, PyObject* archive, PyObject* alive, PyObject* population, PyObject* added) {
    Ref a = check(PyObject_GetItem(archive, alive));
    Ref b = check(PyObject_GetItem(population, added));
    return call(attr(m.np(), "vstack").get(), list_of(a, b));
}

// The arguments after their checks: the population size, the archive's rows and the entries
// of frontIdx the merge reads (the infeasible individuals taken out).
struct CheckedInputs {
    // These five pointers are borrowed from the call's arguments; only the Ref members own
    // anything.
    PyObject* Phen;
    PyObject* ObjV;
    PyObject* FitnV;
    PyObject* NDSet;
    PyObject* NDSetObjV;
    Ref Nind;
    Front front;
    Ref frontObj;      // the frontIdx array, when there is one
    Py_ssize_t A = 0;  // rows of the archive
};

// The rows of ObjV and FitnV against Nind, then the columns of Phen and ObjV against the archive's.
void check_shapes(const Module& m, CheckedInputs& in) {
    PyObject* Phen = in.Phen;
    PyObject* ObjV = in.ObjV;
    PyObject* FitnV = in.FitnV;
    PyObject* NDSet = in.NDSet;
    PyObject* NDSetObjV = in.NDSetObjV;
    // Nind is kept as a Python object and must be set first: the LegV test and Factors use it
    // later.
    in.Nind = shape_entry(Phen, 0);
    if (compare_true(shape_entry(ObjV, 0).get(), in.Nind.get(), Py_NE) ||
        compare_true(shape_entry(FitnV, 0).get(), in.Nind.get(), Py_NE))
        m.fail(msg_rows);
    {
        Ref a = shape_entry(Phen, 1);
        Ref b = shape_entry(NDSet, 1);
        if (compare_true(a.get(), b.get(), Py_NE)) m.fail(msg_phen);
    }
    {
        Ref a = shape_entry(ObjV, 1);
        Ref b = shape_entry(NDSetObjV, 1);
        if (compare_true(a.get(), b.get(), Py_NE)) m.fail(msg_objv);
    }
}

// frontIdx: the default range over the population, or an ndarray.
void read_front(const Module& m, PyObject* frontIdx, CheckedInputs& in) {
    if (frontIdx == Py_None) {
        in.front.kind = Front::Range;
        // check_shapes has already matched this row count to Nind, so the default covers the whole
        // population.
        in.front.count = range_length(m, shape_entry(in.ObjV, 0).get());
    } else {
        if (!is_exact_ndarray(m, frontIdx)) m.fail(msg_front);
        in.frontObj = Ref::borrow(frontIdx);
    }
}

// The LegV tests; the infeasible individuals then leave frontIdx.
void drop_infeasible(const Module& m, PyObject* LegV, CheckedInputs& in) {
    if (!is_exact_ndarray(m, LegV)) m.fail(msg_legv);
    // LegV must have shape (Nind, 1); a row count different from Nind is refused by the next test
    // with the same message.
    if (compare_true(shape_entry(LegV, 1).get(), py_int(1).get(), Py_NE)) m.fail(msg_legv);
    if (compare_true(shape_entry(LegV, 0).get(), in.Nind.get(), Py_NE)) m.fail(msg_legv);
    ArrayView lv, fv;
    bool native = ArrayView::open(lv, m, LegV) && lv.ndim == 2 && lv.dim(1) == 1;
    const Py_ssize_t rows = native ? lv.dim(0) : 0;
    std::vector<Py_ssize_t> kept;
    if (native && in.frontObj) {
        // Only a one-dimensional integer frontIdx is filtered here. Anything else clears native
        // and is filtered by NumPy's indexing further down.
        native = ArrayView::open(fv, m, in.frontObj.get()) && fv.ndim == 1 && is_integer(fv.elem);
        if (native) {
            for (Py_ssize_t p = 0; native && p < fv.dim(0); ++p) {
                const char* ptr = fv.data + p * fv.stride(0);
                Py_ssize_t raw, row;
                if (fv.elem == Elem::U64) {
                    const std::uint64_t u = load<std::uint64_t>(ptr);
                    // An entry out of range ends the loop through native, and the kept list is
                    // discarded. NumPy then indexes LegV with the same entry and raises its own
                    // error.
                    native = u < static_cast<std::uint64_t>(rows);
                    raw = row = static_cast<Py_ssize_t>(u);
                } else {
                    const std::int64_t v = load_as<std::int64_t>(fv.elem, ptr);
                    native = v >= -static_cast<std::int64_t>(rows) && v < static_cast<std::int64_t>(rows);
                    raw = static_cast<Py_ssize_t>(v);
                    row = v < 0 ? raw + rows : raw;
                }
                // Keeps the entry as given, not the resolved row. With LegV 1, 0, 1 and frontIdx
                // -1, 1, 0, the kept list is -1, 0.
                if (native && nonzero_at(lv, row)) kept.push_back(raw);
            }
        }
    } else if (native) {
        for (Py_ssize_t p = 0; p < in.front.count && p < rows; ++p)
            if (nonzero_at(lv, p)) kept.push_back(p);
        native = in.front.count <= rows;
    }
    if (native) {
        in.front.kind = Front::List;
        in.front.list = std::move(kept);
        // Taken from the list after the move, because kept no longer holds the entries.
        in.front.count = static_cast<Py_ssize_t>(in.front.list.size());
        // Clearing the array marks the list as the source; otherwise merge_checked would switch
        // the front back to a View of the unfiltered frontIdx.
        in.frontObj = Ref();
    } else {
        // exIdx = np.where(LegV[frontIdx] == 0)[0]; frontIdx = np.delete(frontIdx, exIdx)
        if (!in.frontObj) {
            std::vector<Py_ssize_t> all_rows;
            for (Py_ssize_t p = 0; p < in.front.count; ++p) all_rows.push_back(p);
            in.frontObj = index_array(m, all_rows);
        }
        Ref rowsOf = check(PyObject_GetItem(LegV, in.frontObj.get()));
        Ref zero = py_int(0);
        // LegV[frontIdx] has one row per entry, so item 0 of where gives positions within
        // frontIdx, which is what delete expects.
        Ref exIdx = item(call(attr(m.np(), "where").get(), compare(rowsOf.get(), zero.get(), Py_EQ)).get(), 0);
        in.frontObj = call(attr(m.np(), "delete").get(), in.frontObj, exIdx);
    }
}

// Validation, in its documented order; nothing is changed before it passes.
CheckedInputs read_inputs(const Module& m, PyObject* const* args) {
    CheckedInputs in{args[0], args[1], args[2], args[3], args[4], Ref(), Front(), Ref(), 0};
    check_shapes(m, in);
    read_front(m, args[5], in);
    // The archive size comes from NDSet, not from NDSetObjV; merge_checked compares the two before
    // it reads memory.
    in.A = range_length(m, shape_entry(in.NDSet, 0).get());
    if (args[6] != Py_None) drop_infeasible(m, args[6], in);
    return in;
}

// The merge of checked inputs, then the archive rebuilt once: surviving members first, then
// the accepted individuals.
Ref merge_checked(const Module& m, CheckedInputs& in) {
    PyObject* Phen = in.Phen;
    PyObject* ObjV = in.ObjV;
    PyObject* FitnV = in.FitnV;
    PyObject* NDSet = in.NDSet;
    PyObject* NDSetObjV = in.NDSetObjV;
    Factors factors(in.Nind.get());
    MergeResult res;
    Objectives o;
    // The last test must follow open_objectives, which fills o.nv. With fewer objective rows than
    // NDSet has, the native merge would read past the matrix, so NumPy takes over.
    bool native = is_exact_ndarray(m, ObjV) && is_exact_ndarray(m, NDSetObjV) &&
                  open_objectives(m, ObjV, NDSetObjV, o) && o.nv.dim(0) >= in.A;
    if (native && in.frontObj) {
        in.front.kind = Front::View;
        in.front.array = in.frontObj;
        native = ArrayView::open(in.front.view, m, in.frontObj.get()) && in.front.view.ndim == 1 &&
                 is_integer(in.front.view.elem);
        if (native) in.front.count = in.front.view.dim(0);
    }
    // A row count of 0 is enough off the native route, because merge_by_numpy does its own scaling
    // and does not use this object.
    FitnessScaler scaler(m, FitnV, native ? o.ov.dim(0) : 0);
    if (native) {
        // Merging by NumPy rereads ObjV and NDSetObjV for each individual and so sees FitnV writes
        // in shared memory, which the native copies would miss. The test is by extent: in a 3 by 3
        // float64 table, columns 0 and 1 span bytes 0 to 64 and column 2 spans 16 to 72, so they
        // count as overlapping.
        const Extent fit = scaler.extent();
        if (fit.overlaps(extent_of(ObjV)) || fit.overlaps(extent_of(NDSetObjV))) native = false;
    }
    if (native) {
        native = with_canonical(o.ov.elem, [&](auto tag) {
            using C = typename decltype(tag)::type;
            // Tested before C is used, since C follows ObjV's type alone and could not represent
            // both int64 and uint64.
            if (o.wide) {
                merge_native<archive::Wide>(m, o, in.A, in.front, ObjV, scaler, factors, res);
                return true;
            }
            if constexpr (!std::is_arithmetic_v<C>) {
                // Complex NaN compares false but raises NumPy's invalid-value warning: NumPy's path.
                std::vector<C> P, X;
                gather_first_rows(o.ov, o.ov.dim(0), P);
                gather_first_rows(o.nv, in.A, X);
                // The scan finishes before anything is scaled or recorded, so returning false lets
                // the NumPy route start from untouched data.
                for (const C& v : P)
                    if (is_nan(v)) return false;
                for (const C& v : X)
                    if (is_nan(v)) return false;
            }
            merge_native<C>(m, o, in.A, in.front, ObjV, scaler, factors, res);
            return true;
        });
    }
    if (!native) {
        if (!in.frontObj) {
            std::vector<Py_ssize_t> all_rows;
            for (Py_ssize_t p = 0; p < in.front.count; ++p) all_rows.push_back(p);
            // A filtered list must be handed over as it is; using all_rows for it would bring the
            // infeasible individuals back.
            in.frontObj = in.front.kind == Front::List ? index_array(m, in.front.list) : index_array(m, all_rows);
        }
        merge_by_numpy(m, ObjV, FitnV, NDSetObjV, in.A, in.frontObj.get(), factors, res);
    }

    // Both matrices are built with the same two index arrays, which keeps row k of the new set
    // matched to row k of its objective values.
    Ref newNDSet = stacked(m, NDSet, res.alive.get(), Phen, res.added.get());
    Ref newNDSetObjV = stacked(m, NDSetObjV, res.alive.get(), ObjV, res.added.get());
    // FitnV is returned as the same object with a new reference, so the caller's array already
    // shows the scaled values.
    return list_of(Ref::borrow(FitnV), newNDSet, newNDSetObjV, py_int(res.repnum));
}

PyObject* archivemerge_body(Module& m, PyObject* const* args) {
    CheckedInputs in = read_inputs(m, args);
    return merge_checked(m, in).release();
}

// The order of the parameters fixes their positions in args: 5 is frontIdx and 6 is LegV, as
// read_inputs expects. The two optional ones default to None, which is tested there and in
// read_front.
const Definition definition{
    "archivemerge",
    doc,
    {{"Phen", required()},
     {"ObjV", required()},
     {"FitnV", required()},
     {"NDSet", required()},
     {"NDSetObjV", required()},
     {"frontIdx", none()},
     {"LegV", none()}},
    {"RuntimeError", "range"},
    Imports::NumPy,
    archivemerge_body,
};

}  // namespace

EVOLAB_MODULE(archivemerge, definition)
