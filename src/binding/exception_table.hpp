// Which Python exception stands for which native exception: the one table translate_exception
// applies at the boundary. Plain C++, so the table is tested without an interpreter.
#pragma once

#include <exception>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace modify_subs {

enum class PythonError {
    MemoryError,
    TypeError,
    ValueError,
    OSError,
    IndexError,
    OverflowError,
    ArithmeticError,
    RuntimeError,
};

struct TranslatedError {
    PythonError type;
    // The native exception's own message; valid while `error` (below) is alive. Null for an
    // exception outside the standard hierarchy, which has no message to give.
    const char* message;
};

// The first row that matches, in this order, decides. Order matters where the kinds are
// related: a stream failure is also a runtime_error, and must stay an OSError.
inline TranslatedError translate_native_error(const std::exception_ptr& error) noexcept {
    if (!error) return {PythonError::RuntimeError, nullptr};
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc& e) {
        return {PythonError::MemoryError, e.what()};
    } catch (const std::bad_cast& e) {
        return {PythonError::TypeError, e.what()};
    } catch (const std::bad_typeid& e) {
        return {PythonError::TypeError, e.what()};
    } catch (const std::domain_error& e) {
        return {PythonError::ValueError, e.what()};
    } catch (const std::invalid_argument& e) {
        return {PythonError::ValueError, e.what()};
    } catch (const std::ios_base::failure& e) {
        return {PythonError::OSError, e.what()};
    } catch (const std::out_of_range& e) {
        return {PythonError::IndexError, e.what()};
    } catch (const std::overflow_error& e) {
        return {PythonError::OverflowError, e.what()};
    } catch (const std::range_error& e) {
        return {PythonError::ArithmeticError, e.what()};
    } catch (const std::underflow_error& e) {
        return {PythonError::ArithmeticError, e.what()};
    } catch (const std::exception& e) {
        return {PythonError::RuntimeError, e.what()};
    } catch (...) {
        return {PythonError::RuntimeError, nullptr};
    }
}

}  // namespace modify_subs
