// The module's function objects: callables that the interpreter calls through vectorcall and
// that describe themselves like Python functions (name, qualified name, module, annotations,
// a code object with parameter names, file and first line), so that inspect.signature, help()
// and tracebacks show them as the binding source declares them. A builtin method carries no
// code object, annotations or parameter names, hence a type of our own.
#pragma once

#include "binding/py_ref.hpp"

#include <vector>

namespace modify_subs {

struct NativeFunctionDescription {
    const char* name;
    vectorcallfunc call;
    std::vector<const char*> parameters;
    std::vector<const char*> locals;  // follow the parameters in the code object's co_varnames
    bool annotate_parameters;         // every parameter, not only the return, annotated "str"
    int first_line;
};

// Creates the function type if an earlier execution has not; false with an error pending.
bool create_native_function_type();

// A new function object of the module "modify_subs"; null with an error pending.
PyRef make_native_function(const NativeFunctionDescription& description);

}  // namespace modify_subs
