// Argument binding for the module's functions: every parameter required, each given by position
// or by keyword, with the interpreter's own wording for each way a call can get that wrong.
#pragma once

#include "binding/py_ref.hpp"

#include <array>
#include <cstddef>

namespace modify_subs {

// Binds a vectorcall's arguments to `count` parameters named `names` (interned str), storing
// borrowed references in `values`. False with TypeError pending when the call does not fit.
bool bind_arguments(const char* function_name, PyObject* const* args, std::size_t nargsf,
                    PyObject* kwnames, PyObject* const* names, PyObject** values,
                    Py_ssize_t count);

template <std::size_t N>
bool bind_arguments(const char* function_name, PyObject* const* args, std::size_t nargsf,
                    PyObject* kwnames, const std::array<PyObject*, N>& names,
                    std::array<PyObject*, N>& values) {
    return bind_arguments(function_name, args, nargsf, kwnames, names.data(), values.data(),
                          static_cast<Py_ssize_t>(N));
}

// The exact type test: `value` must be of type `expected` itself (a subclass is refused), or
// None when `none_allowed`. False with TypeError pending otherwise.
bool check_argument_type(PyObject* value, PyTypeObject* expected, bool none_allowed,
                         const char* parameter_name);

}  // namespace modify_subs
