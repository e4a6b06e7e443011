/*
 * Turns the arguments of a Python call into C++ values, or into a pending Python error that is
 * returned rather than raised here. bind_arguments first sorts the positional and keyword
 * arguments into one slot per parameter; the extract functions then convert single objects, and
 * most of their failures go through wrap_argument_error to name the parameter. Sequences go
 * through for_each_sequence_item, which leaves its errors unwrapped. Where an interpreter failure
 * is replaced by a fallback, the interpreter's error is cleared first, so that a later check does
 * not mistake it for its own.
 */
#include "tolm/bindings/python/arguments.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tolm/base/fault.h"

namespace tolm::python {
namespace {

std::string full_name(const ArgumentSpec& spec) {
    std::string name;
    if (spec.class_name != nullptr) {
        name += spec.class_name;
        name += '.';
    }
    name += spec.function;
    name += "()";
    return name;
}

// Gives "?" for an object that is no str or has no UTF-8 form, so that composing an error message
// is not itself cut short by a second error.
std::string utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "?";
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

// The parameter whose name is `keyword`, or the parameter count.
std::size_t parameter_index(const ArgumentSpec& spec, PyObject* keyword) {
    // The comparison below needs a str. Any other key counts as unknown, and bind_arguments then
    // reports it as an unexpected keyword.
    if (!PyUnicode_Check(keyword)) return spec.parameters.size();
    for (std::size_t i = 0; i < spec.parameters.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(keyword, spec.parameters[i]) == 0) return i;
    }
    return spec.parameters.size();
}

std::unexpected<PendingError> too_many_positional(const ArgumentSpec& spec, std::size_t given) {
    const std::size_t count = spec.parameters.size();
    std::string message = full_name(spec) + " takes ";
    // With one of three parameters required and four arguments given, the text reads "takes from 1
    // to 3 positional arguments but 4 were given".
    if (spec.required == count) {
        message += std::to_string(count);
    } else {
        message += "from " + std::to_string(spec.required) + " to " + std::to_string(count);
    }
    // "arguments" stays plural whatever the count, as in the interpreter's own
    // messages of this form.
    message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return type_error(std::move(message));
}

std::unexpected<PendingError> missing_required(const ArgumentSpec& spec, const BoundArguments& bound) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < spec.required; ++i) {
        if (bound[i] == nullptr) missing.push_back(spec.parameters[i]);
    }
    std::string message = full_name(spec) + " missing " + std::to_string(missing.size()) +
                          " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            // Two names are joined as 'x' and 'y', three as 'x', 'y', and 'z'; the comma before
            // "and" appears only from three names on.
            if (missing.size() == 2) {
                message += " and ";
            } else {
                message += i + 1 == missing.size() ? ", and " : ", ";
            }
        }
        message += '\'';
        message += missing[i];
        message += '\'';
    }
    return type_error(std::move(message));
}

}  // namespace

PyResult<BoundArguments> bind_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs) {
    // The slots are a fixed array, so this must hold before anything is written by index.
    expect(spec.parameters.size() <= kMaxParameters, "too many parameters for bind_arguments");
    BoundArguments bound;
    const std::size_t count = spec.parameters.size();

    const std::size_t given = args != nullptr ? static_cast<std::size_t>(PyTuple_Size(args)) : 0;
    if (given > count) return too_many_positional(spec, given);
    for (std::size_t i = 0; i < given; ++i) {
        bound.slots[i] = Ref::borrow(PyTuple_GetItem(args, static_cast<Py_ssize_t>(i)));
    }

    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* keyword = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &position, &keyword, &value)) {
            const std::size_t index = parameter_index(spec, keyword);
            if (index == count) {
                return type_error(full_name(spec) + " got an unexpected keyword argument '" + utf8_of(keyword) + "'");
            }
            // A filled slot means the parameter already came by position: f(1, x=2) with x first
            // finds slot 0 taken.
            if (bound[index] != nullptr) {
                return type_error(full_name(spec) + " got multiple values for argument '" + spec.parameters[index] +
                                  "'");
            }
            bound.slots[index] = Ref::borrow(value);
        }
    }

    for (std::size_t i = 0; i < spec.required; ++i) {
        // The first gap is enough to fail; missing_required walks the slots again so that one
        // message names each missing parameter.
        if (bound[i] == nullptr) return missing_required(spec, bound);
    }
    return bound;
}

