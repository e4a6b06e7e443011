// The Python class Vertex: one registered vertex seen through one dart of its
// 0-cell: its point, the edges, faces and sheets that meet there, and a copy
// of it in a model of its own. The shared members are in members.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

// The handle checked against its model, for the members that read it.
PyResult<ResolvedEntity<VertexKey>> resolved_vertex(const SharedBorrow<VertexHandle>& handle) {
    auto resolved = handle->resolve();
    // The error is unwrapped and wrapped again because value_error_from returns a result of
    // another type than this function's.
    if (!resolved) return std::unexpected(value_error_from(resolved.error()).error());
    return *resolved;
}

// Returns a reference into the model's own record, not a copy, so it must be used before the model
// changes or goes away. Both callers convert it at once.
const Point& vertex_point(const ResolvedEntity<VertexKey>& vertex) {
    const VertexAttr* record = vertex.model->vertices().get(vertex.key);
    // The key has already passed the handle's check, so a missing record means the model is
    // inconsistent. That is a fault, not an error to raise to the Python caller.
    if (record == nullptr) fault("vertex key should be in map");
    return record->point;
}

PyResult<Ref> vertex_point_getter(PyObject* self) {
    auto handle = vertex_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto vertex = resolved_vertex(*handle);
    if (!vertex) return std::unexpected(std::move(vertex.error()));
    return point_into_python(vertex_point(*vertex));
}

enum class Around { Edges, Faces, Sheets };

// Finds the neighbours from the resolved dart, one instantiation for each kind. All three go
// through the same check first, so a handle that no longer resolves raises instead of giving an
// empty list.
template <Around What>
PyResult<Ref> vertex_around(PyObject* self) {
    auto handle = vertex_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto vertex = resolved_vertex(*handle);
    if (!vertex) return std::unexpected(std::move(vertex.error()));
    // A reference into the borrowed handle, valid here because handle lives until the function
    // returns.
    const SharedModel& shared = (*handle)->model;
    if constexpr (What == Around::Edges) return views_into_list(shared, Vertex::edges(*vertex->model, vertex->dart));
    if constexpr (What == Around::Faces) return views_into_list(shared, Vertex::faces(*vertex->model, vertex->dart));
    if constexpr (What == Around::Sheets) return views_into_list(shared, Vertex::sheets(*vertex->model, vertex->dart));
}

PyResult<Ref> vertex_isolated(PyObject* self) {
    auto handle = vertex_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto vertex = resolved_vertex(*handle);
    if (!vertex) return std::unexpected(std::move(vertex.error()));
    IsolatedCopy copy = isolate_vertex(*vertex->model, vertex->dart);
    return isolated_into_python<VertexHandle>(std::move(copy), "vertex", [](const Model& m, Dart d) {
        // Vertex keys are looked up by the representative dart of the 0-cell, so the given dart is
        // first mapped to its representative; passing the dart itself could miss the key.
        return m.vertex_key_of_cell(m.topology().cell_representative(d, Dim::Zero));
    });
}

// "Vertex(key=VertexKey(1v1), point=(1, 2.5, -0))": the point read from the
// model, so a stale handle raises the check's error.
PyResult<Ref> vertex_repr(PyObject* self) {
    auto handle = vertex_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto vertex = resolved_vertex(*handle);
    if (!vertex) return std::unexpected(std::move(vertex.error()));
    // Unlike the Solid form, which prints just the key, this one needs the stored point and
    // therefore has to resolve the handle first.
    const Point& p = vertex_point(*vertex);
    return new_text("Vertex(key=" + vertex->key.describe() + ", point=(" + text::plain(p.x) + ", " +
                    text::plain(p.y) + ", " + text::plain(p.z) + "))");
}

// Kept as a named array so that it can be passed as a template argument to handle_richcompare.
constexpr char kVertexOrdering[] = "vertex ordering is not defined; use == or !=";

// The end marker must stay last, since Python finds the end of the table by it.
PyMethodDef kVertexMethods[] = {
    noargs_method<&vertex_isolated>("isolated",
                                    "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    noargs_method<&vertex_around<Around::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&vertex_around<Around::Faces>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&vertex_around<Around::Sheets>>("sheets", "sheets($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kVertexGetters[] = {
    getter<&handle_model<vertex_class>>("model"),
    getter<&handle_key<vertex_class>>("key"),
    getter<&handle_dart_id<vertex_class>>("dart_id"),
    getter<&vertex_point_getter>("point"),
    kEndOfGetters,
};

// Without the hash slot, defining comparison would leave Vertex objects unusable as dict keys or
// set members.
const PyType_Slot kVertexSlots[] = {
    richcompare_slot<&handle_richcompare<vertex_class, kVertexOrdering>>(),
    hash_slot<&handle_hash<vertex_class>>(),
    repr_slot<&vertex_repr>(),
};

}  // namespace

// Built from the tables above, while the functions in them reach it through its earlier
// declaration when they are called.
ValueClass<VertexHandle> vertex_class({
    .name = "Vertex",
    .module = "tolm",
    .slots = kVertexSlots,
    .methods = kVertexMethods,
    .getters = kVertexGetters,
});

}  // namespace tolm::python
