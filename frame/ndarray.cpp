// NumPy's C API, loaded on first use. This is the only file that sees NumPy's headers.
#include "frame/ndarray.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_22_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#include <numpy/arrayobject.h>

static_assert(sizeof(npy_intp) == sizeof(Py_ssize_t), "array dimensions are read as Py_ssize_t");

namespace evo::numpy_c {
namespace {

// 0 not tried yet, 1 loaded, -1 failed (then every step goes through `np`).
int api_state = 0;

bool loaded() {
    if (api_state == 0) {
        ErrorScope keep;  // loading never replaces or raises an error of the caller's
        api_state = _import_array() < 0 ? -1 : 1;
        PyErr_Clear();
    }
    return api_state > 0;
}

Elem elem_of(const PyArray_Descr* d, Py_ssize_t itemsize) {
    switch (d->type_num) {
        case NPY_BOOL: return Elem::Bool;
        case NPY_HALF: return Elem::F16;
        case NPY_FLOAT: return Elem::F32;
        case NPY_DOUBLE: return Elem::F64;
        case NPY_LONGDOUBLE: return itemsize == static_cast<Py_ssize_t>(sizeof(long double)) ? Elem::FLD : Elem::Other;
        case NPY_CFLOAT: return Elem::C64;
        case NPY_CDOUBLE: return Elem::C128;
        case NPY_CLONGDOUBLE:
            return itemsize == static_cast<Py_ssize_t>(2 * sizeof(long double)) ? Elem::CLD : Elem::Other;
        default: break;
    }
    if (PyTypeNum_ISSIGNED(d->type_num)) return signed_elem(itemsize);
    if (PyTypeNum_ISUNSIGNED(d->type_num)) return unsigned_elem(itemsize);
    return Elem::Other;
}

bool native_order(char byteorder) {
    return byteorder == '=' || byteorder == '|' || byteorder == (NPY_BYTE_ORDER == NPY_LITTLE_ENDIAN ? '<' : '>');
}

int typenum(Dtype t) {
    switch (t) {
        case Dtype::Bool: return NPY_BOOL;
        case Dtype::Int64: return NPY_INT64;
        case Dtype::Intp: return NPY_INTP;
        case Dtype::Float64: return NPY_FLOAT64;
    }
    return NPY_FLOAT64;
}

}  // namespace

bool direct(const Module& m) {
    const Ref np = m.np();
    return np.get() == m.numpy_at_import() && np && loaded();
}

Ref empty(int nd, const Py_ssize_t* dims, Dtype t) {
    return check(PyArray_SimpleNew(nd, const_cast<npy_intp*>(reinterpret_cast<const npy_intp*>(dims)), typenum(t)));
}

PyObject* isnan_ufunc() {
    static PyObject* ufunc = [] {
        for (const char* name : {"numpy._core.umath", "numpy.core.umath"}) {
            PyObject* umath = PyImport_ImportModule(name);
            if (!umath) {
                PyErr_Clear();
                continue;
            }
            PyObject* f = PyObject_GetAttrString(umath, "isnan");
            Py_DECREF(umath);
            if (f) return f;
            PyErr_Clear();
        }
        return static_cast<PyObject*>(nullptr);
    }();
    return ufunc;
}

bool inspect(PyObject* obj, Layout& out) {
    if (!loaded() || !PyArray_CheckExact(obj)) return false;
    PyArrayObject* a = reinterpret_cast<PyArrayObject*>(obj);
    const PyArray_Descr* d = PyArray_DESCR(a);
    out.object_dtype = d->type_num == NPY_OBJECT;
    out.itemsize = PyArray_ITEMSIZE(a);
    out.item = elem_of(d, out.itemsize);
    out.native = native_order(d->byteorder);
    out.elem = out.native ? out.item : Elem::Other;
    out.ndim = PyArray_NDIM(a);
    out.shape = reinterpret_cast<const Py_ssize_t*>(PyArray_DIMS(a));
    out.strides = reinterpret_cast<const Py_ssize_t*>(PyArray_STRIDES(a));
    out.data = static_cast<char*>(PyArray_DATA(a));
    out.writeable = PyArray_ISWRITEABLE(a);
    return true;
}

bool exact_ndarray(PyObject* obj) { return loaded() && PyArray_CheckExact(obj); }

int same_dtype(PyObject* arr, PyObject* dtype) {
    if (!loaded() || !PyArray_CheckExact(arr) || !PyArray_DescrCheck(dtype)) return -1;
    return PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(arr)),
                              reinterpret_cast<PyArray_Descr*>(dtype))
               ? 1
               : 0;
}

