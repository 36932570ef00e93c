/*
 * Copies bytes-like objects and strs into std::string and turns native UTF-8 results back into
 * str. Where building a std::string throws, translate_exception turns the native exception into a
 * pending Python error. Callers then see only nullopt or a null PyRef with an error set.
 */
#include "binding/conversions.hpp"

#include "binding/constants.hpp"

namespace modify_subs {

std::optional<std::string> to_byte_string(PyObject* object) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    // A bytearray is read directly because PyBytes_AsStringAndSize accepts only bytes.
    if (PyByteArray_Check(object)) {
        data = PyByteArray_AS_STRING(object);
        size = PyByteArray_GET_SIZE(object);
    } else if (PyBytes_AsStringAndSize(object, &data, &size) < 0) {
        return std::nullopt;
    }
    try {
        return std::string(data, static_cast<std::size_t>(size));
    } catch (...) {
        translate_exception();
        return std::nullopt;
    }
}

std::optional<std::string> bytes_like_contents(PyObject* object) {
    BytesLikeView view;
    if (!view.hold(object)) return std::nullopt;
    try {
        return std::string(view.bytes());
    } catch (...) {
        translate_exception();
        return std::nullopt;
    }
}

std::optional<std::string> utf8_of_str(PyObject* str) {
    PyRef bytes = PyRef::steal(PyUnicode_AsUTF8String(str));
    if (!bytes) return std::nullopt;
    return to_byte_string(bytes.get());
}

PyRef str_of_utf8(const std::string& bytes) {
    // Returns the shared empty str without decoding, which needs create_constants() to have
    // succeeded.
    if (bytes.empty()) return PyRef::borrow(constants().empty_str);
    return PyRef::steal(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
}

}  // namespace modify_subs
