// Owning references to Python objects and the one way every C-API result is checked.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

#if PY_VERSION_HEX < 0x030A0000
static inline PyObject* Py_NewRef(PyObject* o) {
    Py_INCREF(o);
    return o;
}
#endif

namespace evo {

// Thrown when a Python exception is already set; the call boundary turns it back into NULL.
struct PyErrorSet {};

[[noreturn]] inline void throw_error_set() { throw PyErrorSet{}; }

// A strong reference. `steal` takes ownership of a new reference, `borrow` adds one.
class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference from the C API, or throw when it signalled an error.
inline Ref check(PyObject* p) {
    if (!p) throw_error_set();
    return Ref::steal(p);
}

inline void check_status(int status) {
    if (status < 0) throw_error_set();
}

// Saves a pending exception and restores it on scope exit, around clean-up that may run Python code.
class ErrorScope {
public:
    ErrorScope() noexcept { PyErr_Fetch(&type_, &value_, &tb_); }
    ~ErrorScope() { PyErr_Restore(type_, value_, tb_); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* tb_ = nullptr;
};

// ---- small conveniences over the object protocol ----

// The interned str of `name`, made once per name and kept for the process: an attribute read
// then costs a dictionary probe instead of building and hashing a new string every call.
PyObject* interned(const char* name);

// obj.name. An object of exactly the module type answers a name without a leading underscore
// from its namespace, as its own attribute look-up would (the module type and `object` have no
// attributes of such names); anything else, and a name the namespace lacks (a module's
// __getattr__, the AttributeError), takes the full look-up.
inline Ref attr(PyObject* obj, const char* name) {
    PyObject* key = interned(name);
    if (name[0] != '_' && PyModule_CheckExact(obj)) {
        if (PyObject* dict = PyModule_GetDict(obj)) {  // borrowed
            if (PyObject* v = PyDict_GetItemWithError(dict, key)) return Ref::borrow(v);
            if (PyErr_Occurred()) throw_error_set();
        }
    }
    return check(PyObject_GetAttr(obj, key));
}
inline Ref attr(const Ref& obj, const char* name) { return attr(obj.get(), name); }

inline Ref item(PyObject* obj, Py_ssize_t i) {
    Ref key = check(PyLong_FromSsize_t(i));
    return check(PyObject_GetItem(obj, key.get()));
}

inline Ref py_int(long long v) { return check(PyLong_FromLongLong(v)); }
inline Ref py_size(Py_ssize_t v) { return check(PyLong_FromSsize_t(v)); }
inline Ref py_float(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref py_str(const char* s) { return check(PyUnicode_FromString(s)); }

// A Python int as a C integer, raising (the interpreter's TypeError or OverflowError) where the
// C API would return -1 with an error set.
inline Py_ssize_t to_ssize(PyObject* obj) {
    const Py_ssize_t v = PyLong_AsSsize_t(obj);
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    return v;
}
inline long to_long(PyObject* obj) {
    const long v = PyLong_AsLong(obj);
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    return v;
}
inline long long to_long_long(PyObject* obj) {
    const long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    return v;
}
// As above, but a value beyond long long sets `overflow` (+1 or -1) instead of raising.
inline long long to_long_long(PyObject* obj, int& overflow) {
    overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    return v;
}

inline bool truth(PyObject* obj) {
    int t = PyObject_IsTrue(obj);
    if (t < 0) throw_error_set();
    return t != 0;
}

inline Ref compare(PyObject* a, PyObject* b, int op) { return check(PyObject_RichCompare(a, b, op)); }
inline bool compare_true(PyObject* a, PyObject* b, int op) { return truth(compare(a, b, op).get()); }

template <class... A>
Ref tuple_of(const A&... a) {
    PyObject* items[] = {a.get()...};
    constexpr Py_ssize_t n = sizeof...(A);
    Ref t = check(PyTuple_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(items[i]);
        PyTuple_SET_ITEM(t.get(), i, items[i]);
    }
    return t;
}

// [a, b, ...]: a new list (a result of several arrays, the argument of np.vstack).
template <class... A>
Ref list_of(const A&... a) {
    PyObject* items[] = {a.get()...};
    constexpr Py_ssize_t n = sizeof...(A);
    Ref l = check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(items[i]);
        PyList_SET_ITEM(l.get(), i, items[i]);
    }
    return l;
}

// callable(*args) with positional arguments only.
template <class... A>
Ref call(PyObject* callable, const A&... a) {
    PyObject* args[] = {nullptr, a.get()...};
    return check(PyObject_Vectorcall(callable, args + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

inline Ref call_kw(PyObject* callable, PyObject* args, PyObject* kwargs) {
    return check(PyObject_Call(callable, args, kwargs));
}

// One keyword argument of call_keywords.
struct Keyword {
    const char* name;
    Ref value;
};

// callable(*args, name=value, ...): the keywords reach the callee in a new dictionary, in the
// order given, as they do from a Python call.
Ref call_keywords(PyObject* callable, std::initializer_list<Ref> args, std::initializer_list<Keyword> keywords);

}  // namespace evo
