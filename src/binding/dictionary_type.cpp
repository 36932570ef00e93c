#include "binding/dictionary_type.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/conversions.hpp"
#include "binding/interpreter_lock.hpp"
#include "core/dictionary_file.hpp"
#include "core/dictionary_options.hpp"
#include "core/preview.hpp"
#include "core/replacement_words.hpp"
#include "core/replacer.hpp"
#include "dispatch.hpp"
#include "io/messages.hpp"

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

// The options (DictionaryOptions) are keyword-only arguments of Dictionary() and
// Dictionary.from_bytes(), and a pickle carries them. One option: its keyword, how a keyword
// argument sets it (false with a Python error pending), and its value as that keyword argument
// gives it back.
struct DictionaryOption {
    const char* name;
    bool (*read)(PyObject* value, DictionaryOptions& options);
    PyObject* (*value)(const DictionaryOptions& options);
};

bool read_preserve_case(PyObject* value, DictionaryOptions& options) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return false;
    options.preserve_case = truth != 0;
    return true;
}

PyObject* preserve_case_value(const DictionaryOptions& options) {
    return PyBool_FromLong(options.preserve_case);
}

// Every option, in the order of the signatures. An option is a member of DictionaryOptions and a
// row here: both ways of making a Dictionary take it, and pickles carry it (a pickle made before
// an option existed gets its default).
constexpr DictionaryOption DICTIONARY_OPTIONS[] = {
    {"preserve_case", read_preserve_case, preserve_case_value},
};
constexpr std::size_t OPTION_COUNT = std::size(DICTIONARY_OPTIONS);

// PyArg_ParseTupleAndKeywords takes one pointer per parameter: they are spelled out from the
// table here, so that the interpreter's own binding and messages serve every option.
template <std::size_t... I>
bool parse_with_options(PyObject* args, PyObject* kwargs, const char* format, char** keywords,
                        PyObject** first, std::array<PyObject*, OPTION_COUNT>& options,
                        std::index_sequence<I...>) {
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, first, &options[I]...) != 0;
}

// The arguments of `function(first_name, *, <options>)`, with the interpreter's own messages for
// a call that does not fit: the first argument (borrowed) in `first`, and the options.
std::optional<DictionaryOptions> read_arguments(PyObject* args, PyObject* kwargs,
                                                const char* function, const char* first_name,
                                                PyObject** first) {
    const std::string format = "O|$" + std::string(OPTION_COUNT, 'O') + ":" + function;
    std::array<const char*, OPTION_COUNT + 2> keywords{};
    keywords[0] = first_name;
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) keywords[i + 1] = DICTIONARY_OPTIONS[i].name;
    std::array<PyObject*, OPTION_COUNT> values{};
    if (!parse_with_options(args, kwargs, format.c_str(), const_cast<char**>(keywords.data()),
                            first, values, std::make_index_sequence<OPTION_COUNT>()))
        return std::nullopt;
    DictionaryOptions options;
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        if (values[i] && !DICTIONARY_OPTIONS[i].read(values[i], options)) return std::nullopt;
    }
    return options;
}

// The options as keyword arguments: what a pickle carries.
PyRef options_as_keywords(const DictionaryOptions& options) {
    PyRef keywords = PyRef::steal(PyDict_New());
    if (!keywords) return PyRef();
    for (const DictionaryOption& option : DICTIONARY_OPTIONS) {
        PyRef value = PyRef::steal(option.value(options));
        if (!value || PyDict_SetItemString(keywords.get(), option.name, value.get()) < 0)
            return PyRef();
    }
    return keywords;
}

