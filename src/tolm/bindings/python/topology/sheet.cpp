// The Python class Sheet: a registered connected set of faces seen through one
// of its darts: its darts, faces, edges and vertices, whether it is closed, the
// other side, and a copy on a model of its own. It has no printed form of its
// own. The shared members are in members.h, the walks in sheet_walks.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/sheet_walks.h"

namespace tolm::python {
namespace {

PyResult<Ref> sheet_darts(PyObject* self) {
    auto handle = sheet_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto resolved = (*handle)->resolve();
    if (!resolved) return value_error_from(resolved.error());
    return darts_into_list(Sheet::darts(*resolved->model, resolved->dart));
}

PyResult<Ref> sheet_is_closed(PyObject* self) {
    auto handle = sheet_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto resolved = (*handle)->resolve();
    if (!resolved) return value_error_from(resolved.error());
    return new_bool(Sheet::is_closed(*resolved->model, resolved->dart));
}

PyResult<Ref> sheet_isolated(PyObject* self) {
    auto handle = sheet_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto resolved = (*handle)->resolve();
    if (!resolved) return value_error_from(resolved.error());
    IsolatedCopy copy = isolate_sheet(*resolved->model, resolved->dart);
    return isolated_into_python<SheetHandle>(std::move(copy), "sheet",
                                             [](const Model& m, Dart d) { return m.sheet_key_of_dart(d); });
}

constexpr char kSheetOrdering[] = "sheet ordering is not defined; use == or !=";

PyMethodDef kSheetMethods[] = {
    noargs_method<&sheet_isolated>("isolated",
                                   "isolated($self)\n--\n\nThis entity, copied into a model holding nothing else."),
    noargs_method<&sheet_darts>("darts", "darts($self)\n--\n\n"),
    noargs_method<&sheet_walk<sheet_class, SheetWalk::Faces>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&sheet_walk<sheet_class, SheetWalk::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&sheet_walk<sheet_class, SheetWalk::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&handle_reversed<sheet_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kSheetGetters[] = {
    getter<&handle_model<sheet_class>>("model"),
    getter<&handle_key<sheet_class>>("key"),
    getter<&handle_dart_id<sheet_class>>("dart_id"),
    getter<&sheet_is_closed>("is_closed"),
    kEndOfGetters,
};

const PyType_Slot kSheetSlots[] = {
    richcompare_slot<&handle_richcompare<sheet_class, kSheetOrdering>>(),
    hash_slot<&handle_hash<sheet_class>>(),
};

}  // namespace

ValueClass<SheetHandle> sheet_class({
    .name = "Sheet",
    .module = "tolm",
    .slots = kSheetSlots,
    .methods = kSheetMethods,
    .getters = kSheetGetters,
});

}  // namespace tolm::python
