// The Python class Edge: one registered edge seen through one dart, which
// gives it its direction: its ends, length and curve, the darts, vertices,
// faces and sheets next to it, the same edge the other way, and a copy of its
// edge cell in a model of its own. The shared members are in members.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

// The handle checked against its model: the view of the edge from its dart.
template <bool Bounded = false>
PyResult<Edge> edge_view(const SharedBorrow<EdgeHandle>& handle) {
    auto edge = Bounded ? handle->resolve_bounded() : handle->resolve();
    if (!edge) return std::unexpected(value_error_from(edge.error()).error());
    return *edge;
}

template <bool End>
PyResult<Ref> edge_end(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view<true>(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    const auto [start, end] = Edge::end_vertices(*edge->model, edge->dart);
    return view_into_python((*handle)->model, End ? end : start);
}

PyResult<Ref> edge_length(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    return new_float(edge->model->edge_trimmed_curve(edge->key, edge->dart).length());
}

// The whole stored curve, not cut to the edge nor turned for the dart.
PyResult<Ref> edge_curve(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    const EdgeAttr* record = edge->model->edges().get(edge->key);
    if (record == nullptr) fault("edge key should be in map");
    return curve_to_python(record->curve);
}

PyResult<Ref> edge_darts(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    return darts_into_list(edge->model->topology().cell_darts(edge->dart, Dim::One));
}

enum class Incident { Vertices, Faces, Sheets };

template <Incident What>
PyResult<Ref> edge_around(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    const SharedModel& shared = (*handle)->model;
    if constexpr (What == Incident::Vertices) return views_into_list(shared, Edge::vertices(*edge->model, edge->dart));
    if constexpr (What == Incident::Faces) return views_into_list(shared, Edge::faces(*edge->model, edge->dart));
    if constexpr (What == Incident::Sheets) return views_into_list(shared, Edge::sheets(*edge->model, edge->dart));
}

// The edge's cell copied with every side of it; the copy keeps the object's
// direction.
PyResult<Ref> edge_isolated(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto edge = edge_view(*handle);
    if (!edge) return std::unexpected(std::move(edge.error()));
    IsolatedCopy copy = isolate_edge(*edge->model, edge->dart);
    return isolated_into_python<EdgeHandle>(std::move(copy), "edge", [](const Model& m, Dart d) {
        return m.edge_key_of_cell(m.topology().cell_representative(d, Dim::One));
    });
}

// "Edge(key=EdgeKey(3v1), dart_id=Some(5))"; the handle is not checked.
PyResult<Ref> edge_repr(PyObject* self) {
    auto handle = edge_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_text("Edge(key=" + (*handle)->key.describe() + ", dart_id=Some(" +
                    std::to_string((*handle)->dart.index()) + "))");
}

constexpr char kEdgeOrdering[] = "edge ordering is not defined; use == or !=";

PyMethodDef kEdgeMethods[] = {
    noargs_method<&edge_isolated>("isolated",
                                  "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    noargs_method<&edge_darts>("darts", "darts($self)\n--\n\n"),
    noargs_method<&edge_around<Incident::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&edge_around<Incident::Faces>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&edge_around<Incident::Sheets>>("sheets", "sheets($self)\n--\n\n"),
    noargs_method<&handle_reversed<edge_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kEdgeGetters[] = {
    getter<&handle_model<edge_class>>("model"),
    getter<&handle_key<edge_class>>("key"),
    getter<&handle_dart_id<edge_class>>("dart_id"),
    getter<&edge_end<false>>("start"),
    getter<&edge_end<true>>("end"),
    getter<&edge_length>("length"),
    getter<&edge_curve>("curve"),
    kEndOfGetters,
};

const PyType_Slot kEdgeSlots[] = {
    richcompare_slot<&handle_richcompare<edge_class, kEdgeOrdering>>(),
    hash_slot<&handle_hash<edge_class>>(),
    repr_slot<&edge_repr>(),
};

}  // namespace

ValueClass<EdgeHandle> edge_class({
    .name = "Edge",
    .module = "tolm",
    .slots = kEdgeSlots,
    .methods = kEdgeMethods,
    .getters = kEdgeGetters,
});

}  // namespace tolm::python
