// Entry points: one C function per Python-visible callable, generated from its
// body, which runs under the call guard of its shape (error.h). The helpers
// below are the rows of the classes' method, attribute and slot tables.
//
// Body shapes:
//   with arguments   PyResult<Ref>(PyObject* self, PyObject* args, PyObject* kwargs)
//                    (self is null for static methods)
//   constructor      PyResult<Ref>(PyTypeObject* type, PyObject* args, PyObject* kwargs)
//   one object       PyResult<Ref>(PyObject* self)
//                    (methods without arguments, static factories, getters, repr)
//   comparison       PyResult<Ref>(PyObject* self, PyObject* other, int op)
//   hash             PyResult<Py_hash_t>(PyObject* self)
#pragma once

#include "tolm/bindings/python/error.h"

namespace tolm::python {

template <auto Body>
PyObject* call_entry(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    return guard_object([&] { return Body(self, args, kwargs); });
}

template <auto Body>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guard_object([&] { return Body(type, args, kwargs); });
}

template <auto Body>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    return guard_object([&] { return Body(self); });
}

template <auto Body>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return guard_object([&] { return Body(self); });
}

template <auto Body>
PyObject* unary_entry(PyObject* self) noexcept {
    return guard_object([&] { return Body(self); });
}

template <auto Body>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return guard_object([&] { return Body(self, other, op); });
}

template <auto Body>
Py_hash_t hash_entry(PyObject* self) noexcept {
    return guard_int<Py_hash_t>([&] { return Body(self); });
}

// Method table rows. `doc` starts with the text signature and "\n--\n\n".
template <auto Body>
PyMethodDef method(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_entry<Body>)),
            METH_VARARGS | METH_KEYWORDS, doc};
}
template <auto Body>
PyMethodDef static_method(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_entry<Body>)),
            METH_VARARGS | METH_KEYWORDS | METH_STATIC, doc};
}
template <auto Body>
PyMethodDef noargs_method(const char* name, const char* doc) {
    return {name, &noargs_entry<Body>, METH_NOARGS, doc};
}
template <auto Body>
PyMethodDef static_noargs_method(const char* name, const char* doc) {
    return {name, &noargs_entry<Body>, METH_NOARGS | METH_STATIC, doc};
}
inline constexpr PyMethodDef kEndOfMethods{nullptr, nullptr, 0, nullptr};

// Attribute table rows: read-only, getter only.
template <auto Body>
PyGetSetDef getter(const char* name, const char* doc = nullptr) {
    return {name, &getter_entry<Body>, nullptr, doc, nullptr};
}
inline constexpr PyGetSetDef kEndOfGetters{nullptr, nullptr, nullptr, nullptr, nullptr};

// Slot table rows.
template <auto Body>
PyType_Slot new_slot() {
    return {Py_tp_new, reinterpret_cast<void*>(&new_entry<Body>)};
}
template <auto Body>
PyType_Slot repr_slot() {
    return {Py_tp_repr, reinterpret_cast<void*>(&unary_entry<Body>)};
}
template <auto Body>
PyType_Slot richcompare_slot() {
    return {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<Body>)};
}
template <auto Body>
PyType_Slot hash_slot() {
    return {Py_tp_hash, reinterpret_cast<void*>(&hash_entry<Body>)};
}

}  // namespace tolm::python
