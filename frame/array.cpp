// Array views over the buffer protocol and new arrays made through the module's `np`.
#include "frame/array.hpp"

#include "frame/ndarray.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace evo {
namespace {

// Opens Python arrays as typed views and makes new arrays for native code to write. A view is
// opened from an ndarray's own fields where possible, else through the buffer protocol, with a
// native-order copy made by NumPy or `__array_interface__` as further routes; it holds a reference
// or a buffer export that keeps the memory alive. Results of np.empty are checked for shape, type
// and layout before use, because `np` is reached through the module at run time. Unexpected
// failures set a Python error and leave through throw_error_set.
bool little_endian() {
    const std::uint16_t one = 1;
    std::uint8_t b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Element type from a buffer format and item size; `swapped` when the byte order is not native.
Elem classify(const char* fmt, Py_ssize_t itemsize, bool& swapped) {
    swapped = false;
    // The buffer protocol defines a null format as unsigned bytes.
    if (!fmt) fmt = "B";
    switch (*fmt) {
        case '@':
        case '=':
        case '^': ++fmt; break;  // '^': native, unaligned (long double)
        case '<':
            swapped = !little_endian();
            ++fmt;
            break;
        case '>':
        case '!':
            swapped = little_endian();
            ++fmt;
            break;
        default: break;
    }
    // Single bytes have no order, so a format such as '>b' counts as native and needs no
    // conversion.
    if (itemsize == 1) swapped = false;
    const char c = fmt[0];
    // After the prefix a single type letter may follow, or 'Z' with the letter of its parts. A
    // repeat count such as '3d' or a record format therefore ends as Other.
    if (c == '\0' || (fmt[1] != '\0' && c != 'Z')) return Elem::Other;
    switch (c) {
        case '?': return Elem::Bool;
        // The letter gives just the signedness and the size decides the width: 'l' is 4 bytes on
        // Windows but 8 on 64-bit Linux.
        case 'b':
        case 'h':
        case 'i':
        case 'l':
        case 'q':
        case 'n': return signed_elem(itemsize);
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'Q':
        case 'N': return unsigned_elem(itemsize);
        case 'e': return itemsize == 2 ? Elem::F16 : Elem::Other;
        case 'f': return itemsize == 4 ? Elem::F32 : Elem::Other;
        case 'd': return itemsize == 8 ? Elem::F64 : Elem::Other;
        case 'g': return itemsize == static_cast<Py_ssize_t>(sizeof(long double)) ? Elem::FLD : Elem::Other;
        case 'Z':
            if (fmt[1] == 'f' && fmt[2] == '\0' && itemsize == 8) return Elem::C64;
            if (fmt[1] == 'd' && fmt[2] == '\0' && itemsize == 16) return Elem::C128;
            if (fmt[1] == 'g' && fmt[2] == '\0' && itemsize == static_cast<Py_ssize_t>(2 * sizeof(long double)))
                return Elem::CLD;
            return Elem::Other;
        default: return Elem::Other;
    }
}

// A native-byte-order copy of the array that `obj` is or exports, made by NumPy from the
// memory's own dtype: an object's `dtype` attribute may claim another type than its data
// holds (an array-like, an ndarray subclass), and casting to the claim would change values.
// Empty when the memory is in native order already, or when `only_arrays` and `obj` is no
// ndarray.
Ref native_copy(const Module& m, PyObject* obj, bool only_arrays) {
    if (only_arrays) {
        Ref ndarray = attr(m.np(), "ndarray");
        const int is_array = PyObject_IsInstance(obj, ndarray.get());
        if (is_array < 0) throw_error_set();
        if (!is_array) return Ref();
    }
    Ref base = call(attr(m.np(), "asarray").get(), Ref::borrow(obj));  // a view for an ndarray
    Ref dtype = attr(base.get(), "dtype");
    if (truth(attr(dtype.get(), "isnative").get())) return Ref();
    // '=' changes the byte order alone; kind and size of the type stay, so astype keeps the
    // values.
    Ref to = call(attr(dtype.get(), "newbyteorder").get(), py_str("="));
    // (astype, not ascontiguousarray, which would make a 0-d array one-dimensional)
    Ref kwargs = check(PyDict_New());
    check_status(PyDict_SetItemString(kwargs.get(), "order", py_str("C").get()));
    Ref args = tuple_of(to);
    return call_kw(attr(base.get(), "astype").get(), args.get(), kwargs.get());
}

// `arr` is writeable, C-contiguous memory of the shape `dims` (a tuple) and of element type
// `elem` (or, for Elem::Other, of items of `itemsize` bytes): what native code may write.
bool writes_fit(PyObject* arr, const Ref& dims, Elem elem, Py_ssize_t itemsize) {
    const Py_ssize_t nd = PyTuple_GET_SIZE(dims.get());
    numpy_c::Layout lay;
    if (numpy_c::inspect(arr, lay)) {  // also arrays without a buffer export (non-native long double)
        bool fits =
            lay.writeable && lay.ndim == nd && (elem == Elem::Other ? lay.itemsize == itemsize : lay.elem == elem);
        // With a zero dimension there are no elements to reach, so the strides are not compared.
        bool empty = false;
        for (int k = 0; fits && k < lay.ndim; ++k) {
            fits = lay.shape[k] == to_ssize(PyTuple_GET_ITEM(dims.get(), k));
            empty = empty || lay.shape[k] == 0;
        }
        Py_ssize_t step = lay.itemsize;  // C order: each stride the size of what follows it
        // For shape (3, 4) of 8-byte items the strides must be 32 and 8. A dimension of length 1
        // is skipped because its stride is not used to reach another element.
        for (int k = lay.ndim - 1; fits && !empty && k >= 0; --k) {
            if (lay.shape[k] > 1 && lay.strides[k] != step) fits = false;
            step *= lay.shape[k];
        }
        return fits;
    }
    Py_buffer buf;
    // The flags make the exporter itself refuse read-only or non-contiguous memory. The error is
    // cleared because the callers raise their own.
    if (PyObject_GetBuffer(arr, &buf, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        PyErr_Clear();
        return false;
    }
    bool swapped = false;
    bool fits = elem == Elem::Other ? buf.itemsize == itemsize
                                    : classify(buf.format, buf.itemsize, swapped) == elem && !swapped;
    fits = fits && buf.ndim == PyTuple_GET_SIZE(dims.get());
    for (int k = 0; fits && k < buf.ndim; ++k) fits = buf.shape[k] == to_ssize(PyTuple_GET_ITEM(dims.get(), k));
    PyBuffer_Release(&buf);
    return fits;
}

// A masked array with masked entries, or a type with its own __array_ufunc__ or
// __array_function__: NumPy's operations on it differ from those on its memory, so native code
// must not stand in for them.
bool overrides_numpy(const Module& m, PyObject* obj) {
    if (numpy_c::exact_ndarray(obj)) return false;
    PyTypeObject* t = Py_TYPE(obj);
    // Comparing names along the base types also catches subclasses of MaskedArray and needs no
    // import of numpy.ma.
    for (PyTypeObject* b = t; b; b = b->tp_base)
        if (std::strcmp(b->tp_name, "MaskedArray") == 0) {
            // np.any handles both forms of the mask, a single False and a full array. A masked
            // array with nothing masked counts as plain.
            const Ref mask = attr(obj, "mask");
            return truth(call(attr(m.np(), "any").get(), mask).get());
        }
    PyObject* ufunc = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), interned("__array_ufunc__"));
    // The second look-up is skipped after a failed first one, since the C API should not be
    // entered with an exception pending.
    PyObject* function =
        ufunc ? PyObject_GetAttr(reinterpret_cast<PyObject*>(t), interned("__array_function__")) : nullptr;
    PyErr_Clear();
    const Ref held_ufunc = Ref::steal(ufunc), held_function = Ref::steal(function);
    if (!ufunc && !function) return false;  // not array-like at all
    const Ref ndarray = attr(m.np(), "ndarray");
    const Ref base_ufunc = attr(ndarray, "__array_ufunc__"), base_function = attr(ndarray, "__array_function__");
    // A subclass that inherits both methods yields the very objects found on ndarray, so comparing
    // identity is enough to detect an override.
    return ufunc != base_ufunc.get() || function != base_function.get();
}

// Reports the type of the result and not its contents, then throws, so callers need no return
// after it.
[[noreturn]] void refuse_empty(const Module& m, PyObject* dims, PyObject* dtype, PyObject* arr) {
    PyErr_Format(PyExc_TypeError,
                 "%s: np.empty(%R, %R) returned %R, not a writeable C-contiguous array of that shape and dtype",
                 m.def.name, dims, dtype, reinterpret_cast<PyObject*>(Py_TYPE(arr)));
    throw_error_set();
}

}  // namespace

