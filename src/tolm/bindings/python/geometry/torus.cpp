// The Python class Torus: u the angle about the axis, v the angle about the
// tube; made only by the system. Points and normals are the kernel's
// (geometry/dim3/surface_analytic.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref torus_major_radius(const Torus& torus) { return new_float(torus.major_radius); }
Ref torus_minor_radius(const Torus& torus) { return new_float(torus.minor_radius); }
// o + (R + r cos v)·c + (r sin v)·Z.
Ref torus_point_at(const Torus& torus, double u, double v) { return point_into_python(torus.point_at(u, v)); }
// normalise(cos v·c + sin v·Z), whatever the radii.
Ref torus_normal_at(const Torus& torus, double u, double v) { return vector_into_python(torus.normal_at(u, v)); }
std::string torus_text(const Torus& torus) {
    return "Torus(major_radius=" + text::plain(torus.major_radius) +
           ", minor_radius=" + text::plain(torus.minor_radius) + ")";
}

constexpr const char* kTorusUV[] = {"u", "v"};
constexpr ArgumentSpec kTorusPointAt{"Torus", "point_at", kTorusUV, 2};
constexpr ArgumentSpec kTorusNormalAt{"Torus", "normal_at", kTorusUV, 2};

PyMethodDef kTorusMethods[] = {
    method<&evaluation<torus_class, kTorusPointAt, &torus_point_at>>("point_at", "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<torus_class, kTorusNormalAt, &torus_normal_at>>("normal_at", "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kTorusGetters[] = {
    getter<&attribute<torus_class, &frame_origin<Torus>>>("origin"),
    getter<&attribute<torus_class, &frame_x_dir<Torus>>>("x_dir"),
    getter<&attribute<torus_class, &frame_axis<Torus>>>("axis"),
    getter<&attribute<torus_class, &torus_major_radius>>("major_radius"),
    getter<&attribute<torus_class, &torus_minor_radius>>("minor_radius"),
    kEndOfGetters,
};

const PyType_Slot kTorusSlots[] = {
    repr_slot<&representation<torus_class, &torus_text>>(),
};

}  // namespace

ValueClass<Torus> torus_class({
    .name = "Torus",
    .module = "tolm",
    .slots = kTorusSlots,
    .methods = kTorusMethods,
    .getters = kTorusGetters,
});

}  // namespace tolm::python
