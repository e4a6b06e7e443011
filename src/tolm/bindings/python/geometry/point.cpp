// The Python class Point: construction, coordinates, as_tuple and its repr. The
// shared bodies are in coordinates.h; the 2D twin Point2 is in point2.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/coordinates.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

PyMethodDef kPointMethods[] = {
    noargs_method<&coordinates_as_tuple<point_class>>("as_tuple", "as_tuple($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kPointGetters[] = {
    getter<&coordinate<point_class, 0>>("x"),
    getter<&coordinate<point_class, 1>>("y"),
    getter<&coordinate<point_class, 2>>("z"),
    kEndOfGetters,
};

const PyType_Slot kPointSlots[] = {
    new_slot<&coordinates_new<point_class>>(),
    repr_slot<&coordinates_repr<point_class>>(),
};

}  // namespace

ValueClass<Point> point_class({
    .name = "Point",
    .module = "tolm.geometry",
    .signature = "(x, y, z)",
    .slots = kPointSlots,
    .methods = kPointMethods,
    .getters = kPointGetters,
});

}  // namespace tolm::python
