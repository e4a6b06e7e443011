// Ref: the one owning reference to a Python object. A bare PyObject* in the
// bindings is always borrowed; a C API result that returns a new reference is
// stolen into a Ref on the line that receives it. Errors: error.h.
#pragma once

#include <utility>

#include "tolm/bindings/python/python.h"

namespace tolm::python {

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    // Takes over a new reference; null stays null.
    static Ref steal(PyObject* object) noexcept { return Ref(object); }
    // Takes one more reference to a borrowed object.
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller (the interpreter, a stealing call).
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace tolm::python
