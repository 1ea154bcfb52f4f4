// NumPy's C API for the steps where a call through `np` costs more than the operator's own
// work on a small population: making result arrays, reading an ndarray's memory, and NumPy's
// own argsort and take.
//
// The API is loaded on first use and only ever used for objects of exactly NumPy's array
// type; new arrays are made this way only while the module's `np` is still the NumPy that its
// import bound. Everything else keeps going through `np`, so a caller who rebinds `np` still
// changes what the operators call.
#pragma once

#include "frame/array.hpp"

namespace evo::numpy_c {

enum class Dtype { Bool, Int64, Intp, Float64 };

// True when new arrays can be made here: `np` (looked up now; NameError when it is gone) is
// the NumPy of the import and its C API is loaded.
bool direct(const Module& m);

// np.empty(dims, dtype), C order; only after direct(m).
Ref empty(int nd, const Py_ssize_t* dims, Dtype t);

// What an object of exactly the ndarray type holds; false for anything else (or when the C
// API cannot be loaded).
struct Layout {
    bool object_dtype = false;  // dtype('O')
    Elem elem = Elem::Other;    // Other unless numeric and in native byte order
    Elem item = Elem::Other;    // the numeric item type in either byte order (Other if not numeric)
    bool native = true;         // items in native byte order
    int ndim = 0;
    const Py_ssize_t* shape = nullptr;
    const Py_ssize_t* strides = nullptr;
    Py_ssize_t itemsize = 0;
    char* data = nullptr;
    bool writeable = false;
};
bool inspect(PyObject* obj, Layout& out);

// The data pointer of an ndarray (of any type); null for other objects.
void* data_of(PyObject* obj);

// The object is of exactly NumPy's array type (false when the C API cannot be loaded).
bool exact_ndarray(PyObject* obj);

// 1 when `arr` is exactly an ndarray and `dtype` a dtype object equivalent to its own, 0 when
// not equivalent, -1 when either is something else.
int same_dtype(PyObject* arr, PyObject* dtype);

// The item size of an object of exactly the ndarray type.
Py_ssize_t itemsize_of(PyObject* arr);

// NumPy's own isnan ufunc, from its umath module (which rebinding `numpy.isnan` leaves alone),
// borrowed and kept for the process; null when that module cannot be found.
PyObject* isnan_ufunc();

// When `rand` is NumPy's own `rand` bound to an object of exactly NumPy's RandomState type (what
// np.random.rand is until someone replaces it), the function that its body calls,
// RandomState.random_sample (borrowed, kept for the process), with `self` set to the generator:
// rand(*dims) is random_sample(self, dims), the same draws from the same generator without
// rand's own call. Null for anything else (also while numpy.random.mtrand is not loaded).
PyObject* rand_body(PyObject* rand, PyObject*& self);

// When `choice` is NumPy's own `choice` bound to an object of exactly NumPy's RandomState type,
// RandomState.permutation (borrowed, kept for the process), with `self` set to the generator:
// choice(a, k, replace=False) of a one-dimensional `a` of n > 0 entries is
// a[permutation(self, n)[:k]], the same draws from the same generator; a permutation of one entry
// draws nothing. Null for anything else.
PyObject* choice_body(PyObject* choice, PyObject*& self);

// arr.argsort(axis=0) with NumPy's default kind, for an ndarray `arr`; only after direct(m).
Ref argsort0(PyObject* arr);

// arr.take(indices, axis=0) (mode 'raise'), for an ndarray `arr`; only after direct(m).
Ref take0(PyObject* arr, PyObject* indices);

}  // namespace evo::numpy_c