// Goes by size alone, so C types of equal width, such as long and long long on 64-bit Linux, share
// one element type. Other sizes give Other.
Elem signed_elem(Py_ssize_t itemsize) {
    switch (itemsize) {
        case 1: return Elem::I8;
        case 2: return Elem::I16;
        case 4: return Elem::I32;
        case 8: return Elem::I64;
        default: return Elem::Other;
    }
}

Elem unsigned_elem(Py_ssize_t itemsize) {
    switch (itemsize) {
        case 1: return Elem::U8;
        case 2: return Elem::U16;
        case 4: return Elem::U32;
        case 8: return Elem::U64;
        default: return Elem::Other;
    }
}

ArrayView::ArrayView(ArrayView&& o) noexcept
    : elem(o.elem), swapped(o.swapped), ndim(o.ndim), itemsize(o.itemsize), shape(o.shape), strides(o.strides),
      data(o.data), large_layout_(std::move(o.large_layout_)), owner_(std::move(o.owner_)), buf_(o.buf_),
      has_buf_(o.has_buf_) {
    // The export now belongs to the new view; without this both destructors would release it.
    o.has_buf_ = false;
    // Pointers into the inline array would still refer to the old object and must be set anew. For
    // a large layout the vector's heap block moves along unchanged, so the copied pointers stay
    // valid.
    if (o.shape == o.layout_) {  // the copy kept inline moves with the view
        std::memcpy(layout_, o.layout_, sizeof layout_);
        shape = layout_;
        strides = layout_ + kInline;
    }
}

