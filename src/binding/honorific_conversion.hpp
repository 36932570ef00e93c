// to_cpp_dict: the caller's nested honorific dictionary as a native HonorificTable, converted
// whole on every call so that the lookup itself touches no Python object.
#pragma once

#include "binding/py_ref.hpp"
#include "core/honorific_lookup.hpp"

#include <optional>

namespace modify_subs {

// Converts every category, not only "honorifics". nullopt with a Python exception pending
// (and a traceback entry for "modify_subs.to_cpp_dict") when any part cannot be converted.
std::optional<HonorificTable> to_cpp_dict(PyObject* py_dictionary);

}  // namespace modify_subs
