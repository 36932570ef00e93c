// Interim binding: the module and its two subtitle functions over the core entries.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>

#include "dispatch.hpp"

namespace {

template <std::string (*entry)(const std::string&, const std::string&)>
PyObject* call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    const char* subfile = nullptr;
    const char* words = nullptr;
    Py_ssize_t subfile_size = 0, words_size = 0;
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "takes exactly 2 positional arguments");
        return nullptr;
    }
    subfile = PyUnicode_AsUTF8AndSize(args[0], &subfile_size);
    if (!subfile) return nullptr;
    words = PyUnicode_AsUTF8AndSize(args[1], &words_size);
    if (!words) return nullptr;
    try {
        std::string result = entry(std::string(subfile, static_cast<size_t>(subfile_size)),
                                   std::string(words, static_cast<size_t>(words_size)));
        return PyUnicode_DecodeUTF8(result.data(), static_cast<Py_ssize_t>(result.size()), "strict");
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown exception");
    }
    return nullptr;
}

PyMethodDef methods[] = {
    {"modify_subs_py", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                           call_entry<modify_subs::modify_subs_file>)),
     METH_FASTCALL, nullptr},
    {"overwrite_subs", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                           call_entry<modify_subs::overwrite_subs_file>)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {{0, nullptr}};

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "modify_subs", nullptr, 0, methods,
                                 slots, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_modify_subs() { return PyModuleDef_Init(&module_definition); }
