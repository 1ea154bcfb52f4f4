// Interned attribute names.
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
    static std::unordered_map<std::string, PyObject*>* by_text = new std::unordered_map<std::string, PyObject*>;  // kept for the process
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

}  // namespace evo
