// The Python class SurfaceOfRevolution: a profile curve turned about an axis,
// u the profile's parameter and v the angle of the turn; made only by the
// system. Points and normals are the kernel's (geometry/dim3/surface_swept.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"

namespace tolm::python {
namespace {

PyResult<Ref> revolution_curve(const SurfaceOfRevolution& surface) { return curve_to_python(surface.curve); }
Ref revolution_origin(const SurfaceOfRevolution& surface) { return point_into_python(surface.axis.origin); }
// The axis direction as a Vector, not an Axis.
Ref revolution_axis(const SurfaceOfRevolution& surface) { return vector_into_python(surface.axis.direction); }
// C(u) turned by v about the axis line.
Ref revolution_point_at(const SurfaceOfRevolution& surface, double u, double v) {
    return point_into_python(surface.point_at(u, v));
}
// normalise(S_u × S_v), or the axis direction as stored where the profile
// point lies on the axis.
Ref revolution_normal_at(const SurfaceOfRevolution& surface, double u, double v) {
    return vector_into_python(surface.normal_at(u, v));
}

constexpr const char* kSurfaceOfRevolutionUV[] = {"u", "v"};
constexpr ArgumentSpec kSurfaceOfRevolutionPointAt{"SurfaceOfRevolution", "point_at", kSurfaceOfRevolutionUV, 2};
constexpr ArgumentSpec kSurfaceOfRevolutionNormalAt{"SurfaceOfRevolution", "normal_at", kSurfaceOfRevolutionUV, 2};

PyMethodDef kSurfaceOfRevolutionMethods[] = {
    method<&evaluation<surface_of_revolution_class, kSurfaceOfRevolutionPointAt, &revolution_point_at>>(
        "point_at", "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<surface_of_revolution_class, kSurfaceOfRevolutionNormalAt, &revolution_normal_at>>(
        "normal_at", "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kSurfaceOfRevolutionGetters[] = {
    getter<&attribute<surface_of_revolution_class, &revolution_curve>>("curve"),
    getter<&attribute<surface_of_revolution_class, &revolution_origin>>("origin"),
    getter<&attribute<surface_of_revolution_class, &revolution_axis>>("axis"),
    kEndOfGetters,
};

const PyType_Slot kSurfaceOfRevolutionSlots[] = {
    repr_slot<&fixed_representation<surface_of_revolution_class>>(),
};

}  // namespace

ValueClass<SurfaceOfRevolution> surface_of_revolution_class({
    .name = "SurfaceOfRevolution",
    .module = "tolm",
    .slots = kSurfaceOfRevolutionSlots,
    .methods = kSurfaceOfRevolutionMethods,
    .getters = kSurfaceOfRevolutionGetters,
});

}  // namespace tolm::python
