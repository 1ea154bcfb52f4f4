// The notes are chosen from the parameter's kind (its stub's annotation: an array, an int, a
// number) and, for arrays, its role by the naming scheme: feasibility and fitness columns
// (LegV..., FitnV...) are N x 1, index arrays (...Idx, ...Ix) one-dimensional, the region
// FieldDR 2 x Nvar, and every other array a matrix with one row per individual.
#include "frame/notes.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace evo {

#if PY_VERSION_HEX >= 0x030B0000
namespace {

// When an operator's body has failed, this code re-examines the call's arguments and attaches
// hints to the pending exception. add_argument_notes sets the error aside, pairs the arguments
// with their parameters, and asks array_note for array parameters or builds the text itself for
// numbers. An empty text means nothing to say, which add_note drops, along with text the exception
// already carries. The helpers clear the errors they cause, so the original exception can be put
// back at the end.
enum class Role { Column, Index, Region, Matrix };

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool ends_with(const std::string& s, const char* p) {
    const size_t n = std::strlen(p);
    // The size test must come first: for "Ix" against "Idx", 2 - 3 would wrap round as an unsigned
    // value and compare would throw.
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// Prefixes are tested before suffixes, so a name such as FitnVIdx counts as a column, not an index
// array. Matching is case-sensitive, and a name that fits no pattern falls through to Matrix.
Role role_of(const std::string& name) {
    if (starts_with(name, "LegV") || starts_with(name, "FitnV")) return Role::Column;
    if (ends_with(name, "Idx") || ends_with(name, "Ix")) return Role::Index;
    if (name == "FieldDR") return Role::Region;
    return Role::Matrix;
}

// Every helper here leaves no error set: a failed look-up only means a plainer note.
std::string utf8(PyObject* s) {
    // Callers pass the result of a failed look-up straight in; null then becomes an empty string
    // and the look-up's error is cleared here.
    if (!s) {
        PyErr_Clear();
        return {};
    }
    const char* c = PyUnicode_AsUTF8(s);
    if (!c) PyErr_Clear();
    return c ? c : "";
}

// repr(obj.shape), or "" when it has none.
std::string shape_text(PyObject* obj, std::vector<Py_ssize_t>& shape) {
    Ref s = Ref::steal(PyObject_GetAttrString(obj, "shape"));
    if (!s) PyErr_Clear();
    // On this exit the vector stays untouched, so to callers an object without a tuple shape looks
    // the same as a 0-d array: size 0. Entries are appended, so the vector must arrive empty.
    if (!s || !PyTuple_Check(s.get())) return {};
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(s.get()); ++i)
        shape.push_back(PyLong_AsSsize_t(PyTuple_GET_ITEM(s.get(), i)));
    // An entry that is not an integer leaves -1 and an error behind; the error has to go before
    // repr runs.
    PyErr_Clear();
    Ref r = Ref::steal(PyObject_Repr(s.get()));
    return utf8(r.get());
}

// "a list", "a pandas DataFrame", "a numpy.matrix": the type as a user names it.
std::string type_text(PyObject* obj) {
    PyTypeObject* t = Py_TYPE(obj);
    Ref mod = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__"));
    const std::string module = utf8(mod.get());
    std::string name = utf8(Ref::steal(PyType_GetName(t)).get());
    if (name.empty()) name = t->tp_name;
    if (starts_with(module, "pandas")) name = "pandas " + name;
    else if (starts_with(module, "numpy")) name = "numpy." + name;
    const char c = name.empty() ? 'x' : name[0];
    return (std::strchr("aeiouAEIOU", c) ? "an " : "a ") + name;
}

bool is_pandas(PyObject* obj) {
    Ref mod = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
    return starts_with(utf8(mod.get()), "pandas");
}

std::string array_note(const std::string& name, PyObject* v, PyObject* ndarray) {
    const Role role = role_of(name);
    const char* const expected = role == Role::Column   ? "a NumPy array of shape (N, 1)"
                                 : role == Role::Index  ? "a one-dimensional NumPy integer array"
                                 : role == Role::Region ? "a NumPy array of shape (2, Nvar)"
                                                        : "a two-dimensional NumPy array, one row per individual";
    // A flat list of three fitness values becomes shape (3,) through asarray, so a column also
    // needs the reshape to reach (3, 1).
    const std::string fix =
        role == Role::Column ? "np.asarray(" + name + ").reshape(-1, 1)" : "np.asarray(" + name + ")";
    // The comparison is by exact type, so a subclass such as numpy.matrix is reported here,
    // whatever its shape.
    if (reinterpret_cast<PyObject*>(Py_TYPE(v)) != ndarray) {
        const int sub = PyObject_IsInstance(v, ndarray);
        if (sub < 0) PyErr_Clear();
        std::string note = name + " must be " + expected + " (exactly numpy.ndarray); " + type_text(v) + " was given";
        // A conversion is suggested for ndarray subclasses, lists, tuples and pandas objects;
        // anything else, such as a string, gets only the statement of what was expected.
        if (sub > 0 || PyList_Check(v) || PyTuple_Check(v) || is_pandas(v))
            note += ". Pass " + fix + (is_pandas(v) ? " (or " + name + ".to_numpy())" : "") + ".";
        else note += ".";
        return note;
    }
    std::vector<Py_ssize_t> shape;
    const std::string given = shape_text(v, shape);
    const size_t ndim = shape.size();
    switch (role) {
        case Role::Column:
            if (ndim == 1)
                return name + " must be a column of shape (N, 1); it has shape " + given + ". Pass " + name +
                       ".reshape(-1, 1).";
            // Shape (1, 5) is taken for a row and reshape turns it into (5, 1). Shape (1, 1) is
            // already a valid column, hence the last test.
            if (ndim == 2 && shape[0] == 1 && shape[1] != 1)
                return name + " must be a column of shape (N, 1); it has shape " + given + ", a row. Pass " + name +
                       ".reshape(-1, 1).";
            if (ndim != 2) return name + " must be a column of shape (N, 1); it has shape " + given + ".";
            return {};
        case Role::Index:
            if (ndim != 1)
                return name + " must be a one-dimensional array of row indices; it has shape " + given + ". Pass " +
                       name + ".ravel().";
            return {};
        case Role::Region:
            // Shape (3, 2) looks transposed, and .T gives (2, 3). With (2, 2) the orientation
            // can't be told from the shape, so no note is made.
            if (ndim == 2 && shape[0] != 2 && shape[1] == 2)
                return name +
                       " must have shape (2, Nvar), lower bounds in row 0 and upper bounds in row 1; it has "
                       "shape " +
                       given + ". Pass " + name + ".T.";
            if (ndim != 2) return name + " must have shape (2, Nvar); it has shape " + given + ".";
            return {};
        case Role::Matrix:
            // This must precede the general one-dimensional case, whose reshape advice would yield
            // (0, 1) or (1, 0) rather than zero rows with the right number of columns.
            if (ndim == 1 && shape[0] == 0)
                return name +
                       " must be a two-dimensional array, one row per individual; it has shape (0,), as "
                       "np.array([]) has. An empty population or archive has 0 rows and its columns: for "
                       "example np.empty((0, M)), or X[:0] of a matrix X with the right columns.";
            if (ndim == 1)
                return name + " must be a two-dimensional array, one row per individual; it has shape " + given +
                       ". Pass " + name + ".reshape(-1, 1) if each entry belongs to one individual, or " + name +
                       ".reshape(1, -1) if it is a single individual.";
            if (ndim != 2)
                return name + " must be a two-dimensional array, one row per individual; it has shape " + given + ".";
            return {};
    }
    return {};
}

// Once: a wrapper that calls another operator (tanglecross calls multicross) sees the same
// arguments again.
void add_note(PyObject* exc, const std::string& note) {
    if (note.empty()) return;
    Ref text = Ref::steal(PyUnicode_FromString(note.c_str()));
    // The attribute doesn't exist until a first note is added, so a failed look-up is normal and
    // simply skips the duplicate test.
    Ref notes = Ref::steal(PyObject_GetAttrString(exc, "__notes__"));
    if (!notes) PyErr_Clear();
    if (!text) {
        PyErr_Clear();
        return;
    }
    if (notes && PyList_Check(notes.get())) {
        const int has = PySequence_Contains(notes.get(), text.get());
        if (has < 0) PyErr_Clear();
        // A failed comparison returns -1, which also counts as true here: the note is then left
        // out.
        if (has) return;
    }
    Ref r = Ref::steal(PyObject_CallMethod(exc, "add_note", "s", note.c_str()));
    if (!r) PyErr_Clear();
}

}  // namespace

