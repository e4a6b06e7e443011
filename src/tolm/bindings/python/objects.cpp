/*
 * Wraps newly made Python objects in owning Refs, with one shared check that turns a null result
 * into a printed error and a fault. new_bool skips that check, since True and False already exist
 * and need only one more reference.
 */
#include "tolm/bindings/python/objects.h"

#include "tolm/base/fault.h"

namespace tolm::python {

Ref api_object(PyObject* new_reference) {
    if (new_reference == nullptr) {
        PyErr_Print();
        fault("Python API call failed");
    }
    return Ref::steal(new_reference);
}

Ref new_float(double value) { return api_object(PyFloat_FromDouble(value)); }

Ref new_text(std::string_view text) {
    return api_object(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref new_float_tuple(std::span<const double> values) {
    Ref tuple = api_object(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // PyTuple_SetItem steals the item, also when it fails.
        if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), new_float(values[i]).release()) != 0) {
            // The null goes in only to reach the print and the fault; the item was already stolen,
            // so there is nothing to release here.
            api_object(nullptr);
        }
    }
    return tuple;
}

Ref new_unsigned_int(std::uint64_t value) { return api_object(PyLong_FromUnsignedLongLong(value)); }

Ref new_bool(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

// Taken by value because release empties each Ref: the list ends up owning the references and the
// vector is destroyed holding nulls.
Ref new_list(std::vector<Ref> items) {
    Ref list = api_object(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // PyList_SetItem steals the item; on a new list of this length it cannot fail.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
    }
    return list;
}

}  // namespace tolm::python