// Stores the shape in the first half of one block and the strides in the second, starting at cap.
// `ndim` must be set beforehand, since it decides between the inline array and the vector. With
// zero dimensions the loop does not run and shp and str are not read.
void ArrayView::keep_layout(const Py_ssize_t* shp, const Py_ssize_t* str) {
    Py_ssize_t* dst = layout_;
    Py_ssize_t cap = kInline;
    if (ndim > kInline) {
        large_layout_.assign(2 * static_cast<size_t>(ndim), 0);
        dst = large_layout_.data();
        cap = ndim;
    }
    for (int i = 0; i < ndim; ++i) {
        dst[i] = shp[i];
        dst[cap + i] = str[i];
    }
    shape = dst;
    strides = dst + cap;
}

ArrayView::~ArrayView() {
    if (has_buf_) PyBuffer_Release(&buf_);
}

void ArrayView::adopt(Ref owner, Elem e, int nd, Py_ssize_t isize, const Py_ssize_t* shp, const Py_ssize_t* str,
                      char* p) {
    // A view may be opened again: the earlier export is released while its owner is still held,
    // and only then is the owner replaced.
    if (has_buf_) PyBuffer_Release(&buf_);
    has_buf_ = false;
    owner_ = std::move(owner);
    elem = e;
    swapped = false;
    ndim = nd;
    itemsize = isize;
    keep_layout(shp, str);
    data = p;
}