void add_argument_notes(const Module& m, PyObject* args, PyObject* kwargs) noexcept {
    const char* kinds = m.param_kinds;
    const auto& params = m.def.params;
    // kinds holds one letter per parameter and is indexed alongside params below, so a differing
    // length disables the notes.
    if (!kinds || params.empty() || std::strlen(kinds) != params.size()) return;
    PyObject *type, *value, *tb;
    // Fetching clears the error indicator, which lets the Python calls below run and report their
    // own failures. Normalizing then makes sure value is an exception instance that can take
    // notes.
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    // Other exceptions, such as KeyboardInterrupt or MemoryError, pass through without notes.
    if (value &&
        (PyErr_GivenExceptionMatches(type, PyExc_TypeError) || PyErr_GivenExceptionMatches(type, PyExc_ValueError) ||
         PyErr_GivenExceptionMatches(type, PyExc_IndexError) ||
         PyErr_GivenExceptionMatches(type, PyExc_AttributeError) ||
         PyErr_GivenExceptionMatches(type, PyExc_RuntimeError))) {
        const bool own_error = PyErr_GivenExceptionMatches(type, PyExc_RuntimeError);
        Ref numpy_name = Ref::steal(PyUnicode_FromString("numpy"));
        // This finds NumPy only if it is already imported and never triggers an import. Without it
        // ndarray stays empty and the argument loop is skipped.
        Ref numpy = numpy_name ? Ref::steal(PyImport_GetModule(numpy_name.get())) : Ref();
        Ref ndarray = numpy ? Ref::steal(PyObject_GetAttrString(numpy.get(), "ndarray")) : Ref();
        if (!ndarray) PyErr_Clear();
        const size_t K = params.size();
        // Held here: reading an argument's attributes can run Python code that changes the
        // caller's keyword dictionary.
        std::vector<Ref> bound(K);
        const Py_ssize_t P = PyTuple_GET_SIZE(args);
        for (Py_ssize_t i = 0; i < P && static_cast<size_t>(i) < K; ++i)
            bound[static_cast<size_t>(i)] = Ref::borrow(PyTuple_GET_ITEM(args, i));
        for (size_t i = 0; kwargs && i < K; ++i) {
            if (bound[i]) continue;
            Ref key = Ref::steal(PyUnicode_FromString(params[i].name));
            if (key) bound[i] = Ref::borrow(PyDict_GetItemWithError(kwargs, key.get()));
            PyErr_Clear();
        }
        for (size_t i = 0; i < K && ndarray; ++i) {
            PyObject* v = bound[i].get();
            // Omitted arguments have no entry, since defaults aren't filled in here, and an
            // explicit None is skipped likewise.
            if (!v || v == Py_None) continue;
            const std::string name = params[i].name;
            if (kinds[i] == 'a') {
                add_note(value, array_note(name, v, ndarray.get()));
                continue;
            }
            if (kinds[i] != 'i' && kinds[i] != 'n') continue;
            const int is_array = PyObject_IsInstance(v, ndarray.get());
            if (is_array < 0) PyErr_Clear();
            if (is_array > 0 || PyList_Check(v) || PyTuple_Check(v)) {
                std::vector<Py_ssize_t> shape;
                const std::string given = shape_text(v, shape);
                if (is_array > 0 && shape.empty()) continue;  // a 0-d array is a number
                std::string note = name + " is a number; " + type_text(v) +
                                   (given.empty() ? std::string() : " of shape " + given) + " was given.";
                // Only the next array parameter is suggested. For f(A, n, B) with an array given
                // as n, i is 1 and q is 2, so the form reads f(A, None, B): names before i stay,
                // those from i up to q become None.
                for (size_t q = i + 1; q < K; ++q) {
                    if (kinds[q] != 'a') continue;
                    std::string form = m.def.name;
                    form += "(";
                    for (size_t j = 0; j <= q; ++j)
                        form += (j ? ", " : "") + std::string(j < i || j == q ? params[j].name : "None");
                    form += ")";
                    note += std::string(" If it is ") + params[q].name + ", pass it in its own place: " + form + ".";
                    break;
                }
                add_note(value, note);
            } else if (PyFloat_Check(v) && PyFloat_AS_DOUBLE(v) != PyFloat_AS_DOUBLE(v)) {
                continue;  // NaN stands for the default
            } else if (kinds[i] == 'i' && own_error && !PyLong_CheckExact(v) && !PyFloat_CheckExact(v)) {
                add_note(value,
                         name + " must be a Python int; " + type_text(v) + " was given. Pass int(" + name + ").");
            } else if (kinds[i] == 'i' && own_error && PyFloat_CheckExact(v)) {
                add_note(value, name + " must be a Python int; the float " + utf8(Ref::steal(PyObject_Repr(v)).get()) +
                                    " was given. Pass int(" + name + ").");
            }
        }
        PyErr_Clear();
    }
    // This hands back the references taken by the fetch, so the caller sees the same exception
    // with its traceback.
    PyErr_Restore(type, value, tb);
}
#else
// Exceptions have no add_note method before Python 3.11; the empty version lets operator_call make
// the call without a version test.
void add_argument_notes(const Module&, PyObject*, PyObject*) noexcept {}
#endif

}  // namespace evo
