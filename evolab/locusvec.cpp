// locusvec: the 1 x G int64 base vector of a discrete chromosome, from a length or segment lengths.
#include "frame/array.hpp"

#include <cmath>
#include <cstring>

namespace {

using namespace evo;

// Builds a row of gene bases by repeating each segment's base as often as the segment is long. The
// body sorts the arguments into plain ints and real two-dimensional arrays, which it handles
// natively, and passes the rest to locusvec_objects, which does the same work through Python
// objects. Both routes have to agree on results and error messages, so a change to one usually
// needs the same change in the other. The switch happens before any output is made, so the slow
// route starts from the original arguments.
const char* const doc =
    "locusvec: 创建基因座\n"
    "\n"
    "描述:\n"
    "    该函数创建一个行矩阵，其元素对应染色体结构的基因座(每个基因可取值的个数，即该基因的基数)；\n"
    "    在为离散数据创建种群时，可与popmake配合使用。\n"
    "\n"
    "语法:\n"
    "    BaseV = locusvec(Lind)\n"
    "    BaseV = locusvec(Lind, Base)\n"
    "    BaseV = locusvec(SegLen, Base)\n"
    "\n"
    "输入参数:\n"
    "    形式1 BaseV = locusvec(Lind):\n"
    "        Lind   - (int) 种群的等位基因数，即染色体长度；此时染色体所有的基因座都默认为2，\n"
    "                 常用于随后创建二进制种群。\n"
    "    形式2 BaseV = locusvec(Lind, Base):\n"
    "        Lind   - (int) 同上。\n"
    "        Base   - (int或array) 1 x Lind的行矩阵，其元素为染色体各个等位基因的基因座(为int时所有基因相同)；\n"
    "                 常用于随后创建含多个控制变量、每个变量由一个基因决定的非负整数种群。\n"
    "    形式3 BaseV = locusvec(SegLen, Base):\n"
    "        SegLen - (array) 染色体各片段的长度(即各片段包含的基因个数)，只读取第0行。\n"
    "        Base   - (int或array) 同形式2，每个元素对应一个片段(为int时所有片段相同)，只读取第0行；\n"
    "                 常用于随后创建含多个控制变量、每个变量由多个基因决定的种群。\n"
    "\n"
    "输出参数:\n"
    "    BaseV      - (array) 行矩阵(int64)，其元素为染色体各基因的基因座。\n"
    "                 例如: SegLen为array([[1,3]])，Base为array([[8,6]])时，BaseV为array([[8,6,6,6]])。\n"
    "\n"
    "注意:\n"
    "    只接受位置参数，不接受关键字参数。片段长度按int()取整(向零截断)，小于1的长度不产生基因；\n"
    "    Base中的浮点数转换为int64时被截断。\n";

const char* const msg_count =
    "error in locusvec: The number of input params must be 1 or 2. (函数传入参数必须是1个或2个。)";
const char* const msg_lind = "error in locusvec: The type of Lind must be int. (染色体长度Lind的类型必须是int。)";
const char* const msg_first =
    "error in locusvec: The type of the 1st param must be int or a numpy array. "
    "(函数的第一个传入参数必须是int或numpy的array类型。)";
const char* const msg_dims =
    "error in locusvec: Vector dimensions must agree. (染色体长度Lind和染色体各片段的长度之和不相等。)";

// ---------------------------------------------------------------------------------------------
// Every step made with the object protocol and NumPy, as documented; used for arguments that
// the native path below does not take (object or complex arrays, other dimensions, a negative
// length, huge integers, objects that only look like arrays).

Ref ones_row(PyObject* np, PyObject* count) {  // np.ones((count, 1)).T
    // The count stays a Python object, so a negative or huge one reaches NumPy and fails with
    // NumPy's own error. The transpose turns count x 1 into 1 x count.
    Ref ones = call(attr(np, "ones").get(), tuple_of(Ref::borrow(count), py_int(1)));
    return attr(ones.get(), "T");
}

// Reduces each call form to SegLen and Base rows of equal width, then appends Base[0][i] to a list
// int(SegLen[0][i]) times for each column i.
PyObject* locusvec_objects(Module& m, PyObject* params) {
    Ref np = m.np();
    Ref array = attr(np.get(), "array");
    PyObject* first = PyTuple_GET_ITEM(params, 0);
    Ref SegLen, Base, Lind;
    if (PyTuple_GET_SIZE(params) == 1) {
        // The exact type test also refuses bool and other subclasses of int.
        if (!PyLong_CheckExact(first)) m.fail(msg_lind);
        Lind = Ref::borrow(first);
        SegLen = call(array.get(), ones_row(np.get(), first));
        Ref twice = check(PyNumber_Multiply(py_int(2).get(), ones_row(np.get(), first).get()));
        Base = call(array.get(), twice);
    } else {
        if (PyLong_CheckExact(first)) {
            SegLen = call(array.get(), ones_row(np.get(), first));
        } else if (is_exact_ndarray(np, first)) {
            SegLen = Ref::borrow(first);
        } else {
            m.fail(msg_first);
        }
        Lind = call(attr(np.get(), "sum").get(), SegLen);
        Base = Ref::borrow(PyTuple_GET_ITEM(params, 1));
        if (PyLong_CheckExact(Base.get())) {
            // A single base is spread over the segments: SegLen [[1,3]] with base 5 gives [[5.0,
            // 5.0]].
            Ref cols = shape_entry(SegLen.get(), 1);
            Base = call(array.get(), check(PyNumber_Multiply(Base.get(), ones_row(np.get(), cols.get()).get())));
        }
    }
    // With two arguments both sides are sums of the same SegLen, so they differ when the sum does
    // not equal itself, as with NaN.
    if (compare_true(Lind.get(), call(attr(np.get(), "sum").get(), SegLen).get(), Py_NE)) m.fail(msg_dims);
    Ref segments = shape_entry(SegLen.get(), 1);
    if (compare_true(segments.get(), shape_entry(Base.get(), 1).get(), Py_NE)) m.fail(msg_dims);

    Ref BaseV = check(PyList_New(0));
    PyObject* range = m.kept("range");
    Ref outer = check(PyObject_GetIter(call(range, segments).get()));
    while (Ref i = Ref::steal(PyIter_Next(outer.get()))) {
        // int() cuts toward zero, so 2.9 gives two genes; a negative length gives an empty range
        // and no genes.
        Ref n = check(PyNumber_Long(check(PyObject_GetItem(item(SegLen.get(), 0).get(), i.get())).get()));
        Ref inner = check(PyObject_GetIter(call(range, n).get()));
        while (Ref j = Ref::steal(PyIter_Next(inner.get()))) {
            Ref gene = check(PyObject_GetItem(item(Base.get(), 0).get(), i.get()));
            check_status(PyList_Append(BaseV.get(), gene.get()));
        }
        // The iterator returns null both at its end and on failure, so without this test an
        // exception would pass for a normal end.
        if (PyErr_Occurred()) throw_error_set();
    }
    if (PyErr_Occurred()) throw_error_set();
    // The outer list makes the result two-dimensional: 1 x G, or 1 x 0 when there are no genes.
    Ref matrix = call(array.get(), list_of(BaseV));
    return call(attr(matrix.get(), "astype").get(), py_str("int64")).release();
}

// ---------------------------------------------------------------------------------------------
// The native path: plain ints and two-dimensional real-valued ndarrays with at least one row.

constexpr long long exact_int_limit = 1LL << 53;  // an int base whose float64 product is exact
constexpr Py_ssize_t large_length = 1 << 20;      // past this NumPy's ones is made, for its errors

// False means "use the object route", not an error: a value too big for the index type has its
// exception cleared, and a negative one is refused by the last test.
bool plain_length(PyObject* obj, Py_ssize_t& n) {
    if (!PyLong_CheckExact(obj)) return false;
    n = PyLong_AsSsize_t(obj);
    if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return n >= 0;
}

bool plain_base(PyObject* obj, long long& b) {
    if (!PyLong_CheckExact(obj)) return false;
    int overflow = 0;
    b = to_long_long(obj, overflow);
    return overflow == 0 && b <= exact_int_limit && b >= -exact_int_limit;
}

// An exact ndarray, two-dimensional, real-valued (bool, integer or float), with a row 0.
bool real_matrix(const Module& m, PyObject* obj, char& kind) {
    if (!is_exact_ndarray(m, obj)) return false;
    if (to_long(attr(obj, "ndim").get()) != 2) return false;
    // Row 0 is the one that gets read, so it has to exist.
    if (to_ssize(shape_entry(obj, 0).get()) < 1) return false;
    Ref k = attr(attr(obj, "dtype").get(), "kind");
    const char* s = PyUnicode_AsUTF8(k.get());
    if (!s) throw_error_set();
    kind = s[0];
    // Accepts bool, signed, unsigned and float kinds; complex and object arrays fail here and take
    // the object route.
    return s[1] == '\0' && std::strchr("biuf", kind) != nullptr && kind != '\0';
}

void surface_ones_error(const Module& m, Py_ssize_t n) {  // NumPy's own failure for huge lengths
    // The array is dropped at once; it is made just so that its exception, if there is one,
    // reaches the caller.
    if (n > large_length) ones_row(m.np().get(), py_size(n).get());
}

Ref filled_int64(const Module& m, Py_ssize_t G, long long value) {
    Ref out = empty_array(m, {1, G}, "int64");
    auto* p = static_cast<std::int64_t*>(array_data(out.get()));
    for (Py_ssize_t g = 0; g < G; ++g) p[g] = value;
    return out;
}

// Genes of segment i: int() of element (0, i), truncated; lengths below 1 give none.
Py_ssize_t segment_length(const ArrayView& v, PyObject* SegLen, Py_ssize_t i) {
    // Strides are in bytes, so this is the address of element (0, i) in any memory layout.
    const char* p = v.data + i * v.stride(1);
    long double x;
    switch (v.elem) {
        // Unsigned 64-bit values get their own case because those from 2^63 up do not fit the
        // int64 of the default branch.
        case Elem::U64: {
            const std::uint64_t u = load<std::uint64_t>(p);
            x = static_cast<long double>(u);
            break;
        }
        case Elem::FLD: x = load<long double>(p); break;
        case Elem::F16:
        case Elem::F32:
        case Elem::F64: x = load_as<double>(v.elem, p); break;
        default: x = static_cast<long double>(load_as<std::int64_t>(v.elem, p)); break;
    }
    // NaN and infinity raise here, so the truncation and comparisons below see finite numbers.
    if (!std::isfinite(x)) {  // int() refuses it with the interpreter's own error
        Ref row = item(SegLen, 0);
        check(PyNumber_Long(item(row.get(), i).get()));
    }
    x = std::trunc(x);
    if (x < 1) return 0;
    // The bound keeps the cast in range. It also protects the caller's running total, which is at
    // most this limit before one more length is added.
    if (x > static_cast<long double>(PY_SSIZE_T_MAX / 16)) {
        PyErr_SetString(PyExc_MemoryError, "locusvec: too many genes");
        throw_error_set();
    }
    return static_cast<Py_ssize_t>(x);
}

PyObject* locusvec_body(Module& m, PyObject* params) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(params);
    if (nargs > 2 || nargs < 1) m.fail(msg_count);
    PyObject* first = PyTuple_GET_ITEM(params, 0);
    Py_ssize_t Lind = 0;
    if (nargs == 1) {
        if (!PyLong_CheckExact(first)) m.fail(msg_lind);
        // Reached for a negative length or one too large for the index type.
        if (!plain_length(first, Lind)) return locusvec_objects(m, params);
        surface_ones_error(m, Lind);
        return filled_int64(m, Lind, 2).release();
    }

