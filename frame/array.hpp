// Array views over the buffer protocol, dtype dispatch to canonical element types, new arrays.
//
// Every numeric dtype maps to a small set of canonical types whose comparisons are exactly
// NumPy's: integers to int64 (uint64 stays uint64), float16/32/64 to double, long double as is,
// complex to a (real, imag) pair. Non-native byte order is converted once by NumPy itself.
#pragma once

#include "frame/operator.hpp"
#include "kernels/canonical.hpp"
#include "kernels/npmath.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace evo {

enum class Elem : std::uint8_t {
    Bool,
    I8,
    I16,
    I32,
    I64,
    U8,
    U16,
    U32,
    U64,
    F16,
    F32,
    F64,
    FLD,
    C64,
    C128,
    CLD,
    Other
};

inline bool is_complex(Elem e) { return e == Elem::C64 || e == Elem::C128 || e == Elem::CLD; }
inline bool is_floating(Elem e) { return e == Elem::F16 || e == Elem::F32 || e == Elem::F64 || e == Elem::FLD; }
inline bool can_be_nan(Elem e) { return is_floating(e) || is_complex(e); }

// The integer element type of an item size (Other for sizes without one).
Elem signed_elem(Py_ssize_t itemsize);
Elem unsigned_elem(Py_ssize_t itemsize);

// A read (or write) view of an array's memory: shape and strides in bytes, any layout.
class ArrayView {
public:
    ArrayView() = default;
    ArrayView(const ArrayView&) = delete;
    ArrayView& operator=(const ArrayView&) = delete;
    ArrayView(ArrayView&& o) noexcept;
    ~ArrayView();

    // Views `obj` (an ndarray or anything exporting a buffer). Non-native byte order is
    // converted first through `np`. Returns false, with no error set, for buffers whose
    // element type is not numeric (object, datetime, strings, records).
    static bool open(ArrayView& out, const Module& m, PyObject* obj, bool writable = false);

    // Views the memory of `obj` as it is, for native code that copies or compares items as
    // bytes: nothing is converted or refused for its type. `elem` names the item type (Other for
    // items that are not numbers) and `swapped` says that the items are in the other byte order
    // (never load elements of such a view). An exact ndarray is read in place (read-only views),
    // anything else through the buffer protocol or, for the arrays NumPy exports no buffer for
    // (long double in non-native byte order), its `__array_interface__` (then `elem` is Other).
    // Returns false, with no error set, when the object offers none of them.
    static bool open_raw(ArrayView& out, PyObject* obj, bool writable = false);

    Elem elem = Elem::Other;
    bool swapped = false;  // only in raw views
    int ndim = 0;
    Py_ssize_t itemsize = 0;
    const Py_ssize_t* shape = nullptr;
    const Py_ssize_t* strides = nullptr;
    char* data = nullptr;

    Py_ssize_t dim(int i) const { return i < ndim ? shape[i] : 1; }
    Py_ssize_t stride(int i) const { return i < ndim ? strides[i] : 0; }
    PyObject* object() const { return owner_.get(); }

    // Views the memory of `owner` as described, holding a reference to it (no buffer).
    void adopt(Ref owner, Elem e, int nd, Py_ssize_t isize, const Py_ssize_t* shp, const Py_ssize_t* str, char* p);

private:
    void hold_buffer(Ref owner, const Py_buffer& buf, Elem e);
    bool open_interface(PyObject* obj);
    // Shape and strides read in place are copied here: Python code run during the call may set
    // the array's `shape`, which frees the block NumPy keeps them in.
    void keep_layout(const Py_ssize_t* shp, const Py_ssize_t* str);
    static constexpr int kInline = 4;
    Py_ssize_t layout_[2 * kInline] = {};
    std::vector<Py_ssize_t> large_layout_;
    Ref owner_;
    Py_buffer buf_{};
    bool has_buf_ = false;
};

// ---- element loads, unaligned-safe ----

template <class T>
inline T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Calls f(Tag<C>{}) with the canonical type C of element type e.
template <class C>
struct Tag {
    using type = C;
};

template <class F>
decltype(auto) with_canonical(Elem e, F&& f) {
    switch (e) {
        case Elem::U64: return f(Tag<std::uint64_t>{});
        case Elem::F16:
        case Elem::F32:
        case Elem::F64: return f(Tag<double>{});
        case Elem::FLD: return f(Tag<long double>{});
        case Elem::C64:
        case Elem::C128: return f(Tag<Complex<double>>{});
        case Elem::CLD: return f(Tag<Complex<long double>>{});
        default: return f(Tag<std::int64_t>{});
    }
}