struct DictionaryObject {
    PyObject_HEAD
    // The C++ members are constructed in place by make_dictionary_object and destroyed by
    // dictionary_dealloc: the object's memory comes from the interpreter, which runs no C++
    // constructors.
    std::unique_ptr<const Dictionary> dictionary;
    // d.replace() keeps the interpreter lock, so calls to it never overlap and can share one
    // Replacer (one call's state) and its grown buffers; export, rewrite and preview each have
    // their own.
    std::unique_ptr<Replacer> replace_call;
    // The words file's bytes as read when it was built, and its options: a pickle carries them,
    // and they compile to the same dictionary in another process (as re.Pattern pickles as its
    // source), which needs no access to the words file.
    std::string words_file;
    DictionaryOptions options;
    PyObject* path;  // the str it was made from, or None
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

// A Dictionary of `type` compiled from the words file's bytes (`words_file`, or the file at
// `read_from` when it is given), the lock released meanwhile; `path` is what d.path says.
PyObject* make_dictionary_object(PyTypeObject* type, std::string words_file,
                                 const std::optional<std::string>& read_from,
                                 const DictionaryOptions& options, PyObject* path) {
    std::unique_ptr<Dictionary> dictionary;
    std::exception_ptr failure = without_interpreter_lock([&] {
        if (read_from) words_file = read_words_file(*read_from);
        dictionary = dictionary_from_bytes(words_file, options);
    });
    if (failure) return raise(failure);

    PyRef self = PyRef::steal(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    DictionaryObject* object = as_dictionary(self.get());
    new (&object->dictionary) std::unique_ptr<const Dictionary>(std::move(dictionary));
    new (&object->replace_call) std::unique_ptr<Replacer>();
    new (&object->words_file) std::string(std::move(words_file));
    new (&object->options) DictionaryOptions(options);
    object->path = PyRef::borrow(path).release();
    return self.release();
}

PyObject* dictionary_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* path = nullptr;
    std::optional<DictionaryOptions> options =
        read_arguments(args, kwargs, "Dictionary", "replacementFile", &path);
    if (!options) return nullptr;
    std::optional<std::string> encoded = path_argument(path, "replacementFile");
    if (!encoded) return nullptr;
    return make_dictionary_object(type, std::string(), encoded, *options, path);
}

PyObject* dictionary_from_bytes(PyObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* words = nullptr;
    std::optional<DictionaryOptions> options =
        read_arguments(args, kwargs, "from_bytes", "words", &words);
    if (!options) return nullptr;
    std::optional<std::string> contents = bytes_like_contents(words);
    if (!contents) return nullptr;
    return make_dictionary_object(reinterpret_cast<PyTypeObject*>(type), std::move(*contents),
                                  std::nullopt, *options, Py_None);
}

// The reconstructor a pickle names: from_bytes(words, **options), with the path it was made from.
PyObject* rebuild_dictionary(PyObject*, PyObject* args) {
    PyObject* words = nullptr;
    PyObject* path = nullptr;
    PyObject* keywords = nullptr;
    if (!PyArg_ParseTuple(args, "OOO!:_rebuild_dictionary", &words, &path, &PyDict_Type, &keywords))
        return nullptr;
    if (path != Py_None && !check_argument_type(path, &PyUnicode_Type, false, "path")) return nullptr;
    PyRef positional = PyRef::steal(PyTuple_Pack(1, words));
    if (!positional) return nullptr;
    PyRef made = PyRef::steal(dictionary_from_bytes(reinterpret_cast<PyObject*>(dictionary_type),
                                                    positional.get(), keywords));
    if (!made) return nullptr;
    DictionaryObject* object = as_dictionary(made.get());
    Py_SETREF(object->path, PyRef::borrow(path).release());
    return made.release();
}

PyObject* rebuild_function = nullptr;  // modify_subs._rebuild_dictionary, made with the type

PyObject* dictionary_reduce(PyObject* self, PyObject*) {
    DictionaryObject* object = as_dictionary(self);
    PyRef words = PyRef::steal(PyBytes_FromStringAndSize(
        object->words_file.data(), static_cast<Py_ssize_t>(object->words_file.size())));
    if (!words) return nullptr;
    PyRef keywords = options_as_keywords(object->options);
    if (!keywords) return nullptr;
    return Py_BuildValue("O(OOO)", rebuild_function, words.get(), object->path, keywords.get());
}

// A Dictionary never changes once made, so a copy is the object itself (as with re.Pattern).
PyObject* dictionary_copy(PyObject* self, PyObject*) { return PyRef::borrow(self).release(); }

void dictionary_dealloc(PyObject* self) {
    DictionaryObject* object = as_dictionary(self);
    PyTypeObject* type = Py_TYPE(self);
    object->replace_call.~unique_ptr();
    object->dictionary.~unique_ptr();
    object->words_file.~basic_string();
    object->options.~DictionaryOptions();
    Py_XDECREF(object->path);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyObject* dictionary_repr(PyObject* self) {
    DictionaryObject* object = as_dictionary(self);
    const Dictionary& dictionary = *object->dictionary;
    const char* keep_capitals = dictionary.preserve_case() ? ", preserve_case=True" : "";
    if (object->path == Py_None) {
        return PyUnicode_FromFormat("<modify_subs.Dictionary from bytes: %zu keys%s>",
                                    dictionary.size(), keep_capitals);
    }
    return PyUnicode_FromFormat("<modify_subs.Dictionary %R: %zu keys%s>", object->path,
                                dictionary.size(), keep_capitals);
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

// The changes as a list of Change.
PyObject* change_list(const std::vector<Change>& changes, const Dictionary& dictionary) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(changes.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        PyRef change = make_change(changes[i], dictionary);
        if (!change) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), change.release());
    }
    return list.release();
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
    return change_list(changes, dictionary);
}

