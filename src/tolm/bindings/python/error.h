// Failures on their way to Python: the pending error every body returns, the
// call guards around every entry point, and KernelFault for broken invariants.
// Argument binding and borrowing: arguments.h; class objects: class_object.h.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "tolm/bindings/python/ref.h"

namespace tolm::python {

// An exception on its way out of a body: either a built-in exception class
// with its message, instantiated only when raised, or an exception object that
// already exists (one fetched from the interpreter).
class PendingError {
public:
    static PendingError of_type(PyObject* type, std::string message) {
        PendingError e;
        e.type_ = type;
        e.message_ = std::move(message);
        return e;
    }
    // Takes over the interpreter's current exception: a C API call has just
    // reported failure. SystemError when the call set none.
    static PendingError fetch() noexcept;
    static PendingError of_object(Ref exception) noexcept {
        PendingError e;
        e.object_ = std::move(exception);
        return e;
    }

    // The exception's class (borrowed).
    PyObject* type() const noexcept;
    // str() of the exception: the message of the class-and-message form.
    std::string text() const;
    // The exception's __cause__, if it has one.
    Ref cause() const noexcept;
    // The exception object, made now for the class-and-message form; null
    // with the interpreter's error set when it cannot be made.
    Ref into_object() &&;

    // Makes this the thread's current exception.
    void raise() && noexcept;

private:
    PendingError() = default;
    PyObject* type_ = nullptr;
    std::string message_;
    Ref object_;
};

template <class T>
using PyResult = std::expected<T, PendingError>;

inline std::unexpected<PendingError> type_error(std::string message) {
    return std::unexpected(PendingError::of_type(PyExc_TypeError, std::move(message)));
}
inline std::unexpected<PendingError> value_error(std::string message) {
    return std::unexpected(PendingError::of_type(PyExc_ValueError, std::move(message)));
}
inline std::unexpected<PendingError> runtime_error(std::string message) {
    return std::unexpected(PendingError::of_type(PyExc_RuntimeError, std::move(message)));
}
inline std::unexpected<PendingError> fetched_error() { return std::unexpected(PendingError::fetch()); }

// Every kernel error family reaches Python as a ValueError with its fixed text.
template <class Error>
std::unexpected<PendingError> value_error_from(const Error& error) {
    if constexpr (requires { error.to_string(); }) {
        return value_error(std::string(error.to_string()));
    } else {
        return value_error(std::string(to_string(error)));
    }
}

// The class of the exception that broken invariants raise: derived from
// BaseException, created on first use and kept for the life of the process.
PyObject* kernel_fault_type() noexcept;

namespace detail {
// Turns the C++ exception being handled into the current Python exception:
// KernelFault for faults and any other C++ exception, MemoryError for
// exhausted memory. Aborts when even that fails: nothing may unwind into the
// interpreter.
void raise_active_exception() noexcept;
}  // namespace detail

// The call guards, one per shape of entry point. Each runs a body that returns
// PyResult and hands the interpreter either the value or its failure marker
// with the exception set; no C++ exception leaves them.

// Functions, methods, constructors, getters, reprs: a new reference or null.
template <class Body>
PyObject* guard_object(Body&& body) noexcept {
    try {
        PyResult<Ref> result = body();
        if (result) return result->release();
        std::move(result.error()).raise();
    } catch (...) {
        detail::raise_active_exception();
    }
    return nullptr;
}

// Slots that return a number (hash, length): the value, or -1 with the
// exception set.
template <class Int, class Body>
Int guard_int(Body&& body) noexcept {
    try {
        PyResult<Int> result = body();
        if (result) return *result;
        std::move(result.error()).raise();
    } catch (...) {
        detail::raise_active_exception();
    }
    return -1;
}

// Release slots must not raise: a fault goes to the unraisable-exception hook,
// reported against `context`, and the release carries on. The context is never
// the instance being released: the hook may keep what it is given, and the
// instance is freed right after. An exception that was already pending when
// the release began is kept.
template <class Body>
void guard_release(PyObject* context, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        PyObject* pending = PyErr_GetRaisedException();
        detail::raise_active_exception();
        PyErr_WriteUnraisable(context);
        PyErr_SetRaisedException(pending);
    }
}

}  // namespace tolm::python