// Calls f(Tag<S>{}) with the storage type S of real element type e (the bits as NumPy keeps
// them: BoolByte, HalfBits, the C types); false, without calling f, for other types.
template <class F>
bool with_real_storage(Elem e, F&& f) {
    switch (e) {
        case Elem::Bool: f(Tag<BoolByte>{}); return true;
        case Elem::I8: f(Tag<std::int8_t>{}); return true;
        case Elem::I16: f(Tag<std::int16_t>{}); return true;
        case Elem::I32: f(Tag<std::int32_t>{}); return true;
        case Elem::I64: f(Tag<std::int64_t>{}); return true;
        case Elem::U8: f(Tag<std::uint8_t>{}); return true;
        case Elem::U16: f(Tag<std::uint16_t>{}); return true;
        case Elem::U32: f(Tag<std::uint32_t>{}); return true;
        case Elem::U64: f(Tag<std::uint64_t>{}); return true;
        case Elem::F16: f(Tag<HalfBits>{}); return true;
        case Elem::F32: f(Tag<float>{}); return true;
        case Elem::F64: f(Tag<double>{}); return true;
        case Elem::FLD: f(Tag<long double>{}); return true;
        default: return false;
    }
}

// with_real_storage, and the complex types as ComplexParts.
template <class F>
bool with_storage(Elem e, F&& f) {
    switch (e) {
        case Elem::C64: f(Tag<ComplexParts<float>>{}); return true;
        case Elem::C128: f(Tag<ComplexParts<double>>{}); return true;
        case Elem::CLD: f(Tag<ComplexParts<long double>>{}); return true;
        default: return with_real_storage(e, f);
    }
}

// Loads the element at p of type e as canonical type C (the type that with_canonical gives).
template <class C>
inline C load_as(Elem e, const char* p) {
    if constexpr (std::is_same_v<C, std::int64_t>) {
        switch (e) {
            case Elem::Bool: return load<std::uint8_t>(p) != 0;
            case Elem::I8: return load<std::int8_t>(p);
            case Elem::I16: return load<std::int16_t>(p);
            case Elem::I32: return load<std::int32_t>(p);
            case Elem::U8: return load<std::uint8_t>(p);
            case Elem::U16: return load<std::uint16_t>(p);
            case Elem::U32: return load<std::uint32_t>(p);
            default: return load<std::int64_t>(p);
        }
    } else if constexpr (std::is_same_v<C, std::uint64_t>) {
        return load<std::uint64_t>(p);
    } else if constexpr (std::is_same_v<C, double>) {
        switch (e) {
            case Elem::F16: return half_to_double(load<std::uint16_t>(p));
            case Elem::F32: return static_cast<double>(load<float>(p));
            default: return load<double>(p);
        }
    } else if constexpr (std::is_same_v<C, long double>) {
        return load<long double>(p);
    } else if constexpr (std::is_same_v<C, Complex<double>>) {
        if (e == Elem::C64) return {static_cast<double>(load<float>(p)), static_cast<double>(load<float>(p + 4))};
        return {load<double>(p), load<double>(p + 8)};
    } else {
        return {load<long double>(p), load<long double>(p + sizeof(long double))};
    }
}

// The element at p of any real type e as a double, converted as NumPy's astype(float64) does.
inline double load_double(Elem e, const char* p) {
    switch (e) {
        case Elem::Bool: return load<std::uint8_t>(p) != 0 ? 1.0 : 0.0;
        case Elem::I8: return load<std::int8_t>(p);
        case Elem::I16: return load<std::int16_t>(p);
        case Elem::I32: return load<std::int32_t>(p);
        case Elem::I64: return static_cast<double>(load<std::int64_t>(p));
        case Elem::U8: return load<std::uint8_t>(p);
        case Elem::U16: return load<std::uint16_t>(p);
        case Elem::U32: return load<std::uint32_t>(p);
        case Elem::U64: return static_cast<double>(load<std::uint64_t>(p));
        case Elem::F16: return half_to_double(load<std::uint16_t>(p));
        case Elem::F32: return static_cast<double>(load<float>(p));
        case Elem::FLD: return static_cast<double>(load<long double>(p));
        default: return load<double>(p);
    }
}

// A two-dimensional view of real numbers (a one-dimensional one counts as one column) as a
// dense row-major matrix of doubles, each converted by load_double.
inline void gather_doubles(const ArrayView& v, std::vector<double>& out) {
    const Py_ssize_t rows = v.dim(0), cols = v.ndim >= 2 ? v.dim(1) : 1;
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    out.resize(static_cast<size_t>(rows * cols));
    double* o = out.data();
    for (Py_ssize_t i = 0; i < rows; ++i) {
        const char* row = v.data + i * s0;
        for (Py_ssize_t j = 0; j < cols; ++j) *o++ = load_double(v.elem, row + j * s1);
    }
}

// Copies a two-dimensional view (a one-dimensional one counts as one column) into a dense
// row-major rows x cols matrix of canonical type C.
template <class C>
void gather_rows(const ArrayView& v, std::vector<C>& out) {
    const Py_ssize_t rows = v.dim(0), cols = v.ndim >= 2 ? v.dim(1) : 1;
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    out.resize(static_cast<size_t>(rows * cols));
    C* o = out.data();
    for (Py_ssize_t i = 0; i < rows; ++i) {
        const char* row = v.data + i * s0;
        for (Py_ssize_t j = 0; j < cols; ++j) *o++ = load_as<C>(v.elem, row + j * s1);
    }
}