// --- Subtitles as bytes ---------------------------------------------------------------------------

// The arguments of a bytes method, `name(data, format)`: the subtitle file's bytes (any
// bytes-like object), held in `data`, and the format's name or a file name (str, bytes or
// os.PathLike, as the file system spells it), returned.
std::optional<std::string> bytes_arguments(PyObject* args, PyObject* kwargs, const char* name,
                                           BytesLikeView& data) {
    static const char* keywords[] = {"data", "format", nullptr};
    const std::string parse_format = std::string("OO:") + name;
    PyObject* data_object = nullptr;
    PyObject* format = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, parse_format.c_str(),
                                     const_cast<char**>(keywords), &data_object, &format))
        return std::nullopt;
    if (!data.hold(data_object)) return std::nullopt;
    PyRef file_name = PyRef::steal(PyOS_FSPath(format));
    if (!file_name) return std::nullopt;
    if (PyUnicode_Check(file_name.get())) {
        file_name = PyRef::steal(PyUnicode_EncodeFSDefault(file_name.get()));
        if (!file_name) return std::nullopt;
    }
    return to_byte_string(file_name.get());
}

// A failure the file door would have printed, raised instead: ValueError with its message.
[[noreturn]] void raise_reported(const FailureReport& report) {
    throw std::invalid_argument(report.kept() ? *report.kept() : std::string("Unknown exception"));
}

using BytesEntry = std::optional<std::string> (*)(std::string, std::string_view,
                                                  const Dictionary&, FailureReport&);

constexpr char EXPORT_BYTES[] = "export_bytes";
constexpr char REWRITE_BYTES[] = "rewrite_bytes";
constexpr char PREVIEW_BYTES[] = "preview_bytes";

// export_bytes and rewrite_bytes: the dispatch's bytes entry, as export and rewrite call theirs.
template <BytesEntry entry, const char* name>
PyObject* dictionary_bytes_pipeline(PyObject* self, PyObject* args, PyObject* kwargs) {
    BytesLikeView data;
    std::optional<std::string> format = bytes_arguments(args, kwargs, name, data);
    if (!format) return nullptr;
    PyRef alive = PyRef::borrow(self);
    const Dictionary& dictionary = *as_dictionary(self)->dictionary;
    std::optional<std::string> result;
    // The copy the pipeline takes is made here, without the lock: a large file's bytes do not
    // hold up the other threads.
    std::exception_ptr failure = without_interpreter_lock([&] {
        FailureReport report;
        result = entry(std::string(data.bytes()), *format, dictionary, report);
        if (!result) raise_reported(report);
    });
    if (failure) return raise(failure);
    return PyBytes_FromStringAndSize(result->data(), static_cast<Py_ssize_t>(result->size()));
}

