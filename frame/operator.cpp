// Module import steps, the operator function type, argument binding and traceback entries.
#include "frame/operator.hpp"
#include "frame/notes.hpp"
#include "kernels/interrupt.hpp"

#include <frameobject.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace evo {
namespace {

// Adds one traceback entry named `funcname` to the pending exception.
void add_traceback(const char* funcname, const char* filename, int line, PyObject* globals) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyCodeObject* code = PyCode_NewEmpty(filename, funcname, line);
    Ref scratch;
    if (!globals) {
        scratch = Ref::steal(PyDict_New());
        globals = scratch.get();
    }
    PyFrameObject* frame = (code && globals) ? PyFrame_New(PyThreadState_Get(), code, globals, nullptr) : nullptr;
    PyErr_Clear();  // a failure to build the entry must not replace the real error
    PyErr_Restore(type, value, tb);
    if (frame) PyTraceBack_Here(frame);
    Py_XDECREF(reinterpret_cast<PyObject*>(frame));
    Py_XDECREF(reinterpret_cast<PyObject*>(code));
}

std::string source_name(const Definition& def) { return std::string("evolab/") + def.name + ".cpp"; }

// Runs `f`, turning every C++ exception into a Python error; returns NULL on failure.
template <class F>
PyObject* boundary(F&& f) noexcept {
    try {
        return f();
    } catch (const PyErrorSet&) {
    } catch (const std::bad_alloc&) { PyErr_NoMemory(); } catch (const std::length_error&) {
        PyErr_NoMemory();  // a container asked for more than it can hold: out of memory, as NumPy says
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::exception& e) { PyErr_SetString(PyExc_RuntimeError, e.what()); } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The operator's function object.

constexpr size_t kMaxParams = 16;

struct OperatorObject {
    PyObject_HEAD Module* m;
    PyObject* weakrefs;
};

struct OperatorState {
    std::vector<Ref> names;     // interned parameter names
    std::vector<Ref> defaults;  // one per optional parameter, in parameter order
    Py_ssize_t required = 0;
    Ref name, doc, defaults_tuple, code_name;
};

namespace {

OperatorState& state_of(Module& m);

[[noreturn]] void count_error(const Definition& def, bool at_most, Py_ssize_t expected, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", def.name,
                 at_most ? "at most" : "at least", expected, expected == 1 ? "" : "s", given);
    throw_error_set();
}

[[noreturn]] void keywords_must_be_strings(const Definition& def) {
    PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", def.name);
    throw_error_set();
}

// Binds a call to a fixed parameter list, in the order of tests that callers rely on.
PyObject* call_fixed(Module& m, PyObject* args, PyObject* kwargs, bool& bound_all) {
    const Definition& def = m.def;
    OperatorState& st = state_of(m);
    const Py_ssize_t K = static_cast<Py_ssize_t>(def.params.size());
    const Py_ssize_t R = st.required;
    const Py_ssize_t P = PyTuple_GET_SIZE(args);
    if (P > K) count_error(def, true, K, P);

    PyObject* bound[kMaxParams];
    for (Py_ssize_t i = 0; i < P; ++i) bound[i] = PyTuple_GET_ITEM(args, i);

    // Positional calls: the caller's argument tuple (immutable) and the defaults hold every
    // bound object for the whole body.
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    if (nkw == 0) {
        if (P < R) count_error(def, false, R, P);
        for (Py_ssize_t i = P; i < K; ++i) bound[i] = st.defaults[static_cast<size_t>(i - R)].get();
        bound_all = true;
        return def.body(m, bound);
    }
    // Keywords: every value is held from the moment it is found, since a key's own __eq__ (a
    // str subclass) can run during a later look-up and change the caller's dictionary.
    Ref held[kMaxParams];
    {
        Py_ssize_t used = 0;
        for (Py_ssize_t i = P; i < K; ++i) {
            PyObject* v = PyDict_GetItemWithError(kwargs, st.names[static_cast<size_t>(i)].get());
            if (v) {
                held[i] = Ref::borrow(v);
                bound[i] = v;
                ++used;
            } else if (PyErr_Occurred()) {
                throw_error_set();
            } else if (i < R) {
                count_error(def, false, R, P);
            } else {
                bound[i] = st.defaults[static_cast<size_t>(i - R)].get();
            }
        }
        if (used < nkw) {
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                if (!PyUnicode_Check(key)) keywords_must_be_strings(def);
                Py_ssize_t found = -1;
                for (Py_ssize_t i = 0; i < K && found < 0; ++i) {
                    PyObject* name = st.names[static_cast<size_t>(i)].get();
                    if (key == name || PyUnicode_Compare(key, name) == 0) found = i;
                }
                if (PyErr_Occurred()) throw_error_set();
                if (found >= P) continue;  // filled in the keyword pass above
                if (found >= 0) {
                    PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", def.name, key);
                } else {
                    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", def.name, key);
                }
                throw_error_set();
            }
        }
    }
    bound_all = true;
    return def.body(m, bound);
}

