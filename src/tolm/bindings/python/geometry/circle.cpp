// The Python class Circle: a full circle placed by its plane, made only by the
// system. Its point_at is the kernel's (geometry/dim3/curve.h); the Plane it
// hands out is in plane.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref circle_plane(const Circle& circle) { return plane_into_python(circle.plane); }
Ref circle_radius(const Circle& circle) { return new_float(circle.radius); }
Ref circle_point_at(const Circle& circle, double t) { return point_into_python(circle.point_at(t)); }
std::string circle_text(const Circle& circle) { return "Circle(radius=" + text::plain(circle.radius) + ")"; }

constexpr const char* kCircleT[] = {"t"};
constexpr ArgumentSpec kCirclePointAt{"Circle", "point_at", kCircleT, 1};

PyMethodDef kCircleMethods[] = {
    method<&evaluation<circle_class, kCirclePointAt, &circle_point_at>>("point_at", "point_at($self, t)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kCircleGetters[] = {
    getter<&attribute<circle_class, &circle_plane>>("plane"),
    getter<&attribute<circle_class, &circle_radius>>("radius"),
    kEndOfGetters,
};

const PyType_Slot kCircleSlots[] = {
    repr_slot<&representation<circle_class, &circle_text>>(),
};

}  // namespace

ValueClass<Circle> circle_class({
    .name = "Circle",
    .module = "tolm",
    .slots = kCircleSlots,
    .methods = kCircleMethods,
    .getters = kCircleGetters,
});

}  // namespace tolm::python