// Returns false, with no Python error set and `out` untouched, when `obj` offers no memory of a
// supported element type, so that callers can word their own message. Types that override NumPy's
// operations raise TypeError, and unexpected exceptions pass through.
bool ArrayView::open(ArrayView& out, const Module& m, PyObject* obj, bool writable) {
    // An ndarray in native byte order is read in place, without a buffer export (which NumPy
    // describes anew, format string and all, on every request). Writable views keep the buffer
    // protocol and its checks.
    numpy_c::Layout lay;
    if (!writable && numpy_c::inspect(obj, lay) && lay.elem != Elem::Other) {
        out.adopt(Ref::borrow(obj), lay.elem, lay.ndim, lay.itemsize, lay.shape, lay.strides, lay.data);
        return true;
    }
    if (overrides_numpy(m, obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: an argument of type %.100s changes what NumPy's operations do on it (masked entries, or its "
                     "own __array_ufunc__ or __array_function__); pass np.asarray() of it, or a filled copy such as "
                     "x.filled(np.nan)",
                     m.def.name, Py_TYPE(obj)->tp_name);
        throw_error_set();
    }
    Ref owner = Ref::borrow(obj);
    Py_buffer buf;
    // These flags ask for strides and a format string, so non-contiguous and read-only memory is
    // accepted unless a writable view is wanted.
    int flags = PyBUF_RECORDS_RO | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(obj, &buf, flags) < 0) {
        // These three exceptions mean that there is no usable buffer; others, such as MemoryError,
        // go on to the caller.
        if (!PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_ValueError) &&
            !PyErr_ExceptionMatches(PyExc_TypeError))
            throw_error_set();
        PyErr_Clear();
        // NumPy exports no buffer for long double types in non-native byte order: convert first.
        Ref native = writable ? Ref() : native_copy(m, obj, true);
        if (!native || PyObject_GetBuffer(native.get(), &buf, flags) < 0) {
            PyErr_Clear();
            return false;
        }
        // The view must hold the converted copy, not `obj`, because the data pointer will lie in
        // the copy.
        owner = std::move(native);
    }
    bool swapped = false;
    Elem e = classify(buf.format, buf.itemsize, swapped);
    if (e == Elem::Other) {
        // Until hold_buffer takes it over, the export belongs to this function and has to be
        // released on each way out.
        PyBuffer_Release(&buf);
        return false;
    }
    if (swapped) {
        // Native byte order, same values: NumPy converts, once.
        PyBuffer_Release(&buf);
        // Writes would land in a converted copy and not in the caller's array, so a writable view
        // is refused here.
        if (writable) return false;
        owner = native_copy(m, obj, false);
        if (!owner || PyObject_GetBuffer(owner.get(), &buf, flags) < 0) {
            PyErr_Clear();
            return false;
        }
        // The copy has its own format string, so type and byte order are determined again before
        // the view accepts it.
        e = classify(buf.format, buf.itemsize, swapped);
        if (e == Elem::Other || swapped) {
            PyBuffer_Release(&buf);
            return false;
        }
    }
    out.hold_buffer(std::move(owner), buf, e);
    return true;
}

void ArrayView::hold_buffer(Ref owner, const Py_buffer& buf, Elem e) {
    if (has_buf_) PyBuffer_Release(&buf_);
    owner_ = std::move(owner);
    buf_ = buf;
    has_buf_ = true;
    elem = e;
    swapped = false;
    ndim = buf.ndim;
    itemsize = buf.itemsize;
    // Exporters that use PyBuffer_FillInfo point shape and strides into the Py_buffer struct
    // itself, which here is a local of the caller. Copying the numbers while that struct is alive
    // keeps the view independent of it.
    keep_layout(buf_.shape, buf_.strides);
    data = static_cast<char*>(buf.buf);
}

