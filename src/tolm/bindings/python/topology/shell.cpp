// The Python class Shell: one closed sheet bounding a solid, under the sheet's
// key but a class of its own. Its walks come with the solid builders; here are
// the members every topology class shares (members.h) and the generic reversed.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

constexpr char kShellOrdering[] = "shell ordering is not defined; use == or !=";

PyMethodDef kMethods[] = {
    noargs_method<&handle_reversed<shell_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kGetters[] = {
    getter<&handle_model<shell_class>>("model"),
    getter<&handle_key<shell_class>>("key"),
    getter<&handle_dart_id<shell_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kSlots[] = {
    richcompare_slot<&handle_richcompare<shell_class, kShellOrdering>>(),
    hash_slot<&handle_hash<shell_class>>(),
};

}  // namespace

ValueClass<ShellHandle> shell_class({
    .name = "Shell",
    .module = "tolm",
    .slots = kSlots,
    .methods = kMethods,
    .getters = kGetters,
});

}  // namespace tolm::python