PendingError wrap_argument_error(const char* name, PendingError error) {
    // The test is for TypeError itself: an exception of a subclass also passes unchanged.
    if (error.type() != PyExc_TypeError) return error;
    PendingError wrapped =
        PendingError::of_type(PyExc_TypeError, "argument '" + std::string(name) + "': " + error.text());
    // The prefixed error is a new exception and would lose the __cause__ of the old one, so the
    // cause is carried over by hand.
    Ref cause = error.cause();
    if (!cause) return wrapped;
    Ref replacement = std::move(wrapped).into_object();
    // Creating the exception object can fail too; the error of that failure is then reported in
    // place of the wrapped one.
    if (!replacement) return PendingError::fetch();
    // PyException_SetCause steals the reference, hence release() and not get().
    PyException_SetCause(replacement.get(), cause.release());
    return PendingError::of_object(std::move(replacement));
}

PyResult<double> extract_float(PyObject* object, const char* name) {
    const double value = PyFloat_AsDouble(object);
    // -1.0 is both a legal result and the interpreter's failure mark, so only a pending error
    // tells them apart.
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
    }
    return value;
}

std::unexpected<PendingError> type_mismatch(PyObject* object, const char* expected) {
    Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
    std::string name;
    if (qualname) {
        name = utf8_of(qualname.get());
    } else {
        // The lookup of the type's name left its own error pending; it is dropped so that the
        // mismatch is what the caller sees.
        PyErr_Clear();
        name = "<failed to extract type name>";
    }
    return type_error("'" + name + "' object cannot be converted to '" + expected + "'");
}

PyResult<std::string_view> extract_str_view(PyObject* object, const char* name) {
    if (!PyUnicode_Check(object)) {
        return std::unexpected(wrap_argument_error(name, type_mismatch(object, "PyString").error()));
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return fetched_error();
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

PyResult<std::string> extract_str(PyObject* object, const char* name) {
    auto text = extract_str_view(object, name);
    if (!text) return std::unexpected(std::move(text.error()));
    // Copies the text, so the result no longer depends on the object staying alive.
    return std::string(*text);
}

namespace {

// Whether the object is a numpy bool scalar, told by its type's module and
// name so that numpy need not be imported (nor installed).
bool is_numpy_bool(PyObject* object) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    // A class may set __module__ to anything, so its being a str is checked before the comparison,
    // which requires one.
    if (!PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    // The scalar type is called bool_ or bool depending on the numpy release.
    return PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
           PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0;
}

}  // namespace

PyResult<bool> extract_bool(PyObject* object, const char* name) {
    if (PyBool_Check(object)) return object == Py_True;
    if (is_numpy_bool(object)) {
        // Truth testing can run Python code and gives -1 on failure, which must not be read as
        // true.
        const int truth = PyObject_IsTrue(object);
        if (truth < 0) return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
        return truth != 0;
    }
    return std::unexpected(wrap_argument_error(name, type_mismatch(object, "PyBool").error()));
}

PyResult<PathArgument> extract_path(PyObject* object, const char* name) {
    Ref text = Ref::steal(PyOS_FSPath(object));
    if (!text) return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
    // The path protocol may also give bytes. The error names the type of that result, not of the
    // argument: a path object yielding bytes is reported as 'bytes'.
    if (!PyUnicode_Check(text.get())) {
        return std::unexpected(wrap_argument_error(name, type_mismatch(text.get(), "PyString").error()));
    }
    // The file-system encoding keeps the bytes of undecodable names, which
    // os.fsdecode carried as surrogates.
    Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(text.get()));
    if (!encoded) return fetched_error();
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &bytes, &size) != 0) return fetched_error();
    const auto length = static_cast<std::size_t>(size);
    // PyBytes_AsStringAndSize rejects embedded NULs only when it is given no size pointer, so with
    // one the search has to be made here.
    if (std::memchr(bytes, '\0', length) != nullptr) return value_error("embedded null byte");
    // The bytes belong to `encoded`, which is released on return, so they are copied into the
    // result.
    return PathArgument{std::string(bytes, length), std::move(text)};
}

