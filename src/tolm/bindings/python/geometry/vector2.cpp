// The Python class Vector2: construction, coordinates, as_tuple. The
// shared bodies are in coordinates.h; the 3D twin Vector is in vector.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/coordinates.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

PyMethodDef kVector2Methods[] = {
    noargs_method<&coordinates_as_tuple<vector2_class>>("as_tuple", "as_tuple($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kVector2Getters[] = {
    getter<&coordinate<vector2_class, 0>>("x"),
    getter<&coordinate<vector2_class, 1>>("y"),
    kEndOfGetters,
};

const PyType_Slot kVector2Slots[] = {
    new_slot<&coordinates_new<vector2_class>>(),
};

}  // namespace

ValueClass<Vector2> vector2_class({
    .name = "Vector2",
    .module = "tolm.geometry",
    .signature = "(x, y)",
    .slots = kVector2Slots,
    .methods = kVector2Methods,
    .getters = kVector2Getters,
});

}  // namespace tolm::python