PyObject* dictionary_preview_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
    BytesLikeView data;
    std::optional<std::string> format = bytes_arguments(args, kwargs, PREVIEW_BYTES, data);
    if (!format) return nullptr;
    PyRef alive = PyRef::borrow(self);
    const Dictionary& dictionary = *as_dictionary(self)->dictionary;
    std::optional<std::vector<Change>> changes;
    std::exception_ptr failure = without_interpreter_lock([&] {
        FailureReport report;
        changes = preview_subs_bytes(std::string(data.bytes()), *format, dictionary, report);
        if (!changes) raise_reported(report);
    });
    if (failure) return raise(failure);
    return change_list(*changes, dictionary);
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

template <PyObject* (*method)(PyObject*, PyObject*, PyObject*)>
PyObject* guarded_keywords_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    try {
        return method(self, args, kwargs);
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

template <PyObject* (*method)(PyObject*, PyObject*, PyObject*)>
PyCFunction keywords_method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded_keywords_method<method>));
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
    {"export_bytes", keywords_method<dictionary_bytes_pipeline<export_subs_bytes, EXPORT_BYTES>>(),
     METH_VARARGS | METH_KEYWORDS,
     "export_bytes($self, /, data, format)\n--\n\n"
     "The JSON document export() would write for a subtitle file holding `data`. `format` is "
     "'srt', 'ass', 'ssa' or 'vtt' (any case) or a file name whose suffix chooses. A failure "
     "export() would print raises ValueError with its message."},
    {"rewrite_bytes", keywords_method<dictionary_bytes_pipeline<rewrite_subs_bytes, REWRITE_BYTES>>(),
     METH_VARARGS | METH_KEYWORDS,
     "rewrite_bytes($self, /, data, format)\n--\n\n"
     "The subtitle file rewrite() would write for a file holding `data`, as export_bytes() takes "
     "them."},
    {"preview_bytes", keywords_method<dictionary_preview_bytes>(), METH_VARARGS | METH_KEYWORDS,
     "preview_bytes($self, /, data, format)\n--\n\n"
     "What preview() gives for a file holding `data`, as export_bytes() takes them."},
    {"from_bytes", keywords_method<dictionary_from_bytes>(), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_bytes($type, /, words, *, preserve_case=False)\n--\n\n"
     "A Dictionary made from a words file's bytes held in memory, as Dictionary() makes one "
     "from the file; its path is None."},
    {"__reduce__", guarded_method<dictionary_reduce>, METH_NOARGS,
     "A pickle holds the words file's bytes and the options, and compiles them again."},
    {"__copy__", guarded_method<dictionary_copy>, METH_NOARGS, nullptr},
    {"__deepcopy__", guarded_method<dictionary_copy>, METH_O, nullptr},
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
        "A words file read and compiled once, for many calls and threads. It pickles as the "
        "words file's bytes and its options.")},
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

PyMethodDef rebuild_definition = {
    "_rebuild_dictionary", guarded_method<rebuild_dictionary>, METH_VARARGS,
    "_rebuild_dictionary(words, path, options, /)\n--\n\n"
    "A pickled Dictionary made again: Dictionary.from_bytes(words, **options), with its path."};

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
    if (!rebuild_function) {
        rebuild_function = PyCFunction_NewEx(&rebuild_definition, nullptr, module_name.get());
        if (!rebuild_function) return false;
    }
    return PyObject_SetAttrString(module, "Change", reinterpret_cast<PyObject*>(change_type)) == 0 &&
           PyObject_SetAttrString(module, "Dictionary",
                                  reinterpret_cast<PyObject*>(dictionary_type)) == 0 &&
           PyObject_SetAttrString(module, "check_words", check.get()) == 0 &&
           PyObject_SetAttrString(module, "_rebuild_dictionary", rebuild_function) == 0;
}

}  // namespace modify_subs
