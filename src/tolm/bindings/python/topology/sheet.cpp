// The Python class Sheet: a registered connected set of faces. Its walks come
// with the sheet builders; here are the members every topology class shares
// (members.h) and the generic reversed.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

constexpr char kSheetOrdering[] = "sheet ordering is not defined; use == or !=";

PyMethodDef kMethods[] = {
    noargs_method<&handle_reversed<sheet_class>>("reversed", "reversed($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kGetters[] = {
    getter<&handle_model<sheet_class>>("model"),
    getter<&handle_key<sheet_class>>("key"),
    getter<&handle_dart_id<sheet_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kSlots[] = {
    richcompare_slot<&handle_richcompare<sheet_class, kSheetOrdering>>(),
    hash_slot<&handle_hash<sheet_class>>(),
};

}  // namespace

ValueClass<SheetHandle> sheet_class({
    .name = "Sheet",
    .module = "tolm",
    .slots = kSlots,
    .methods = kMethods,
    .getters = kGetters,
});

}  // namespace tolm::python
