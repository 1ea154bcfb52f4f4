// The body shared by the reduced-surrogate crossovers: one call of the module global `multicross`.
#pragma once

#include "frame/operator.hpp"

namespace evo {

// multicross(OldChrom, XOVR, Selector, 1) with the global looked up at every call; the result,
// whatever it is, goes back to the caller unchanged. Nothing is checked or drawn here.
template <long Selector>
PyObject* surrogate_cross_body(Module& m, PyObject* const* args) {
    Ref multicross = m.global(interned("multicross"));  // held: the call may rebind the global
    static PyObject* const selector = PyLong_FromLong(Selector);
    static PyObject* const flag = PyLong_FromLong(1);
    if (!selector || !flag) throw_error_set();
    PyObject* argv[] = {nullptr, args[0], args[1], selector, flag};
    return check(PyObject_Vectorcall(multicross.get(), argv + 1, 4 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr))
        .release();
}

}  // namespace evo
