// Interned attribute names and keyword calls.
#include "frame/ref.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace evo {

PyObject* interned(const char* name) {
    // Call sites pass string literals, so the address finds the name at once; the text is
    // compared too, so a reused buffer never finds another name's string.
    struct Slot {
        const char* key = nullptr;
        const std::string* text = nullptr;
        PyObject* str = nullptr;
    };
    static Slot slots[128];
    static std::unordered_map<std::string, PyObject*>* by_text =
        new std::unordered_map<std::string, PyObject*>;  // kept for the process
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(name) >> 3) % 128];
    if (slot.key == name && *slot.text == name) return slot.str;
    auto it = by_text->find(name);
    if (it == by_text->end()) {
        PyObject* str = PyUnicode_InternFromString(name);
        if (!str) throw_error_set();
        it = by_text->emplace(name, str).first;
    }
    slot = {name, &it->first, it->second};
    return it->second;
}

Ref call_keywords(PyObject* callable, std::initializer_list<Ref> args, std::initializer_list<Keyword> keywords) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    Py_ssize_t k = 0;
    for (const Ref& a : args) PyTuple_SET_ITEM(tuple.get(), k++, Ref(a).release());
    Ref kwargs = check(PyDict_New());
    for (const Keyword& kw : keywords) check_status(PyDict_SetItem(kwargs.get(), interned(kw.name), kw.value.get()));
    return call_kw(callable, tuple.get(), kwargs.get());
}

}  // namespace evo
