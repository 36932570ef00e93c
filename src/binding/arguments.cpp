#include "binding/arguments.hpp"

namespace modify_subs {

namespace {

constexpr Py_ssize_t NOT_FOUND = -1;
constexpr Py_ssize_t LOOKUP_FAILED = -2;

// Index of `name` among `candidates`, matched by string equality; NOT_FOUND, or LOOKUP_FAILED
// with an error pending. Something that is not a str matches nothing.
Py_ssize_t index_of(PyObject* name, PyObject* const* candidates, Py_ssize_t count) {
    for (Py_ssize_t i = 0; i < count; ++i)
        if (candidates[i] == name) return i;
    if (!PyUnicode_Check(name)) return NOT_FOUND;
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!PyUnicode_Check(candidates[i])) continue;
        const int order = PyUnicode_Compare(candidates[i], name);
        if (order == -1 && PyErr_Occurred()) return LOOKUP_FAILED;
        if (order == 0) return i;
    }
    return NOT_FOUND;
}

bool raise_argument_count(const char* function_name, Py_ssize_t expected, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 function_name, "exactly", expected, expected == 1 ? "" : "s", given);
    return false;
}

// The keywords that no look-up took: each names a parameter already given by position (the
// multiple-values error), a parameter a look-up took (harmless), or nothing (unexpected).
bool check_remaining_keywords(const char* function_name, PyObject* kwnames,
                              PyObject* const* names, Py_ssize_t count, Py_ssize_t nargs) {
    const Py_ssize_t keyword_count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function_name);
            return false;
        }
        const Py_ssize_t index = index_of(keyword, names, count);
        if (index == LOOKUP_FAILED) return false;
        if (index >= nargs) continue;
        if (index == NOT_FOUND)
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                         function_name, keyword);
        else
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         function_name, keyword);
        return false;
    }
    return true;
}

}  // namespace

bool bind_arguments(const char* function_name, PyObject* const* args, std::size_t nargsf,
                    PyObject* kwnames, PyObject* const* names, PyObject** values,
                    Py_ssize_t count) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t keyword_count = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (keyword_count == 0 ? nargs != count : nargs > count)
        return raise_argument_count(function_name, count, nargs);
    for (Py_ssize_t i = 0; i < count; ++i) values[i] = i < nargs ? args[i] : nullptr;
    if (keyword_count == 0) return true;

    // The parameters not given by position are looked up in order; the first one missing is
    // reported with the number of parameters before it as the count given.
    PyObject* const* keyword_values = args + nargs;
    Py_ssize_t taken = 0;
    for (Py_ssize_t i = nargs; i < count; ++i) {
        const Py_ssize_t k = index_of(names[i], PySequence_Fast_ITEMS(kwnames), keyword_count);
        if (k == LOOKUP_FAILED) return false;
        if (k == NOT_FOUND) return raise_argument_count(function_name, count, i);
        values[i] = keyword_values[k];
        ++taken;
    }
    if (taken == keyword_count) return true;
    return check_remaining_keywords(function_name, kwnames, names, count, nargs);
}

bool check_argument_type(PyObject* value, PyTypeObject* expected, bool none_allowed,
                         const char* parameter_name) {
    if (Py_TYPE(value) == expected || (none_allowed && value == Py_None)) return true;
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 parameter_name, expected->tp_name, Py_TYPE(value)->tp_name);
    return false;
}

}  // namespace modify_subs
