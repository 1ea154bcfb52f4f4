// `a, b = shape`: the unpacking of a two-entry shape, with the texts the operators raise.
#pragma once

#include "frame/ref.hpp"

namespace evo {

[[noreturn]] inline void unpack_count_error(Py_ssize_t n) {
    if (n > 2) PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    else PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
    throw_error_set();
}

// The two entries of `seq` (a tuple, a list or any iterable), or ValueError.
inline void unpack2(PyObject* seq, Ref& a, Ref& b) {
    if (PyTuple_CheckExact(seq) || PyList_CheckExact(seq)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        if (n != 2) unpack_count_error(n);
        a = Ref::borrow(PySequence_Fast_GET_ITEM(seq, 0));
        b = Ref::borrow(PySequence_Fast_GET_ITEM(seq, 1));
        return;
    }
    Ref it = check(PyObject_GetIter(seq));
    Ref items[3];
    Py_ssize_t n = 0;
    for (; n < 3; ++n) {
        PyObject* x = PyIter_Next(it.get());
        if (!x) {
            if (PyErr_Occurred()) throw_error_set();
            break;
        }
        items[n] = Ref::steal(x);
    }
    if (n != 2) unpack_count_error(n);
    a = items[0];
    b = items[1];
}

// A shape entry as a size (the interpreter's TypeError for anything that is not an integer).
inline Py_ssize_t as_size(PyObject* v) {
    Ref i = check(PyNumber_Index(v));
    return to_ssize(i.get());
}

}  // namespace evo
