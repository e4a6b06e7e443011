// The Python class Solid: a registered solid, named by a dart of its outer
// shell: its shells (outer first), the distinct faces, edges and vertices over
// all of them and their counts, a copy on a model of its own, and its printed
// form. The shared members are in members.h; the walks are views/solid.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

// The handle checked against its model: the solid view.
PyResult<Solid> solid_view(const SharedBorrow<SolidHandle>& handle) {
    auto resolved = handle->resolve();
    // value_error_from returns a whole failed result made for functions that yield a Python
    // object, so its error is taken out and wrapped again for the Solid result type.
    if (!resolved) return std::unexpected(value_error_from(resolved.error()).error());
    // The view carries the model and the key but not the handle's dart, which is why
    // solid_isolated passes the dart separately. Callers hold their borrowed handle for as long as
    // they use the view.
    return Solid{resolved->model, resolved->key};
}

// Keeps the order of the given shells, so the outer shell stays first when the full list is
// passed. The handles are built on the solid's own shared model, and an empty vector gives an
// empty list.
Ref shells_into_list(const SharedModel& shared, const std::vector<Shell>& shells) {
    std::vector<Ref> items;
    items.reserve(shells.size());
    for (const Shell& shell : shells) items.push_back(into_python(ShellHandle{shared, shell.key, shell.dart}));
    return new_list(std::move(items));
}

PyResult<Ref> solid_outer_shell(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto solid = solid_view(*handle);
    if (!solid) return std::unexpected(std::move(solid.error()));
    // Copied by value, so the handle built next does not depend on the list shells() returned.
    // front() needs at least one shell, the outer one.
    const Shell outer = solid->shells().front();
    return into_python(ShellHandle{(*handle)->model, outer.key, outer.dart});
}

enum class Shells { All, Inner };

template <Shells Which>
PyResult<Ref> solid_shells(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto solid = solid_view(*handle);
    if (!solid) return std::unexpected(std::move(solid.error()));
    if constexpr (Which == Shells::All) return shells_into_list((*handle)->model, solid->shells());
    if constexpr (Which == Shells::Inner) {
        // A solid for which inner_shells() gives nothing yields an empty Python list, not an error
        // or None.
        return shells_into_list((*handle)->model, solid->inner_shells().value_or(std::vector<Shell>{}));
    }
}

enum class Entities { Faces, Edges, Vertices };

// The solid's distinct entities of one kind, as the views list them.
template <Entities What>
auto solid_entities(const Solid& solid) {
    // The branches not chosen are discarded at compile time, so the deduced return type can differ
    // between the three kinds.
    if constexpr (What == Entities::Faces) return solid.faces();
    if constexpr (What == Entities::Edges) return solid.edges();
    if constexpr (What == Entities::Vertices) return solid.vertices();
}

template <Entities What>
PyResult<Ref> solid_list(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto solid = solid_view(*handle);
    if (!solid) return std::unexpected(std::move(solid.error()));
    // Shares solid_entities with solid_count, so a count property and the length of the matching
    // list cannot disagree on an unchanged model.
    return views_into_list((*handle)->model, solid_entities<What>(*solid));
}

// The length of the list, without its Python objects.
template <Entities What>
PyResult<Ref> solid_count(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto solid = solid_view(*handle);
    if (!solid) return std::unexpected(std::move(solid.error()));
    // The walk still runs in full on each read of the property, because nothing is cached here;
    // only the conversion to Python objects is saved.
    return new_unsigned_int(solid_entities<What>(*solid).size());
}

PyResult<Ref> solid_isolated(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto solid = solid_view(*handle);
    if (!solid) return std::unexpected(std::move(solid.error()));
    IsolatedCopy copy = isolate_solid(*solid, (*handle)->dart);
    // The solid's key belongs to the source model, so the lambda looks the key up again from a
    // dart in whichever model it is given.
    return isolated_into_python<SolidHandle>(std::move(copy), "solid",
                                             [](const Model& m, Dart d) { return m.solid_key_at_dart(d); });
}

// "Solid(key=SolidKey(1v1))": no dart, and the handle is not checked.
PyResult<Ref> solid_repr(PyObject* self) {
    auto handle = solid_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_text("Solid(key=" + (*handle)->key.describe() + ")");
}

// A named array because a string literal cannot be a template argument, and handle_richcompare
// takes its message as one.
constexpr char kSolidOrdering[] = "solid ordering is not defined; use == or !=";

// Python reads this table up to the end marker, so new entries go before it. The
// "name($self)\n--\n\n" prefix of each text is the form from which Python takes the signature.
PyMethodDef kSolidMethods[] = {
    noargs_method<&solid_shells<Shells::All>>("shells", "shells($self)\n--\n\n"),
    noargs_method<&solid_shells<Shells::Inner>>("inner_shells", "inner_shells($self)\n--\n\n"),
    noargs_method<&solid_list<Entities::Faces>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&solid_list<Entities::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&solid_list<Entities::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&solid_isolated>("isolated",
                                   "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    kEndOfMethods,
};

PyGetSetDef kSolidGetters[] = {
    getter<&handle_model<solid_class>>("model"),
    getter<&handle_key<solid_class>>("key"),
    getter<&handle_dart_id<solid_class>>("dart_id"),
    getter<&solid_outer_shell>("outer_shell"),
    getter<&solid_count<Entities::Faces>>("face_count"),
    getter<&solid_count<Entities::Edges>>("edge_count"),
    getter<&solid_count<Entities::Vertices>>("vertex_count"),
    kEndOfGetters,
};

// Hash and comparison belong together: Python makes a type unhashable when it defines comparison
// without a hash.
const PyType_Slot kSolidSlots[] = {
    repr_slot<&solid_repr>(),
    hash_slot<&handle_hash<solid_class>>(),
    richcompare_slot<&handle_richcompare<solid_class, kSolidOrdering>>(),
};

}  // namespace

// Defined last because it takes the tables above. The functions in those tables refer back to
// solid_class, but they use it when called, not while the tables are built.
ValueClass<SolidHandle> solid_class({
    .name = "Solid",
    .module = "tolm",
    .slots = kSolidSlots,
    .methods = kSolidMethods,
    .getters = kSolidGetters,
});

}  // namespace tolm::python
