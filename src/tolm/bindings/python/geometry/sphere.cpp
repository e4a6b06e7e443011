// The Python class Sphere: u the longitude from x_dir, v the latitude; made
// only by the system. Points and normals are the kernel's
// (geometry/dim3/surface_analytic.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref sphere_radius(const Sphere& sphere) { return new_float(sphere.radius); }
// o + (r cos v)·c + (r sin v)·Z, c = cos u·X + sin u·Y.
Ref sphere_point_at(const Sphere& sphere, double u, double v) { return point_into_python(sphere.point_at(u, v)); }
// normalise(cos v·c + sin v·Z), whatever the radius.
Ref sphere_normal_at(const Sphere& sphere, double u, double v) { return vector_into_python(sphere.normal_at(u, v)); }
std::string sphere_text(const Sphere& sphere) { return "Sphere(radius=" + text::plain(sphere.radius) + ")"; }

constexpr const char* kSphereUV[] = {"u", "v"};
constexpr ArgumentSpec kSpherePointAt{"Sphere", "point_at", kSphereUV, 2};
constexpr ArgumentSpec kSphereNormalAt{"Sphere", "normal_at", kSphereUV, 2};

PyMethodDef kSphereMethods[] = {
    method<&evaluation<sphere_class, kSpherePointAt, &sphere_point_at>>("point_at", "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<sphere_class, kSphereNormalAt, &sphere_normal_at>>("normal_at",
                                                                          "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kSphereGetters[] = {
    getter<&attribute<sphere_class, &frame_origin<Sphere>>>("origin"),
    getter<&attribute<sphere_class, &frame_x_dir<Sphere>>>("x_dir"),
    getter<&attribute<sphere_class, &frame_axis<Sphere>>>("axis"),
    getter<&attribute<sphere_class, &sphere_radius>>("radius"),
    kEndOfGetters,
};

const PyType_Slot kSphereSlots[] = {
    repr_slot<&representation<sphere_class, &sphere_text>>(),
};

}  // namespace

ValueClass<Sphere> sphere_class({
    .name = "Sphere",
    .module = "tolm",
    .slots = kSphereSlots,
    .methods = kSphereMethods,
    .getters = kSphereGetters,
});

}  // namespace tolm::python