PyObject* call_var(Module& m, PyObject* args, PyObject* kwargs) {
    const Definition& def = m.def;
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        Py_ssize_t pos = 0;
        PyObject *key, *value, *last = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) keywords_must_be_strings(def);
            last = key;
        }
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", def.name, last);
        throw_error_set();
    }
    return def.var_body(m, args);
}

PyObject* operator_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    Module& m = *reinterpret_cast<OperatorObject*>(self)->m;
    bool bound_all = false;  // binding errors get no notes: their texts say what to change
    PyObject* result = boundary([&]() -> PyObject* {
        return m.def.var_body ? call_var(m, args, kwargs) : call_fixed(m, args, kwargs, bound_all);
    });
    if (!result) {
        if (bound_all) add_argument_notes(m, args, kwargs);
        OperatorState& st = state_of(m);
        add_traceback(PyUnicode_AsUTF8(st.code_name.get()), source_name(m.def).c_str(), 1, m.dict);
    }
    return result;
}

void operator_dealloc(PyObject* self) {
    if (reinterpret_cast<OperatorObject*>(self)->weakrefs) PyObject_ClearWeakRefs(self);
    Py_TYPE(self)->tp_free(self);
}

// Pickled by reference, as Python functions are: `pkgutil.resolve_name("evolab.paretocount:paretocount")`
// finds the same operator in the process that loads the pickle (copy and deepcopy give it back too).
PyObject* operator_reduce(PyObject* self, PyObject*) {
    Module& m = *reinterpret_cast<OperatorObject*>(self)->m;
    return boundary([&]() -> PyObject* {
        const Ref spec = Ref::borrow(PyDict_GetItemString(m.dict, "__spec__"));  // set by the import system
        const Ref qualified = spec && spec.get() != Py_None ? attr(spec, "name") : py_str(m.def.name);
        Ref where = check(PyUnicode_FromFormat("%U:%s", qualified.get(), m.def.name));
        Ref pkgutil = check(PyImport_ImportModule("pkgutil"));
        return tuple_of(attr(pkgutil, "resolve_name"), tuple_of(where)).release();
    });
}

