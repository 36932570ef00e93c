#include "binding/dictionary_type.hpp"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/conversions.hpp"
#include "binding/interpreter_lock.hpp"
#include "core/dictionary_file.hpp"
#include "core/preview.hpp"
#include "core/replacer.hpp"
#include "dispatch.hpp"

namespace modify_subs {

namespace {

// Created once, when the module first executes, and kept for the rest of the process like the
// module's other constants.
PyTypeObject* change_type = nullptr;
PyTypeObject* dictionary_type = nullptr;

// --- Change -------------------------------------------------------------------------------------

PyStructSequence_Field change_fields[] = {
    {"index", "the export's key of the text: cue number (SubRip) or event position (ASS)"},
    {"before", "the text as the file holds it"},
    {"after", "the text as the dictionary leaves it"},
    {"matches", "words-file key -> number of matches it replaced in this text"},
    {nullptr, nullptr},
};

PyStructSequence_Desc change_description = {
    "modify_subs.Change",
    "One text that a Dictionary changes: Change(index, before, after, matches).",
    change_fields,
    4,
};

// Subtitle bytes that are not UTF-8 are shown, not refused: a preview is for reading.
PyRef readable_str(const std::string& bytes) {
    return PyRef::steal(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
}

PyRef make_change(const Change& change, const Dictionary& dictionary) {
    PyRef matches = PyRef::steal(PyDict_New());
    if (!matches) return PyRef();
    for (const KeyMatches& key_matches : change.matches) {
        PyRef key = readable_str(dictionary.key(key_matches.key));
        PyRef count = PyRef::steal(PyLong_FromSize_t(key_matches.count));
        if (!key || !count || PyDict_SetItem(matches.get(), key.get(), count.get()) < 0)
            return PyRef();
    }
    PyRef fields[] = {PyRef::steal(PyLong_FromLongLong(change.index)), readable_str(change.before),
                      readable_str(change.after), std::move(matches)};
    for (const PyRef& field : fields)
        if (!field) return PyRef();
    PyRef result = PyRef::steal(PyStructSequence_New(change_type));
    if (!result) return PyRef();
    for (Py_ssize_t i = 0; i < 4; ++i) PyStructSequence_SetItem(result.get(), i, fields[i].release());
    return result;
}

// --- Dictionary ---------------------------------------------------------------------------------

struct DictionaryObject {
    PyObject_HEAD
    // Constructed in place by dictionary_new and destroyed by dictionary_dealloc: the object's
    // memory comes from the interpreter, which runs no C++ constructors.
    std::unique_ptr<const Dictionary> dictionary;
    // d.replace() keeps the interpreter lock, so calls to it never overlap and can share one
    // Replacer (one call's state) and its grown buffers; export, rewrite and preview each have
    // their own.
    std::unique_ptr<Replacer> replace_call;
    PyObject* path;  // the str it was made from
};

DictionaryObject* as_dictionary(PyObject* self) { return reinterpret_cast<DictionaryObject*>(self); }

// Runs `body` with the interpreter lock released, keeping a native exception for afterwards.
// Not noexcept, for the reason run_pipeline in modify_subs.cpp gives.
template <typename Body>
std::exception_ptr without_interpreter_lock(Body&& body) {
    ReleasedInterpreterLock unlocked;
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The native exception as the pending Python exception; always null.
PyObject* raise(const std::exception_ptr& failure) {
    translate_exception(failure);
    return nullptr;
}

std::optional<std::string> path_argument(PyObject* value, const char* name) {
    if (!check_argument_type(value, &PyUnicode_Type, false, name)) return std::nullopt;
    return utf8_of_str(value);
}

PyObject* dictionary_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"replacementFile", "preserve_case", nullptr};
    PyObject* path = nullptr;
    int preserve_case = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$p:Dictionary",
                                     const_cast<char**>(keywords), &path, &preserve_case))
        return nullptr;
    std::optional<std::string> encoded = path_argument(path, "replacementFile");
    if (!encoded) return nullptr;

    std::unique_ptr<Dictionary> dictionary;
    std::exception_ptr failure = without_interpreter_lock(
        [&] { dictionary = load_dictionary(*encoded, preserve_case != 0); });
    if (failure) return raise(failure);

