// Crossing the boundary: Python objects to native byte strings and back, and native exceptions
// to Python exceptions. Every function here that fails leaves a Python exception pending.
#pragma once

#include "binding/py_ref.hpp"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace modify_subs {

// Sets the Python exception for the native exception being handled; call it only inside a
// catch block. A Python exception that is already pending wins and the native one is dropped.
// Defined with the module, which owns the table.
void translate_exception() noexcept;

// The same for a native exception caught earlier, for instance while the interpreter lock was
// released and no Python exception could be set.
void translate_exception(const std::exception_ptr& error) noexcept;

// The contents of a bytes or bytearray object (or of a subclass of either), embedded NULs
// included; anything else raises the interpreter's TypeError for a non-bytes object.
std::optional<std::string> to_byte_string(PyObject* object);

// The contents of any object with the buffer protocol (bytes, bytearray, memoryview, a NumPy
// array of bytes, ...), read where they lie. While it holds them the object cannot be resized,
// so they may be read with the interpreter lock released; it must end with the lock held.
class BytesLikeView {
public:
    BytesLikeView() = default;
    BytesLikeView(const BytesLikeView&) = delete;
    BytesLikeView& operator=(const BytesLikeView&) = delete;
    ~BytesLikeView() {
        if (held_) PyBuffer_Release(&view_);
    }

    // False, with the interpreter's TypeError for an object that is not bytes-like (a str
    // included), when `object` has no buffer to lend.
    bool hold(PyObject* object) {
        held_ = PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) == 0;
        return held_;
    }

    std::string_view bytes() const {
        return std::string_view(static_cast<const char*>(view_.buf),
                                static_cast<std::size_t>(view_.len));
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// The same contents, copied.
std::optional<std::string> bytes_like_contents(PyObject* object);

// The strict UTF-8 encoding of a str; a lone surrogate raises UnicodeEncodeError.
std::optional<std::string> utf8_of_str(PyObject* str);

// A native result as a str: "" for an empty result, otherwise strict UTF-8 decoding, so a
// result that is not UTF-8 raises UnicodeDecodeError rather than reaching Python mangled.
PyRef str_of_utf8(const std::string& bytes);

}  // namespace modify_subs