    PyObject* Base = PyTuple_GET_ITEM(params, 1);
    char seg_kind = 0, base_kind = 0;
    long long b = 0;
    const bool seg_int = plain_length(first, Lind);
    const bool seg_arr = !seg_int && real_matrix(m, first, seg_kind);
    const bool base_int = plain_base(Base, b);
    const bool base_arr = !base_int && real_matrix(m, Base, base_kind);
    // One argument that neither test accepts sends the whole call to the object route.
    if (!(seg_int || seg_arr) || !(base_int || base_arr)) return locusvec_objects(m, params);

    Py_ssize_t segments = Lind;
    ArrayView seg;
    if (seg_int) {
        surface_ones_error(m, Lind);
    } else {
        if (!ArrayView::open(seg, m, first)) return locusvec_objects(m, params);
        segments = seg.dim(1);
        if (seg_kind == 'f') {  // NaN sums differ from themselves; NumPy sums (pairwise, warnings and all)
            Ref sum = attr(m.np(), "sum");
            Ref s1 = call(sum.get(), Ref::borrow(first));
            // The sum covers the whole array, so a NaN in a later row fails too, although lengths
            // come from row 0. A positive infinite sum equals itself and passes this test.
            if (compare_true(s1.get(), call(sum.get(), Ref::borrow(first)).get(), Py_NE)) m.fail(msg_dims);
        }
    }
    if (base_arr) {
        const Py_ssize_t cols = to_ssize(shape_entry(Base, 1).get());
        if (cols != segments) m.fail(msg_dims);
    }

