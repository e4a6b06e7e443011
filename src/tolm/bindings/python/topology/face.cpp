// The Python class Face: a registered face seen from one of its sides, which
// the handle's dart fixes: its surface, its loops (all, the outer one, the
// holes), the edges and vertices along them, the same face seen from the
// other side, and its printed form. The shared members are in members.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/isolation.h"
#include "tolm/model/views/loop.h"

namespace tolm::python {
namespace {

// The handle checked against its model: the view of the face from its dart's
// side.
PyResult<Face> face_view(const SharedBorrow<FaceHandle>& handle) {
    auto face = handle->resolve();
    if (!face) return std::unexpected(value_error_from(face.error()).error());
    return *face;
}

// The stored surface, copied; the side the face is seen from plays no part.
PyResult<Ref> face_surface(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    return surface_to_python(face->attr().surface.clone());
}

PyResult<Ref> face_outer_loop(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    const auto first = face->outer_loop_start();
    if (!first) return value_error_from(ModelQueryError(ModelQueryError::Missing{"outer loop", face->key.describe()}));
    return into_python(Loop::from_first_dart((*handle)->model, *first));
}

enum class Loops { All, Inner };

// The walked loops, outer ones first; or only those of the inner role.
template <Loops Which>
PyResult<Ref> face_loops(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    std::vector<Ref> items;
    for (const BoundaryCycle& cycle : face->loops()) {
        if (Which == Loops::Inner && !cycle.role.is(LoopRole::Kind::Inner)) continue;
        items.push_back(into_python(Loop::from_cycle((*handle)->model, cycle)));
    }
    return new_list(std::move(items));
}

enum class Along { Edges, Vertices };

template <Along What>
PyResult<Ref> face_along_loops(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    if constexpr (What == Along::Edges) return views_into_list((*handle)->model, face->edges());
    if constexpr (What == Along::Vertices) return views_into_list((*handle)->model, face->vertices());
}

// The other side: the handle on the reference dart or its alpha0 partner,
// whatever dart this one carries.
PyResult<Ref> face_reversed(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    Face flipped = *face;
    flipped.reversed = !flipped.reversed;
    return into_python(flipped.into_handle((*handle)->model));
}

// The face copied alone into a model of its own, seen from the same side.
PyResult<Ref> face_isolated(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto face = face_view(*handle);
    if (!face) return std::unexpected(std::move(face.error()));
    IsolatedCopy copy = face->isolated_copy();
    SharedModel shared(std::move(copy.model));
    const std::size_t count = shared->topology().dart_count();
    if (copy.dart.index() >= count) {
        return value_error_from(ModelQueryError(ModelQueryError::InvalidDart{copy.dart.index(), count}));
    }
    const std::optional<Face> copied = shared->face_at_dart(copy.dart);
    if (!copied) {
        return value_error_from(ModelQueryError(ModelQueryError::Missing{"face", std::to_string(copy.dart.index())}));
    }
    return into_python(copied->into_handle(shared));
}

// The normal of the side the handle sees; (u, v) is used as given, NaN too.
PyResult<Ref> face_normal_at(const FaceHandle& handle, double u, double v) {
    auto face = handle.resolve();
    if (!face) return value_error_from(face.error());
    return vector_into_python(face->normal_at(u, v));
}

constexpr const char* kFaceUV[] = {"u", "v"};
constexpr ArgumentSpec kFaceNormalAt{"Face", "normal_at", kFaceUV, 2};

// "Face(key=FaceKey(1v1), dart_id=Some(4))"; the handle is not checked.
PyResult<Ref> face_repr(PyObject* self) {
    auto handle = face_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_text("Face(key=" + (*handle)->key.describe() + ", dart_id=Some(" +
                    std::to_string((*handle)->dart.index()) + "))");
}

constexpr char kFaceOrdering[] = "face ordering is not defined; use == or !=";

PyMethodDef kFaceMethods[] = {
    noargs_method<&face_loops<Loops::All>>("loops", "loops($self)\n--\n\n"),
    noargs_method<&face_loops<Loops::Inner>>("inner_loops", "inner_loops($self)\n--\n\n"),
    noargs_method<&face_along_loops<Along::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&face_along_loops<Along::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&face_reversed>("reversed", "reversed($self)\n--\n\n"),
    noargs_method<&face_isolated>("isolated",
                                  "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    method<&evaluation<face_class, kFaceNormalAt, &face_normal_at>>(
        "normal_at",
        "normal_at($self, u, v)\n--\n\n"
        "The face's own normal at `(u, v)` on its surface: outward for a face of\n"
        "a solid, and opposite to `surface.normal_at(u, v)` where the face is\n"
        "reversed against its surface. `(u, v)` is not tested against the\n"
        "face's loops."),
    kEndOfMethods,
};

PyGetSetDef kFaceGetters[] = {
    getter<&handle_model<face_class>>("model"),
    getter<&handle_key<face_class>>("key"),
    getter<&handle_dart_id<face_class>>("dart_id"),
    getter<&face_surface>("surface"),
    getter<&face_outer_loop>("outer_loop"),
    kEndOfGetters,
};

const PyType_Slot kFaceSlots[] = {
    richcompare_slot<&handle_richcompare<face_class, kFaceOrdering>>(),
    hash_slot<&handle_hash<face_class>>(),
    repr_slot<&face_repr>(),
};

}  // namespace

ValueClass<FaceHandle> face_class({
    .name = "Face",
    .module = "tolm",
    .slots = kFaceSlots,
    .methods = kFaceMethods,
    .getters = kFaceGetters,
});

}  // namespace tolm::python