// Unlike open, converts nothing and also accepts element types that have no Elem of their own. The
// caller must look at `elem`, `swapped` and `itemsize` before it interprets the bytes.
bool ArrayView::open_raw(ArrayView& out, PyObject* obj, bool writable) {
    numpy_c::Layout lay;
    if (!writable && numpy_c::inspect(obj, lay)) {
        out.adopt(Ref::borrow(obj), lay.item, lay.ndim, lay.itemsize, lay.shape, lay.strides, lay.data);
        // Set after adopt, which resets the flag. Items of one byte have no order to swap.
        out.swapped = !lay.native && lay.itemsize > 1;
        return true;
    }
    Py_buffer buf;
    if (PyObject_GetBuffer(obj, &buf, PyBUF_RECORDS_RO | (writable ? PyBUF_WRITABLE : 0)) < 0) {
        // NumPy raises ValueError for types that the buffer protocol cannot describe, such as
        // datetime64. Only then, and only for reading, is the array interface tried.
        const bool no_export = PyErr_ExceptionMatches(PyExc_ValueError);
        if (!no_export && !PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_TypeError))
            throw_error_set();
        PyErr_Clear();
        return no_export && !writable && out.open_interface(obj);
    }
    bool swapped = false;
    const Elem e = classify(buf.format, buf.itemsize, swapped);
    out.hold_buffer(Ref::borrow(obj), buf, e);
    out.swapped = swapped;
    return true;
}

// The memory that `__array_interface__` describes (data pointer, shape, strides or C order);
// the array stays alive, and its memory with it, while the view holds it.
bool ArrayView::open_interface(PyObject* obj) {
    PyObject* found = PyObject_GetAttr(obj, interned("__array_interface__"));
    if (!found) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_set();
        PyErr_Clear();
        return false;
    }
    const Ref iface = Ref::steal(found);
    // The three values are borrowed from the dictionary and stay valid because iface holds it
    // until the end of the function.
    PyObject* shp = PyDict_Check(iface.get()) ? PyDict_GetItemString(iface.get(), "shape") : nullptr;
    PyObject* str = shp ? PyDict_GetItemString(iface.get(), "strides") : nullptr;
    PyObject* where = shp ? PyDict_GetItemString(iface.get(), "data") : nullptr;
    if (!shp || !where || !PyTuple_Check(shp) || !PyTuple_Check(where) || PyTuple_GET_SIZE(where) < 1 ||
        (str && str != Py_None && (!PyTuple_Check(str) || PyTuple_GET_SIZE(str) != PyTuple_GET_SIZE(shp)))) {
        PyErr_SetString(PyExc_SystemError, "unexpected __array_interface__");
        throw_error_set();
    }
    const int nd = static_cast<int>(PyTuple_GET_SIZE(shp));
    const Py_ssize_t isize = to_ssize(attr(attr(obj, "dtype").get(), "itemsize").get());
    std::vector<Py_ssize_t> dims(static_cast<size_t>(nd)), steps(static_cast<size_t>(nd));
    for (int d = 0; d < nd; ++d) dims[static_cast<size_t>(d)] = to_ssize(PyTuple_GET_ITEM(shp, d));
    // Missing strides or None mean C order, so the steps are worked out from the shape: (2, 3)
    // with 8-byte items gives 24 and 8.
    if (str && str != Py_None) {
        for (int d = 0; d < nd; ++d) steps[static_cast<size_t>(d)] = to_ssize(PyTuple_GET_ITEM(str, d));
    } else {
        Py_ssize_t step = isize;  // C order
        for (int d = nd - 1; d >= 0; --d) {
            steps[static_cast<size_t>(d)] = step;
            step *= dims[static_cast<size_t>(d)];
        }
    }
    char* p = static_cast<char*>(PyLong_AsVoidPtr(PyTuple_GET_ITEM(where, 0)));
    // A null pointer can be a real address value or a failed conversion; the error indicator tells
    // them apart.
    if (PyErr_Occurred()) throw_error_set();
    // The type is left as Other because just the item size is read here, not the element type.
    adopt(Ref::borrow(obj), Elem::Other, nd, isize, dims.data(), steps.data(), p);
    return true;
}

// Compares the type itself, so instances of ndarray subclasses give false.
bool is_exact_ndarray(const Ref& np, PyObject* obj) {
    const Ref ndarray = attr(np, "ndarray");
    return reinterpret_cast<PyObject*>(Py_TYPE(obj)) == ndarray.get();
}

