// The operator module frame: module import, the operator's function object, binding and errors.
//
// A module declares one `Definition` (parameter descriptor, docstring, builtins it keeps,
// what it imports, and its body) and exports it with EVOLAB_MODULE; everything else is here.
#pragma once

#include "frame/ref.hpp"

#include <initializer_list>
#include <vector>

namespace evo {

// The default of an optional parameter, made once at import and shared by every call.
struct Default {
    enum Kind { Required, None, Int, Float, Bool } kind = Required;
    long long i = 0;
    double f = 0.0;
};
constexpr Default required() { return {Default::Required, 0, 0.0}; }
constexpr Default none() { return {Default::None, 0, 0.0}; }
constexpr Default integer(long long v) { return {Default::Int, v, 0.0}; }
constexpr Default real(double v) { return {Default::Float, 0, v}; }
constexpr Default boolean(bool v) { return {Default::Bool, v ? 1 : 0, 0.0}; }

struct Param {
    const char* name;
    Default def;
};

// What the module binds at import besides its operator.
enum class Imports { NumPy, Multicross };

class Module;

// Fixed parameter list: the bound arguments (borrowed), one per parameter.
using Body = PyObject* (*)(Module&, PyObject* const* args);
// Variable arguments: the positional tuple.
using VarBody = PyObject* (*)(Module&, PyObject* params);

struct Definition {
    const char* name;  // the bare module name, also the operator's name
    const char* doc;
    std::vector<Param> params;             // empty for the variable-argument form
    std::vector<const char*> builtins;     // looked up at import and kept for the process
    Imports imports = Imports::NumPy;
    Body body = nullptr;
    VarBody var_body = nullptr;            // set instead of `body` for the variable-argument form
    const char* var_name = "params";       // name of the variable positional parameter
};

// The state a module keeps for the life of the process (single-phase initialisation).
class Module {
public:
    const Definition& def;
    PyObject* module = nullptr;  // the module object
    PyObject* dict = nullptr;    // its namespace (borrowed from the module)
    PyObject* builtins = nullptr;

    // `english` and `kinds` come from the module's stub (scripts/stub_doc.py): the English
    // docstring shown after the Chinese one, and one letter per parameter for the error notes.
    explicit Module(const Definition& d, const char* english = nullptr, const char* kinds = nullptr)
        : def(d), english_doc(english), param_kinds(kinds) {}
    const char* const english_doc;
    const char* const param_kinds;

    // A builtin kept at import (e.g. "RuntimeError"), never the one in `builtins` now.
    PyObject* kept(const char* name) const;

    // A module-level name, looked up at every use: the namespace first, then the builtins.
    // A strong reference: Python code run later in the call may rebind or delete the name.
    Ref global(PyObject* name) const;  // raises NameError
    Ref global(const char* name) const;
    Ref np() const { return global(np_name_); }
    // The NumPy that the import bound as `np` (null for modules that import no NumPy). While
    // `np` is still that module, NumPy's C API may stand in for calls through `np`.
    PyObject* numpy_at_import() const { return numpy_; }

    // Raise the operator's own error through the RuntimeError kept at import.
    [[noreturn]] void fail(const char* utf8_message) const;

    // The import steps; a new reference to the module, or NULL with the step's error set.
    PyObject* import();

private:
    PyObject* init();
    std::vector<PyObject*> kept_;  // kept for the life of the process
    PyObject* np_name_ = nullptr;
    PyObject* numpy_ = nullptr;
};

PyObject* init_module(Module& m);

}  // namespace evo

// The build gives every module the header made from its stub.
#if defined(EVOLAB_STUB_DOC)
#include "evolab_stub.h"
#define EVOLAB_STUB_ARGS , ::evolab_stub::english_doc, ::evolab_stub::param_kinds
#else
#define EVOLAB_STUB_ARGS
#endif

#define EVOLAB_MODULE(NAME, DEFINITION)                                    \
    PyMODINIT_FUNC PyInit_##NAME(void) {                                   \
        static ::evo::Module state_of_##NAME{DEFINITION EVOLAB_STUB_ARGS}; \
        return ::evo::init_module(state_of_##NAME);                        \
    }