PyMethodDef operator_methods[] = {
    {"__reduce__", operator_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Looked up on a class or an instance, the operator stays itself, as a builtin function does.
PyObject* operator_get(PyObject* self, PyObject*, PyObject*) { return Py_NewRef(self); }

PyObject* operator_repr(PyObject* self) {
    Module& m = *reinterpret_cast<OperatorObject*>(self)->m;
    return PyUnicode_FromFormat("<evolab operator %s>", m.def.name);
}

PyObject* get_name(PyObject* self, void*) {
    return Py_NewRef(state_of(*reinterpret_cast<OperatorObject*>(self)->m).name.get());
}
PyObject* get_doc(PyObject* self, void*) {
    return Py_NewRef(state_of(*reinterpret_cast<OperatorObject*>(self)->m).doc.get());
}
PyObject* get_defaults(PyObject* self, void*) {
    return Py_NewRef(state_of(*reinterpret_cast<OperatorObject*>(self)->m).defaults_tuple.get());
}
PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_signature(PyObject* self, void*) {
    Module& m = *reinterpret_cast<OperatorObject*>(self)->m;
    return boundary([&]() -> PyObject* {
        OperatorState& st = state_of(m);
        Ref inspect = check(PyImport_ImportModule("inspect"));
        Ref parameter = attr(inspect.get(), "Parameter");
        Ref signature = attr(inspect.get(), "Signature");
        Ref list = check(PyList_New(0));
        if (m.def.var_body) {
            Ref kind = attr(parameter.get(), "VAR_POSITIONAL");
            Ref p = call(parameter.get(), py_str(m.def.var_name), kind);
            check_status(PyList_Append(list.get(), p.get()));
        } else {
            Ref kind = attr(parameter.get(), "POSITIONAL_OR_KEYWORD");
            Ref kw = check(PyDict_New());
            for (size_t i = 0; i < m.def.params.size(); ++i) {
                Ref pargs = tuple_of(st.names[i], kind);
                PyObject* kwargs = nullptr;
                if (static_cast<Py_ssize_t>(i) >= st.required) {
                    check_status(PyDict_SetItemString(kw.get(), "default",
                                                      st.defaults[i - static_cast<size_t>(st.required)].get()));
                    kwargs = kw.get();
                }
                Ref p = call_kw(parameter.get(), pargs.get(), kwargs);
                PyDict_Clear(kw.get());
                check_status(PyList_Append(list.get(), p.get()));
            }
        }
        return call(signature.get(), list).release();
    });
}

PyGetSetDef operator_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_name, nullptr, nullptr, nullptr},
    {"__module__", get_name, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// One type object per module: each module carries its own copy of the frame.
PyTypeObject operator_type = [] {
    PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);  // a static type: never freed
    t.tp_name = "evolab_operator";
    t.tp_basicsize = sizeof(OperatorObject);
    t.tp_dealloc = operator_dealloc;
    t.tp_repr = operator_repr;
    // tp_call without vectorcall: keyword dictionaries reach the binding as the caller built them.
    t.tp_call = operator_call;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_getset = operator_getset;
    t.tp_methods = operator_methods;
    t.tp_weaklistoffset = offsetof(OperatorObject, weakrefs);
    t.tp_descr_get = operator_get;
    return t;
}();

OperatorState& state_of(Module&) {
    // One module per shared library; never destroyed, so no reference is dropped after finalisation.
    static OperatorState* st = new OperatorState;
    return *st;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module state.

PyObject* Module::kept(const char* name) const {
    for (size_t i = 0; i < def.builtins.size(); ++i)
        if (std::strcmp(def.builtins[i], name) == 0) return kept_[i];
    PyErr_Format(PyExc_SystemError, "builtin %s was not kept at import", name);
    throw_error_set();
}

Ref Module::global(PyObject* name) const {
    PyObject* v = PyDict_GetItemWithError(dict, name);
    if (!v && !PyErr_Occurred()) {
        PyObject* bdict = PyModule_GetDict(builtins);
        v = PyDict_GetItemWithError(bdict, name);
        if (!v && !PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    if (!v) throw_error_set();
    return Ref::borrow(v);
}

Ref Module::global(const char* name) const {
    Ref n = py_str(name);
    return global(n.get());
}

void Module::fail(const char* utf8_message) const {
    Ref text = check(PyUnicode_FromString(utf8_message));
    Ref exc = call(kept("RuntimeError"), text);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
    throw_error_set();
}

// The import steps, in order. Returns a new reference to the module.
PyObject* Module::init() {
    const char* name = def.name;

    // Compare the major digit and the first digit of the minor number of build and runtime.
    char build[32];
    std::snprintf(build, sizeof build, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    char runtime[4] = {0, 0, 0, 0};
    std::strncpy(runtime, Py_GetVersion(), 3);
    if (build[0] != runtime[0] || build[2] != runtime[2]) {
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "compiletime version %s of module '%.100s' does not match runtime version %s", build, name,
                             runtime) < 0)
            throw_error_set();
    }

    static PyModuleDef moddef = {
        PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
    moddef.m_name = name;
    module = check(PyModule_Create(&moddef)).release();  // owned here; released by import() on failure
    dict = PyModule_GetDict(module);

    Ref builtins_mod = check(PyImport_ImportModule("builtins"));
    check_status(PyObject_SetAttrString(module, "__builtins__", builtins_mod.get()));
    builtins = builtins_mod.get();

    // Constants: parameter names and the default objects.
    OperatorState& st = state_of(*this);
    st = OperatorState{};
    st.name = check(PyUnicode_InternFromString(name));
    if (english_doc) {  // the Chinese docstring, then the English one
        std::string both(def.doc);
        while (!both.empty() && both.back() == '\n') both.pop_back();
        both += "\n\n";
        both += english_doc;
        both += "\n";
        st.doc = check(PyUnicode_FromString(both.c_str()));
    } else {
        st.doc = check(PyUnicode_FromString(def.doc));
    }
    st.code_name = check(PyUnicode_FromFormat("%s.%s", name, name));
    np_name_ = check(PyUnicode_InternFromString("np")).release();
    if (def.params.size() > kMaxParams) {
        PyErr_Format(PyExc_SystemError, "%s: too many parameters", name);
        throw_error_set();
    }
    for (const Param& p : def.params) {
        st.names.push_back(check(PyUnicode_InternFromString(p.name)));
        switch (p.def.kind) {
            case Default::Required: ++st.required; break;
            case Default::None: st.defaults.push_back(Ref::borrow(Py_None)); break;
            case Default::Int: st.defaults.push_back(py_int(p.def.i)); break;
            case Default::Float: st.defaults.push_back(py_float(p.def.f)); break;
            case Default::Bool: st.defaults.push_back(Ref::borrow(p.def.i ? Py_True : Py_False)); break;
        }
    }
    if (def.var_body) {
        st.defaults_tuple = Ref::borrow(Py_None);
    } else {
        st.defaults_tuple = check(PyTuple_New(static_cast<Py_ssize_t>(st.defaults.size())));
        for (size_t i = 0; i < st.defaults.size(); ++i)
            PyTuple_SET_ITEM(st.defaults_tuple.get(), static_cast<Py_ssize_t>(i), Ref(st.defaults[i]).release());
    }

    // The bare name in sys.modules, unless it is taken.
    PyObject* modules = PyImport_GetModuleDict();
    bool entered = false;
    if (!PyDict_GetItemWithError(modules, st.name.get())) {  // borrowed
        if (PyErr_Occurred()) throw_error_set();
        check_status(PyDict_SetItem(modules, st.name.get(), module));
        entered = true;
    }

    try {
        for (PyObject* k : kept_) Py_DECREF(k);
        kept_.clear();
        for (const char* b : def.builtins) {
            PyObject* v = PyObject_GetAttrString(builtins, b);
            if (!v) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_set();
                PyErr_Clear();
                PyErr_Format(PyExc_NameError, "name '%s' is not defined", b);
                throw_error_set();
            }
            kept_.push_back(v);
        }

        Ref locals = check(PyDict_New());
        if (def.imports == Imports::NumPy) {
            Ref numpy_name = py_str("numpy");
            Ref fromlist = check(PyList_New(0));
            Ref numpy =
                check(PyImport_ImportModuleLevelObject(numpy_name.get(), dict, locals.get(), fromlist.get(), 0));
            check_status(PyDict_SetItemString(dict, "np", numpy.get()));
            Py_XDECREF(numpy_);
            numpy_ = Ref(numpy).release();  // kept for the process, like the builtins
        } else {
            // Interned, as the lookup at every call is: the key then matches by identity.
            Ref mc_name = check(PyUnicode_InternFromString("multicross"));
            Ref fromlist = check(PyList_New(1));
            PyList_SET_ITEM(fromlist.get(), 0, Ref(mc_name).release());
            Ref mc_mod = check(PyImport_ImportModuleLevelObject(mc_name.get(), dict, locals.get(), fromlist.get(), 0));
            PyObject* fn = PyObject_GetAttr(mc_mod.get(), mc_name.get());
            if (!fn) {
                if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
                    PyErr_Clear();
                    PyErr_Format(PyExc_ImportError, "cannot import name %S", mc_name.get());
                }
                throw_error_set();
            }
            Ref held = Ref::steal(fn);
            check_status(PyDict_SetItem(dict, mc_name.get(), fn));
        }

        // Long kernels poll this between batches of work, so Ctrl-C and alarms stop them.
        interrupt::hook = [] {
            if (PyErr_CheckSignals() < 0) throw_error_set();
        };
        if (PyType_Ready(&operator_type) < 0) throw_error_set();
        Ref fn = check(PyType_GenericAlloc(&operator_type, 0));
        reinterpret_cast<OperatorObject*>(fn.get())->m = this;
        check_status(PyDict_SetItem(dict, st.name.get(), fn.get()));

        Ref test = check(PyDict_New());
        check_status(PyDict_SetItemString(dict, "__test__", test.get()));
    } catch (...) {
        if (entered) {
            ErrorScope keep;
            if (PyDict_DelItem(modules, st.name.get()) < 0) PyErr_Clear();
        }
        throw;
    }

    builtins_mod.release();  // kept for the life of the process
    return Py_NewRef(module);
}

// Import, or the failure of import: the module is released and the step's error raised.
PyObject* Module::import() {
    PyObject* result = boundary([&]() -> PyObject* {
        try {
            return init();
        } catch (...) {
            // The namespace is still alive here: the entry names the failed initialisation.
            Ref owned = Ref::steal(module);  // released when this handler ends
            PyObject* globals = dict;
            module = nullptr;
            dict = nullptr;
            try {
                throw;
            } catch (const PyErrorSet&) {
            } catch (const std::bad_alloc&) { PyErr_NoMemory(); } catch (...) {
            }
            if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "init %s", def.name);
            if (globals) {
                std::string init_name = std::string("init ") + def.name;
                add_traceback(init_name.c_str(), source_name(def).c_str(), 1, globals);
            }
            throw PyErrorSet{};
        }
    });
    if (!result) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "init %s", def.name);
        return nullptr;
    }
    return result;  // `module` keeps the process's reference: a module is never initialised twice
}

PyObject* init_module(Module& m) {
    if (m.module) return Py_NewRef(m.module);
    return m.import();
}

}  // namespace evo
