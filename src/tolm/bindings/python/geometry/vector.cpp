// The Python class Vector: construction, coordinates, as_tuple and its repr. The
// shared bodies are in coordinates.h; the 2D twin Vector2 is in vector2.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/coordinates.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

PyMethodDef kVectorMethods[] = {
    noargs_method<&coordinates_as_tuple<vector_class>>("as_tuple", "as_tuple($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kVectorGetters[] = {
    getter<&coordinate<vector_class, 0>>("x"),
    getter<&coordinate<vector_class, 1>>("y"),
    getter<&coordinate<vector_class, 2>>("z"),
    kEndOfGetters,
};

const PyType_Slot kVectorSlots[] = {
    new_slot<&coordinates_new<vector_class>>(),
    repr_slot<&coordinates_repr<vector_class>>(),
};

}  // namespace

ValueClass<Vector> vector_class({
    .name = "Vector",
    .module = "tolm.geometry",
    .signature = "(x, y, z)",
    .slots = kVectorSlots,
    .methods = kVectorMethods,
    .getters = kVectorGetters,
});

}  // namespace tolm::python
