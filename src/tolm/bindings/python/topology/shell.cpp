// The Python class Shell: one closed sheet bounding a solid, under the sheet's
// key but a class of its own, handed out by Solid with the dart its record
// stores: its faces, edges and vertices, the other side, and its printed form.
// The shared members are in members.h, the walks in sheet_walks.h.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/sheet_walks.h"

namespace tolm::python {
namespace {

// "Shell(key=SheetKey(2v1), dart_id=Some(40))"; the handle is not checked.
PyResult<Ref> shell_repr(PyObject* self) {
    auto handle = shell_class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return new_text("Shell(key=" + (*handle)->key.describe() + ", dart_id=Some(" +
                    std::to_string((*handle)->dart.index()) + "))");
}

constexpr char kShellOrdering[] = "shell ordering is not defined; use == or !=";

PyMethodDef kShellMethods[] = {
    noargs_method<&sheet_walk<shell_class, SheetWalk::Faces>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&sheet_walk<shell_class, SheetWalk::Edges>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&sheet_walk<shell_class, SheetWalk::Vertices>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&handle_reversed<shell_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kShellGetters[] = {
    getter<&handle_model<shell_class>>("model"),
    getter<&handle_key<shell_class>>("key"),
    getter<&handle_dart_id<shell_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kShellSlots[] = {
    richcompare_slot<&handle_richcompare<shell_class, kShellOrdering>>(),
    hash_slot<&handle_hash<shell_class>>(),
    repr_slot<&shell_repr>(),
};

}  // namespace

ValueClass<ShellHandle> shell_class({
    .name = "Shell",
    .module = "tolm",
    .slots = kShellSlots,
    .methods = kShellMethods,
    .getters = kShellGetters,
});

}  // namespace tolm::python
