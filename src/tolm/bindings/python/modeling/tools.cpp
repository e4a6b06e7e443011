#include "tolm/bindings/python/modeling/tools.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/topology/classes.h"

namespace tolm::python {
namespace {

// str() of an object as UTF-8; a text that cannot be made reads as empty.
std::string text_of(PyObject* object, bool qualified_type_name) {
    Ref text = Ref::steal(qualified_type_name ? PyType_GetQualName(reinterpret_cast<PyTypeObject*>(object))
                                              : PyObject_Str(object));
    Py_ssize_t size = 0;
    const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

// "TypeError: message", then ", caused by ..." for each cause in the chain.
// A chain that comes back on itself (causes can be set by hand) stops at the
// first exception met twice.
std::string chain_text(PyObject* exception) {
    std::string text;
    std::vector<PyObject*> seen;
    Ref current = Ref::borrow(exception);
    while (current && std::find(seen.begin(), seen.end(), current.get()) == seen.end()) {
        seen.push_back(current.get());
        if (!text.empty()) text += ", caused by ";
        text += text_of(reinterpret_cast<PyObject*>(Py_TYPE(current.get())), true);
        text += ": ";
        text += text_of(current.get(), false);
        current = Ref::steal(PyException_GetCause(current.get()));
    }
    return text;
}

// The exception object of a pending error; an error that cannot be made
// into one leaves the interpreter's error in its place.
Ref object_of(PendingError error) {
    Ref object = std::move(error).into_object();
    if (!object) return std::move(PendingError::fetch()).into_object();
    return object;
}

// TypeError "failed to extract field Tools::{variant}.0" caused by `cause`.
PendingError field_error(const char* variant, PendingError cause) {
    Ref wrapped = object_of(
        PendingError::of_type(PyExc_TypeError, std::string("failed to extract field Tools::") + variant + ".0"));
    Ref inner = object_of(std::move(cause));
    if (!wrapped) return PendingError::fetch();
    if (inner) PyException_SetCause(wrapped.get(), inner.release());
    return PendingError::of_object(std::move(wrapped));
}

// Interrupts, exits and kernel faults raised by an item's iteration are not
// conversion failures: they leave the call as they are.
bool is_conversion_failure(const PendingError& error) {
    PyObject* type = error.type();
    return type != nullptr && PyType_Check(type) &&
           PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type),
                            reinterpret_cast<PyTypeObject*>(PyExc_Exception)) != 0;
}

template <typename Handle>
PyResult<Handle> extract_one(ValueClass<Handle>& klass, PyObject* value) {
    auto borrowed = klass.borrow(value);
    if (!borrowed) return std::unexpected(std::move(borrowed.error()));
    return **borrowed;
}

template <typename Handle>
PyResult<Tools<Handle>> extract_tools(ValueClass<Handle>& klass, PyObject* value) {
    using Value = Tools<Handle>;
    auto one = extract_one(klass, value);
    if (one) return Value{typename Value::One{std::move(*one)}};

    std::vector<Handle> handles;
    auto many = for_each_sequence_item(
        value, klass.name(), [&](std::size_t reported) { handles.reserve(std::min(reported, kMaxReservedTools)); },
        [&](PyObject* item) -> PyResult<void> {
            auto handle = extract_one(klass, item);
            if (!handle) return std::unexpected(std::move(handle.error()));
            handles.push_back(std::move(*handle));
            return {};
        });
    if (many) return Value{typename Value::Many{std::move(handles)}};
    if (!is_conversion_failure(many.error())) return std::unexpected(std::move(many.error()));

    PendingError combined = tools_extraction_error(field_error("One", std::move(one.error())),
                                                   field_error("Many", std::move(many.error())));
    // The prefix names the argument; the combined error is its cause.
    Ref cause = object_of(std::move(combined));
    if (!cause) return fetched_error();
    Ref prefixed =
        object_of(PendingError::of_type(PyExc_TypeError, "argument 'tools': " + text_of(cause.get(), false)));
    if (!prefixed) return fetched_error();
    PyException_SetCause(prefixed.get(), cause.release());
    return std::unexpected(PendingError::of_object(std::move(prefixed)));
}

}  // namespace

PendingError tools_extraction_error(PendingError one, PendingError many) {
    Ref one_object = object_of(std::move(one));
    Ref many_object = object_of(std::move(many));
    if (!one_object || !many_object) return PendingError::fetch();
    return PendingError::of_type(PyExc_TypeError, "failed to extract enum Tools ('One | Many')\n- variant One (One): " +
                                                      chain_text(one_object.get()) + "\n- variant Many (Many): " +
                                                      chain_text(many_object.get()));
}

PyResult<Tools<SolidHandle>> extract_solid_tools(PyObject* value) { return extract_tools(solid_class, value); }

PyResult<Tools<FaceHandle>> extract_face_tools(PyObject* value) { return extract_tools(face_class, value); }

}  // namespace tolm::python
