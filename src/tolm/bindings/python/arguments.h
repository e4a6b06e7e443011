// Binding the positional and keyword arguments of a call to a parameter list,
// the TypeError texts of that binding, and the conversions shared by every
// body: floats, unsigned integers, type checks, point tuples and sequences.
// Borrowing instances of the system's own classes: class_object.h; value
// extraction: geometry/values.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/functional/function_ref.h>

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

// One argument per parameter, in parameter order; null for an optional
// parameter that was not given. Each is held by a reference of its own for
// the whole call: converting one argument runs Python code (__float__,
// __index__, __iter__) that may drop the caller's keyword dictionary, and
// with it the only other reference to a later argument.
struct BoundArguments {
    std::array<Ref, kMaxParameters> slots;
    PyObject* operator[](std::size_t index) const { return slots[index].get(); }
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

// A non-negative integer that fits 64 bits, from an int or an object with
// __index__: a dart, a dimension, an involution number. Any other object is
// the TypeError of parameter `name`; a negative or too large one the
// interpreter's OverflowError.
PyResult<std::uint64_t> extract_unsigned(PyObject* object, const char* name);

// A point given as a tuple (x, y, z) for parameter `name`: a value that is no
// tuple is its TypeError, a tuple of another length the ValueError "expected
// tuple of length 3, but got tuple of length {}" (no prefix), a coordinate
// that is no number its TypeError.
PyResult<Point> extract_point_tuple(PyObject* object, const char* name);

// The reported length of a sequence only sizes the first buffer, and no more
// than this: a __len__ may report far more items than it will give.
inline constexpr std::size_t kMaxReservedItems = 4096;

// Calls `convert` on each item of a sequence argument, in iteration order,
// stopping at the first failure. A str is refused (TypeError "a str cannot be
// taken as a sequence of {what}"), as is an object that is no sequence
// ("'{type}' object cannot be converted to 'Sequence'"). `reserve` learns the
// reported length, capped; a length that cannot be read is ignored. Errors
// are unwrapped: callers add their parameter name.
PyResult<void> for_each_sequence_item(PyObject* object, const char* what, absl::FunctionRef<void(std::size_t)> reserve,
                                      absl::FunctionRef<PyResult<void>(PyObject*)> convert);

// An optional parameter that was left out or given as None.
inline bool is_absent(PyObject* object) { return object == nullptr || object == Py_None; }

// A str as UTF-8 text. A str without a UTF-8 form (a lone surrogate) gives the
// interpreter's encoding error unchanged.
PyResult<std::string> extract_str(PyObject* object, const char* name);

// A bool: True or False, or a bool scalar of the numpy package (numpy.bool_).
// Anything else, an int included, is the TypeError of parameter `name`: a flag
// given as 1 is more likely a slip than a choice.
PyResult<bool> extract_bool(PyObject* object, const char* name);

// The same text without a copy: the interpreter's own UTF-8 form of the str,
// valid while the object lives (the call's bound arguments hold it).
PyResult<std::string_view> extract_str_view(PyObject* object, const char* name);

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

// A sequence of (x, y, z) tuples. Its items' errors are TypeErrors (a wrong
// length included); the error is unwrapped: callers pass it through
// wrap_argument_error with their parameter name.
PyResult<std::vector<Point>> extract_point_tuples(PyObject* object);

}  // namespace tolm::python
