/*
 * Creates the module's interned names, the empty str and the unbound str.encode once, storing them
 * in a file-local ModuleConstants that constants() returns. create_constants builds all eleven
 * objects first and returns false before storing any of them if one failed, so the struct stays
 * null and a later call tries again. After success, the flag makes further calls return true at
 * once.
 */
#include "binding/constants.hpp"

#include <array>

namespace modify_subs {

namespace {
ModuleConstants module_constants;
bool constants_created = false;
}  // namespace

bool create_constants() {
    if (constants_created) return true;
    std::array<PyRef, 11> refs{
        PyRef::steal(PyUnicode_InternFromString("subfile")),
        PyRef::steal(PyUnicode_InternFromString("replacementFile")),
        PyRef::steal(PyUnicode_InternFromString("py_dictionary")),
        PyRef::steal(PyUnicode_InternFromString("target_string")),
        PyRef::steal(PyUnicode_InternFromString("search_array")),
        PyRef::steal(PyUnicode_InternFromString("str")),
        PyRef::steal(PyUnicode_InternFromString("encode")),
        PyRef::steal(PyUnicode_InternFromString("items")),
        PyRef::steal(PyUnicode_InternFromString("utf-8")),
        PyRef::steal(PyUnicode_FromStringAndSize("", 0)),
        PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type),
                                            "encode")),
    };
    for (const PyRef& ref : refs)
        if (!ref) return false;
    // The order of these targets must match the order of refs above; the static_assert below
    // checks only that the counts agree.
    PyObject** targets[] = {
        &module_constants.subfile,       &module_constants.replacementFile,
        &module_constants.py_dictionary, &module_constants.target_string,
        &module_constants.search_array,  &module_constants.str,
        &module_constants.encode,        &module_constants.items,
        &module_constants.utf_8,         &module_constants.empty_str,
        &module_constants.str_encode,
    };
    static_assert(sizeof(targets) / sizeof(targets[0]) == std::tuple_size<decltype(refs)>::value);
    // Ownership passes to the struct here; nothing ever releases these references.
    for (std::size_t i = 0; i < refs.size(); ++i) *targets[i] = refs[i].release();
    constants_created = true;
    return true;
}

const ModuleConstants& constants() { return module_constants; }

}  // namespace modify_subs
