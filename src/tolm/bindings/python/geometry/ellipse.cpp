// The Python class Ellipse: a full ellipse with its major radius along the
// frame's x direction, made only by the system. The other curve classes are
// beside it; curve_to_python is in curves.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref ellipse_major_radius(const Ellipse& ellipse) { return new_float(ellipse.major_radius); }
Ref ellipse_minor_radius(const Ellipse& ellipse) { return new_float(ellipse.minor_radius); }
// o + (a cos t)·x + (b sin t)·y.
Ref ellipse_point_at(const Ellipse& ellipse, double t) { return point_into_python(ellipse.point_at(t)); }
std::string ellipse_text(const Ellipse& ellipse) {
    return "Ellipse(major_radius=" + text::plain(ellipse.major_radius) +
           ", minor_radius=" + text::plain(ellipse.minor_radius) + ")";
}

constexpr const char* kEllipseT[] = {"t"};
constexpr ArgumentSpec kEllipsePointAt{"Ellipse", "point_at", kEllipseT, 1};

PyMethodDef kEllipseMethods[] = {
    method<&evaluation<ellipse_class, kEllipsePointAt, &ellipse_point_at>>("point_at", "point_at($self, t)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kEllipseGetters[] = {
    getter<&attribute<ellipse_class, &ellipse_major_radius>>("major_radius"),
    getter<&attribute<ellipse_class, &ellipse_minor_radius>>("minor_radius"),
    kEndOfGetters,
};

const PyType_Slot kEllipseSlots[] = {
    repr_slot<&representation<ellipse_class, &ellipse_text>>(),
};

}  // namespace

ValueClass<Ellipse> ellipse_class({
    .name = "Ellipse",
    .module = "tolm",
    .slots = kEllipseSlots,
    .methods = kEllipseMethods,
    .getters = kEllipseGetters,
});

}  // namespace tolm::python