PyResult<std::uint64_t> extract_unsigned(PyObject* object, const char* name) {
    Ref index = Ref::steal(PyNumber_Index(object));
    if (!index) {
        // A null name means there is no parameter to mention, and the TypeError goes out without a
        // prefix.
        if (name == nullptr) return fetched_error();
        return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // The failure mark equals 2^64 - 1, itself a valid value, so the pending error decides. The
    // OverflowError for -1 or 2^64 leaves here without the parameter prefix.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) return fetched_error();
    return static_cast<std::uint64_t>(value);
}

PyResult<Point> extract_point_tuple(PyObject* object, const char* name) {
    if (!PyTuple_Check(object)) {
        return std::unexpected(wrap_argument_error(name, type_mismatch(object, "PyTuple").error()));
    }
    const Py_ssize_t length = PyTuple_Size(object);
    if (length != 3) {
        return value_error("expected tuple of length 3, but got tuple of length " + std::to_string(length));
    }
    double xyz[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        // The tuple holds its items: a __float__ cannot take them away.
        auto coordinate = extract_float(PyTuple_GetItem(object, i), name);
        if (!coordinate) return std::unexpected(std::move(coordinate.error()));
        xyz[i] = *coordinate;
    }
    return Point{xyz[0], xyz[1], xyz[2]};
}

PyResult<void> for_each_sequence_item(PyObject* object, const char* what, absl::FunctionRef<void(std::size_t)> reserve,
                                      absl::FunctionRef<PyResult<void>(PyObject*)> convert) {
    // A str is itself a sequence, of one-character strings, so it has to be refused before the
    // general test below.
    if (PyUnicode_Check(object)) return type_error(std::string("a str cannot be taken as a sequence of ") + what);
    if (!PySequence_Check(object)) return type_mismatch(object, "Sequence");

    const Py_ssize_t size = PySequence_Size(object);
    if (size < 0) {
        // Iteration may still work without a length. Left pending, this error would be taken for a
        // failed iteration by the check after the loop.
        PyErr_Clear();
    } else {
        // A reported length of a million reserves room for 4096 items; the rest is left to the
        // container's own growth.
        reserve(std::min(static_cast<std::size_t>(size), kMaxReservedItems));
    }

    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return fetched_error();
    // `item` owns its reference while convert runs, so the object stays alive even if the
    // conversion runs Python code that changes the sequence.
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        auto converted = convert(item.get());
        if (!converted) return converted;
    }
    // PyIter_Next gives null both at the end and on an exception; without this check a failing
    // iterator would pass as a shorter sequence.
    if (PyErr_Occurred() != nullptr) return fetched_error();
    return {};
}

PyResult<std::vector<Point>> extract_point_tuples(PyObject* object) {
    std::vector<Point> points;
    auto items = for_each_sequence_item(
        object, "points", [&](std::size_t n) { points.reserve(n); },
        [&](PyObject* item) -> PyResult<void> {
            if (!PyTuple_Check(item)) return type_mismatch(item, "PyTuple");
            const Py_ssize_t length = PyTuple_Size(item);
            if (length != 3) {
                return type_error("expected tuple of length 3, but got tuple of length " + std::to_string(length));
            }
            double xyz[3];
            for (Py_ssize_t i = 0; i < 3; ++i) {
                xyz[i] = PyFloat_AsDouble(PyTuple_GetItem(item, i));
                // No parameter name is known here, so the error is passed on bare instead of going
                // through extract_float.
                if (xyz[i] == -1.0 && PyErr_Occurred() != nullptr) return fetched_error();
            }
            points.push_back(Point{xyz[0], xyz[1], xyz[2]});
            return {};
        });
    // A failure part way through drops the points gathered so far; the caller gets the whole list
    // or an error. An empty sequence gives an empty list.
    if (!items) return std::unexpected(std::move(items.error()));
    return points;
}

}  // namespace tolm::python
