// Binding the positional and keyword arguments of a call to a parameter list,
// the TypeError texts of that binding, and the conversions shared by every
// body: floats, type checks, point sequences. Borrowing instances of the
// system's own classes: class_object.h; value extraction: geometry/values.h.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tolm/bindings/python/error.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm::python {

// The parameter list of one callable. Every parameter may be given by
// position or keyword; the first `required` must be given.
struct ArgumentSpec {
    const char* class_name;  // null for module functions
    const char* function;    // "__new__" for constructors
    std::span<const char* const> parameters;
    std::size_t required;
};

// No callable of the system takes more.
inline constexpr std::size_t kMaxParameters = 8;

// One borrowed argument per parameter, in parameter order; null for an
// optional parameter that was not given.
struct BoundArguments {
    std::array<PyObject*, kMaxParameters> slots{};
    PyObject* operator[](std::size_t index) const { return slots[index]; }
};

// Fills the slots from the positional tuple and the keyword dictionary (either
// may be null); TypeError for surplus, unknown, repeated or missing arguments.
PyResult<BoundArguments> bind_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs);

// The error a failed conversion of parameter `name` raises: a TypeError gains
// the prefix "argument '{name}': ", any other exception passes unchanged.
PendingError wrap_argument_error(const char* name, PendingError error);

// The interpreter's float conversion (floats, ints, __float__, __index__).
PyResult<double> extract_float(PyObject* object, const char* name);

// Whether `object` is an instance of `type` or of a subtype of it.
inline bool is_instance_of(PyObject* object, PyTypeObject* type) {
    return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type) != 0;
}

// TypeError "'{qualname of object's type}' object cannot be converted to '{expected}'".
std::unexpected<PendingError> type_mismatch(PyObject* object, const char* expected);

// An optional parameter that was left out or given as None.
inline bool is_absent(PyObject* object) { return object == nullptr || object == Py_None; }

// A str as UTF-8 text. A str without a UTF-8 form (a lone surrogate) gives the
// interpreter's encoding error unchanged.
PyResult<std::string> extract_str(PyObject* object, const char* name);

// A file-system path: what the interpreter's path protocol (os.fspath) makes
// of the argument, which must be a str.
struct PathArgument {
    // The text in the file-system encoding: the bytes the operating system is
    // given.
    std::string native;
    // The str itself, for handing the path back as given.
    Ref text;
};

// Refuses a str holding a NUL with ValueError "embedded null byte", since
// the operating system would read the path only up to it.
PyResult<PathArgument> extract_path(PyObject* object, const char* name);

// A sequence of (x, y, z) tuples. The error is unwrapped: callers pass it
// through wrap_argument_error with their parameter name.
PyResult<std::vector<Point>> extract_point_tuples(PyObject* object);

}  // namespace tolm::python
