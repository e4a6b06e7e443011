// The Python class EdgeSplitResult: the model of a split, whether the edge was
// cut in two, its pieces, the vertex at the cut and the face of a face-boundary
// split. Every key is checked against the model before it is handed out.
#include "tolm/bindings/python/modeling/edge_split_result.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"

namespace tolm::python {
namespace {

// The record keeps its own SharedModel, and what is passed on here is that same one, so it is also
// the model that the handles from edges, vertex and face refer to.
PyResult<Ref> split_model(PyObject* self) {
    auto result = edge_split_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    return into_python((*result)->model);
}

PyResult<Ref> split_separated(PyObject* self) {
    auto result = edge_split_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    return new_bool((*result)->outcome.is<EdgeSplitOutcome::Separated>());
}

// A Separated outcome gives two handles, `edge` before `new_edge`; a VertexInserted outcome gives
// a list of one.
PyResult<Ref> split_edges(PyObject* self) {
    auto result = edge_split_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    const SharedModel& shared = (*result)->model;
    std::vector<EdgeKey> keys;
    if (const auto* separated = (*result)->outcome.get_if<EdgeSplitOutcome::Separated>()) {
        keys = {separated->edge, separated->new_edge};
    } else {
        // std::get throws if the outcome is something else, so this branch relies on there being
        // just these two cases; a third would need a branch of its own.
        keys = {std::get<EdgeSplitOutcome::VertexInserted>((*result)->outcome.value).edge};
    }
    std::vector<Ref> items;
    for (EdgeKey key : keys) {
        // The outcome holds only keys, so the dart of each handle is read from the edge's record
        // in the model. A key without a record ends the call with a ValueError, and no partial
        // list comes out.
        const EdgeAttr* record = shared->edges().get(key);
        if (record == nullptr) return value_error("missing edge " + key.describe());
        items.push_back(into_python(EdgeHandle{shared, key, record->dart}));
    }
    return new_list(std::move(items));
}

PyResult<Ref> split_vertex(PyObject* self) {
    auto result = edge_split_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    const SharedModel& shared = (*result)->model;
    // No case split is needed, as both outcomes have a field `vertex`; the lambda compiles only
    // while that holds and the type is the same in both.
    const VertexKey key = std::visit([](const auto& outcome) { return outcome.vertex; }, (*result)->outcome.value);
    const VertexAttr* record = shared->vertices().get(key);
    if (record == nullptr) return value_error("missing vertex " + key.describe());
    return into_python(VertexHandle{shared, key, record->dart});
}

PyResult<Ref> split_face(PyObject* self) {
    auto result = edge_split_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    const auto& face = (*result)->face;
    // A split of a free edge stores no face, and that gives None, not an error.
    if (!face) return Ref::borrow(Py_None);
    const SharedModel& shared = (*result)->model;
    // The key is tested before from_key uses it, so that a missing face becomes a ValueError.
    if (!shared->faces().contains(*face)) return value_error("missing face " + face->describe());
    return into_python(Face::from_key(shared.model(), *face).into_handle(shared));
}

PyMethodDef kEdgeSplitResultMethods[] = {
    noargs_method<&split_edges>("edges", "edges($self)\n--\n\n"),
    noargs_method<&split_vertex>("vertex", "vertex($self)\n--\n\n"),
    noargs_method<&split_face>("face", "face($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kEdgeSplitResultGetters[] = {
    getter<&split_model>("model"),
    getter<&split_separated>("separated"),
    kEndOfGetters,
};

}  // namespace

ValueClass<EdgeSplitRecord> edge_split_result_class({
    .name = "EdgeSplitResult",
    .module = "tolm",
    .methods = kEdgeSplitResultMethods,
    .getters = kEdgeSplitResultGetters,
});

}  // namespace tolm::python
