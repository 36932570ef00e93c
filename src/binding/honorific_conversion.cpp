#include "binding/honorific_conversion.hpp"

#include "binding/constants.hpp"
#include "binding/conversions.hpp"
#include "binding/traceback.hpp"

#include <utility>

namespace modify_subs {

namespace {

const int TO_CPP_DICT_LINE = 50;

// The conversion runs the caller's own Python code (encode, items, __iter__), which may change
// the very containers being read. So every object is held by a PyRef of our own while it is in
// use, and every step reports failure as false with the Python exception pending.

bool raise_none_has_no_items() {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "items");
    return false;
}

bool raise_need_more_values(Py_ssize_t count) {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", count,
                 count == 1 ? "" : "s");
    return false;
}

bool raise_too_many_values() {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{2});
    return false;
}

// Keys and list items go through their own encode("utf-8"), so an object that is not a str
// but knows how to encode itself is accepted, and a str subclass's override is honoured.
bool convert_key(PyObject* object, std::string& bytes) {
    const ModuleConstants& c = constants();
    PyRef encoded = PyRef::steal(PyObject_CallMethodObjArgs(object, c.encode, c.utf_8, nullptr));
    if (!encoded) return false;
    std::optional<std::string> converted = to_byte_string(encoded.get());
    if (!converted) return false;
    bytes = std::move(*converted);
    return true;
}

// Calls visit(item) for every item of `iterable`. An exact list or tuple is read by index with
// its length read again before each step, so a list that shrinks while it is read ends early
// instead of being read past its end.
template <typename Visit>
bool for_each_item(PyObject* iterable, Visit&& visit) {
    if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable)) {
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(iterable); ++i) {
            PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(iterable, i));
            if (!visit(item.get())) return false;
        }
        return true;
    }
    PyRef iterator = PyRef::steal(PyObject_GetIter(iterable));
    if (!iterator) return false;
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get())))
        if (!visit(item.get())) return false;
    return !PyErr_Occurred();
}

// Splits one item of an items() result into its key and value.
bool unpack_pair(PyObject* item, PyRef& key, PyRef& value) {
    if (PyTuple_Check(item)) {
        const Py_ssize_t size = PyTuple_GET_SIZE(item);
        if (size > 2) return raise_too_many_values();
        if (size < 2) return raise_need_more_values(size);
        key = PyRef::borrow(PyTuple_GET_ITEM(item, 0));
        value = PyRef::borrow(PyTuple_GET_ITEM(item, 1));
        return true;
    }
    if (item == Py_None) {
        PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
        return false;
    }
    PyRef iterator = PyRef::steal(PyObject_GetIter(item));
    if (!iterator) return false;
    key = PyRef::steal(PyIter_Next(iterator.get()));
    if (!key) return PyErr_Occurred() ? false : raise_need_more_values(0);
    value = PyRef::steal(PyIter_Next(iterator.get()));
    if (!value) return PyErr_Occurred() ? false : raise_need_more_values(1);
    if (PyRef extra = PyRef::steal(PyIter_Next(iterator.get()))) return raise_too_many_values();
    return !PyErr_Occurred();
}

// Reads an exact dict directly. Its size is compared with the size at the start before every
// step: a dict that grows or shrinks under the conversion is an error, not a silent skip.
template <typename Visit>
bool for_each_dict_pair(PyObject* dict, Visit&& visit) {
    const Py_ssize_t size = PyDict_Size(dict);
    Py_ssize_t position = 0;
    PyObject* borrowed_key = nullptr;
    PyObject* borrowed_value = nullptr;
    for (;;) {
        if (PyDict_Size(dict) != size) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
            return false;
        }
        if (!PyDict_Next(dict, &position, &borrowed_key, &borrowed_value)) return true;
        PyRef key = PyRef::borrow(borrowed_key);
        PyRef value = PyRef::borrow(borrowed_value);
        if (!visit(key.get(), value.get())) return false;
    }
}

// Calls visit(key, value) for every pair of a mapping: an exact dict directly, anything else
// through its items().
template <typename Visit>
bool for_each_pair(PyObject* mapping, Visit&& visit) {
    if (mapping == Py_None) return raise_none_has_no_items();
    if (PyDict_CheckExact(mapping)) return for_each_dict_pair(mapping, visit);
    PyRef items = PyRef::steal(PyObject_CallMethodObjArgs(mapping, constants().items, nullptr));
    if (!items) return false;
    return for_each_item(items.get(), [&](PyObject* item) {
        PyRef key;
        PyRef value;
        return unpack_pair(item, key, value) && visit(key.get(), value.get());
    });
}

bool convert_list(PyObject* list_value, std::vector<std::string>& list) {
    return for_each_item(list_value, [&](PyObject* item) {
        std::string bytes;
        if (!convert_key(item, bytes)) return false;
        list.push_back(std::move(bytes));
        return true;
    });
}

bool convert_entry(PyObject* entry_value, HonorificLists& lists) {
    return for_each_pair(entry_value, [&](PyObject* name, PyObject* list_value) {
        std::string list_name;
        std::vector<std::string> list;
        if (!convert_key(name, list_name) || !convert_list(list_value, list)) return false;
        lists.insert_or_assign(std::move(list_name), std::move(list));
        return true;
    });
}

bool convert_category(PyObject* category_value, HonorificEntries& entries) {
    return for_each_pair(category_value, [&](PyObject* key, PyObject* entry_value) {
        std::string entry_key;
        HonorificLists lists;
        if (!convert_key(key, entry_key) || !convert_entry(entry_value, lists)) return false;
        entries.insert_or_assign(std::move(entry_key), std::move(lists));
        return true;
    });
}

bool convert_table(PyObject* py_dictionary, HonorificTable& table) {
    return for_each_pair(py_dictionary, [&](PyObject* key, PyObject* category_value) {
        std::string category_key;
        HonorificEntries entries;
        if (!convert_key(key, category_key) || !convert_category(category_value, entries))
            return false;
        table.insert_or_assign(std::move(category_key), std::move(entries));
        return true;
    });
}

}  // namespace

std::optional<HonorificTable> to_cpp_dict(PyObject* py_dictionary) {
    bool converted = false;
    std::optional<HonorificTable> table;
    try {
        table.emplace();
        converted = convert_table(py_dictionary, *table);
    } catch (...) {
        translate_exception();
    }
    if (converted) return table;
    add_traceback_entry("modify_subs.to_cpp_dict", TO_CPP_DICT_LINE);
    return std::nullopt;
}

}  // namespace modify_subs
