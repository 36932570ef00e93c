// Letting other Python threads run while a call works on plain C++ data.
#pragma once

#include <Python.h>

namespace modify_subs {

// Releases the interpreter lock for its lifetime and takes it back when it ends, on every path.
// While it lives, nothing may touch a Python object or call the C API: everything a pipeline
// needs is converted to C++ values before, and its result turned back into Python objects
// after.
//
// A daemon thread that takes the lock back while the interpreter shuts down is ended there by
// the interpreter (pthread_exit, which unwinds the thread's stack). So the destructor may let
// that unwinding pass, and no caller up to the interpreter may be noexcept or catch everything.
class ReleasedInterpreterLock {
public:
    ReleasedInterpreterLock() noexcept : thread_state_(PyEval_SaveThread()) {}
    ~ReleasedInterpreterLock() noexcept(false) { PyEval_RestoreThread(thread_state_); }
    ReleasedInterpreterLock(const ReleasedInterpreterLock&) = delete;
    ReleasedInterpreterLock& operator=(const ReleasedInterpreterLock&) = delete;

private:
    PyThreadState* thread_state_;
};

}  // namespace modify_subs
