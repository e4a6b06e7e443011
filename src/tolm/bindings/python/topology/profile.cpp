// The Python class Profile: a registered chain of edges, open or closed, walked
// from the dart it was handed out with: its darts, edges and vertices, its ends,
// whether it closes, the same profile walked the other way, and a copy of it in
// a model of its own. The shared members are in members.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/boundary.h"
#include "tolm/model/views/profile.h"

namespace tolm::python {
namespace {

PyResult<ResolvedEntity<ProfileKey>> resolved_profile(const SharedBorrow<ProfileHandle>& handle) {
    auto resolved = handle->resolve();
    if (!resolved) return std::unexpected(value_error_from(resolved.error()).error());
    return *resolved;
}

enum class Walked { Darts, Edges, Vertices };

template <Walked What>
PyResult<Ref> profile_walk(PyObject* self) {
    auto handle = profile_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto profile = resolved_profile(*handle);
    if (!profile) return std::unexpected(std::move(profile.error()));
    const Model& m = *profile->model;
    if constexpr (What == Walked::Darts) return darts_into_list(BoundaryWalk(m, profile->dart).collect_darts());
    if constexpr (What == Walked::Edges) return views_into_list((*handle)->model, Profile::edges(m, profile->dart));
    if constexpr (What == Walked::Vertices) {
        return views_into_list((*handle)->model, Profile::vertices(m, profile->dart));
    }
}

PyResult<Ref> profile_is_closed(PyObject* self) {
    auto handle = profile_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto profile = resolved_profile(*handle);
    if (!profile) return std::unexpected(std::move(profile.error()));
    return new_bool(BoundaryWalk::is_closed(*profile->model, profile->dart));
}

// The vertex at the handle's dart; the end is the same vertex for a closed
// profile and the far end of the last edge for an open one. A chain of edges
// without vertices (the loop of a disc) has neither: "missing vertex for
// {dart}".
template <bool End>
PyResult<Ref> profile_end(PyObject* self) {
    auto handle = profile_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto profile = resolved_profile(*handle);
    if (!profile) return std::unexpected(std::move(profile.error()));
    const Model& m = *profile->model;
    const std::vector<Vertex> vertices = Profile::vertices(m, profile->dart);
    if (vertices.empty()) {
        const std::string dart = std::to_string(profile->dart.index());
        return value_error_from(ModelQueryError(ModelQueryError::Missing{"vertex", dart}));
    }
    const bool last = End && !BoundaryWalk::is_closed(m, profile->dart);
    return view_into_python((*handle)->model, last ? vertices.back() : vertices.front());
}

PyResult<Ref> profile_isolated(PyObject* self) {
    auto handle = profile_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto profile = resolved_profile(*handle);
    if (!profile) return std::unexpected(std::move(profile.error()));
    IsolatedCopy copy = isolate_profile(*profile->model, profile->dart);
    return isolated_into_python<ProfileHandle>(std::move(copy), "profile",
                                               [](const Model& m, Dart d) { return m.profile_key_at_dart(d); });
}

constexpr char kProfileOrdering[] = "profile ordering is not defined; use == or !=";

PyMethodDef kProfileMethods[] = {
    noargs_method<&profile_isolated>("isolated",
                                     "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    noargs_method<&profile_walk<Walked::Darts>>("darts", "darts($self)\n--\n\n"),
    noargs_method<&profile_walk<Walked::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&profile_walk<Walked::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&handle_reversed<profile_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kProfileGetters[] = {
    getter<&handle_model<profile_class>>("model"),
    getter<&handle_key<profile_class>>("key"),
    getter<&handle_dart_id<profile_class>>("dart_id"),
    getter<&profile_is_closed>("is_closed"),
    getter<&profile_end<false>>("start"),
    getter<&profile_end<true>>("end"),
    kEndOfGetters,
};

const PyType_Slot kProfileSlots[] = {
    richcompare_slot<&handle_richcompare<profile_class, kProfileOrdering>>(),
    hash_slot<&handle_hash<profile_class>>(),
};

}  // namespace

ValueClass<ProfileHandle> profile_class({
    .name = "Profile",
    .module = "tolm",
    .slots = kProfileSlots,
    .methods = kProfileMethods,
    .getters = kProfileGetters,
});

}  // namespace tolm::python
