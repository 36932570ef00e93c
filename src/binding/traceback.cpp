#include "binding/traceback.hpp"

#include "binding/py_ref.hpp"

#include <frameobject.h>

namespace modify_subs {

namespace {

const char* const BINDING_SOURCE_FILE = "modify_subs.cpp";

// Holds the pending exception aside while the frame is built: the C API may not be called
// with an exception set.
class SetAsidePendingError {
public:
#if PY_VERSION_HEX >= 0x030C0000
    SetAsidePendingError() : exception_(PyErr_GetRaisedException()) {}
    ~SetAsidePendingError() {
        PyErr_Clear();
        PyErr_SetRaisedException(exception_);
    }

private:
    PyObject* exception_;
#else
    SetAsidePendingError() { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SetAsidePendingError() {
        PyErr_Clear();
        PyErr_Restore(type_, value_, traceback_);
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
public:
    SetAsidePendingError(const SetAsidePendingError&) = delete;
    SetAsidePendingError& operator=(const SetAsidePendingError&) = delete;
};

// A frame that has not started running reports its code's first line, so an empty code
// object whose first line is `line` gives a frame at that line.
PyRef make_frame(const char* function_name, int line) {
    PyRef code = PyRef::steal(
        reinterpret_cast<PyObject*>(PyCode_NewEmpty(BINDING_SOURCE_FILE, function_name, line)));
    PyRef globals = PyRef::steal(PyDict_New());
    if (!code || !globals) return PyRef();
    return PyRef::steal(reinterpret_cast<PyObject*>(
        PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()),
                    globals.get(), nullptr)));
}

}  // namespace

void add_traceback_entry(const char* function_name, int line) {
    PyRef frame;
    {
        SetAsidePendingError pending;
        frame = make_frame(function_name, line);
    }
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace modify_subs