// Column-major variant: out[j * rows + i] is element (i, j).
template <class C>
void gather_cols(const ArrayView& v, std::vector<C>& out) {
    const Py_ssize_t rows = v.dim(0), cols = v.ndim >= 2 ? v.dim(1) : 1;
    const Py_ssize_t s0 = v.stride(0), s1 = v.ndim >= 2 ? v.stride(1) : 0;
    out.resize(static_cast<size_t>(rows * cols));
    for (Py_ssize_t j = 0; j < cols; ++j) {
        C* o = out.data() + j * rows;
        const char* col = v.data + j * s1;
        for (Py_ssize_t i = 0; i < rows; ++i) o[i] = load_as<C>(v.elem, col + i * s0);
    }
}

// Entry i of a column (or of a one-dimensional array) is non-zero; NaN counts as non-zero.
bool nonzero_at(const ArrayView& v, Py_ssize_t i);

// ---- arguments as the interpreter sees them ----

// `type(obj) is np.ndarray`, with the module's `np` looked up now, or with the `np` that a body
// holds since it started.
bool is_exact_ndarray(const Module& m, PyObject* obj);
bool is_exact_ndarray(const Ref& np, PyObject* obj);
// type(obj) is ndarray, for a body that looked `np.ndarray` up once and holds it.
inline bool is_exact_ndarray_type(PyObject* obj, PyObject* ndarray) {
    return reinterpret_cast<PyObject*>(Py_TYPE(obj)) == ndarray;
}

// `obj.shape[i]`, looked up at every use (Python code may reshape an array mid-call).
inline Ref shape_entry(PyObject* obj, Py_ssize_t i) { return item(attr(obj, "shape").get(), i); }

// ---- draws from NumPy's global generator ----
//
// Each helper looks up `np.random.<function>` through the module's `np` when it is called (a
// caller who rebinds `np`, `np.random` or the function changes what is drawn from) and returns
// what the function returned, unchecked: the caller checks its type, shape and values.

// np.random.<name>, looked up now: for a body that calls one function several times, or that
// holds the `np` it started with (then pass that).
Ref random_function(const Module& m, const char* name);
Ref random_function(const Ref& np, const char* name);

// np.random.rand(d0, d1, ...), the dimensions as sizes or as the objects given.
Ref draw_rand(const Module& m, std::initializer_list<Py_ssize_t> dims);
Ref draw_rand(const Module& m, std::initializer_list<Ref> dims);
// rand(d0, d1, ...) through a function that random_function gave.
Ref draw_rand_with(const Ref& rand, std::initializer_list<Py_ssize_t> dims);
Ref draw_rand_with(const Ref& rand, std::initializer_list<Ref> dims);

// np.random.standard_normal((d0, d1, ...)).
Ref draw_standard_normal(const Module& m, std::initializer_list<Py_ssize_t> shape);

// np.random.choice(pool, k, replace=False) for the function `choice` looked up by the caller and
// a one-dimensional intp `pool`, when `choice` is NumPy's own (bound to an object of exactly
// RandomState's type) and 0 <= k <= pool.size(): appends the k entries it would return to `out`
// and returns true. Its draws are those of choice's body, RandomState.permutation(pool.size()),
// taken directly; a pool of at most one entry draws nothing. False, with nothing drawn, for any
// other `choice` (a spy, another type's) or k, which the caller then calls itself (NumPy's
// choice raises its own error for a k beyond the pool).
bool own_choice_without_replacement(const Module& m, PyObject* choice, const std::vector<Py_ssize_t>& pool,
                                    Py_ssize_t k, std::vector<Py_ssize_t>& out);

// ---- new arrays, made by NumPy so that they are ordinary ndarrays ----

// np.empty(shape, dtype) through the module's `np` (NumPy's C API while `np` is NumPy itself).
Ref empty_array(const Module& m, std::initializer_list<Py_ssize_t> shape, const char* dtype);

// np.empty(dims, dtype) through the module's `np` for a dtype object, made sure to be what
// native code may write: writeable, C-contiguous, of the asked shape, dtype and item size.
Ref empty_of_dtype(const Module& m, const Ref& dims, const Ref& dtype);

// Indices that Python code handed back (an argsort order, drawn rows): a one-dimensional array
// of integers, `count` of them (any number when count < 0), each in [0, bound). Raises
// IndexError or TypeError naming `what` otherwise.
std::vector<Py_ssize_t> checked_indices(const Module& m, PyObject* arr, Py_ssize_t count, Py_ssize_t bound,
                                        const char* what);

// The n doubles of a writeable C-contiguous float64 array that Python code made (np.zeros(n)).
double* checked_doubles(const Module& m, PyObject* arr, Py_ssize_t n, const char* what);

// Pointer to the (C-contiguous) data of an array made by empty_array.
void* array_data(PyObject* arr);

// A new one-dimensional intp array holding `idx`.
Ref index_array(const Module& m, const std::vector<Py_ssize_t>& idx);

}  // namespace evo
