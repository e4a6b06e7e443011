// The Python class Cone: u the angle about the axis, v the distance along a
// generator from the reference circle, going on past the apex as the second
// nappe; made only by the system. Points and normals are the kernel's
// (geometry/dim3/surface_analytic.h).
#include <cmath>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

// Below this |sin α| the generators are parallel to the axis: no apex.
constexpr double kNoApexSine = 1e-9;

Ref cone_reference_radius(const Cone& cone) { return new_float(cone.reference_radius); }
Ref cone_half_angle(const Cone& cone) { return new_float(cone.half_angle); }
// The v of the apex, −ρ / sin α, or None for a cone that is a cylinder.
Ref cone_apex_parameter(const Cone& cone) {
    const double sine = std::sin(cone.half_angle);
    if (!(std::fabs(sine) > kNoApexSine)) return Ref::borrow(Py_None);
    return new_float(-cone.reference_radius / sine);
}
// o + (ρ + v sin α)·c + (v cos α)·Z.
Ref cone_point_at(const Cone& cone, double u, double v) { return point_into_python(cone.point_at(u, v)); }
// normalise(cos α·c − sin α·Z), negated beyond the apex.
Ref cone_normal_at(const Cone& cone, double u, double v) { return vector_into_python(cone.normal_at(u, v)); }
std::string cone_text(const Cone& cone) {
    return "Cone(reference_radius=" + text::plain(cone.reference_radius) +
           ", half_angle=" + text::plain(cone.half_angle) + ")";
}

constexpr const char* kConeUV[] = {"u", "v"};
constexpr ArgumentSpec kConePointAt{"Cone", "point_at", kConeUV, 2};
constexpr ArgumentSpec kConeNormalAt{"Cone", "normal_at", kConeUV, 2};

PyMethodDef kConeMethods[] = {
    method<&evaluation<cone_class, kConePointAt, &cone_point_at>>("point_at", "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<cone_class, kConeNormalAt, &cone_normal_at>>("normal_at", "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kConeGetters[] = {
    getter<&attribute<cone_class, &frame_origin<Cone>>>("origin"),
    getter<&attribute<cone_class, &frame_x_dir<Cone>>>("x_dir"),
    getter<&attribute<cone_class, &frame_axis<Cone>>>("axis"),
    getter<&attribute<cone_class, &cone_reference_radius>>("reference_radius"),
    getter<&attribute<cone_class, &cone_half_angle>>("half_angle"),
    getter<&attribute<cone_class, &cone_apex_parameter>>("apex_parameter"),
    kEndOfGetters,
};

const PyType_Slot kConeSlots[] = {
    repr_slot<&representation<cone_class, &cone_text>>(),
};

}  // namespace

ValueClass<Cone> cone_class({
    .name = "Cone",
    .module = "tolm",
    .slots = kConeSlots,
    .methods = kConeMethods,
    .getters = kConeGetters,
});

}  // namespace tolm::python
