/*
 * Carries failures between C++ bodies and the interpreter. A PendingError is in one of two forms,
 * and whether `object_` is set decides which one each member works on. `fetch` takes the exception
 * out of the thread state, and `raise` puts one back at the end of a guarded call. C++ exceptions
 * caught by the guards take a separate path through `raise_active_exception`, which sets the
 * Python error directly.
 */
#include "tolm/bindings/python/error.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "tolm/base/fault.h"

namespace tolm::python {
namespace {

constexpr const char* kNoExceptionSet = "attempted to fetch exception but none was set";
// The text of a fault that carries none of its own.
constexpr const char* kFaultWithoutText = "broken internal invariant";

constexpr const char* kKernelFaultDoc =
    "A broken internal invariant of the kernel.\n\n"
    "Derived from BaseException, not Exception: it is a defect, not a user error,\n"
    "so handlers for Exception let it pass and an unhandled fault ends the program.";

[[noreturn]] void escaped_boundary() noexcept {
    std::fputs("tolm: a fault escaped at the boundary to the interpreter\n", stderr);
    std::abort();
}

void raise_fault(const char* text) noexcept {
    PyErr_SetString(kernel_fault_type(), *text != '\0' ? text : kFaultWithoutText);
}

}  // namespace

PendingError PendingError::fetch() noexcept {
    // This call clears the interpreter's error and hands over an owned reference, hence the steal
    // below.
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) return of_type(PyExc_SystemError, kNoExceptionSet);
    return of_object(Ref::steal(raised));
}

PyObject* PendingError::type() const noexcept {
    return object_ ? reinterpret_cast<PyObject*>(Py_TYPE(object_.get())) : type_;
}

std::string PendingError::text() const {
    if (!object_) return message_;
    Ref text = Ref::steal(PyObject_Str(object_.get()));
    Py_ssize_t size = 0;
    const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    // Either str() failed or the text has no UTF-8 form, such as a lone surrogate. The error is
    // cleared so that asking for the text leaves no new exception pending.
    if (utf8 == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

Ref PendingError::cause() const noexcept {
    return object_ ? Ref::steal(PyException_GetCause(object_.get())) : Ref();
}

namespace {

// The message as a Python str of all its bytes: a NUL that came from an escape
// in the input must not end the text early, as a C string would.
Ref message_object(const std::string& message) {
    return Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

}  // namespace

Ref PendingError::into_object() && {
    if (object_) return std::move(object_);
    Ref text = message_object(message_);
    if (!text) return Ref();
    return Ref::steal(PyObject_CallFunctionObjArgs(type_, text.get(), nullptr));
}

void PendingError::raise() && noexcept {
    if (object_) {
        // The call takes over the reference, so the Ref must give it up. In the other form, a
        // message that cannot be made leaves the decoder's own error set, so an exception is
        // pending either way.
        PyErr_SetRaisedException(object_.release());
    } else if (Ref text = message_object(message_)) {
        PyErr_SetObject(type_, text.get());
    }
}

PyObject* kernel_fault_type() noexcept {
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc("tolm.core.KernelFault", kKernelFaultDoc, PyExc_BaseException,
                                         nullptr);
        // Without the class no fault could be reported at all.
        if (type == nullptr) Py_FatalError("tolm: could not create the KernelFault exception class");
    }
    return type;
}

void detail::raise_active_exception() noexcept {
    try {
        try {
            // Rethrows the exception being handled to sort it by type, so this may run only inside
            // a catch block. `bad_alloc` must come before its base `std::exception`, or exhausted
            // memory would be reported as a KernelFault.
            throw;
        } catch (const KernelFault& fault) {
            raise_fault(fault.what());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::exception& e) {
            raise_fault(e.what());
        } catch (...) {
            raise_fault(kFaultWithoutText);
        }
    } catch (...) {
        escaped_boundary();
    }
}

}  // namespace tolm::python
