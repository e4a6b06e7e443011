// The Python class Loop: one walked boundary cycle of a face, named by its
// first dart and carrying the profile registered for its chain (or the null
// key). A loop is checked by walking its face's loops again. The shared
// members are in members.h; loops are handed out by faces.
#include <algorithm>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/views/loop.h"

namespace tolm::python {
namespace {

// The cycle that starts at the loop's dart: "missing loop face for 17" when no
// face holds the dart, "missing loop for 17" when none of its loops starts there.
PyResult<BoundaryCycle> loop_cycle(const SharedBorrow<LoopHandle>& handle) {
    auto cycle = Loop::cycle(handle->model, handle->dart);
    if (!cycle) return std::unexpected(value_error_from(cycle.error()).error());
    return std::move(*cycle);
}

PyResult<Ref> loop_darts(PyObject* self) {
    auto handle = loop_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto cycle = loop_cycle(*handle);
    if (!cycle) return std::unexpected(std::move(cycle.error()));
    return darts_into_list(cycle->darts);
}

PyResult<Ref> loop_edges(PyObject* self) {
    auto handle = loop_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto cycle = loop_cycle(*handle);
    if (!cycle) return std::unexpected(std::move(cycle.error()));
    return views_into_list((*handle)->model, Loop::edges(*cycle));
}

PyResult<Ref> loop_vertices(PyObject* self) {
    auto handle = loop_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto cycle = loop_cycle(*handle);
    if (!cycle) return std::unexpected(std::move(cycle.error()));
    return views_into_list((*handle)->model, Loop::vertices(*cycle));
}

// The cycle walked the other way: the alpha0 partners of its darts in reverse
// order, which is the cycle the face gives when seen from its other side.
PyResult<Ref> loop_reversed(PyObject* self) {
    auto handle = loop_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto cycle = loop_cycle(*handle);
    if (!cycle) return std::unexpected(std::move(cycle.error()));
    BoundaryCycle reversed = *cycle;
    std::reverse(reversed.darts.begin(), reversed.darts.end());
    for (Dart& d : reversed.darts) d = (*handle)->model->topology().alpha(Dim::Zero, d);
    return into_python(Loop::from_cycle((*handle)->model, reversed));
}

constexpr char kLoopOrdering[] = "loop ordering is not defined; use == or !=";

PyMethodDef kLoopMethods[] = {
    noargs_method<&loop_darts>("darts", "darts($self)\n--\n\n"),
    noargs_method<&loop_edges>("edges", "edges($self)\n--\n\n"),
    noargs_method<&loop_vertices>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&loop_reversed>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kLoopGetters[] = {
    getter<&handle_model<loop_class>>("model"),
    getter<&handle_key<loop_class>>("key"),
    getter<&handle_dart_id<loop_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kLoopSlots[] = {
    richcompare_slot<&handle_richcompare<loop_class, kLoopOrdering>>(),
    hash_slot<&handle_hash<loop_class>>(),
};

}  // namespace

ValueClass<LoopHandle> loop_class({
    .name = "Loop",
    .module = "tolm",
    .slots = kLoopSlots,
    .methods = kLoopMethods,
    .getters = kLoopGetters,
});

}  // namespace tolm::python