    PyRef self = PyRef::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    DictionaryObject* object = as_dictionary(self.get());
    new (&object->dictionary) std::unique_ptr<const Dictionary>(std::move(dictionary));
    new (&object->replace_call) std::unique_ptr<Replacer>();
    object->path = PyRef::borrow(path).release();
    return self.release();
}

void dictionary_dealloc(PyObject* self) {
    DictionaryObject* object = as_dictionary(self);
    PyTypeObject* type = Py_TYPE(self);
    object->replace_call.~unique_ptr();
    object->dictionary.~unique_ptr();
    Py_XDECREF(object->path);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyObject* dictionary_repr(PyObject* self) {
    DictionaryObject* object = as_dictionary(self);
    const Dictionary& dictionary = *object->dictionary;
    return PyUnicode_FromFormat("<modify_subs.Dictionary %R: %zu keys%s>", object->path,
                                dictionary.size(),
                                dictionary.preserve_case() ? ", preserve_case=True" : "");
}

Py_ssize_t dictionary_length(PyObject* self) {
    return static_cast<Py_ssize_t>(as_dictionary(self)->dictionary->size());
}

PyObject* get_path(PyObject* self, void*) { return PyRef::borrow(as_dictionary(self)->path).release(); }

PyObject* get_preserve_case(PyObject* self, void*) {
    return PyBool_FromLong(as_dictionary(self)->dictionary->preserve_case());
}

PyObject* dictionary_replace(PyObject* self, PyObject* text) {
    if (!check_argument_type(text, &PyUnicode_Type, false, "text")) return nullptr;
    std::optional<std::string> encoded = utf8_of_str(text);
    if (!encoded) return nullptr;
    DictionaryObject* object = as_dictionary(self);
    try {
        if (!object->replace_call) object->replace_call = std::make_unique<Replacer>(*object->dictionary);
        // Each d.replace() is a call of its own: what earlier texts spent is not held against it.
        object->replace_call->begin_call();
        std::string replaced = object->replace_call->apply(*encoded);
        // A key may match one byte of a character; what is left of it is shown as U+FFFD.
        return readable_str(replaced).release();
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

PyObject* dictionary_keys(PyObject* self, PyObject*) {
    const Dictionary& dictionary = *as_dictionary(self)->dictionary;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(dictionary.size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& entry : dictionary.words()) {
        PyRef key = readable_str(entry.first);
        if (!key) return nullptr;
        PyList_SET_ITEM(list.get(), i++, key.release());
    }
    return list.release();
}

using DictionaryEntry = std::string (*)(const std::string&, const Dictionary&);

// export and rewrite: the dispatch's entry for the dictionary, as the file functions call
// theirs.
template <DictionaryEntry entry>
PyObject* dictionary_pipeline(PyObject* self, PyObject* subfile) {
    std::optional<std::string> path = path_argument(subfile, "subfile");
    if (!path) return nullptr;
    PyRef alive = PyRef::borrow(self);  // whoever else holds it may let go meanwhile
    const Dictionary& dictionary = *as_dictionary(self)->dictionary;
    std::string result;
    std::exception_ptr failure = without_interpreter_lock([&] { result = entry(*path, dictionary); });
    if (failure) return raise(failure);
    return str_of_utf8(result).release();
}

PyObject* dictionary_preview(PyObject* self, PyObject* subfile) {
    std::optional<std::string> path = path_argument(subfile, "subfile");
    if (!path) return nullptr;
    PyRef alive = PyRef::borrow(self);
    const Dictionary& dictionary = *as_dictionary(self)->dictionary;
    std::vector<Change> changes;
    std::exception_ptr failure =
        without_interpreter_lock([&] { changes = preview_subs_file(*path, dictionary); });
    if (failure) return raise(failure);
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(changes.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        PyRef change = make_change(changes[i], dictionary);
        if (!change) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), change.release());
    }
    return list.release();
}

// C++ exceptions never leave these: each method above catches or keeps them itself, and what
// the C API calls can throw (std::bad_alloc from a std::string) is caught here.
template <PyObject* (*method)(PyObject*, PyObject*)>
PyObject* guarded_method(PyObject* self, PyObject* argument) noexcept {
    try {
        return method(self, argument);
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

PyObject* guarded_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    try {
        return dictionary_new(type, args, kwargs);
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

PyMethodDef dictionary_methods[] = {
    {"replace", guarded_method<dictionary_replace>, METH_O,
     "replace($self, text, /)\n--\n\n"
     "`text` through every key, as a pipeline does for one subtitle text."},
    {"keys", guarded_method<dictionary_keys>, METH_NOARGS,
     "keys($self, /)\n--\n\n"
     "The words file's keys in the order they run (ascending bytes), as preview() names them."},
    {"export", guarded_method<dictionary_pipeline<modify_subs_file>>, METH_O,
     "export($self, subfile, /)\n--\n\n"
     "What modify_subs_py(subfile, self.path) does, without reading the words file again."},
    {"rewrite", guarded_method<dictionary_pipeline<overwrite_subs_file>>, METH_O,
     "rewrite($self, subfile, /)\n--\n\n"
     "What overwrite_subs(subfile, self.path) does, without reading the words file again."},
    {"preview", guarded_method<dictionary_preview>, METH_O,
     "preview($self, subfile, /)\n--\n\n"
     "One Change for each text of `subfile` the dictionary changes, in file order; writes "
     "nothing."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef dictionary_getset[] = {
    {"path", get_path, nullptr, "the words file it was made from", nullptr},
    {"preserve_case", get_preserve_case, nullptr, "whether replacements keep the capitals of what they replace", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot dictionary_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(guarded_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dictionary_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(dictionary_repr)},
    {Py_sq_length, reinterpret_cast<void*>(dictionary_length)},
    {Py_tp_methods, dictionary_methods},
    {Py_tp_getset, dictionary_getset},
    {Py_tp_doc, const_cast<char*>(
        "Dictionary(replacementFile, *, preserve_case=False)\n--\n\n"
        "A words file read and compiled once, for many calls and threads.")},
    {0, nullptr},
};

// Like the module's functions, the type cannot be changed from Python.
#ifdef Py_TPFLAGS_IMMUTABLETYPE
constexpr unsigned long DICTIONARY_FLAGS = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
#else
constexpr unsigned long DICTIONARY_FLAGS = Py_TPFLAGS_DEFAULT;
#endif

PyType_Spec dictionary_spec = {
    "modify_subs.Dictionary",
    static_cast<int>(sizeof(DictionaryObject)),
    0,
    static_cast<unsigned int>(DICTIONARY_FLAGS),
    dictionary_slots,
};

// --- check_words --------------------------------------------------------------------------------

PyObject* check_words_function(PyObject*, PyObject* replacement_file) noexcept {
    try {
        std::optional<std::string> path = path_argument(replacement_file, "replacementFile");
        if (!path) return nullptr;
        std::vector<std::string> problems;
        std::exception_ptr failure = without_interpreter_lock([&] { problems = check_words(*path); });
        if (failure) return raise(failure);
        PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(problems.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < problems.size(); ++i) {
            PyRef line = readable_str(problems[i]);
            if (!line) return nullptr;
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), line.release());
        }
        return list.release();
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

PyMethodDef check_words_definition = {
    "check_words", check_words_function, METH_O,
    "check_words(replacementFile, /)\n--\n\n"
    "Every problem of the words file, one line each, in key order: values that are not text, "
    "invalid keys, keys that match the empty text, member names given more than once; or a "
    "root that is not an object. [] when there is none."};

}  // namespace

bool add_dictionary_type(PyObject* module) {
    if (!change_type) {
        change_type = PyStructSequence_NewType(&change_description);
        if (!change_type) return false;
    }
    if (!dictionary_type) {
        dictionary_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&dictionary_spec));
        if (!dictionary_type) return false;
    }
    PyRef module_name = PyRef::steal(PyUnicode_FromString("modify_subs"));
    if (!module_name) return false;
    PyRef check =
        PyRef::steal(PyCFunction_NewEx(&check_words_definition, nullptr, module_name.get()));
    if (!check) return false;
    return PyObject_SetAttrString(module, "Change", reinterpret_cast<PyObject*>(change_type)) == 0 &&
           PyObject_SetAttrString(module, "Dictionary",
                                  reinterpret_cast<PyObject*>(dictionary_type)) == 0 &&
           PyObject_SetAttrString(module, "check_words", check.get()) == 0;
}

}  // namespace modify_subs
