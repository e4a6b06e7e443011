// The members every topology class shares: the getters model, key and dart_id,
// hashing over the model's identity and the key, == and != by model identity
// and key (orderings refused), the generic reversed, and lists of views as
// Python lists. None of the first five reads the model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tolm/base/siphash.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/model/isolation.h"

namespace tolm::python {

template <auto& Class>
using HandleOf = typename std::remove_reference_t<decltype(Class)>::value_type;

// The identity of a shared model: the address of its model.
inline std::uint64_t model_identity(const SharedModel& model) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(model.address()));
}

// -1 is the interpreter's error marker, so no hash may be -1.
inline Py_hash_t hash_value(std::uint64_t bits) {
    const auto value = static_cast<std::int64_t>(bits);
    return static_cast<Py_hash_t>(value == -1 ? -2 : value);
}

// SipHash-1-3, zero keys, over the model's identity then the key's packed
// form, each 8 bytes little-endian: equal objects hash alike whatever their
// darts, and the hash follows from hash(x.model) and x.key.
inline Py_hash_t handle_hash_value(const SharedModel& model, std::uint64_t packed_key) {
    return hash_value(siphash13_of_words(model_identity(model), packed_key));
}

template <auto& Class>
PyResult<Ref> handle_model(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return into_python((*handle)->model);
}

template <auto& Class>
PyResult<Ref> handle_key(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_text((*handle)->key.describe());
}

template <auto& Class>
PyResult<Ref> handle_dart_id(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_unsigned_int((*handle)->dart.index());
}

template <auto& Class>
PyResult<Py_hash_t> handle_hash(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return handle_hash_value((*handle)->model, (*handle)->key.packed());
}

inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

// == and != by shared-model identity and key; the orderings raise ValueError
// `ordering`. Anything that is not an object of the class (or cannot be
// borrowed) is NotImplemented, before the operator is looked at.
template <auto& Class, const char* Ordering>
PyResult<Ref> handle_richcompare(PyObject* self, PyObject* other, int op) {
    auto a = Class.borrow(self);
    if (!a) return not_implemented();
    auto b = Class.borrow(other);
    if (!b) return not_implemented();
    const bool same = (*a)->model == (*b)->model && (*a)->key == (*b)->key;
    switch (op) {
        case Py_EQ: return Ref::borrow(same ? Py_True : Py_False);
        case Py_NE: return Ref::borrow(same ? Py_False : Py_True);
        case Py_LT:
        case Py_LE:
        case Py_GT:
        case Py_GE: return value_error(Ordering);
        default: return not_implemented();
    }
}

// The same entity seen from the alpha0 partner of the dart, after the
// handle's own check.
template <auto& Class>
PyResult<Ref> handle_reversed(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto resolved = (*handle)->resolve();
    if (!resolved) return value_error_from(resolved.error());
    HandleOf<Class> reversed = **handle;
    reversed.dart = reversed.model->topology().alpha(Dim::Zero, reversed.dart);
    return into_python(std::move(reversed));
}

// A Python list of the views' objects, in order, on the shared model.
template <typename View>
Ref views_into_list(const SharedModel& shared, const std::vector<View>& views) {
    std::vector<Ref> items;
    items.reserve(views.size());
    for (const View& view : views) items.push_back(view_into_python(shared, view));
    return new_list(std::move(items));
}

// A Python list of darts.
Ref darts_into_list(const std::vector<Dart>& darts);

// The object of an entity's copy in a model of its own: the model is shared,
// and `find` (model, copied dart) looks the copy's key up in it. A copied dart
// beyond the new model is "invalid dart {}; map contains {} darts"; a key not
// found, "missing {kind} for {dart}".
template <typename Handle, typename Find>
PyResult<Ref> isolated_into_python(IsolatedCopy copy, std::string_view kind, Find find) {
    SharedModel shared(std::move(copy.model));
    const std::size_t count = shared->topology().dart_count();
    if (copy.dart.index() >= count) {
        return value_error_from(ModelQueryError(ModelQueryError::InvalidDart{copy.dart.index(), count}));
    }
    const auto key = find(shared.model(), copy.dart);
    if (!key) {
        return value_error_from(ModelQueryError(ModelQueryError::Missing{kind, std::to_string(copy.dart.index())}));
    }
    return into_python(Handle{std::move(shared), *key, copy.dart});
}

}  // namespace tolm::python
