// Interned names and constants the three functions use, created once when the module executes.
#pragma once

#include "binding/py_ref.hpp"

namespace modify_subs {

// Borrowed references, valid from a successful create_constants() for the rest of the process.
// They are deliberately never released: the module has no shutdown work, and a destructor at
// process exit would run after the interpreter is gone.
struct ModuleConstants {
    PyObject* subfile = nullptr;
    PyObject* replacementFile = nullptr;
    PyObject* py_dictionary = nullptr;
    PyObject* target_string = nullptr;
    PyObject* search_array = nullptr;
    PyObject* str = nullptr;        // "str", the value of every annotation
    PyObject* encode = nullptr;     // "encode"
    PyObject* items = nullptr;      // "items"
    PyObject* utf_8 = nullptr;      // "utf-8"
    PyObject* empty_str = nullptr;  // the result for "no output" and "no match"
    PyObject* str_encode = nullptr; // the unbound str.encode, which refuses anything but a str
};

// Creates the constants if an earlier execution has not; false with a Python error pending.
bool create_constants();

const ModuleConstants& constants();

}  // namespace modify_subs