Py_ssize_t itemsize_of(PyObject* arr) { return PyArray_ITEMSIZE(reinterpret_cast<PyArrayObject*>(arr)); }

void* data_of(PyObject* obj) {
    if (!loaded() || !PyArray_Check(obj)) return nullptr;
    return PyArray_DATA(reinterpret_cast<PyArrayObject*>(obj));
}

namespace {
// A static type, or a heap type made immutable (Python 3.10 and later): its namespace is fixed.
bool immutable(const PyTypeObject* t) {
#ifdef Py_TPFLAGS_IMMUTABLETYPE
    if (t->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) return true;
#endif
    return !(t->tp_flags & Py_TPFLAGS_HEAPTYPE);
}

// NumPy's RandomState type, kept for the process once found; null while numpy.random.mtrand is
// not loaded (it is never imported here) or when the type is not immutable. A failed look-up
// leaves no error: the draw then calls the function it was given.
PyObject* state_type() {
    static PyObject* type = nullptr;
    if (!type) {
        Ref mtrand = Ref::steal(PyImport_GetModule(interned("numpy.random.mtrand")));
        PyObject* t = mtrand ? PyObject_GetAttr(mtrand.get(), interned("RandomState")) : nullptr;
        PyErr_Clear();
        Ref found = Ref::steal(t);
        if (!found || !PyType_Check(found.get()) || !immutable(reinterpret_cast<PyTypeObject*>(found.get())) ||
            !reinterpret_cast<PyTypeObject*>(found.get())->tp_dict)
            return nullptr;
        type = found.release();
    }
    return type;
}

// The function `name` of RandomState's namespace (borrowed: the type holds it), or null.
PyObject* state_function(const char* name) {
    PyObject* type = state_type();
    if (!type) return nullptr;
    PyObject* f = PyDict_GetItemWithError(reinterpret_cast<PyTypeObject*>(type)->tp_dict, interned(name));
    PyErr_Clear();
    return f;
}

// The immutable type cannot have its functions replaced, and its instances take no attributes of
// their own: `bound` is `own` of that generator exactly when it is this method of this type.
bool bound_to_state(PyObject* bound, PyObject* own, PyObject*& self) {
    if (!own || !PyMethod_Check(bound) || PyMethod_GET_FUNCTION(bound) != own ||
        reinterpret_cast<PyObject*>(Py_TYPE(PyMethod_GET_SELF(bound))) != state_type())
        return false;
    self = PyMethod_GET_SELF(bound);
    return true;
}

// The pair (the public function, the one its body calls), looked up once both are found.
PyObject* body_of(PyObject* bound, PyObject*& self, PyObject*& own, PyObject*& body, const char* own_name,
                  const char* body_name) {
    if (!PyMethod_Check(bound)) return nullptr;
    if (!body) {
        PyObject* o = state_function(own_name);
        PyObject* b = o ? state_function(body_name) : nullptr;
        if (!b) return nullptr;
        own = Py_NewRef(o);
        body = Py_NewRef(b);
    }
    return bound_to_state(bound, own, self) ? body : nullptr;
}
}  // namespace

PyObject* rand_body(PyObject* rand, PyObject*& self) {
    static PyObject* own = nullptr;
    static PyObject* body = nullptr;
    return body_of(rand, self, own, body, "rand", "random_sample");
}

PyObject* choice_body(PyObject* choice, PyObject*& self) {
    static PyObject* own = nullptr;
    static PyObject* body = nullptr;
    return body_of(choice, self, own, body, "choice", "permutation");
}

Ref argsort0(PyObject* arr) { return check(PyArray_ArgSort(reinterpret_cast<PyArrayObject*>(arr), 0, NPY_QUICKSORT)); }

Ref take0(PyObject* arr, PyObject* indices) {
    return check(PyArray_TakeFrom(reinterpret_cast<PyArrayObject*>(arr), indices, 0, nullptr, NPY_RAISE));
}

}  // namespace evo::numpy_c