    // For an int first argument each gene is its own segment: Lind = 3 gives counts {1, 1, 1} and
    // G = 3.
    std::vector<Py_ssize_t> counts(static_cast<size_t>(segments), 1);
    Py_ssize_t G = seg_int ? Lind : 0;
    if (!seg_int) {
        for (Py_ssize_t i = 0; i < segments; ++i) {
            counts[static_cast<size_t>(i)] = segment_length(seg, first, i);
            G += counts[static_cast<size_t>(i)];
            // Tested after each addition, so the total cannot overflow however many segments there
            // are.
            if (G > PY_SSIZE_T_MAX / 16) {
                PyErr_SetString(PyExc_MemoryError, "locusvec: too many genes");
                throw_error_set();
            }
        }
    }
    // With one base for all segments their boundaries no longer matter, just the total G.
    if (base_int) return filled_int64(m, G, b).release();

    // Base's own elements, in its own dtype, then NumPy's cast to int64 (truncation, warnings).
    ArrayView raw;
    if (!ArrayView::open_raw(raw, Base)) throw_error_set();  // (an exact ndarray is always viewed)
    Ref source = Ref::borrow(Base);
    if (raw.swapped && raw.elem == Elem::FLD) {
        // Long double in the other byte order (NumPy exports no buffer for it): the same values, native.
        Ref native = call(attr(attr(Base, "dtype").get(), "newbyteorder").get(), py_str("="));
        // Keeping the converted array in source keeps alive the memory that raw views from here
        // on.
        source = call(attr(m.np(), "ascontiguousarray").get(), Ref::borrow(Base), native);
        if (!ArrayView::open_raw(raw, source.get())) throw_error_set();
    }
    Ref shape = tuple_of(py_int(1), py_size(G));
    // Has the same dtype as the source, byte order included, which is what lets the loop below
    // copy raw bytes.
    Ref genes = empty_of_dtype(m, shape, attr(source.get(), "dtype"));
    char* out = static_cast<char*>(array_data(genes.get()));
    const size_t isz = static_cast<size_t>(raw.itemsize);
    for (Py_ssize_t i = 0; i < segments; ++i) {
        const char* src = raw.data + i * raw.strides[1];
        // For SegLen [[1,3]] and Base [[8,6]], counts is {1, 3}: 8 is copied once and 6 three
        // times, giving 8, 6, 6, 6. A count of 0 writes nothing, and out advances one item per
        // gene.
        for (Py_ssize_t j = 0; j < counts[static_cast<size_t>(i)]; ++j, out += isz) std::memcpy(out, src, isz);
    }
    return call(attr(genes.get(), "astype").get(), py_str("int64")).release();
}

Definition make_definition() {
    // The parameter list is empty because var_body receives the arguments as a tuple and checks
    // their number itself. The object route fetches "range" by this name, so it must stay listed.
    Definition d{"locusvec", doc, {}, {"RuntimeError", "range"}, Imports::NumPy};
    d.var_body = locusvec_body;
    return d;
}

const Definition definition = make_definition();

}  // namespace

EVOLAB_MODULE(locusvec, definition)
