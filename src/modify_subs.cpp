// The Python module modify_subs: its definition and initialisation, its three functions (its
// Dictionary type and check_words are in binding/dictionary_type.cpp), and the one table that
// turns native exceptions into Python exceptions.
//
// Tracebacks and code objects name this file and the lines below as the functions' source:
//   modify_subs_py              9 binding, 10 encoding and core call, 11 result decoding
//   overwrite_subs             13 binding, 14 encoding and core call, 15 result decoding
//   find_key_by_string_wrapper 42 binding, 43 conversion, 44/45 encoding of target_string and
//                              search_array, 46 lookup, 47 result decoding
//   to_cpp_dict                50 (binding/honorific_conversion.cpp)
//   init modify_subs            1 (module execution)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/constants.hpp"
#include "binding/conversions.hpp"
#include "binding/dictionary_type.hpp"
#include "binding/exception_table.hpp"
#include "binding/honorific_conversion.hpp"
#include "binding/interpreter_lock.hpp"
#include "binding/native_function.hpp"
#include "binding/py_ref.hpp"
#include "binding/traceback.hpp"
#include "core/honorific_lookup.hpp"
#include "core/words_cache.hpp"
#include "dispatch.hpp"

namespace modify_subs {

// ---------------------------------------------------------------------------------------------
// Exception translation

namespace {

PyObject* python_exception_type(PythonError error) {
    switch (error) {
    case PythonError::MemoryError: return PyExc_MemoryError;
    case PythonError::TypeError: return PyExc_TypeError;
    case PythonError::ValueError: return PyExc_ValueError;
    case PythonError::OSError: return PyExc_OSError;
    case PythonError::IndexError: return PyExc_IndexError;
    case PythonError::OverflowError: return PyExc_OverflowError;
    case PythonError::ArithmeticError: return PyExc_ArithmeticError;
    case PythonError::RuntimeError: break;
    }
    return PyExc_RuntimeError;
}

}  // namespace

void translate_exception() noexcept { translate_exception(std::current_exception()); }

void translate_exception(const std::exception_ptr& error) noexcept {
    if (PyErr_Occurred()) return;
    const TranslatedError translated = translate_native_error(error);
    PyObject* type = python_exception_type(translated.type);
    if (!translated.message) {
        PyErr_SetString(type, "Unknown exception");
        return;
    }
    // A native message need not be UTF-8 (it may quote a pattern or a path); decoding it with
    // backslash escapes keeps every byte visible instead of losing the message.
    PyRef message = PyRef::steal(PyUnicode_DecodeUTF8(
        translated.message,
        static_cast<Py_ssize_t>(std::char_traits<char>::length(translated.message)),
        "backslashreplace"));
    if (message) PyErr_SetObject(type, message.get());
}

namespace {

// Runs one Python-visible function with a last guard: whatever native exception its body lets
// out becomes a Python exception here instead of unwinding into the interpreter.
template <typename Body>
PyObject* guarded(const char* traceback_name, int line, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        translate_exception();
        add_traceback_entry(traceback_name, line);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// modify_subs_py and overwrite_subs

using CoreEntry = std::string (*)(const std::string&, const std::string&);

struct SubtitleFunction {
    const char* name;
    const char* traceback_name;
    CoreEntry core_entry;
    int binding_line;
    int call_line;
    int decoding_line;
};

const SubtitleFunction MODIFY_SUBS_PY = {"modify_subs_py", "modify_subs.modify_subs_py",
                                         modify_subs_file, 9, 10, 11};
const SubtitleFunction OVERWRITE_SUBS = {"overwrite_subs", "modify_subs.overwrite_subs",
                                         overwrite_subs_file, 13, 14, 15};

struct SubtitleArguments {
    std::string subfile;
    std::string replacement_file;
};

// Binds, checks and encodes the arguments; false with a Python exception pending on failure.
bool subtitle_arguments(const SubtitleFunction& function, PyObject* const* args,
                        std::size_t nargsf, PyObject* kwnames, SubtitleArguments& arguments) {
    const ModuleConstants& c = constants();
    std::array<PyObject*, 2> values{};
    if (!bind_arguments(function.name, args, nargsf, kwnames, {c.subfile, c.replacementFile},
                        values)) {
        add_traceback_entry(function.traceback_name, function.binding_line);
        return false;
    }
    if (!check_argument_type(values[0], &PyUnicode_Type, false, "subfile") ||
        !check_argument_type(values[1], &PyUnicode_Type, false, "replacementFile"))
        return false;

    std::optional<std::string> subfile = utf8_of_str(values[0]);
    std::optional<std::string> replacement_file;
    if (subfile) replacement_file = utf8_of_str(values[1]);
    if (!replacement_file) {
        add_traceback_entry(function.traceback_name, function.call_line);
        return false;
    }
    arguments = {std::move(*subfile), std::move(*replacement_file)};
    return true;
}

// The pipeline, with the interpreter lock released: it shares nothing with other calls but its
// message streams (see core/messages.hpp), so calls from several Python threads run at once.
// A native exception is kept for after the lock is back, when it can become a Python one.
//
// This runs outside any catch-all and is not noexcept: a daemon thread that takes the lock back
// while the interpreter shuts down is ended inside the lock's destructor (see
// interpreter_lock.hpp), and that unwinding must reach the thread's start unhindered.
std::exception_ptr run_pipeline(const SubtitleFunction& function,
                                const SubtitleArguments& arguments, std::string& result) {
    ReleasedInterpreterLock unlocked;
    try {
        result = function.core_entry(arguments.subfile, arguments.replacement_file);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

PyObject* subtitle_result(const SubtitleFunction& function, const std::exception_ptr& failure,
                          const std::string& result) {
    if (failure) {
        translate_exception(failure);
        add_traceback_entry(function.traceback_name, function.call_line);
        return nullptr;
    }
    PyRef decoded = str_of_utf8(result);
    if (!decoded) add_traceback_entry(function.traceback_name, function.decoding_line);
    return decoded.release();
}

template <const SubtitleFunction& function>
PyObject* subtitle_vectorcall(PyObject*, PyObject* const* args, std::size_t nargsf,
                              PyObject* kwnames) {
    SubtitleArguments arguments;
    bool bound = false;
    PyObject* failed = guarded(function.traceback_name, function.call_line, [&]() -> PyObject* {
        bound = subtitle_arguments(function, args, nargsf, kwnames, arguments);
        return nullptr;
    });
    if (!bound) return failed;
    std::string result;
    const std::exception_ptr failure = run_pipeline(function, arguments, result);
    return guarded(function.traceback_name, function.call_line,
                   [&] { return subtitle_result(function, failure, result); });
}

// ---------------------------------------------------------------------------------------------
// find_key_by_string_wrapper

const char* const LOOKUP_TRACEBACK_NAME = "modify_subs.find_key_by_string_wrapper";
const int LOOKUP_BINDING_LINE = 42;
const int LOOKUP_CONVERSION_LINE = 43;
const int LOOKUP_TARGET_ENCODING_LINE = 44;
const int LOOKUP_SEARCH_ENCODING_LINE = 45;
const int LOOKUP_LINE = 46;
const int LOOKUP_DECODING_LINE = 47;

// Through the unbound str.encode rather than the object's own method: None passes the argument
// check and must still be refused here, with the interpreter's TypeError for a non-str.
std::optional<std::string> encode_with_str_method(PyObject* value) {
    const ModuleConstants& c = constants();
    PyRef encoded =
        PyRef::steal(PyObject_CallFunctionObjArgs(c.str_encode, value, c.utf_8, nullptr));
    if (!encoded) return std::nullopt;
    return to_byte_string(encoded.get());
}

PyObject* fail_lookup(int line) {
    add_traceback_entry(LOOKUP_TRACEBACK_NAME, line);
    return nullptr;
}

PyObject* call_find_key_by_string_wrapper(PyObject* const* args, std::size_t nargsf,
                                          PyObject* kwnames) {
    const ModuleConstants& c = constants();
    std::array<PyObject*, 3> values{};
    if (!bind_arguments("find_key_by_string_wrapper", args, nargsf, kwnames,
                        {c.py_dictionary, c.target_string, c.search_array}, values))
        return fail_lookup(LOOKUP_BINDING_LINE);
    if (!check_argument_type(values[0], &PyDict_Type, true, "py_dictionary") ||
        !check_argument_type(values[1], &PyUnicode_Type, true, "target_string") ||
        !check_argument_type(values[2], &PyUnicode_Type, true, "search_array"))
        return nullptr;

    const std::optional<HonorificTable> cpp_dict = to_cpp_dict(values[0]);
    if (!cpp_dict) return fail_lookup(LOOKUP_CONVERSION_LINE);
    const std::optional<std::string> target = encode_with_str_method(values[1]);
    if (!target) return fail_lookup(LOOKUP_TARGET_ENCODING_LINE);
    const std::optional<std::string> search_array = encode_with_str_method(values[2]);
    if (!search_array) return fail_lookup(LOOKUP_SEARCH_ENCODING_LINE);

    std::string result;
    try {
        result = find_key_by_string(*cpp_dict, *target, *search_array);
    } catch (...) {
        translate_exception();
        return fail_lookup(LOOKUP_LINE);
    }
    PyRef decoded = str_of_utf8(result);
    if (!decoded) return fail_lookup(LOOKUP_DECODING_LINE);
    return decoded.release();
}

PyObject* find_key_by_string_wrapper_vectorcall(PyObject*, PyObject* const* args,
                                                std::size_t nargsf, PyObject* kwnames) {
    return guarded(LOOKUP_TRACEBACK_NAME, LOOKUP_LINE, [&] {
        return call_find_key_by_string_wrapper(args, nargsf, kwnames);
    });
}

// ---------------------------------------------------------------------------------------------
// Module definition and initialisation

const char* const MODULE_NAME = "modify_subs";
const int INIT_LINE = 1;

// Process-wide: the interpreter that first created the module, and the module once executed.
// The module holds process-wide state in these statics, so it refuses a second interpreter
// and hands out one module object per process.
bool interpreter_recorded = false;
std::int64_t recorded_interpreter_id = 0;
PyObject* module_object = nullptr;  // strong reference, released only when execution fails

bool check_interpreter() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return false;
    if (!interpreter_recorded) {
        interpreter_recorded = true;
        recorded_interpreter_id = id;
    } else if (id != recorded_interpreter_id) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return false;
    }
    return true;
}

// Copies spec.<from> into the module's dict as <to>. A missing attribute is skipped; None is
// copied only when `none_allowed`.
bool copy_spec_attribute(PyObject* spec, PyObject* module_dict, const char* from,
                         const char* to, bool none_allowed) {
    PyRef value = PyRef::steal(PyObject_GetAttrString(spec, from));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    if (value.get() == Py_None && !none_allowed) return true;
    return PyDict_SetItemString(module_dict, to, value.get()) == 0;
}

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    if (!check_interpreter()) return nullptr;
    if (module_object) return PyRef::borrow(module_object).release();
    PyRef name = PyRef::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    PyRef module = PyRef::steal(PyModule_NewObject(name.get()));
    if (!module) return nullptr;
    PyObject* module_dict = PyModule_GetDict(module.get());
    if (!copy_spec_attribute(spec, module_dict, "loader", "__loader__", true) ||
        !copy_spec_attribute(spec, module_dict, "origin", "__file__", true) ||
        !copy_spec_attribute(spec, module_dict, "parent", "__package__", true) ||
        !copy_spec_attribute(spec, module_dict, "submodule_search_locations", "__path__", false))
        return nullptr;
    return module.release();
}

// The version the interpreter runs, from its version string ("3.11.7 (main, ...").
void runtime_version(int& major, int& minor) {
    const char* version = Py_GetVersion();
    char* end = nullptr;
    major = static_cast<int>(std::strtol(version, &end, 10));
    minor = *end == '.' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
}

bool warn_on_version_mismatch() {
    int major = 0;
    int minor = 0;
    runtime_version(major, minor);
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return true;
    return PyErr_WarnFormat(nullptr, 1,
                            "compile time Python version %d.%d of module '%.100s' %s runtime "
                            "version %d.%d",
                            PY_MAJOR_VERSION, PY_MINOR_VERSION, MODULE_NAME, "does not match",
                            major, minor) == 0;
}

bool register_in_sys_modules(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();
    PyRef name = PyRef::steal(PyUnicode_FromString(MODULE_NAME));
    if (!name) return false;
    if (PyDict_GetItemWithError(modules, name.get())) return true;
    return !PyErr_Occurred() && PyDict_SetItem(modules, name.get(), module) == 0;
}

bool add_functions(PyObject* module) {
    const NativeFunctionDescription functions[] = {
        {"modify_subs_py", subtitle_vectorcall<MODIFY_SUBS_PY>,
         {"subfile", "replacementFile"}, {"result"}, true, MODIFY_SUBS_PY.binding_line},
        {"overwrite_subs", subtitle_vectorcall<OVERWRITE_SUBS>,
         {"subfile", "replacementFile"}, {"result"}, true, OVERWRITE_SUBS.binding_line},
        {"find_key_by_string_wrapper", find_key_by_string_wrapper_vectorcall,
         {"py_dictionary", "target_string", "search_array"}, {"cpp_dict", "result"}, false,
         LOOKUP_BINDING_LINE},
    };
    for (const NativeFunctionDescription& description : functions) {
        PyRef function = make_native_function(description);
        if (!function || PyObject_SetAttrString(module, description.name, function.get()) < 0)
            return false;
    }
    return true;
}

bool add_test_dict(PyObject* module) {
    PyRef test = PyRef::steal(PyDict_New());
    return test && PyObject_SetAttrString(module, "__test__", test.get()) == 0;
}

bool run_execution_steps(PyObject* module) {
    PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
    if (!builtins || PyObject_SetAttrString(module, "__builtins__", builtins.get()) < 0)
        return false;
    if (!warn_on_version_mismatch()) return false;
    if (!create_constants() || !create_native_function_type()) return false;
    if (!register_in_sys_modules(module) || !add_functions(module) ||
        !add_dictionary_type(module) || !add_test_dict(module)) {
        add_traceback_entry("init modify_subs", INIT_LINE);
        return false;
    }
    return true;
}

int execute_module(PyObject* module) {
    if (module_object) {
        if (module_object == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'modify_subs' has already been imported. Re-initialisation is "
                        "not supported.");
        return -1;
    }
    module_object = PyRef::borrow(module).release();
    bool executed = false;
    try {
        executed = run_execution_steps(module);
    } catch (...) {
        translate_exception();
    }
    if (executed) return 0;
    // Forgotten, so that the next import starts afresh instead of finding a half-built module.
    PyRef forgotten = PyRef::steal(module_object);
    module_object = nullptr;
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init modify_subs");
    return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(execute_module)},
    {0, nullptr},
};

// Private hooks for the tests and the benchmark (bench/README.md): the words cache that
// modify_subs_py and overwrite_subs share (core/words_cache.hpp), emptied, and what it holds.
PyObject* clear_words_cache_function(PyObject*, PyObject*) {
    clear_words_cache();
    Py_RETURN_NONE;
}

PyObject* words_cache_info_function(PyObject*, PyObject*) {
    const WordsCacheStatistics statistics = words_cache_statistics();
    return Py_BuildValue("{s:n,s:n,s:K,s:K}", "entries",
                         static_cast<Py_ssize_t>(statistics.entries), "bytes",
                         static_cast<Py_ssize_t>(statistics.bytes), "hits",
                         static_cast<unsigned long long>(statistics.hits), "misses",
                         static_cast<unsigned long long>(statistics.misses));
}

PyMethodDef private_methods[] = {
    {"_clear_words_cache", clear_words_cache_function, METH_NOARGS, nullptr},
    {"_words_cache_info", words_cache_info_function, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, MODULE_NAME, nullptr, 0, private_methods, module_slots,
    nullptr,               nullptr,     nullptr,
};

}  // namespace

}  // namespace modify_subs

PyMODINIT_FUNC PyInit_modify_subs() { return PyModuleDef_Init(&modify_subs::module_definition); }
