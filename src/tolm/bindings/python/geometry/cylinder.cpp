// The Python class Cylinder: u the angle about the axis from x_dir, v the
// height along it; made only by the system. Points and normals are the
// kernel's (geometry/dim3/surface_analytic.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref cylinder_radius(const Cylinder& cylinder) { return new_float(cylinder.radius); }
// o + r·R(u)·X + v·Z.
Ref cylinder_point_at(const Cylinder& cylinder, double u, double v) {
    return point_into_python(cylinder.point_at(u, v));
}
// normalise(P(u, 0) − o): the same for every v; a negative radius turns it
// inwards and a zero radius leaves no direction (NaN components).
Ref cylinder_normal_at(const Cylinder& cylinder, double u, double) {
    return vector_into_python(cylinder.normal_at(u));
}
std::string cylinder_text(const Cylinder& cylinder) { return "Cylinder(radius=" + text::plain(cylinder.radius) + ")"; }

constexpr const char* kCylinderUV[] = {"u", "v"};
constexpr ArgumentSpec kCylinderPointAt{"Cylinder", "point_at", kCylinderUV, 2};
constexpr ArgumentSpec kCylinderNormalAt{"Cylinder", "normal_at", kCylinderUV, 2};

PyMethodDef kCylinderMethods[] = {
    method<&evaluation<cylinder_class, kCylinderPointAt, &cylinder_point_at>>("point_at",
                                                                              "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<cylinder_class, kCylinderNormalAt, &cylinder_normal_at>>("normal_at",
                                                                                "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kCylinderGetters[] = {
    getter<&attribute<cylinder_class, &frame_origin<Cylinder>>>("origin"),
    getter<&attribute<cylinder_class, &frame_x_dir<Cylinder>>>("x_dir"),
    getter<&attribute<cylinder_class, &frame_axis<Cylinder>>>("axis"),
    getter<&attribute<cylinder_class, &cylinder_radius>>("radius"),
    kEndOfGetters,
};

const PyType_Slot kCylinderSlots[] = {
    repr_slot<&representation<cylinder_class, &cylinder_text>>(),
};

}  // namespace

ValueClass<Cylinder> cylinder_class({
    .name = "Cylinder",
    .module = "tolm",
    .slots = kCylinderSlots,
    .methods = kCylinderMethods,
    .getters = kCylinderGetters,
});

}  // namespace tolm::python