bool is_exact_ndarray(const Module& m, PyObject* obj) { return is_exact_ndarray(m.np(), obj); }

// Both attributes are looked up on each call, so a function put in place later on np.random is the
// one that gets used.
Ref random_function(const Ref& np, const char* name) { return attr(attr(np, "random"), name); }
Ref random_function(const Module& m, const char* name) { return random_function(m.np(), name); }

Ref draw_rand_with(const Ref& rand, std::initializer_list<Ref> dims) {
    constexpr size_t most = 4;  // rand's calls here have one or two dimensions
    if (dims.size() > most) {
        PyErr_SetString(PyExc_SystemError, "draw_rand: more than four dimensions");
        throw_error_set();
    }
    // Slot 0 stays free for the offset flag of the vectorcall below, which lets the callee put a
    // `self` there for the time of the call instead of copying the arguments.
    PyObject* args[1 + most] = {};
    size_t k = 0;
    for (const Ref& d : dims) args[1 + k++] = d.get();
    PyObject* self = nullptr;
    // Without dimensions rand gives a single float and not an array, so that case takes the
    // ordinary call.
    if (PyObject* body = k ? numpy_c::rand_body(rand.get(), self) : nullptr) {
        // NumPy's own rand(*dims) returns random_sample(size=dims); called here directly, the
        // same draws cost a call (its argument tuple, a method look-up, a keyword) less.
        Ref size = check(PyTuple_New(static_cast<Py_ssize_t>(k)));
        // PyTuple_SET_ITEM steals a reference, while `args` merely borrows from dims, hence the
        // new reference for each entry.
        for (size_t i = 0; i < k; ++i) PyTuple_SET_ITEM(size.get(), static_cast<Py_ssize_t>(i), Py_NewRef(args[1 + i]));
        const Ref held = Ref::borrow(self);  // the bound method `rand` holds it too, while `rand` lives
        PyObject* call_args[2] = {self, size.get()};
        return check(PyObject_Vectorcall(body, call_args, 2, nullptr));
    }
    return check(PyObject_Vectorcall(rand.get(), args + 1, k | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

Ref draw_rand_with(const Ref& rand, std::initializer_list<Py_ssize_t> dims) {
    // One and two dimensions go to the overload above, which can take the direct route; other
    // counts are passed through an argument tuple.
    if (dims.size() == 1) return draw_rand_with(rand, {py_size(dims.begin()[0])});
    if (dims.size() == 2) return draw_rand_with(rand, {py_size(dims.begin()[0]), py_size(dims.begin()[1])});
    Ref t = check(PyTuple_New(static_cast<Py_ssize_t>(dims.size())));
    Py_ssize_t k = 0;
    for (Py_ssize_t d : dims) PyTuple_SET_ITEM(t.get(), k++, py_size(d).release());
    return check(PyObject_Call(rand.get(), t.get(), nullptr));
}

Ref draw_rand(const Module& m, std::initializer_list<Py_ssize_t> dims) {
    return draw_rand_with(random_function(m, "rand"), dims);
}

Ref draw_rand(const Module& m, std::initializer_list<Ref> dims) {
    return draw_rand_with(random_function(m, "rand"), dims);
}

Ref draw_standard_normal(const Module& m, std::initializer_list<Py_ssize_t> shape) {
    const Ref normal = random_function(m, "standard_normal");
    // standard_normal takes its shape as one tuple, where rand takes separate numbers.
    Ref dims = check(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    Py_ssize_t k = 0;
    for (Py_ssize_t s : shape) PyTuple_SET_ITEM(dims.get(), k++, py_size(s).release());
    return call(normal.get(), dims);
}

// Picks k entries of `pool` as the first k of a permutation: for pool 7, 8, 9, permutation 2, 0, 1
// and k = 2 it appends 9 and 7. `out` is not cleared first. False means that nothing was appended
// and no numbers were drawn, so the caller can still use `choice` itself.
bool own_choice_without_replacement(const Module& m, PyObject* choice, const std::vector<Py_ssize_t>& pool,
                                    Py_ssize_t k, std::vector<Py_ssize_t>& out) {
    const auto n = static_cast<Py_ssize_t>(pool.size());
    if (k < 0 || k > n) return false;  // choice itself raises NumPy's error for that
    PyObject* self = nullptr;
    PyObject* permutation = numpy_c::choice_body(choice, self);
    if (!permutation) return false;
    // With no or one entry there is nothing to shuffle, and the random state is left alone.
    if (n <= 1) {  // its own permutation
        for (Py_ssize_t j = 0; j < k; ++j) out.push_back(pool[static_cast<size_t>(j)]);
        return true;
    }
    const Ref held = Ref::borrow(self);  // the bound method `choice` holds it too
    const Ref size = py_size(n);
    PyObject* args[2] = {self, size.get()};
    const Ref idx = check(PyObject_Vectorcall(permutation, args, 2, nullptr));
    // The whole permutation is checked for length and range before its values index into `pool`.
    const std::vector<Py_ssize_t> order = checked_indices(m, idx.get(), n, n, "np.random.permutation");
    for (Py_ssize_t j = 0; j < k; ++j) out.push_back(pool[static_cast<size_t>(order[static_cast<size_t>(j)])]);
    return true;
}

// `i` is not checked and the view needs at least one dimension. NaN counts as nonzero, negative
// zero does not, and a complex number is nonzero when either part is.
bool nonzero_at(const ArrayView& v, Py_ssize_t i) {
    const char* p = v.data + i * v.stride(0);
    return with_canonical(v.elem, [&](auto tag) -> bool {
        using C = typename decltype(tag)::type;
        C x = load_as<C>(v.elem, p);
        if constexpr (std::is_arithmetic_v<C>) return x != 0;
        else return x.re != 0 || x.im != 0;
    });
}

Ref empty_array(const Module& m, std::initializer_list<Py_ssize_t> shape, const char* dtype) {
    static const std::pair<std::string_view, numpy_c::Dtype> direct_types[] = {{"float64", numpy_c::Dtype::Float64},
                                                                               {"intp", numpy_c::Dtype::Intp},
                                                                               {"int64", numpy_c::Dtype::Int64},
                                                                               {"bool", numpy_c::Dtype::Bool}};
    if (numpy_c::direct(m))
        for (const auto& [name, t] : direct_types)
            if (name == dtype) return numpy_c::empty(static_cast<int>(shape.size()), shape.begin(), t);
    Ref dims = check(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    Py_ssize_t k = 0;
    for (Py_ssize_t d : shape) PyTuple_SET_ITEM(dims.get(), k++, py_size(d).release());
    const std::string_view want(dtype);
    // A name other than float64, bool or intp is expected to give 8-byte signed integers, so
    // callers must keep to the four names in the table above.
    const Elem expect = want == "float64" ? Elem::F64
                        : want == "bool"
                            ? Elem::Bool
                            : signed_elem(want == "intp" ? static_cast<Py_ssize_t>(sizeof(Py_ssize_t)) : 8);
    Ref arr = call(attr(m.np(), "empty").get(), dims, py_str(dtype));
    if (!writes_fit(arr.get(), dims, expect, 0)) refuse_empty(m, dims.get(), py_str(dtype).get(), arr.get());
    return arr;
}

Ref empty_of_dtype(const Module& m, const Ref& dims, const Ref& dtype) {
    Ref arr = call(attr(m.np(), "empty").get(), dims, dtype);
    // An ndarray answers from its own fields; anything else through its attributes.
    const int same_descr = numpy_c::same_dtype(arr.get(), dtype.get());
    if (same_descr >= 0) {
        // The types have been compared already, so passing Other makes writes_fit look at the item
        // size together with shape and layout.
        if (!same_descr || !writes_fit(arr.get(), dims, Elem::Other, numpy_c::itemsize_of(arr.get())))
            refuse_empty(m, dims.get(), dtype.get(), arr.get());
        return arr;
    }
    Ref got = attr(arr, "dtype");
    // Compares by value, so a different but equal dtype object is accepted.
    const int same = PyObject_RichCompareBool(got.get(), dtype.get(), Py_EQ);
    if (same < 0) throw_error_set();
    Ref size = attr(dtype, "itemsize");
    const Py_ssize_t itemsize = PyNumber_AsSsize_t(size.get(), PyExc_OverflowError);
    // -1 is also the error return, so the error indicator decides.
    if (itemsize == -1 && PyErr_Occurred()) throw_error_set();
    if (!same || !writes_fit(arr.get(), dims, Elem::Other, itemsize))
        refuse_empty(m, dims.get(), dtype.get(), arr.get());
    return arr;
}

// A negative `count` accepts an array of any length. The indices are copied out, so the result
// does not depend on `arr` staying alive.
std::vector<Py_ssize_t> checked_indices(const Module& m, PyObject* arr, Py_ssize_t count, Py_ssize_t bound,
                                        const char* what) {
    ArrayView v;
    // The range test relies on the integer types standing together in Elem, from I8 to U64.
    const bool integers = ArrayView::open(v, m, arr) && v.ndim == 1 && v.elem >= Elem::I8 && v.elem <= Elem::U64;
    if (!integers || (count >= 0 && v.shape[0] != count)) {
        PyErr_Format(PyExc_TypeError, "%s: %s must give a one-dimensional array of %zd integer indices, not %R",
                     m.def.name, what, count, arr);
        throw_error_set();
    }
    std::vector<Py_ssize_t> out(static_cast<size_t>(v.shape[0]));
    for (Py_ssize_t k = 0; k < v.shape[0]; ++k) {
        const char* p = v.data + k * v.strides[0];
        // An unsigned value above the largest Py_ssize_t would not fit the signed index. It
        // becomes -1 instead, which fails the next test and appears as -1 in the message.
        const bool big = v.elem == Elem::U64 && load<std::uint64_t>(p) > static_cast<std::uint64_t>(PY_SSIZE_T_MAX);
        const std::int64_t i = big ? -1 : load_as<std::int64_t>(v.elem, p);
        // Negative indices are refused and do not count from the end as in NumPy: a bound of 5
        // admits 0 to 4.
        if (i < 0 || i >= bound) {
            PyErr_Format(PyExc_IndexError, "%s: %s gave the index %lld, outside 0..%zd", m.def.name, what,
                         static_cast<long long>(i), bound - 1);
            throw_error_set();
        }
        out[static_cast<size_t>(k)] = static_cast<Py_ssize_t>(i);
    }
    return out;
}

// The pointer belongs to `arr`, so the caller must hold the array while using it.
double* checked_doubles(const Module& m, PyObject* arr, Py_ssize_t n, const char* what) {
    Ref dims = tuple_of(py_size(n));
    if (!writes_fit(arr, dims, Elem::F64, 0)) {
        PyErr_Format(PyExc_TypeError, "%s: %s must give a writeable C-contiguous float64 array of %zd numbers, not %R",
                     m.def.name, what, n, arr);
        throw_error_set();
    }
    return static_cast<double*>(array_data(arr));
}

void* array_data(PyObject* arr) {
    if (void* p = numpy_c::data_of(arr)) return p;
    Py_buffer buf;
    if (PyObject_GetBuffer(arr, &buf, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) < 0) throw_error_set();
    void* p = buf.buf;
    PyBuffer_Release(&buf);  // the array owns its memory; the pointer stays valid while it lives
    return p;
}

Ref index_array(const Module& m, const std::vector<Py_ssize_t>& idx) {
    Ref arr = empty_array(m, {static_cast<Py_ssize_t>(idx.size())}, "intp");
    // The byte copy works because intp is as wide as Py_ssize_t. An empty vector may have a null
    // data pointer, which memcpy must not be given.
    if (!idx.empty()) std::memcpy(array_data(arr.get()), idx.data(), idx.size() * sizeof(Py_ssize_t));
    return arr;
}

}  // namespace evo
