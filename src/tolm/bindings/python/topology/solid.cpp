// The Python class Solid: a registered solid, named by a dart of its outer
// shell. Its walks come with the solid builders; here are the members every
// topology class shares (members.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

constexpr char kSolidOrdering[] = "solid ordering is not defined; use == or !=";

PyMethodDef kMethods[] = {
    kEndOfMethods,
};

PyGetSetDef kGetters[] = {
    getter<&handle_model<solid_class>>("model"),
    getter<&handle_key<solid_class>>("key"),
    getter<&handle_dart_id<solid_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kSlots[] = {
    richcompare_slot<&handle_richcompare<solid_class, kSolidOrdering>>(),
    hash_slot<&handle_hash<solid_class>>(),
};

}  // namespace

ValueClass<SolidHandle> solid_class({
    .name = "Solid",
    .module = "tolm",
    .slots = kSlots,
    .methods = kMethods,
    .getters = kGetters,
});

}  // namespace tolm::python
