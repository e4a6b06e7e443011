// The Python class Point2: construction, coordinates, as_tuple. The
// shared bodies are in coordinates.h; the 3D twin Point is in point.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/coordinates.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

PyMethodDef kPoint2Methods[] = {
    noargs_method<&coordinates_as_tuple<point2_class>>("as_tuple", "as_tuple($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kPoint2Getters[] = {
    getter<&coordinate<point2_class, 0>>("x"),
    getter<&coordinate<point2_class, 1>>("y"),
    kEndOfGetters,
};

const PyType_Slot kPoint2Slots[] = {
    new_slot<&coordinates_new<point2_class>>(),
};

}  // namespace

ValueClass<Point2> point2_class({
    .name = "Point2",
    .module = "tolm.geometry",
    .signature = "(x, y)",
    .slots = kPoint2Slots,
    .methods = kPoint2Methods,
    .getters = kPoint2Getters,
});

}  // namespace tolm::python
